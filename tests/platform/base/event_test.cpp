/*
 * Exercises events, single waits and waits on several objects at once, where the result code tells
 * a signal from a time-out or a refused call. The event cases set an event from the waiting thread
 * or a helper thread, then look at whether the wait consumed the signal. The WaitForAny cases mix
 * events, a recursive mutex and a waitable that sends no notification, through common Waitable
 * pointers. Elapsed times get the time-out as lower bound and a generous upper bound for slow
 * machines.
 */
#include "platform/base/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/recursive_mutex.h"

namespace {

using platform::Event;

TEST(Event, AutoResetIsTakenByExactlyOneWait) {
    Event event(Event::Reset::Auto);
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.WaitFor(0), WAIT_TIMEOUT);
    event.Set();
    event.Set();  // a second set of a set event changes nothing
    EXPECT_TRUE(event.IsSet());
    EXPECT_EQ(event.WaitFor(0), WAIT_OBJECT_0);
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.WaitFor(0), WAIT_TIMEOUT);
}

TEST(Event, ManualResetStaysSetUntilReset) {
    Event event(Event::Reset::Manual, true);
    EXPECT_EQ(event.WaitFor(0), WAIT_OBJECT_0);
    EXPECT_EQ(event.WaitFor(10), WAIT_OBJECT_0);
    EXPECT_TRUE(event.IsSet());
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), WAIT_TIMEOUT);
}

TEST(Event, InitiallySetAutoEvent) {
    Event event(Event::Reset::Auto, true);
    // The initial state counts as one set, so even an endless wait returns here, and it uses that
    // set up.
    EXPECT_EQ(event.WaitFor(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(event.WaitFor(0), WAIT_TIMEOUT);
}

TEST(Event, TimeOutLastsItsDuration) {
    for (const Event::Reset reset : {Event::Reset::Auto, Event::Reset::Manual}) {
        SCOPED_TRACE(reset == Event::Reset::Auto ? "auto" : "manual");
        Event event(reset);
        const uint64_t start = platform::MonotonicMs();
        EXPECT_EQ(event.WaitFor(60), WAIT_TIMEOUT);
        const uint64_t waited = platform::MonotonicMs() - start;
        EXPECT_GE(waited, 60u);
        EXPECT_LT(waited, 2000u);
    }
}

TEST(Event, SetFromAnotherThreadWakesAnEndlessWait) {
    Event event;
    std::thread setter([&] {
        // The delay makes it likely that the main thread is already waiting when the set comes; a
        // set that came first would stay pending and end the wait too.
        platform::SleepMs(30);
        event.Set();
    });
    EXPECT_EQ(event.WaitFor(INFINITE), WAIT_OBJECT_0);
    setter.join();
}

TEST(Event, ManualSetWakesAllWaitersAutoSetOnlyOne) {
    for (const Event::Reset reset : {Event::Reset::Auto, Event::Reset::Manual}) {
        SCOPED_TRACE(reset == Event::Reset::Auto ? "auto" : "manual");
        Event event(reset);
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i) {
            waiters.emplace_back([&] {
                // The bound lets the join below finish in the auto case: one waiter takes the set,
                // the other three time out after a second and leave woken at 1.
                if (event.WaitFor(1000) == WAIT_OBJECT_0) ++woken;
            });
        }
        // Gives the four threads time to enter their waits, so that the set has to wake them. The
        // expected counts do not depend on it, as a set event stays set for a late waiter.
        platform::SleepMs(50);
        event.Set();
        for (std::thread& waiter : waiters) waiter.join();
        EXPECT_EQ(woken.load(), reset == Event::Reset::Auto ? 1 : 4);
    }
}

TEST(Event, TravelsAsAMessageParameter) {
    Event event;
    const uintptr_t param = event.AsParam();
    EXPECT_EQ(Event::FromParam(param), &event);
    // 0 is the parameter of a message that carries no event.
    platform::SignalMessageEvent(0);  // no event: nothing happens
    platform::SignalMessageEvent(param);
    EXPECT_EQ(event.WaitFor(0), WAIT_OBJECT_0);
}

TEST(Event, SetterMayLoseTheEventToItsWaiterAtOnce) {
    // A sender destroys its event as soon as its wait returns; Set must not touch it afterwards.
    // A Set that does shows as a race with the delete under ThreadSanitizer
    // (scripts/test-sanitized), whatever the order in which the two threads happen to run.
    for (int round = 0; round < 2000; ++round) {
        auto* event = new Event;
        std::thread setter([event] { event->Set(); });
        event->WaitFor(INFINITE);
        // Deleted before the join on purpose: the setter may still be on its way out of Set at
        // this point, which is the moment under test.
        delete event;
        setter.join();
    }
}

// An object signalled by a flag alone, that never calls NotifyWaitForAny (as one signalled from
// another process).
class FlagWaitable final : public platform::Waitable {
public:
    uint32_t WaitFor(uint32_t timeout_ms) override {
        const uint64_t start = platform::MonotonicMs();
        for (;;) {
            // Reading and clearing in one atomic step hands each signal to one wait only, like an
            // auto reset event. The flag is looked at before the time, so a wait of 0 ms still
            // takes a signal that is already there.
            if (flag.exchange(false)) return WAIT_OBJECT_0;
            if (timeout_ms != INFINITE && platform::MonotonicMs() - start >= timeout_ms) return WAIT_TIMEOUT;
            platform::SleepMs(1);
        }
    }
    std::atomic<bool> flag{false};
};

TEST(WaitForAny, ReturnsTheFirstSignalledInIndexOrder) {
    Event first;
    Event second;
    Event third(Event::Reset::Manual);
    platform::Waitable* objects[] = {&first, &second, &third};
    EXPECT_EQ(platform::WaitForAny(objects, 3, 0), WAIT_TIMEOUT);
    second.Set();
    third.Set();
    // Objects 1 and 2 are both signalled, and the lower index wins. The next call finds only
    // object 2 signalled, because this one used up the auto event.
    EXPECT_EQ(platform::WaitForAny(objects, 3, 0), WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(second.IsSet());  // taken as a single wait would
    EXPECT_TRUE(third.IsSet());    // left alone
    EXPECT_EQ(platform::WaitForAny(objects, 3, 0), WAIT_OBJECT_0 + 2);
    EXPECT_TRUE(third.IsSet());  // manual reset
}

TEST(WaitForAny, TimesOutAfterItsDuration) {
    Event first;
    Event second;
    platform::Waitable* objects[] = {&first, &second};
    const uint64_t start = platform::MonotonicMs();
    EXPECT_EQ(platform::WaitForAny(objects, 2, 80), WAIT_TIMEOUT);
    const uint64_t waited = platform::MonotonicMs() - start;
    EXPECT_GE(waited, 80u);
    EXPECT_LT(waited, 2000u);
}

TEST(WaitForAny, WakesWhenAnotherThreadSets) {
    Event first;
    Event second;
    platform::Waitable* objects[] = {&first, &second};
    std::thread setter([&] {
        platform::SleepMs(50);
        second.Set();
    });
    EXPECT_EQ(platform::WaitForAny(objects, 2, INFINITE), WAIT_OBJECT_0 + 1);
    setter.join();
}

TEST(WaitForAny, AcquiresAMutexOnceItsOwnerReleasesIt) {
    Event never;
    platform::RecursiveMutex mutex;
    Event held;
    Event release;
    // The thread that acquires the mutex also has to release it, so the owner does both and is
    // steered from outside through held and release.
    std::thread owner([&] {
        mutex.WaitFor(INFINITE);
        held.Set();
        release.WaitFor(INFINITE);
        mutex.Release();
    });
    // Without this wait the first WaitForAny could run before the owner has the mutex and acquire
    // it instead of timing out.
    held.WaitFor(INFINITE);
    platform::Waitable* objects[] = {&never, &mutex};
    EXPECT_EQ(platform::WaitForAny(objects, 2, 30), WAIT_TIMEOUT);
    release.Set();
    EXPECT_EQ(platform::WaitForAny(objects, 2, 5000), WAIT_OBJECT_0 + 1);
    // The successful wait made this thread the owner, so it gives the mutex back before the mutex
    // is destroyed.
    mutex.Release();
    owner.join();
}

TEST(WaitForAny, SeesObjectsThatDoNotWakeIt) {
    Event event;
    FlagWaitable flag;
    platform::Waitable* objects[] = {&event, &flag};
    std::thread setter([&] {
        platform::SleepMs(30);
        flag.flag = true;
    });
    // Setting the flag notifies nobody, so the wait can only end in time if WaitForAny looks at
    // its objects again by itself. Waking on notifications alone would run into the 5 s time-out.
    EXPECT_EQ(platform::WaitForAny(objects, 2, 5000), WAIT_OBJECT_0 + 1);
    setter.join();
}

TEST(WaitForAny, RefusesBadArguments) {
    Event event;
    // The null entry stands at index 1: a count of 2 reaches it and is refused, while the last
    // call, with a count of 1, does not and works as usual.
    platform::Waitable* objects[] = {&event, nullptr};
    EXPECT_EQ(platform::WaitForAny(objects, 0, 0), WAIT_FAILED);
    EXPECT_EQ(platform::WaitForAny(nullptr, 1, 0), WAIT_FAILED);
    EXPECT_EQ(platform::WaitForAny(objects, 2, 0), WAIT_FAILED);
    EXPECT_EQ(platform::WaitForAny(objects, platform::kMaxWaitObjects + 1, 0), WAIT_FAILED);
    event.Set();
    EXPECT_EQ(platform::WaitForAny(objects, 1, 0), WAIT_OBJECT_0);
}

TEST(WaitForAny, LosesNoSetUnderLoad) {
    // Producers set their own auto event and wait until the consumer took it; every set must be
    // seen exactly once, with no time-out along the way.
    constexpr int kProducers = 4;
    constexpr int kRounds = 500;
    Event ready[kProducers];
    Event taken[kProducers];
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int round = 0; round < kRounds; ++round) {
                ready[p].Set();
                // Keeps each producer in step with the consumer: its event is not set again before
                // the last set was taken. Otherwise two sets could merge into one and the count
                // would fall short.
                taken[p].WaitFor(INFINITE);
            }
        });
    }
    platform::Waitable* objects[kProducers];
    for (int p = 0; p < kProducers; ++p) objects[p] = &ready[p];
    int seen[kProducers] = {};
    // One wait for each set, 4 * 500 = 2000 in all. A lost set would leave its producer waiting on
    // taken, and the consumer would end in a time-out.
    for (int total = 0; total < kProducers * kRounds; ++total) {
        const uint32_t result = platform::WaitForAny(objects, kProducers, 10000);
        // WAIT_TIMEOUT and WAIT_FAILED both lie far above 4, so this check catches them before
        // result is used as an index.
        ASSERT_LT(result, static_cast<uint32_t>(kProducers));
        ++seen[result];
        taken[result].Set();
    }
    for (std::thread& producer : producers) producer.join();
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(seen[p], kRounds);
}

}  // namespace
