/*
 * Drives the texture ring with producers and a consumer on separate threads, and checks order,
 * blocking and release. A producer reserves an item with BeginEnque, fills it and publishes it
 * with EndEnque; BeginDeque hands out the oldest item, whose place is given back at EndDeque. A
 * Begin needs its End even when it returns false. The default ring has length 5 and takes four
 * items without waiting: a fifth reservation is counted and then blocks until a dequeue ends.
 * Textures are created on the test's own thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/render/texture_que.h"
#include "common/base/debug_log.h"
#include "platform/gfx/device.h"

namespace {

using platform::gfx::Device;
using platform::gfx::Format;
using TexturePtr = CTextureQue::TexturePtr;

// Upper limit for waits that should succeed. A passing run ends them as soon as the result is
// there, so a large value costs time only on failure.
constexpr auto kGenerous = std::chrono::seconds(20);

// Ends the process with a message when the guarded scope does not finish in time: the device may
// only be used on the test's own thread, so a deadlock there cannot be waited out another way.
class DeadlockWatchdog {
public:
    // The thread may read what up to 60 s later, so the text must outlive the watchdog; the tests
    // pass literals.
    explicit DeadlockWatchdog(const char* what)
        : thread_([this, what] {
              std::unique_lock<std::mutex> lock(mutex_);
              // The predicate covers spurious wake-ups and also a destructor that ran before this
              // wait began: done_ is then already true and the wait returns at once.
              if (!done_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
                  std::fprintf(stderr, "deadlock: %s\n", what);
                  std::abort();
              }
          }) {}
    ~DeadlockWatchdog() {
        {
            // done_ changes under the mutex so that the thread cannot miss it between testing and
            // sleeping. The block gives the mutex up before the join, since the thread needs it to
            // wake and finish.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    // Declared last: the thread starts in the constructor and uses the mutex, the condition
    // variable and done_, which must exist by then.
    std::thread thread_;
};

class TextureQueTest : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT hr = E_FAIL;
        device = Device::Create(&hr);
        // A failed assertion here makes gtest skip the test body, so the tests can use device and
        // que unchecked.
        ASSERT_TRUE(device) << "no EGL surfaceless device, result " << hr;
        que = std::make_unique<CTextureQue>();
        que->SetDevice(device.get());
    }

    // One complete enqueue of a packed frame carrying frameIndex.
    void Enqueue(int64_t frameIndex) {
        TexturePtr rgba;
        TexItemInfo_t* info = nullptr;
        // On a full ring this would block the test's own thread, so callers keep to four queued
        // frames in a ring of the default length.
        ASSERT_TRUE(que->BeginEnque(&rgba, &info));
        ASSERT_TRUE(rgba);
        ASSERT_NE(info, nullptr);
        info->frame.frameIndex = frameIndex;
        que->EndEnque();
    }

    // Starts a producer on its own thread that stalls in BeginEnque on a full ring; returns once it
    // holds its reservation (the ring counts it).
    std::future<bool> StartStalledProducer(TexturePtr* rgba, TexItemInfo_t** info, CEnqueStop* stop = nullptr) {
        // Taken before the thread starts, so that a rise by one can only be this producer's
        // reservation.
        const int32_t before = que->GetItemNum();
        CTextureQue* ring = que.get();  // the test may destroy the ring while the producer waits
        // The producer uses rgba, info and stop until its future is ready, so the caller's
        // variables must outlive it. A future from std::async waits for its thread when destroyed.
        auto producer = std::async(std::launch::async, [ring, rgba, info, stop] {
            const bool reserved = ring->BeginEnque(rgba, info, stop);
            ring->EndEnque();
            return reserved;
        });
        const auto deadline = std::chrono::steady_clock::now() + kGenerous;
        while (que->GetItemNum() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The reservation counts before the item is written: four queued frames now read as 5. The
        // count does not prove that the thread is already asleep, so tests look at the future as
        // well.
        EXPECT_EQ(que->GetItemNum(), before + 1);
        return producer;
    }

    // Members are destroyed in reverse order: que goes first, while the device whose raw pointer
    // it was given still exists.
    std::unique_ptr<Device> device;
    std::unique_ptr<CTextureQue> que;
};

TEST_F(TextureQueTest, ItemsComeOutInOrderWithTheirInfo) {
    ASSERT_EQ(que->Initialize(FrameKind_RGBA, Size_t{16, 8}), S_OK);
    TexturePtr written[3];
    for (int i = 0; i < 3; ++i) {
        TexItemInfo_t* info = nullptr;
        ASSERT_TRUE(que->BeginEnque(&written[i], &info));
        info->frame.frameIndex = 100 + i;
        info->frame.isFirstFrame = i == 0;
        info->frame.matrix.m[3][0] = 0.5f * i;
        // The info owns this array from here on and frees it, so it has to come from new[].
        info->frame.points = new qivexputil::Vector3_t[2];
        info->frame.numPoints = 2;
        info->frame.points[1].z = 7.0f + i;
        info->lensStats.sector[1][31][2] = 3.25f * i;
        que->EndEnque();
    }
    EXPECT_EQ(que->GetItemNum(), 3);
    EXPECT_NE(written[0], written[1]);

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TexturePtr rgba;
        TexItemInfo_t out;
        ASSERT_TRUE(que->BeginDeque(&rgba, &out));
        // The consumer gets the very texture the producer was given, not a copy.
        EXPECT_EQ(rgba, written[i]);
        EXPECT_EQ(out.frame.frameIndex, 100 + i);
        EXPECT_EQ(out.frame.isFirstFrame, i == 0);
        EXPECT_FLOAT_EQ(out.frame.matrix.m[3][0], 0.5f * i);
        ASSERT_EQ(out.frame.numPoints, 2);
        EXPECT_FLOAT_EQ(out.frame.points[1].z, 7.0f + i);
        EXPECT_FLOAT_EQ(out.lensStats.sector[1][31][2], 3.25f * i);
        que->EndDeque();
    }
    // Empty: false, outputs untouched, EndDeque still balances.
    TexturePtr untouched = written[0];
    TexItemInfo_t out;
    out.frame.frameIndex = 55;
    EXPECT_FALSE(que->BeginDeque(&untouched, &out));
    que->EndDeque();
    EXPECT_EQ(untouched, written[0]);
    EXPECT_EQ(out.frame.frameIndex, 55);
}

TEST_F(TextureQueTest, ItemTexturesFollowKindAndSize) {
    struct Case {
        int32_t kind;
        Size_t size;
        int textures;
        Size_t chroma;
    };
    // Chroma sizes round down: 1921 x 1081 in 4:2:0 gives 960 x 540. FrameKind_YUVJ422P halves
    // only the width. A kind outside the known ones, such as 7, still initialises and queues, but
    // has no textures.
    const Case cases[] = {
        {FrameKind_RGBA, {64, 32}, 1, {0, 0}},
        {FrameKind_YUVJ422P, {1920, 1080}, 3, {960, 1080}},
        {FrameKind_YUV420P, {1920, 1080}, 3, {960, 540}},
        {FrameKind_YUVJ420P, {1921, 1081}, 3, {960, 540}},
        {7, {64, 32}, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.size.width << "x" << c.size.height);
        // Re-creating the ring also drops the item queued by the case before. Otherwise the fifth
        // case would find four items queued and wait for room.
        ASSERT_EQ(que->Initialize(c.kind, c.size), S_OK);
        TexturePtr planes[3];
        TexItemInfo_t* info = nullptr;
        ASSERT_TRUE(que->BeginEnque(&planes[0], &planes[1], &planes[2], &info));
        que->EndEnque();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(static_cast<bool>(planes[i]), i < c.textures);
            if (!planes[i]) continue;
            const auto& desc = planes[i]->GetDesc();
            const Size_t expected = i == 0 ? c.size : c.chroma;
            EXPECT_EQ(desc.width, expected.width);
            EXPECT_EQ(desc.height, expected.height);
            EXPECT_EQ(desc.format, c.kind == FrameKind_RGBA ? Format::R8G8B8A8_UNORM : Format::R8_UNORM);
            EXPECT_EQ(desc.usage, platform::gfx::Usage::Dynamic);
        }
    }
}

TEST_F(TextureQueTest, FailedCreationLeavesAnEmptyRingWithoutTextures) {
    TexturePtr none;
    TexItemInfo_t* queued = nullptr;
    ASSERT_TRUE(que->BeginEnque(&none, &queued));  // no kind yet: queued without textures
    EXPECT_FALSE(none);
    que->EndEnque();
    que->SetDevice(nullptr);
    // Failure is a negative HRESULT. The item queued above goes as well, so the count falls from 1
    // to 0.
    EXPECT_LT(que->Initialize(FrameKind_RGBA, Size_t{16, 16}), 0);
    EXPECT_EQ(que->GetItemNum(), 0);
    TexturePtr rgba;
    TexItemInfo_t* info = nullptr;
    // Enqueuing still succeeds after the failed creation, so a producer has to test the texture
    // and not just the result.
    EXPECT_TRUE(que->BeginEnque(&rgba, &info));
    EXPECT_FALSE(rgba);
    que->EndEnque();
}

TEST_F(TextureQueTest, FullRingStallsTheProducerUntilADequeueEnds) {
    ASSERT_EQ(que->Initialize(FrameKind_RGBA, Size_t{8, 8}), S_OK);
    for (int i = 0; i < 4; ++i) Enqueue(i);
    // Four items in a ring of five do not count as full; the reservation below raises the count to
    // 5, which does.
    EXPECT_FALSE(que->IsQueFull());

    TexturePtr rgba;
    TexItemInfo_t* info = nullptr;
    auto producer = StartStalledProducer(&rgba, &info);
    EXPECT_TRUE(que->IsQueFull());
    // The fifth reservation waits for a dequeue that has not happened.
    EXPECT_EQ(producer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    TexturePtr out;
    TexItemInfo_t outInfo;
    ASSERT_TRUE(que->BeginDeque(&out, &outInfo));
    EXPECT_EQ(outInfo.frame.frameIndex, 0);
    // BeginDeque alone frees no room. The item stays in use until EndDeque, and a producer let in
    // earlier could write into a texture that is still being read.
    EXPECT_EQ(producer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "released before the dequeue ended";
    que->EndDeque();
    ASSERT_EQ(producer.wait_for(kGenerous), std::future_status::ready);
    EXPECT_TRUE(producer.get());
    EXPECT_TRUE(rgba);
    EXPECT_EQ(que->GetItemNum(), 4);
}

// The ring is re-created (or torn down) on the render thread while a producer holds the enqueue lock
// waiting for room: the producer must be released with no item, and the render thread must not wait
// for ever.
TEST_F(TextureQueTest, RecreatingTheRingReleasesAStalledProducer) {
    enum class Action { Initialize, ShrinkLength, SameLength, Destroy };
    struct Case {
        const char* name;
        Action action;
        // Expected count once the producer is released; -1 marks that the ring no longer exists.
        int32_t itemsAfter;
    };
    const Case cases[] = {
        {"Initialize", Action::Initialize, 0},
        {"SetQueSize(3)", Action::ShrinkLength, 0},
        {"SetQueSize(5)", Action::SameLength, 4},  // the queued frames stay, the cancelled one is gone
        {"destructor", Action::Destroy, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new ring, since SetQueSize(3) leaves a shorter one, in which filling
        // four frames would stall the test's own thread.
        que = std::make_unique<CTextureQue>();
        que->SetDevice(device.get());
        ASSERT_EQ(que->Initialize(FrameKind_RGBA, Size_t{8, 8}), S_OK);
        for (int i = 0; i < 4; ++i) Enqueue(i);
        TexturePtr rgba;
        TexItemInfo_t* info = nullptr;
        auto producer = StartStalledProducer(&rgba, &info);

        {
            // Only the action is covered, as this is where the test's own thread could block on
            // the lock that the stalled producer holds.
            DeadlockWatchdog watchdog(c.name);
            switch (c.action) {
                case Action::Initialize: EXPECT_EQ(que->Initialize(FrameKind_RGBA, Size_t{8, 8}), S_OK); break;
                // True means that the ring was re-created and emptied, false that it already had
                // this length. The stalled producer is released in both cases.
                case Action::ShrinkLength: EXPECT_TRUE(que->SetQueSize(3)); break;
                case Action::SameLength: EXPECT_FALSE(que->SetQueSize(5)); break;
                // The producer still calls EndEnque after its BeginEnque returns false, so the
                // destructor must not finish before that call is over.
                case Action::Destroy: que.reset(); break;
            }
        }
        ASSERT_EQ(producer.wait_for(kGenerous), std::future_status::ready);
        EXPECT_FALSE(producer.get());
        EXPECT_FALSE(rgba);
        EXPECT_EQ(info, nullptr);
        if (c.itemsAfter < 0) continue;
        EXPECT_EQ(que->GetItemNum(), c.itemsAfter);
        // The ring works normally afterwards.
        TexturePtr out;
        TexItemInfo_t outInfo;
        for (int i = 0; i < c.itemsAfter; ++i) {
            ASSERT_TRUE(que->BeginDeque(&out, &outInfo));
            EXPECT_EQ(outInfo.frame.frameIndex, i);
            que->EndDeque();
        }
        Enqueue(42);
        ASSERT_TRUE(que->BeginDeque(&out, &outInfo));
        que->EndDeque();
        EXPECT_EQ(outInfo.frame.frameIndex, 42);
        EXPECT_TRUE(out);
    }
}

// Nothing empties a ring whose consumer has stopped drawing. The producer's own stop, or the waits
// cancelled for good, end its wait for room (or spare it the wait): the item goes back and the
// frames queued before stay. Another producer's stop changes nothing, and an enqueue that finds
// room is never refused.
TEST_F(TextureQueTest, AProducersStopOrCancelledWaitsEndTheWaitForRoom) {
    enum class Ender { OwnStop, CancelledWaits, OtherStop };
    struct Case {
        const char* name;
        Ender ender;
        bool whileWaiting;  // else before the enqueue that finds the ring full
    };
    const Case cases[] = {
        {"own stop while waiting", Ender::OwnStop, true},
        {"own stop before", Ender::OwnStop, false},
        {"waits cancelled while waiting", Ender::CancelledWaits, true},
        {"waits cancelled before", Ender::CancelledWaits, false},
        {"another producer's stop while waiting", Ender::OtherStop, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        que = std::make_unique<CTextureQue>();
        que->SetDevice(device.get());
        ASSERT_EQ(que->Initialize(FrameKind_RGBA, Size_t{8, 8}), S_OK);
        CEnqueStop stop;
        CEnqueStop otherStop;
        const auto end = [&] {
            if (c.ender == Ender::OwnStop) stop.Request();
            if (c.ender == Ender::CancelledWaits) que->CancelEnqueWaits();
            if (c.ender == Ender::OtherStop) otherStop.Request();
        };
        // Four frames; the fifth reservation fills the ring and waits for a dequeue.
        for (int i = 0; i < 3; ++i) Enqueue(i);
        if (!c.whileWaiting) end();
        {
            DeadlockWatchdog watchdog(c.name);
            TexturePtr rgba;
            TexItemInfo_t* info = nullptr;
            ASSERT_TRUE(que->BeginEnque(&rgba, &info, &stop)) << "there is room";
            info->frame.frameIndex = 3;
            que->EndEnque();
        }
        TexturePtr rgba;
        TexItemInfo_t* info = nullptr;
        // Declared after stop, rgba and info, so that its destructor, which waits for the thread,
        // runs while they still exist.
        std::future<bool> producer;
        if (c.whileWaiting) {
            producer = StartStalledProducer(&rgba, &info, &stop);
            EXPECT_EQ(producer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
            end();
        } else {
            // StartStalledProducer does not fit here: this producer gives up at once, and its
            // reservation may come and go before the count is polled.
            CTextureQue* ring = que.get();
            producer = std::async(std::launch::async, [ring, &rgba, &info, &stop] {
                const bool reserved = ring->BeginEnque(&rgba, &info, &stop);
                ring->EndEnque();
                return reserved;
            });
        }
        if (c.ender == Ender::OtherStop) {
            EXPECT_EQ(producer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
            TexturePtr out;
            TexItemInfo_t outInfo;
            ASSERT_TRUE(que->BeginDeque(&out, &outInfo));
            que->EndDeque();
            ASSERT_EQ(producer.wait_for(kGenerous), std::future_status::ready);
            EXPECT_TRUE(producer.get());
            continue;
        }
        const bool ended = producer.wait_for(kGenerous) == std::future_status::ready;
        // A producer left waiting is released by a re-creation, so that the case fails rather than hangs.
        if (!ended) que->Initialize(FrameKind_RGBA, Size_t{8, 8});
        ASSERT_TRUE(ended) << "the producer still waits for room";
        EXPECT_FALSE(producer.get());
        EXPECT_FALSE(rgba);
        EXPECT_EQ(info, nullptr);
        // The withdrawn reservation is no longer counted: 5 goes back to 4.
        EXPECT_EQ(que->GetItemNum(), 4);

        TexturePtr out;
        TexItemInfo_t outInfo;
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(que->BeginDeque(&out, &outInfo));
            EXPECT_EQ(outInfo.frame.frameIndex, i);
            que->EndDeque();
        }
        EXPECT_EQ(que->GetItemNum(), 0);
        DeadlockWatchdog watchdog(c.name);
        // The stop or the cancellation is still in force here, but it matters only to an enqueue
        // that would have to wait.
        ASSERT_TRUE(que->BeginEnque(&rgba, &info, &stop)) << "room again";
        que->EndEnque();
    }
}

// Several producers and one consumer: every frame arrives once, each producer's in its own order,
// and nobody deadlocks (a producer ending its enqueue while the next one waits to begin must not
// need the lock that the waiting one holds).
TEST_F(TextureQueTest, SeveralProducersAndOneConsumerPassEveryFrameInOrder) {
    constexpr int kProducers = 3;
    constexpr int kFrames = 300;
    // Covers the receiving loop and the joins: a lost frame would keep received below 900, and the
    // loop would never end.
    DeadlockWatchdog watchdog("several producers");
    std::vector<std::thread> producers;
    // The ring is not initialised in this test, so its items have no textures and the producers
    // stay clear of the device.
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([this, p] {
            for (int i = 0; i < kFrames; ++i) {
                TexturePtr rgba;
                TexItemInfo_t* info = nullptr;
                // The index carries both the producer and its running number: frame 17 of producer
                // 2 is 200017, split again below by / and %. kFrames must stay below 100000 for
                // this.
                if (que->BeginEnque(&rgba, &info)) info->frame.frameIndex = p * 100000 + i;
                que->EndEnque();
            }
        });
    int next[kProducers] = {};
    int received = 0;
    bool ordered = true;
    while (received < kProducers * kFrames) {
        TexItemInfo_t info;
        if (que->BeginDeque(nullptr, &info)) {
            const int p = static_cast<int>(info.frame.frameIndex / 100000);
            const int i = static_cast<int>(info.frame.frameIndex % 100000);
            // next[p] is the running number due from producer p, so a lost, repeated or swapped
            // frame differs from it. Such a frame still counts as received, which lets the loop
            // end and report.
            if (p < 0 || p >= kProducers || i != next[p]) ordered = false;
            else next[p] = i + 1;
            ++received;
        }
        que->EndDeque();
        // BeginDeque returns at once on an empty ring, so this loop polls; yielding gives the
        // producers a chance to run.
        std::this_thread::yield();
    }
    for (std::thread& t : producers) t.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received, kProducers * kFrames);
    EXPECT_EQ(que->GetItemNum(), 0);
}

// A consumer that takes the item still being written waits for its producer, and gets the info
// the producer wrote while it waited.
TEST_F(TextureQueTest, ConsumerWaitsForTheItemBeingWritten) {
    ASSERT_EQ(que->Initialize(FrameKind_RGBA, Size_t{8, 8}), S_OK);
    TexturePtr rgba;
    TexItemInfo_t* info = nullptr;
    ASSERT_TRUE(que->BeginEnque(&rgba, &info));  // counted, not yet ended

    std::atomic<bool> taken{false};
    auto consumer = std::async(std::launch::async, [&] {
        TexturePtr out;
        TexItemInfo_t outInfo;
        const bool ok = que->BeginDeque(&out, &outInfo);
        taken = true;
        que->EndDeque();
        // -2 marks a failed dequeue or a different texture; it differs from the 9 written below
        // and from the -1 of fresh info.
        return ok && out == rgba ? outInfo.frame.frameIndex : int64_t{-2};
    });
    EXPECT_EQ(consumer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(taken.load());
    info->frame.frameIndex = 9;
    info->lensStats.sector[0][0][0] = 1.5f;
    que->EndEnque();
    ASSERT_EQ(consumer.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(consumer.get(), 9);
}

TEST_F(TextureQueTest, NestedDequeueAndQueSize) {
    ASSERT_EQ(que->Initialize(FrameKind_YUV420P, Size_t{32, 16}), S_OK);
    Enqueue(1);
    Enqueue(2);
    TexturePtr y, u, v;
    TexItemInfo_t out;
    ASSERT_TRUE(que->BeginDeque(&y, &u, &v, &out));
    TexItemInfo_t second;
    EXPECT_FALSE(que->BeginDeque(&y, &u, &v, &second)) << "a dequeue is already in progress";
    que->EndDeque();
    // The refused BeginDeque needs its own EndDeque, yet the two together remove only one item.
    que->EndDeque();
    EXPECT_EQ(que->GetItemNum(), 1);

    EXPECT_FALSE(que->SetQueSize(5));
    EXPECT_EQ(que->GetItemNum(), 1) << "same length keeps what is queued";
    EXPECT_FALSE(que->SetQueSize(0));
    EXPECT_TRUE(que->SetQueSize(2));
    EXPECT_EQ(que->GetQueSize(), 2);
    EXPECT_EQ(que->GetItemNum(), 0);
    TexturePtr planes[3];
    TexItemInfo_t* info = nullptr;
    ASSERT_TRUE(que->BeginEnque(&planes[0], &planes[1], &planes[2], &info));
    EXPECT_EQ(info->frame.frameIndex, -1) << "new items start with fresh info";
    que->EndEnque();
    ASSERT_TRUE(planes[2]);
    // Kind and size outlast SetQueSize: the new items are again 4:2:0 pictures of 32 x 16, with
    // chroma planes of 16 x 8.
    EXPECT_EQ(planes[2]->GetDesc().width, 16);
    EXPECT_EQ(planes[2]->GetDesc().height, 8);
}

TEST_F(TextureQueTest, LongWaitsAreLogged) {
    // The process id keeps the logs of test programs running side by side apart.
    const std::string log = (std::filesystem::temp_directory_path() /
                             ("texture_que_wait_" + std::to_string(::getpid()) + ".txt")).string();
    ASSERT_TRUE(OpenLogStream(log.c_str()));
    // A short slice makes the stalled wait report itself early, well before the 20 s limit below.
    que->SetWaitSliceForTesting(10);
    ASSERT_EQ(que->Initialize(FrameKind_RGBA, Size_t{8, 8}), S_OK);
    for (int i = 0; i < 4; ++i) Enqueue(i);
    TexturePtr rgba;
    TexItemInfo_t* info = nullptr;
    auto producer = StartStalledProducer(&rgba, &info);
    auto logged = [&] {
        // Opened afresh on each poll, as the file may grow while the producer waits.
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str().find("Waiting:0x") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (!logged() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(logged());
    TexturePtr out;
    TexItemInfo_t outInfo;
    ASSERT_TRUE(que->BeginDeque(&out, &outInfo));
    que->EndDeque();
    ASSERT_EQ(producer.wait_for(kGenerous), std::future_status::ready);
    EXPECT_TRUE(producer.get());
    // Closed only after the producer has ended, so that its wait cannot be logged to a closed
    // stream.
    CloseLogStream();
    std::filesystem::remove(log);
}

}  // namespace
