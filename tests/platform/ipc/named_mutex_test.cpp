#include "platform/ipc/named_mutex.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/ipc/file_mapping.h"
#include "tests/platform/ipc/forked_child.h"

using platform::FileMapping;
using platform::NamedMutex;

TEST(NamedMutexTest, OpenFindsOnlyExistingAndCreatorRemovesName) {
    const std::string name = UniqueIpcName("mutex_open");
    EXPECT_EQ(NamedMutex::Open(name), nullptr);
    {
        auto created = NamedMutex::Create(name);
        ASSERT_NE(created, nullptr);
        auto opened = NamedMutex::Open(name);
        ASSERT_NE(opened, nullptr);
        // Both objects are the same mutex: the creator holds it, the other cannot take it.
        ASSERT_EQ(created->WaitFor(0), WAIT_OBJECT_0);
        ForkedChild child([&] { return opened->WaitFor(50) == WAIT_TIMEOUT ? 0 : 1; });
        EXPECT_EQ(child.Join(), 0);
        created->Release();
    }
    EXPECT_EQ(NamedMutex::Open(name), nullptr);
}

TEST(NamedMutexTest, ReentrantForItsOwner) {
    auto mutex = NamedMutex::Create(UniqueIpcName("mutex_reentrant"));
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(mutex->WaitFor(INFINITE), WAIT_OBJECT_0);
    ASSERT_EQ(mutex->WaitFor(0), WAIT_OBJECT_0);
    mutex->Release();
    // Still held once: another process must not get it.
    ForkedChild held([&] { return mutex->WaitFor(0) == WAIT_TIMEOUT ? 0 : 1; });
    EXPECT_EQ(held.Join(), 0);
    mutex->Release();
    ForkedChild released([&] { return mutex->WaitFor(0) == WAIT_OBJECT_0 ? 0 : 1; });
    EXPECT_EQ(released.Join(), 0);
}

TEST(NamedMutexTest, OwnerKilledHoldingItIsReportedAbandonedOnce) {
    const std::string name = UniqueIpcName("mutex_abandoned");
    auto mutex = NamedMutex::Create(name);
    ASSERT_NE(mutex, nullptr);
    ForkedChild owner([&] {
        auto mine = NamedMutex::Open(name);
        if (!mine || mine->WaitFor(INFINITE) != WAIT_OBJECT_0) return 1;
        ForkedChild::SignalReady();
        pause();
        return 0;
    });
    ASSERT_TRUE(owner.WaitReady());
    EXPECT_EQ(mutex->WaitFor(0), WAIT_TIMEOUT);
    owner.KillHard();
    EXPECT_EQ(mutex->WaitFor(INFINITE), WAIT_ABANDONED);
    mutex->Release();
    // Made consistent again: the next owner gets it normally.
    EXPECT_EQ(mutex->WaitFor(1000), WAIT_OBJECT_0);
    mutex->Release();
}

// Several processes create the same name at once and count under it; a lost update would show a
// mutex that was made twice.
TEST(NamedMutexTest, ConcurrentCreatorsShareOneMutex) {
    const std::string name = UniqueIpcName("mutex_race");
    auto counter_map = FileMapping::Create(UniqueIpcName("mutex_race_counter"), sizeof(uint64_t));
    ASSERT_NE(counter_map, nullptr);
    auto* counter = static_cast<volatile uint64_t*>(counter_map->data());
    constexpr int kProcesses = 4;
    constexpr int kIncrements = 2000;
    std::vector<std::unique_ptr<ForkedChild>> children;
    for (int i = 0; i < kProcesses; ++i) {
        children.push_back(std::make_unique<ForkedChild>([&] {
            // Kept to the end (released, not destroyed) so that no creator removes the name while
            // others still count.
            NamedMutex* mutex = NamedMutex::Create(name).release();
            if (!mutex) return 1;
            for (int n = 0; n < kIncrements; ++n) {
                if (mutex->WaitFor(INFINITE) != WAIT_OBJECT_0) return 2;
                *counter = *counter + 1;
                mutex->Release();
            }
            return 0;
        }));
    }
    for (auto& child : children) EXPECT_EQ(child->Join(), 0);
    EXPECT_EQ(*counter, uint64_t{kProcesses} * kIncrements);
    // The dead creator's leftover is inherited here and removed on destruction.
    { auto heir = NamedMutex::Create(name); EXPECT_NE(heir, nullptr); }
    EXPECT_EQ(NamedMutex::Open(name), nullptr);
}
