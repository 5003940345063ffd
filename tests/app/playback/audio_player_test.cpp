// The PCM player's ring: blocks of 96000 bytes go to the device, the ring wraps with a shorter
// block, a full ring waits for returned blocks, and Flush and Close collect every block.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/playback/audio_player.h"
#include "common/base/debug_log.h"
#include "platform/audio/wave_sink.h"

namespace {

constexpr int32_t kRing = CAudioPlayer::kRingBytes;
constexpr int32_t kBlock = CAudioPlayer::kBlockBytes;

// Keeps every byte the device played; plays only while the gate is open.
struct RecordingSink : platform::WaveSink {
    // Held through shared_ptr by the fixture and by the sinks made from it, so neither side
    // depends on the other's lifetime. The mutex guards both open and played.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = true;
        std::vector<uint8_t> played;
    };
    explicit RecordingSink(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    bool Play(const uint8_t* data, size_t size) override {
        std::unique_lock<std::mutex> lock(shared->mutex);
        // The wait releases the mutex, so SetGate and Played can still be called while a block is
        // held back. The predicate also covers a gate that was opened before the wait began.
        shared->changed.wait(lock, [&] { return shared->open; });
        shared->played.insert(shared->played.end(), data, data + size);
        return true;
    }
    const char* Name() const override { return "recording"; }
    std::shared_ptr<Shared> shared;
};

std::vector<uint8_t> Ramp(size_t size, size_t from = 0) {
    std::vector<uint8_t> bytes(size);
    // Multiplying by 13 alone would repeat after 256 bytes; the division by 251 shifts the
    // pattern, so misplaced data shows. Byte 0 is 0, but byte 256 is 3328 + 1, which is 1 after
    // the cast. With from set, a second ramp continues the first one seamlessly.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((from + i) * 13 + (from + i) / 251);
    return bytes;
}

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures the fixture, so TearDown has to clear the factory before the fixture
        // is destroyed.
        platform::SetWaveSinkFactoryForTesting([this](const platform::WaveFormat&) {
            return std::make_unique<RecordingSink>(sink_);
        });
    }
    void TearDown() override {
        SetGate(true);
        platform::SetWaveSinkFactoryForTesting({});
        // The wait slice is set through a static method and would otherwise carry over into later
        // tests.
        CAudioPlayer::SetWaitSliceForTesting(0);
    }
    void SetGate(bool open) {
        std::lock_guard<std::mutex> lock(sink_->mutex);
        sink_->open = open;
        sink_->changed.notify_all();
    }
    std::vector<uint8_t> Played() {
        // Returns a copy made under the lock, because the device side may be appending at the same
        // moment.
        std::lock_guard<std::mutex> lock(sink_->mutex);
        return sink_->played;
    }
    // Waits until the player has every block back.
    static bool WaitIdle(CAudioPlayer& player) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Only submitted blocks count: a player with 40000 bytes still pending is idle. With a
        // closed gate or a paused output the count does not drop, and the call gives up after 20
        // seconds.
        while (player.GetCounters().submittedBlocks != 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::shared_ptr<RecordingSink::Shared> sink_ = std::make_shared<RecordingSink::Shared>();
};

TEST_F(AudioPlayerTest, ABlockGoesOutOnlyOnce96000BytesArePending) {
    CAudioPlayer player;
    ASSERT_TRUE(player.Open(2, 48000, 16));
    const std::vector<uint8_t> bytes = Ramp(kBlock);
    // The result tells whether a block went out, not whether the bytes were taken: these 95999
    // bytes are kept although the push returns false.
    EXPECT_FALSE(player.PushBuffer(bytes.data(), kBlock - 1));
    EXPECT_EQ(player.GetCounters().pendingBytes, kBlock - 1);
    // The sum catches a block sent too early whether it is still outstanding or already played.
    EXPECT_EQ(player.GetCounters().submittedBlocks + static_cast<int32_t>(Played().size()), 0);
    EXPECT_TRUE(player.PushBuffer(bytes.data() + kBlock - 1, 1));
    EXPECT_EQ(player.GetCounters().pendingBytes, 0);
    ASSERT_TRUE(WaitIdle(player));
    EXPECT_EQ(player.GetCounters().freeBytes, kRing);
    EXPECT_EQ(Played(), bytes);
}

TEST_F(AudioPlayerTest, APushAcrossTheRingsEndSendsTheTailAndKeepsTheRestPendingAtTheStart) {
    CAudioPlayer player;
    ASSERT_TRUE(player.Open(2, 48000, 16));
    // Nine pushes of 100000 bytes leave the write position 60000 bytes before the end; the tenth
    // fills the tail (one block of 60000) and wraps with 40000 bytes pending.
    const std::vector<uint8_t> stream = Ramp(1000000);
    // The ring holds 960000 bytes, so nine pushes end at 900000. Each push exceeds 96000 bytes and
    // therefore sends a block at once.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(player.PushBuffer(stream.data() + i * 100000, 100000)) << i;
    EXPECT_TRUE(player.PushBuffer(stream.data() + 900000, 100000));
    EXPECT_EQ(player.GetCounters().pendingBytes, 40000);
    ASSERT_TRUE(WaitIdle(player));
    // Pending bytes occupy the ring just as submitted ones do, so 40000 stay unavailable even when
    // the device has returned everything.
    EXPECT_EQ(player.GetCounters().freeBytes, kRing - 40000);
    // The device got every byte up to the ring's end, in order.
    EXPECT_EQ(Played(), std::vector<uint8_t>(stream.begin(), stream.begin() + 960000));
    // The rest completes a block from the ring's start.
    const std::vector<uint8_t> more = Ramp(kBlock - 40000, 1000000);
    EXPECT_TRUE(player.PushBuffer(more.data(), static_cast<uint32_t>(more.size())));
    ASSERT_TRUE(WaitIdle(player));
    std::vector<uint8_t> expected = Ramp(1000000);
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(Played(), expected);
}

TEST_F(AudioPlayerTest, APushIntoAFullRingWaitsForReturnedBlocks) {
    const std::string logPath =
        (std::filesystem::temp_directory_path() / ("audio_player_log_" + std::to_string(getpid()) + ".txt")).string();
    ASSERT_TRUE(OpenLogStream(logPath.c_str()));
    // Short wait slices let the waiting push write its log line well within the 100 ms this test
    // sleeps.
    CAudioPlayer::SetWaitSliceForTesting(20);
    CAudioPlayer player;
    ASSERT_TRUE(player.Open(2, 48000, 16));
    // The gate must close before the first push; otherwise blocks could come back and the ring
    // would not fill up.
    SetGate(false);
    const std::vector<uint8_t> bytes = Ramp(kRing);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(player.PushBuffer(bytes.data() + i * kBlock, kBlock));
    EXPECT_EQ(player.GetCounters().freeBytes, 0);

    std::atomic<bool> done{false};
    std::thread pusher([&] {
        player.PushBuffer(bytes.data(), 1000);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // This check must not return from the test early: destroying a thread that has not been joined
    // terminates the process.
    EXPECT_FALSE(done.load()) << "the push must wait while the ring is full";
    SetGate(true);
    pusher.join();
    EXPECT_TRUE(done.load());
    ASSERT_TRUE(WaitIdle(player));
    // The late push of 1000 bytes is below the block size, so it stays pending and keeps its
    // space.
    EXPECT_EQ(player.GetCounters().freeBytes, kRing - 1000);
    player.Close();
    // The log is closed before it is read, so that buffered lines are in the file.
    CloseLogStream();

    std::ifstream file(logPath);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The two numbers match the 1000 bytes of the push and the 0 free bytes found before it.
    EXPECT_NE(log.find("Wait WomDone(1000/0)"), std::string::npos) << log;
    std::filesystem::remove(logPath);
}

TEST_F(AudioPlayerTest, APausedOutputNeverMakesAPushWait) {
    CAudioPlayer player;
    ASSERT_TRUE(player.Open(2, 48000, 16));
    ASSERT_TRUE(player.Pause());
    const std::vector<uint8_t> bytes = Ramp(kRing);
    // Ten blocks of 96000 fill the 960000 bytes exactly. Pausing does not stop submission, so
    // these pushes still succeed.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(player.PushBuffer(bytes.data() + i * kBlock, kBlock));
    // The device holds every block and returns none while paused: the push is dropped.
    EXPECT_FALSE(player.PushBuffer(bytes.data(), 1000));
    EXPECT_EQ(player.GetCounters().freeBytes, 0);
    EXPECT_TRUE(Played().empty());
}

TEST_F(AudioPlayerTest, FlushAndCloseCollectEveryOutstandingBlock) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "Close" : "Flush");
        CAudioPlayer player;
        ASSERT_TRUE(player.Open(1, 44100, 16));
        // Pausing keeps the blocks outstanding, so the count checked below cannot change under the
        // test.
        ASSERT_TRUE(player.Pause());
        const std::vector<uint8_t> bytes = Ramp(3 * kBlock + 500);
        ASSERT_TRUE(player.PushBuffer(bytes.data(), 3 * kBlock + 500));
        ASSERT_TRUE(player.PushBuffer(bytes.data(), kBlock));
        // Two pushes give two blocks: the 288500 bytes of the first are not cut into three blocks
        // of 96000.
        EXPECT_EQ(player.GetCounters().submittedBlocks, 2);
        if (close) {
            player.Close();
            EXPECT_FALSE(player.IsOpen());
        } else {
            player.Flush();
            EXPECT_TRUE(player.IsOpen());
        }
        const CAudioPlayer::Counters counters = player.GetCounters();
        EXPECT_EQ(counters.submittedBlocks, 0);
        EXPECT_EQ(counters.pendingBytes, 0);
        EXPECT_EQ(counters.freeBytes, kRing);
        // The blocks are collected without being played: both calls discard the audio instead of
        // draining it.
        EXPECT_TRUE(Played().empty());
    }
}

TEST_F(AudioPlayerTest, AClosedPlayerDoesNothing) {
    CAudioPlayer player;
    const uint8_t byte = 1;
    EXPECT_FALSE(player.Pause());
    EXPECT_FALSE(player.Restart());
    EXPECT_FALSE(player.PushBuffer(&byte, 1));
    player.Flush();
    player.Close();
    // Formats that open nothing.
    struct Case { int32_t channels, rate, bits; };
    for (const Case& c : {Case{0, 48000, 16}, Case{-1, 48000, 16}, Case{2, 0, 16}, Case{2, -5, 16}, Case{2, 48000, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.channels << "/" << c.rate << "/" << c.bits);
        EXPECT_FALSE(player.Open(c.channels, c.rate, c.bits));
        EXPECT_FALSE(player.IsOpen());
    }
    // The counters can be read on a player that never opened, and they show an empty ring.
    EXPECT_EQ(player.GetCounters().freeBytes, kRing);
}

}  // namespace
