/*
 * Tests the local socket stream and its listener: whole records between processes, end of file, a
 * full connect queue, leftovers of dead creators, and waits ended from outside. The usual path is
 * Create, Connect from a forked child, then Accept with that child's pid, so that a child that
 * dies early does not leave the parent waiting. Children return a different number for each kind
 * of failed step, and Join hands it to the parent. Waits that could hang run on a second thread
 * and are checked against a 30 second limit.
 */
#include "platform/ipc/pipe_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/known_folders.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/ipc/pipe_listener.h"
#include "platform/ipc/stale_sweep.h"
#include "tests/platform/ipc/forked_child.h"

using platform::PipeListener;
using platform::PipeStream;

namespace {

std::string SocketPath(const std::string& what) {
    return platform::RuntimeFolder() + "/" + UniqueIpcName(what);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

constexpr size_t kRecordBytes = 1112;
using Record = std::array<uint8_t, kRecordBytes>;

// Byte i is seed + 7 * i cut to 8 bits, so Pattern(1) starts 1, 8, 15. Neighbouring seeds differ
// in every byte, and lost or shifted bytes show up unless the shift is a multiple of 256.
Record Pattern(uint8_t seed) {
    Record record;
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(seed + i * 7);
    return record;
}

}  // namespace

TEST(PipeStreamTest, RecordsRoundTripBothWaysBetweenProcesses) {
    const std::string path = SocketPath("pipe_roundtrip");
    auto listener = PipeListener::Create(path);
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(Exists(platform::PipePidFilePath(path)));
    ForkedChild client([&] {
        auto stream = PipeStream::Connect(path);
        if (!stream) return 1;
        // Both sides run in lockstep, one record under way at a time. The loop count must match
        // the parent's 20, or one side would wait for a record that is not coming.
        for (uint8_t seed = 0; seed < 20; ++seed) {
            Record record{};
            if (stream->Read(record.data(), record.size()) != record.size()) return 2;
            if (record != Pattern(seed)) return 3;
            record[0] ^= 0xFF;  // answer with a changed record
            if (!stream->Write(record.data(), record.size())) return 4;
        }
        return 0;
    });
    auto stream = listener->Accept(5000, client.pid());
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(Exists(path));  // one instance: the name goes once a client is connected
    for (uint8_t seed = 0; seed < 20; ++seed) {
        Record sent = Pattern(seed);
        ASSERT_TRUE(stream->Write(sent.data(), sent.size()));
        Record reply{};
        ASSERT_EQ(stream->Read(reply.data(), reply.size()), reply.size());
        // The same flip as in the child: for seed 0 the first byte goes from 0x00 to 0xFF. A reply
        // equal to the unchanged record would mean that the child's answer was not what came back.
        sent[0] ^= 0xFF;
        EXPECT_EQ(reply, sent);
    }
    EXPECT_EQ(client.Join(), 0);
}

TEST(PipeStreamTest, RecordSplitByTheWriterArrivesWhole) {
    const std::string path = SocketPath("pipe_split");
    auto listener = PipeListener::Create(path);
    ASSERT_NE(listener, nullptr);
    const Record sent = Pattern(42);
    ForkedChild writer([&] {
        auto stream = PipeStream::Connect(path);
        if (!stream) return 1;
        // Three pieces with pauses between: the reader sees them as separate arrivals.
        const size_t cuts[] = {0, 5, 700, kRecordBytes};
        // The cuts give pieces of 5, 695 and 412 bytes, together 1112. The parent's single Read
        // has to keep collecting until the whole record is there instead of returning after the
        // first 5 bytes.
        for (int i = 0; i < 3; ++i) {
            if (!stream->Write(sent.data() + cuts[i], cuts[i + 1] - cuts[i])) return 2;
            platform::SleepMs(30);
        }
        return 0;
    });
    auto stream = listener->Accept(5000, writer.pid());
    ASSERT_NE(stream, nullptr);
    Record received{};
    ASSERT_EQ(stream->Read(received.data(), received.size()), received.size());
    EXPECT_EQ(received, sent);
    EXPECT_EQ(writer.Join(), 0);
}

TEST(PipeStreamTest, ReaderSeesEndOfFileWhenWriterProcessDies) {
    const std::string path = SocketPath("pipe_eof");
    auto listener = PipeListener::Create(path);
    ASSERT_NE(listener, nullptr);
    ForkedChild writer([&] {
        auto stream = PipeStream::Connect(path).release();  // never closed by us
        const Record half = Pattern(1);
        if (!stream || !stream->Write(half.data(), 500)) return 1;
        ForkedChild::SignalReady();
        pause();
        return 0;
    });
    auto stream = listener->Accept(5000, writer.pid());
    ASSERT_NE(stream, nullptr);
    // The kill must wait for this signal, which the child sends after its 500 bytes are written.
    // The kernel then closes the dead process's end, and the queued bytes are still delivered
    // before the end of file.
    ASSERT_TRUE(writer.WaitReady());
    writer.KillHard();
    Record received{};
    EXPECT_EQ(stream->Read(received.data(), received.size()), 500u);  // a partial record, then EOF
    EXPECT_EQ(stream->Read(received.data(), received.size()), 0u);
}

TEST(PipeStreamTest, WritingToAVanishedReaderFailsWithoutSigpipe) {
    signal(SIGPIPE, SIG_DFL);  // the default action would end this test program
    const std::string path = SocketPath("pipe_sigpipe");
    auto listener = PipeListener::Create(path);
    ASSERT_NE(listener, nullptr);
    // The stream is a temporary, so it is closed before the child exits. Joining the child below
    // makes sure that the other end is gone before the first write.
    ForkedChild reader([&] { return PipeStream::Connect(path) ? 0 : 1; });
    auto stream = listener->Accept(5000, reader.pid());
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(reader.Join(), 0);
    const Record record = Pattern(3);
    bool failed = false;
    // A write has to fail within 100 tries; the test does not insist that it is the first one.
    for (int i = 0; i < 100 && !failed; ++i) failed = !stream->Write(record.data(), record.size());
    EXPECT_TRUE(failed);
}

TEST(PipeStreamTest, ConnectWithoutListenerFails) {
    EXPECT_EQ(PipeStream::Connect(SocketPath("pipe_nobody")), nullptr);
    // On Linux a Unix socket address has room for 108 bytes of path, so 200 characters cannot fit
    // and Connect has to report failure rather than use a shortened name.
    EXPECT_EQ(PipeStream::Connect(std::string(200, 'x')), nullptr);
}

// A listener that no longer accepts (its process stopped) queues only a few clients: a connect
// beyond them fails at once rather than waiting for ever, and a connect that did succeed gives a
// stream whose reads and writes wait as usual.
TEST(PipeStreamTest, ConnectToAListenerThatDoesNotAcceptNeverWaits) {
    // Shared with the detached thread, which may outlive this test if a connect hangs. The promise
    // is shared for the same reason; a reference to a local would dangle.
    std::shared_ptr<PipeListener> listener = PipeListener::Create(SocketPath("pipe_stopped"));
    ASSERT_NE(listener, nullptr);
    // On a thread of its own, left behind should a connect wait for ever.
    auto result = std::make_shared<std::promise<std::pair<size_t, int>>>();
    std::future<std::pair<size_t, int>> connecting = result->get_future();
    std::thread([listener, result] {
        std::vector<std::unique_ptr<PipeStream>> queued;
        for (int i = 0; i < 64; ++i) {
            auto stream = PipeStream::Connect(listener->path());
            // errno belongs to the thread that made the failed call, so it is passed on from here
            // together with the number of streams that did connect.
            if (!stream) return result->set_value({queued.size(), errno});
            queued.push_back(std::move(stream));
        }
        result->set_value({queued.size(), 0});
    }).detach();
    ASSERT_EQ(connecting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [queued, error] = connecting.get();
    EXPECT_GE(queued, 1u);
    EXPECT_LT(queued, 64u);
    EXPECT_EQ(error, EAGAIN);

    auto client = PipeStream::Connect(SocketPath("pipe_waits"));
    EXPECT_EQ(client, nullptr);
    auto second = PipeListener::Create(SocketPath("pipe_waits"));
    ASSERT_NE(second, nullptr);
    // Connect succeeds before Accept is called because the kernel queues the connection, which is
    // why one thread can play both ends here.
    client = PipeStream::Connect(second->path());
    ASSERT_NE(client, nullptr);
    // A client left in non-blocking mode would get an error from a read that comes before its
    // data, instead of waiting for it.
    EXPECT_EQ(fcntl(client->NativeHandle(), F_GETFL) & O_NONBLOCK, 0);
    auto served = second->Accept(30000);
    ASSERT_NE(served, nullptr);
    const Record sent = Pattern(9);
    ASSERT_TRUE(served->Write(sent.data(), sent.size()));
    Record received{};
    EXPECT_EQ(client->Read(received.data(), received.size()), received.size());
    EXPECT_EQ(received, sent);
}

TEST(PipeListenerTest, AcceptGivesUpWhenPeerIsGoneOrTimeRunsOut) {
    platform::SetIpcWaitSliceMsForTest(50);
    auto listener = PipeListener::Create(SocketPath("pipe_peer"));
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->Accept(30), nullptr);
    ForkedChild peer([] { return 0; });
    peer.Join();
    // The child has ended and been joined, and nobody connects. With INFINITE only the check on
    // the peer can bring this call back.
    EXPECT_EQ(listener->Accept(INFINITE, peer.pid()), nullptr);
    platform::SetIpcWaitSliceMsForTest(0);
}

TEST(PipeListenerTest, LiveNameIsRefusedAndDeadCreatorsSocketIsSwept) {
    const std::string path = SocketPath("pipe_stale");
    auto live = PipeListener::Create(path);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(PipeListener::Create(path), nullptr);  // one instance per name
    live.reset();
    EXPECT_FALSE(Exists(path));

    // release() keeps the destructor from running, so the child exits with its socket and pid file
    // still on disk, just as a crash would leave them.
    ForkedChild crashed([&] { return PipeListener::Create(path).release() != nullptr ? 0 : 1; });
    ASSERT_EQ(crashed.Join(), 0);
    ASSERT_TRUE(Exists(path));
    // At least 1, not exactly 1: the sweep may also find leftovers that other runs have left
    // behind.
    EXPECT_GE(platform::SweepStaleIpcObjects(), 1);
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(platform::PipePidFilePath(path)));

    // A leftover is also replaced directly by the next creator.
    ForkedChild crashed_again([&] { return PipeListener::Create(path).release() != nullptr ? 0 : 1; });
    ASSERT_EQ(crashed_again.Join(), 0);
    EXPECT_NE(PipeListener::Create(path), nullptr);
}

// An end descriptor (an engine asked to end) ends each wait of the serving end at once while the
// peer lives and keeps its end open: the wait for a client, a read, and a write into a full pipe.
// A read stops also when records are waiting.
TEST(PipeListenerTest, AReadableEndDescriptorEndsEveryWait) {
    const int end_fd = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(end_fd, 0);
    const uint64_t one = 1;
    const std::string path = SocketPath("pipe_end");
    {
        auto listener = PipeListener::Create(path);
        ASSERT_NE(listener, nullptr);
        // This child stays alive and does not connect, so neither a client nor a dead peer can end
        // the Accept below; that leaves the end descriptor.
        ForkedChild idle([] {
            for (;;) pause();
            return 0;
        });
        auto waiting = std::async(std::launch::async, [&] {
            const bool accepted = listener->Accept(INFINITE, idle.pid(), end_fd) != nullptr;
            return accepted ? 0 : errno;
        });
        // An eventfd stays readable until its counter is read, so it does not matter whether this
        // write comes before or after the other thread has begun to wait.
        ASSERT_EQ(write(end_fd, &one, sizeof one), 8);
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(waiting.get(), ECANCELED);
    }
    uint64_t count = 0;
    ASSERT_EQ(read(end_fd, &count, sizeof count), 8);  // not readable any more

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    PipeStream stream(pair[0]);
    PipeStream peer(pair[1]);  // writes what it is told and reads nothing
    stream.SetEndFd(end_fd);
    Record record = Pattern(1);
    ASSERT_TRUE(peer.Write(record.data(), record.size()));
    ASSERT_EQ(stream.Read(record.data(), record.size()), record.size());  // no end asked yet

    // The peer has nothing more to send, so this read waits, while 100000 records of 1112 bytes,
    // about 111 MB, overfill the socket buffer and block the writer. The read fills `record`, so
    // nothing else may touch it until reading.get() returns.
    auto reading = std::async(std::launch::async, [&] { return stream.Read(record.data(), record.size()); });
    auto writing = std::async(std::launch::async, [&] {
        const Record sent = Pattern(2);
        int written = 0;
        while (written < 100000 && stream.Write(sent.data(), sent.size())) ++written;
        return written;
    });
    // One write has to end both waits, so neither may consume the counter. The last read below
    // relies on the descriptor still being readable too.
    ASSERT_EQ(write(end_fd, &one, sizeof one), 8);
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(reading.get(), 0u);
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_LT(writing.get(), 100000);  // the pipe filled up and the blocked write failed

    ASSERT_TRUE(peer.Write(record.data(), record.size()));
    EXPECT_EQ(stream.Read(record.data(), record.size()), 0u);
    close(end_fd);
}
