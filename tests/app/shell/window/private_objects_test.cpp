// The main program's start with shared objects or a runtime folder that are not private to the
// user: it names the problem in a message box and in the log, starts no engine and ends with its
// own exit code, rather than running half-broken or sharing the user's frames.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/orvika_pc_tool_app.h"
#include "app/shell/render_thread_hook.h"
#include "common/base/debug_log_setting.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/encode_mbq.h"
#include "common/ipc/first_frame_mbq.h"
#include "platform/base/process.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/shared_object.h"
#include "platform/profile/profile.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "resources/ui_language.h"
#include "shell_test_support.h"
#include "tests/platform/base/stopped_process_watchdog.h"
#include "tests/platform/ipc/forked_child.h"
#include "ui/warning_dlg.h"

namespace {

namespace synthetic = platform::ui::synthetic;
using shell_test::PumpUntil;

constexpr uid_t kOtherUid = 65534;  // nobody

std::string ObjectName(const char* prefix, const char* kind, uint32_t owner) {
    char name[96];
    std::snprintf(name, sizeof name, "%s_%s_%08X", prefix, kind, owner);
    return name;
}
std::string ShmPath(const std::string& name) { return "/dev/shm/orvika-" + std::to_string(getuid()) + "-" + name; }
std::string FullName(const std::string& name) { return "/orvika-" + std::to_string(getuid()) + "-" + name; }

// The render thread is not this test's concern.
class NoRenderHook : public IRenderThreadHook {
public:
    bool StartRenderThread() override { return true; }
    void ShutdownRenderThread() override {}
};

// What the start-up showed and did.
struct StartOutcome {
    bool init_result = true;
    bool warning_shown = false;
    std::string message;
    int exit_code = 0;
    bool main_window_made = false;
    platform::ProcessId engine = 0;
};

class PrivateObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Profile profile;
        ASSERT_TRUE(profile.SetDword(kSettingsKey, "DebugLog", 1));
        SetRenderThreadHook(std::make_unique<NoRenderHook>());
    }
    void TearDown() override { SetRenderThreadHook(nullptr); }

    // Starts the application with the real engine folder; answers the first message box.
    StartOutcome Start() {
        StartOutcome outcome;
        COrvikaPCToolApp app({std::string(ORVIKA_PROGRAM_DIR) + "/", false});
        step_.Post([&](platform::ui::Dialog& dialog) {
            auto* warning = dynamic_cast<CWarningDlg*>(&dialog);
            outcome.warning_shown = warning != nullptr;
            if (!warning) return;
            outcome.message = warning->GetParam().message;
            synthetic::Click(warning->GetButton(0), {5, 5});
        });
        outcome.init_result = app.InitInstance();
        outcome.exit_code = app.ExitCode();
        outcome.main_window_made = app.GetMainWnd().IsWindow();
        outcome.engine = app.GetMainWnd().GetEnginePid();
        if (outcome.engine != 0) platform::EndChildProcess(outcome.engine, 0, 1000);
        return outcome;
    }
    std::string Log() const { return shell_test::ReadFile(LogFilePath()); }

    shell_test::PrivateUserFolders folders_;
    shell_test::ModalStep step_;
};

// Someone made (part of) a frame queue of this process under the user's names before the program
// did: a whole queue given to another user, open to all or private to them, or one event of ours
// left open to others.
TEST_F(PrivateObjectsTest, AFrameQueueObjectNotPrivateStopsTheStartWithAMessage) {
    struct Planting {
        const char* what;
        const char* kind;
        std::vector<const char*> altered;  // prefixes of the objects given away or opened up
        uid_t owner;                        // 0: left to this user
        mode_t mode;
        const char* refused;                // the object the program names
        const char* reason;
    };
    const std::vector<const char*> all = {"MBQ_File", "MBQ_MtxQueInfo", "MBQ_MtxEnque",
                                          "MBQ_MtxDeque", "MBQ_EvEnque", "MBQ_EvDeque"};
    const Planting plantings[] = {
        {"another user's Decode queue, open to all", "Decode", all, kOtherUid, 0666, "MBQ_File", "owned by uid 65534"},
        {"another user's 1stFrame queue, private to them", "1stFrame", all, kOtherUid, 0600, "MBQ_File",
         "owned by uid 65534"},
        {"our Encode queue's dequeue event, open to all", "Encode", {"MBQ_EvDeque"}, 0, 0666, "MBQ_EvDeque",
         "open to other users (mode 0666)"},
    };
    const uint32_t pid = platform::CurrentProcessId();
    for (const Planting& planting : plantings) {
        if (planting.owner != 0 && geteuid() != 0) continue;  // giving objects away needs root
        SCOPED_TRACE(planting.what);
        ResetLogFileForTesting();
        const std::string kind = planting.kind;
        ForkedChild planter([&] {
            // Made as the program itself would make them, kept while the planter runs.
            std::unique_ptr<CMapBufQueBase> queue;
            if (kind == "Decode") queue = std::make_unique<CDecodeMBQ>(pid);
            else if (kind == "1stFrame") queue = std::make_unique<CFirstFrameMBQ>(pid);
            else queue = std::make_unique<CEncodeMBQ>(pid);
            if (!queue->impl()) return 1;
            ForkedChild::SignalReady();
            pause();
            return 0;
        });
        ASSERT_TRUE(planter.WaitReady());
        for (const char* prefix : planting.altered) {
            const std::string path = ShmPath(ObjectName(prefix, planting.kind, pid));
            if (planting.owner != 0) ASSERT_EQ(chown(path.c_str(), planting.owner, planting.owner), 0) << path;
            ASSERT_EQ(chmod(path.c_str(), planting.mode), 0) << path;
        }

        const StartOutcome outcome = Start();
        const std::string refused = FullName(ObjectName(planting.refused, planting.kind, pid));
        EXPECT_FALSE(outcome.init_result);
        EXPECT_TRUE(outcome.warning_shown);
        EXPECT_NE(outcome.message.find(refused), std::string::npos) << outcome.message;
        EXPECT_NE(outcome.message.find("another user"), std::string::npos) << outcome.message;
        EXPECT_EQ(outcome.exit_code, COrvikaPCToolApp::kExitNoSharedMemory);
        EXPECT_FALSE(outcome.main_window_made);
        EXPECT_EQ(outcome.engine, 0u);
        const std::string log = Log();
        EXPECT_NE(log.find("shared memory refused: " + refused + ": " + planting.reason), std::string::npos) << log;

        planter.KillHard();
        for (const char* prefix : all) unlink(ShmPath(ObjectName(prefix, planting.kind, pid)).c_str());
    }
}

// A frame queue of this process that another program holds and never finishes making (a stopped
// program; or one that took the pid of a program that crashed while making it): after a bounded
// wait the start names that program in a message box and the log instead of waiting for ever.
TEST_F(PrivateObjectsTest, AFrameQueueHeldUnfinishedStopsTheStartWithAMessage) {
    platform::ipc_detail::SharedObject::SetLiveCreatorWaitForTesting(500);
    ResetLogFileForTesting();
    const uint32_t pid = platform::CurrentProcessId();
    ForkedChild holder([&] {
        CDecodeMBQ queue(pid);
        if (!queue.impl()) return 1;
        ForkedChild::SignalReady();
        pause();
        return 0;
    });
    ASSERT_TRUE(holder.WaitReady());
    const std::string mapping = ObjectName("MBQ_File", "Decode", pid);
    {
        const int fd = open(ShmPath(mapping).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        void* header = mmap(nullptr, sizeof(platform::ipc_detail::SharedObjectHeader), PROT_READ | PROT_WRITE,
                            MAP_SHARED, fd, 0);
        close(fd);
        ASSERT_NE(header, MAP_FAILED);
        static_cast<platform::ipc_detail::SharedObjectHeader*>(header)->ready = 0;
        munmap(header, sizeof(platform::ipc_detail::SharedObjectHeader));
    }
    const orvika_test::StoppedProcessWatchdog watchdog(holder.pid());
    ASSERT_TRUE(watchdog.Stop());

    // The message names the program and its process id in the user's language.
    const std::string holder_pid = std::to_string(holder.pid());
    struct Language {
        const char* code;
        std::string named;
    };
    const Language languages[] = {{"en", "(app_shell_tests, process ID " + holder_pid + ") holds"},
                                  {"ja", "（app_shell_tests、プロセスID " + holder_pid + "）"}};
    for (const Language& language : languages) {
        SCOPED_TRACE(language.code);
        ResetLogFileForTesting();
        {
            platform::Profile profile;
            ASSERT_TRUE(profile.SetString(kSettingsKey, "UILanguage", language.code));
        }
        const StartOutcome outcome = Start();
        EXPECT_FALSE(outcome.init_result);
        EXPECT_TRUE(outcome.warning_shown);
        EXPECT_NE(outcome.message.find(language.named), std::string::npos) << outcome.message;
        EXPECT_EQ(outcome.message.find("pid"), std::string::npos) << outcome.message;
        EXPECT_EQ(outcome.exit_code, COrvikaPCToolApp::kExitNoSharedMemory);
        EXPECT_FALSE(outcome.main_window_made);
        EXPECT_EQ(outcome.engine, 0u);
        const std::string log = Log();
        EXPECT_NE(log.find("shared memory refused: " + FullName(mapping) + ": not ready: its creator, process " +
                           holder_pid + " ("),
                  std::string::npos)
            << log;
    }
    platform::ipc_detail::SharedObject::SetLiveCreatorWaitForTesting(0);
    {
        platform::Profile profile;
        ASSERT_TRUE(profile.SetString(kSettingsKey, "UILanguage", ""));
    }
    resources::OverrideUserDefaultUILanguage(0);
    resources::SetStringLanguage("en");

    holder.KillHard();
    for (const char* prefix : {"MBQ_File", "MBQ_MtxQueInfo", "MBQ_MtxEnque", "MBQ_MtxDeque", "MBQ_EvEnque", "MBQ_EvDeque"})
        unlink(ShmPath(ObjectName(prefix, "Decode", pid)).c_str());
}

// The runtime folder (pipes, locks, hand-off files) is another user's, or a link to a folder
// open to all: the program says so instead of running without its engine.
TEST_F(PrivateObjectsTest, ARuntimeFolderNotPrivateStopsTheStartWithAMessage) {
    for (const bool link : {true, false}) {
        if (!link && geteuid() != 0) continue;  // giving a folder away needs root
        SCOPED_TRACE(link ? "a link to a folder open to all" : "another user's folder");
        shell_test::TempFolder base(link ? "runtime_linked" : "runtime_taken");
        const std::string elsewhere = base.str() + "/elsewhere";
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
        const std::string folder = base.str() + "/orvika";
        if (link) {
            ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
        } else {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(chown(folder.c_str(), kOtherUid, kOtherUid), 0);
        }
        const char* saved = std::getenv("XDG_RUNTIME_DIR");
        const std::string saved_value = saved ? saved : "";
        setenv("XDG_RUNTIME_DIR", base.str().c_str(), 1);
        const StartOutcome outcome = Start();
        saved ? setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");

        EXPECT_FALSE(outcome.init_result);
        EXPECT_TRUE(outcome.warning_shown);
        EXPECT_NE(outcome.message.find(folder), std::string::npos) << outcome.message;
        EXPECT_EQ(outcome.exit_code, COrvikaPCToolApp::kExitNoRuntimeFolder);
        EXPECT_FALSE(outcome.main_window_made);
        EXPECT_EQ(outcome.engine, 0u);
        EXPECT_NE(Log().find("no runtime folder: " + folder + ": "), std::string::npos) << Log();
    }
}

// Another user's object under the log lock's name, held by them: the program starts as usual and
// its log names the refused lock, although the lock is made before the DebugLog setting is read.
TEST_F(PrivateObjectsTest, AnotherUsersLogLockIsNamedInTheLogAndTheProgramStarts) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give an object away";
    const std::string name = "shell_test_log_" + std::to_string(platform::CurrentProcessId());
    ForkedChild planter([name] {
        auto mutex = platform::NamedMutex::Create(name);
        if (!mutex || mutex->WaitFor(0) != WAIT_OBJECT_0) return 1;
        ForkedChild::SignalReady();
        pause();
        return 0;
    });
    ASSERT_TRUE(planter.WaitReady());
    const std::string path = ShmPath(name);
    struct Remove {
        std::string path;
        ~Remove() { unlink(path.c_str()); }
    } remove_planted{path};
    ASSERT_EQ(chown(path.c_str(), kOtherUid, kOtherUid), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);

    const StartOutcome outcome = Start();
    EXPECT_TRUE(outcome.init_result);
    EXPECT_FALSE(outcome.warning_shown) << outcome.message;
    EXPECT_TRUE(outcome.main_window_made);
    const std::string log = Log();
    EXPECT_NE(log.find("Log lock refused " + FullName(name) + ": owned by uid 65534"), std::string::npos) << log;
}

}  // namespace
