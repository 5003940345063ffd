#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <thread>

#include "common/base/debug_log.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/encode_mbq.h"
#include "common/ipc/first_frame_mbq.h"
#include "common/ipc/frm_hdr.h"
#include "common/ipc/queue_wait_end.h"
#include "platform/base/clock.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_mutex.h"
#include "tests/platform/ipc/forked_child.h"

namespace {

// Owner identifiers of the queues made here: unlikely to be any real process's id.
uint32_t TestOwner(uint32_t salt) { return 0xD0000000u | (static_cast<uint32_t>(getpid()) << 4) | salt; }

struct QueueKind {
    const char* name;
    std::function<std::unique_ptr<CMapBufQueBase>(uint32_t)> make;
    uint32_t itemSize;
    int16_t length;
};

const QueueKind kKinds[] = {
    {"FirstFrame", [](uint32_t id) { return std::make_unique<CFirstFrameMBQ>(id); },
     CFirstFrameMBQ::kItemSize, CFirstFrameMBQ::kQueLen},
    {"Decode", [](uint32_t id) { return std::make_unique<CDecodeMBQ>(id); }, CDecodeMBQ::kItemSize,
     CDecodeMBQ::kQueLen},
    {"Encode", [](uint32_t id) { return std::make_unique<CEncodeMBQ>(id); }, CEncodeMBQ::kItemSize,
     CEncodeMBQ::kQueLen},
};

// Marks an item so that the consumer can tell which one it got and that it was written whole.
void WriteItem(uint8_t* item, uint32_t itemSize, int64_t index) {
    FrmHdr_t header{};
    header.kind = 1;
    header.frameIndex = index;
    std::memcpy(item, &header, sizeof(header));
    item[itemSize - 1] = static_cast<uint8_t>(index * 3 + 1);
}

bool ItemIs(const uint8_t* item, uint32_t itemSize, int64_t index) {
    FrmHdr_t header{};
    std::memcpy(&header, item, sizeof(header));
    return header.frameIndex == index && item[itemSize - 1] == static_cast<uint8_t>(index * 3 + 1);
}

// Waits up to timeout_ms until `done` holds.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
    for (int waited = 0; !done(); waited += 2) {
        if (waited >= timeout_ms) return false;
        platform::SleepMs(2);
    }
    return true;
}

// True once a consumer waits for the item that its producer still writes.
bool ConsumerWaits(CMapBufQueImpl* queue) {
    const QueInfo_t info = queue->getQueInfo();
    return info.deqIdx != -1 && info.deqIdx == info.enqIdx;
}

class QueueSliceGuard {
public:
    QueueSliceGuard() { platform::SetIpcWaitSliceMsForTest(100); }
    ~QueueSliceGuard() { platform::SetIpcWaitSliceMsForTest(0); }
};

}  // namespace

class MapBufQueHandOverTest : public ::testing::TestWithParam<QueueKind> {};

// One process produces more items than the queue holds, the other takes them in order. The
// consumer takes each item as soon as it is counted, so it regularly meets the producer on the
// slot it still writes and must be handed the item by the enqueue event.
TEST_P(MapBufQueHandOverTest, TwoProcessesHandItemsOverInOrder) {
    const QueueKind& kind = GetParam();
    const uint32_t owner = TestOwner(1);
    auto queue = kind.make(owner);  // created first, as the main program does
    ASSERT_NE(queue->impl(), nullptr);
    EXPECT_EQ(queue->getItemSize(), kind.itemSize);
    EXPECT_EQ(queue->getQueSize(), kind.length);
    constexpr int kItems = 12;

    ForkedChild producer([&] {
        auto mine = kind.make(owner);
        for (int i = 0; i < kItems; ++i) {
            if (!mine->WaitEnqueReady(300)) return 1;
            uint8_t* item = mine->BeginEnque();
            if (item == nullptr) return 2;
            // These two are written once the consumer has come for them.
            if ((i == 1 || i == 7) && !WaitUntil([&] { return ConsumerWaits(mine->impl()); })) return 3;
            WriteItem(item, kind.itemSize, i);
            mine->EndEnque(true);
        }
        return 0;
    });
    int handed_over = 0;  // items taken while their producer still wrote them
    for (int i = 0; i < kItems; ++i) {
        ASSERT_TRUE(queue->WaitDequeReady(300)) << i;
        const QueInfo_t info = queue->impl()->getQueInfo();
        if (info.enqIdx == info.head) ++handed_over;
        uint32_t itemSize = 0;
        const uint8_t* item = queue->BeginDeque(&itemSize);
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(itemSize, kind.itemSize);
        EXPECT_TRUE(ItemIs(item, kind.itemSize, i)) << i;
        queue->EndDeque();
    }
    EXPECT_EQ(producer.Join(), 0);
    EXPECT_TRUE(queue->isEmpty());
    EXPECT_GE(handed_over, 1);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, MapBufQueHandOverTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MapBufQueTest, FullEmptyGiveBackAndFlush) {
    CEncodeMBQ queue(TestOwner(2));
    ASSERT_NE(queue.impl(), nullptr);
    // Empty: null, and EndDeque still releases the dequeue mutex (another process can take it).
    EXPECT_EQ(queue.BeginDeque(), nullptr);
    queue.EndDeque();
    for (int i = 0; i < 2; ++i) {
        uint8_t* item = queue.BeginEnque();
        ASSERT_NE(item, nullptr);
        WriteItem(item, queue.getItemSize(), i);
        queue.EndEnque(true);
    }
    EXPECT_TRUE(queue.isFull());
    EXPECT_EQ(queue.BeginEnque(), nullptr);
    queue.EndEnque(true);
    EXPECT_EQ(queue.getItemNum(), 2);
    EXPECT_FALSE(queue.WaitEnqueReady(0));  // a count of 0 always times out

    uint8_t* first = queue.BeginDeque();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(ItemIs(first, queue.getItemSize(), 0));
    queue.EndDeque();
    // A slot taken and given back leaves the count as it was.
    ASSERT_NE(queue.BeginEnque(), nullptr);
    EXPECT_EQ(queue.getItemNum(), 2);
    queue.EndEnque(false);
    EXPECT_EQ(queue.getItemNum(), 1);
    uint8_t* second = queue.BeginDeque();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(ItemIs(second, queue.getItemSize(), 1));
    queue.EndDeque();

    ASSERT_NE(queue.BeginEnque(), nullptr);
    queue.EndEnque(true);
    queue.Flush();
    EXPECT_TRUE(queue.isEmpty());
    const QueInfo_t info = queue.impl()->getQueInfo();
    EXPECT_EQ(info.head, 0);
    EXPECT_EQ(info.enqIdx, -1);
    EXPECT_EQ(info.deqIdx, -1);
}

TEST(MapBufQueTest, SecondFrontEndSharesTheImplementationAndLargeDecodeIsRefused) {
    const uint32_t owner = TestOwner(3);
    auto first = std::make_unique<CDecodeMBQ>(owner);
    CDecodeMBQ second(owner);
    EXPECT_EQ(first->impl(), second.impl());
    EXPECT_EQ(second.Restructure(true), 0);  // 2 x 132,515,384 + 16 does not fit
    EXPECT_EQ(second.getQueSize(), 5);
    EXPECT_EQ(second.getItemSize(), CDecodeMBQ::kItemSize);
    EXPECT_EQ(second.Restructure(false), 5);  // nothing to do: the current length
    first.reset();
    EXPECT_NE(second.impl(), nullptr);
    EXPECT_EQ(second.getQueSize(), 5);
}

// A process killed while it holds each of the queue's mutexes: the survivor takes the mutex over,
// repairs what the dead one was doing, and goes on.
TEST(MapBufQueTest, KilledProducerConsumerAndInfoHolderAreRecovered) {
    QueueSliceGuard slices;
    const uint32_t owner = TestOwner(4);
    CFirstFrameMBQ queue(owner);
    ASSERT_NE(queue.impl(), nullptr);
    const uint32_t itemSize = queue.getItemSize();

    // Producer dies between BeginEnque and EndEnque: its slot is given back.
    {
        ForkedChild producer([&] {
            CFirstFrameMBQ mine(owner);
            if (mine.BeginEnque() == nullptr) return 1;
            ForkedChild::SignalReady();
            pause();
            return 0;
        });
        ASSERT_TRUE(producer.WaitReady());
        EXPECT_EQ(queue.getItemNum(), 1);
        producer.KillHard();
    }
    uint8_t* item = queue.BeginEnque();
    ASSERT_NE(item, nullptr);
    WriteItem(item, itemSize, 5);
    queue.EndEnque(true);
    EXPECT_EQ(queue.getItemNum(), 1);

    // Consumer dies holding the item: the producer waiting for that slot is let through.
    {
        ForkedChild consumer([&] {
            CFirstFrameMBQ mine(owner);
            if (mine.BeginDeque() == nullptr) return 1;
            ForkedChild::SignalReady();
            pause();
            return 0;
        });
        ASSERT_TRUE(consumer.WaitReady());
        consumer.KillHard();
    }
    item = queue.BeginEnque();  // the only slot, which the dead consumer held
    ASSERT_NE(item, nullptr);
    WriteItem(item, itemSize, 6);
    queue.EndEnque(true);
    const uint8_t* taken = queue.BeginDeque();
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(ItemIs(taken, itemSize, 6));
    queue.EndDeque();

    // Holder of the queue-info mutex dies after writing nonsense into the state.
    {
        ForkedChild holder([&] {
            CFirstFrameMBQ mine(owner);
            if (mine.impl()->m_hMtxQueInfo->WaitFor(INFINITE) != WAIT_OBJECT_0) return 1;
            auto* header = reinterpret_cast<MapBufHdr_t*>(mine.impl()->getMapBuf());
            header->queInfo.num = 77;
            header->queInfo.head = -3;
            ForkedChild::SignalReady();
            pause();
            return 0;
        });
        ASSERT_TRUE(holder.WaitReady());
        holder.KillHard();
    }
    EXPECT_EQ(queue.getItemNum(), 0);
    const QueInfo_t info = queue.impl()->getQueInfo();
    EXPECT_EQ(info.head, 0);
    ASSERT_NE(queue.BeginEnque(), nullptr);
    queue.EndEnque(true);
    EXPECT_EQ(queue.getItemNum(), 1);
}

TEST(MapBufQueTest, ConsumerWaitingOnADeadProducersItemGivesUp) {
    QueueSliceGuard slices;
    const uint32_t owner = TestOwner(5);
    CDecodeMBQ queue(owner);
    ASSERT_NE(queue.impl(), nullptr);
    ForkedChild producer([&] {
        CDecodeMBQ mine(owner);
        if (mine.BeginEnque() == nullptr) return 1;
        ForkedChild::SignalReady();
        pause();
        return 0;
    });
    ASSERT_TRUE(producer.WaitReady());
    std::thread killer([&] {
        WaitUntil([&] { return ConsumerWaits(queue.impl()); });
        producer.KillHard();
    });
    // Counted but never finished: the consumer waits for the producer, then finds it dead.
    EXPECT_EQ(queue.BeginDeque(), nullptr);
    queue.EndDeque();
    killer.join();
    EXPECT_EQ(queue.getItemNum(), 0);
    ASSERT_NE(queue.BeginEnque(), nullptr);  // the queue goes on
    queue.EndEnque(true);
    EXPECT_NE(queue.BeginDeque(), nullptr);
    queue.EndDeque();
}

TEST(MapBufQueTest, UnlimitedWaitEndsWhenPeerProcessIsGone) {
    QueueSliceGuard slices;
    CDecodeMBQ queue(TestOwner(6));
    ASSERT_NE(queue.impl(), nullptr);
    ForkedChild peer([] {
        ForkedChild::SignalReady();
        pause();
        return 0;
    });
    ASSERT_TRUE(peer.WaitReady());
    queue.impl()->SetPeerProcess(peer.pid());
    // The wait logs its pauses: the peer goes once the wait has begun.
    const std::string log_path = ::testing::TempDir() + "map_buf_que_wait_" + std::to_string(getpid()) + ".log";
    ASSERT_TRUE(OpenLogStream(log_path.c_str()));
    std::thread killer([&] {
        WaitUntil([&] {
            std::ifstream log(log_path);
            const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            return text.find("]Wait 33ms(") != std::string::npos;
        });
        peer.KillHard();
    });
    EXPECT_FALSE(queue.WaitDequeReady(-1));
    killer.join();
    CloseLogStream();
    std::remove(log_path.c_str());
}

// The consumer must follow the queue state, not a single edge of the event: here the producer's
// slot is released without any event (as when a set was consumed or reset by the next
// BeginEnque), and the consumer still gets its item.
TEST(MapBufQueTest, ConsumerDoesNotDependOnTheEventEdge) {
    const uint32_t owner = TestOwner(7);
    CDecodeMBQ queue(owner);
    ASSERT_NE(queue.impl(), nullptr);
    uint8_t* item = queue.BeginEnque();
    ASSERT_NE(item, nullptr);
    WriteItem(item, queue.getItemSize(), 9);
    const uint8_t* taken = nullptr;
    std::thread consumer([&] {
        CDecodeMBQ mine(owner);
        taken = mine.BeginDeque();
        mine.EndDeque();
    });
    CMapBufQueImpl* impl = queue.impl();
    EXPECT_TRUE(WaitUntil([&] { return ConsumerWaits(impl); }));
    auto* header = reinterpret_cast<MapBufHdr_t*>(impl->getMapBuf());
    ASSERT_EQ(impl->m_hMtxQueInfo->WaitFor(INFINITE), WAIT_OBJECT_0);
    header->queInfo.enqIdx = -1;  // released, but no event set
    impl->m_hMtxQueInfo->Release();
    impl->m_hEvEnque->Reset();
    consumer.join();
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(ItemIs(taken, queue.getItemSize(), 9));
    impl->m_hMtxEnque->Release();  // the producer's hold from BeginEnque
}

namespace {

// One wait for the other side of a one-item queue, with that side's process in a given state.
struct LostPeerWait {
    const char* name;
    // The other side, in a child process: done with its part (it then stays, holding it).
    std::function<int(uint32_t owner)> otherSide;
    // This side, before the other side comes.
    std::function<void(CFirstFrameMBQ&)> prepare;
    // The wait; true when it ended as a wait for a lost side does.
    std::function<bool(CFirstFrameMBQ&)> wait;
    // Where observable, true once the wait has begun.
    std::function<bool(CFirstFrameMBQ&)> waiting;
    // Ends the wait another way (after the other side was killed), should it go on regardless.
    std::function<void(CFirstFrameMBQ&)> unblock;
};

int Holds(uint32_t owner, bool producer) {
    CFirstFrameMBQ mine(owner);
    if ((producer ? mine.BeginEnque() : mine.BeginDeque()) == nullptr) return 1;
    ForkedChild::SignalReady();
    pause();
    return 0;
}

int Idle(uint32_t) {
    ForkedChild::SignalReady();
    pause();
    return 0;
}

void Fill(CFirstFrameMBQ& queue) {
    uint8_t* item = queue.BeginEnque();
    if (item != nullptr) WriteItem(item, queue.getItemSize(), 1);
    queue.EndEnque(item != nullptr);
}

}  // namespace

// Once the main program knows that its engine is lost, every wait for the engine ends at once, also
// while the engine's process still runs and holds its part of a queue, where none of these waits
// would ever end by itself. So do the waits of a thread that is being stopped, and only its own.
TEST(MapBufQueTest, EveryWaitForTheOtherSideEndsOnceItIsLostOrTheThreadStops) {
    const auto nothing = [](CFirstFrameMBQ&) {};
    const auto empty = [](CFirstFrameMBQ& q) { q.Flush(); };
    const LostPeerWait cases[] = {
        {"a free item, without limit", Idle, Fill, [](CFirstFrameMBQ& q) { return !q.WaitEnqueReady(-1); }, nullptr,
         empty},
        {"a free item, counted", Idle, Fill, [](CFirstFrameMBQ& q) { return !q.WaitEnqueReady(INT_MAX); }, nullptr,
         empty},
        {"an item, without limit", Idle, nothing, [](CFirstFrameMBQ& q) { return !q.WaitDequeReady(-1); }, nullptr,
         Fill},
        {"a slot the other side still reads",
         [](uint32_t owner) { return Holds(owner, false); },
         Fill,
         [](CFirstFrameMBQ& q) {
             const bool refused = q.BeginEnque() == nullptr;
             q.EndEnque(false);
             return refused;
         },
         nullptr, nothing},
        {"an item the other side still writes",
         [](uint32_t owner) { return Holds(owner, true); },
         nothing,
         [](CFirstFrameMBQ& q) {
             const bool refused = q.BeginDeque() == nullptr;
             q.EndDeque();
             return refused;
         },
         [](CFirstFrameMBQ& q) { return ConsumerWaits(q.impl()); }, nothing},
        {"a flush while the other side writes",
         [](uint32_t owner) { return Holds(owner, true); },
         nothing,
         [](CFirstFrameMBQ& q) {
             q.Flush();
             return q.getItemNum() == 1;  // nothing flushed under a writer
         },
         nullptr, nothing},
    };
    uint32_t salt = 10;
    for (const bool threadStops : {false, true})
    for (const LostPeerWait& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (threadStops ? ", the thread stops" : ", the other side is lost"));
        const uint32_t owner = TestOwner(salt++);
        CFirstFrameMBQ queue(owner);
        ASSERT_NE(queue.impl(), nullptr);
        c.prepare(queue);
        ForkedChild other([&] { return c.otherSide(owner); });
        ASSERT_TRUE(other.WaitReady());
        queue.impl()->SetPeerProcess(other.pid());

        std::atomic<bool> ended{false};
        std::atomic<bool> stop{false};
        bool endedAsLost = false;
        std::thread waiter([&] {
            const CQueueWaitStopScope stopping(stop);
            endedAsLost = c.wait(queue);
            ended = true;
        });
        if (c.waiting) EXPECT_TRUE(WaitUntil([&] { return c.waiting(queue); }));
        if (threadStops) {
            stop = true;
            EXPECT_FALSE(FrameQueueWaitsEnd()) << "another thread's waits go on";
        } else {
            MarkFrameQueuePeerLost();
        }
        const bool endedInTime = WaitUntil([&] { return ended.load(); }, 30000);
        EXPECT_TRUE(endedInTime) << "still waiting";
        if (!endedInTime) {
            other.KillHard();
            c.unblock(queue);
        }
        waiter.join();
        ClearFrameQueuePeerLost();
        EXPECT_TRUE(endedAsLost);
    }
}

// A thread that others wait for without a bound flushes under a bound of its own: the other side
// standing still in the middle of a step, whichever of the queue's mutexes it holds, holds the
// flush no longer than that. The flush changes nothing then, and the queue goes on once the other
// side does.
TEST(MapBufQueTest, AFlushUnderABoundEndsWhateverMutexTheOtherSideStandsStillWith) {
    QueueSliceGuard slices;
    struct Held {
        const char* name;
        std::unique_ptr<platform::NamedMutex> CMapBufQueImpl::*mutex;
    };
    const Held held[] = {{"the queue's state", &CMapBufQueImpl::m_hMtxQueInfo},
                         {"the producer's side", &CMapBufQueImpl::m_hMtxEnque},
                         {"the consumer's side", &CMapBufQueImpl::m_hMtxDeque}};
    uint32_t salt = 30;
    for (const Held& h : held) {
        SCOPED_TRACE(h.name);
        const uint32_t owner = TestOwner(salt++);
        CFirstFrameMBQ queue(owner);
        ASSERT_NE(queue.impl(), nullptr);
        ASSERT_NE(queue.BeginEnque(), nullptr);
        queue.EndEnque(true);
        ForkedChild other([&] {
            CFirstFrameMBQ mine(owner);
            if ((mine.impl()->*h.mutex)->WaitFor(INFINITE) != WAIT_OBJECT_0) return 1;
            ForkedChild::SignalReady();
            pause();
            return 0;
        });
        ASSERT_TRUE(other.WaitReady());
        queue.impl()->SetPeerProcess(other.pid());

        std::atomic<bool> ended{false};
        std::thread flusher([&] {
            const CQueueWaitBoundScope bound(300);
            queue.Flush();
            EXPECT_TRUE(FrameQueueWaitsEnd()) << "the bound ran out";
            ended = true;
        });
        const bool endedInTime = WaitUntil([&] { return ended.load(); }, 30000);
        EXPECT_TRUE(endedInTime) << "the flush still waits";
        other.KillHard();
        flusher.join();
        EXPECT_FALSE(FrameQueueWaitsEnd()) << "another thread's waits go on";
        if (endedInTime) {
            EXPECT_EQ(queue.getItemNum(), 1) << "flushed while the other side was in its step";
        }
        queue.Flush();
        EXPECT_EQ(queue.getItemNum(), 0);
    }
}

namespace {

// Bytes that /dev/shm holds for a queue's mapping.
uint64_t QueueMemoryBytes(const char* kind, uint32_t owner) {
    char path[128];
    std::snprintf(path, sizeof path, "/dev/shm/orvika-%u-MBQ_File_%s_%08X", ::getuid(), kind, owner);
    struct stat st {};
    return ::stat(path, &st) == 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
}

constexpr uint64_t kIdleQueueBytes = (uint64_t{1} << 20) + 8192;  // one chunk and the header page

}  // namespace

// An idle queue holds about a megabyte, whatever its size; an item's memory is taken when it is
// written and given back once the queue is empty again, and never while an item waits.
TEST(MapBufQueTest, AnIdleQueueHoldsLittleMemoryAndGivesItBackWhenEmptied) {
    const uint32_t owner = TestOwner(9);
    CDecodeMBQ queue(owner);
    ASSERT_NE(queue.impl(), nullptr);
    EXPECT_LE(QueueMemoryBytes("Decode", owner), kIdleQueueBytes);

    uint8_t* item = queue.BeginEnque();
    ASSERT_NE(item, nullptr);
    WriteItem(item, queue.getItemSize(), 7);
    queue.EndEnque(true);
    EXPECT_GE(QueueMemoryBytes("Decode", owner), queue.getItemSize());
    EXPECT_FALSE(queue.ReleaseMemory()) << "an item waits";
    EXPECT_GE(QueueMemoryBytes("Decode", owner), queue.getItemSize());

    // The consumer in another process takes it whole.
    ForkedChild consumer([owner] {
        CDecodeMBQ mine(owner);
        const uint8_t* got = mine.BeginDeque();
        const bool whole = got != nullptr && ItemIs(got, mine.getItemSize(), 7);
        mine.EndDeque();
        return whole ? 0 : 1;
    });
    ASSERT_EQ(consumer.Join(), 0);
    EXPECT_TRUE(queue.ReleaseMemory());
    EXPECT_LE(QueueMemoryBytes("Decode", owner), kIdleQueueBytes);

    // A sized item takes only what it names; the next full item is written whole again.
    ASSERT_NE(queue.BeginEnqueSized(1000), nullptr);
    queue.EndEnque(false);
    EXPECT_LE(QueueMemoryBytes("Decode", owner), 2 * kIdleQueueBytes);
    item = queue.BeginEnque();
    ASSERT_NE(item, nullptr);
    WriteItem(item, queue.getItemSize(), 8);
    queue.EndEnque(true);
    item = queue.BeginDeque();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(ItemIs(item, queue.getItemSize(), 8));
    EXPECT_FALSE(queue.ReleaseMemory()) << "the consumer is at work";
    queue.EndDeque();
    EXPECT_TRUE(queue.ReleaseMemory());
    EXPECT_LE(QueueMemoryBytes("Decode", owner), kIdleQueueBytes);
}
