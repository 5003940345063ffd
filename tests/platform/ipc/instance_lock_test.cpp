#include "platform/ipc/instance_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/platform/base/stopped_process_watchdog.h"
#include "tests/platform/base/test_folders.h"
#include "tests/platform/ipc/forked_child.h"

namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
protected:
    std::string LockPath(const std::string& name) const { return runtime_.path() + "/orvika/" + name + ".lock"; }

    ScratchFolder runtime_;
    ScopedEnvironment environment_{"XDG_RUNTIME_DIR", runtime_.path()};
};

// One holder at a time: another process cannot take a held name, and takes it once the holder
// was killed, however hard.
TEST_F(InstanceLockTest, OneHolderAtATimeUntilItDies) {
    ForkedChild holder([] {
        const auto lock = platform::InstanceLock::Acquire("decode0000ABCD");
        if (!lock) return 1;
        ForkedChild::SignalReady();
        for (;;) pause();
    });
    ASSERT_TRUE(holder.WaitReady());
    EXPECT_EQ(platform::InstanceLock::Acquire("decode0000ABCD"), nullptr);
    // The one refused can name the holder; a name nobody holds, or that has no file, has none.
    EXPECT_EQ(platform::InstanceLockHolder("decode0000ABCD"), std::optional<platform::ProcessId>(holder.pid()));
    EXPECT_EQ(platform::InstanceLockHolder("decode0000ABCF"), std::nullopt);
    {
        const auto other = platform::InstanceLock::Acquire("decode0000ABCE");  // another name
        EXPECT_NE(other, nullptr);
        EXPECT_EQ(platform::InstanceLockHolder("decode0000ABCE"),
                  std::optional<platform::ProcessId>(platform::CurrentProcessId()));
    }
    EXPECT_EQ(platform::InstanceLockHolder("decode0000ABCE"), std::nullopt);
    // Stopped, it still holds it and is still named.
    {
        const orvika_test::StoppedProcessWatchdog watchdog(holder.pid());
        ASSERT_TRUE(watchdog.Stop());
        EXPECT_EQ(platform::InstanceLockHolder("decode0000ABCD"), std::optional<platform::ProcessId>(holder.pid()));
    }
    holder.KillHard();
    EXPECT_EQ(platform::InstanceLockHolder("decode0000ABCD"), std::nullopt);
    const auto taken = platform::InstanceLock::Acquire("decode0000ABCD");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->path(), LockPath("decode0000ABCD"));
    EXPECT_EQ(platform::InstanceLock::Acquire(""), nullptr);
    EXPECT_EQ(platform::InstanceLock::Acquire("../decode"), nullptr);
}

// A holder that ends removes its file; a killed one leaves it, and the sweep removes it but
// never a file that is held.
TEST_F(InstanceLockTest, SweepRemovesOnlyFilesNobodyHolds) {
    platform::InstanceLock::Acquire("ended");
    EXPECT_FALSE(fs::exists(LockPath("ended")));

    ForkedChild killed([]() -> int {
        platform::InstanceLock::Acquire("killed").release();  // the process "crashes" holding it
        ForkedChild::SignalReady();
        for (;;) pause();
    });
    ASSERT_TRUE(killed.WaitReady());
    killed.KillHard();
    const auto held = platform::InstanceLock::Acquire("held");
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(fs::exists(LockPath("killed")));

    EXPECT_EQ(platform::SweepUnheldInstanceLocks(), 1);
    EXPECT_FALSE(fs::exists(LockPath("killed")));
    EXPECT_TRUE(fs::exists(LockPath("held")));
    // Swept or not, the held name stays held.
    EXPECT_EQ(platform::InstanceLock::Acquire("held"), nullptr);
}

}  // namespace
