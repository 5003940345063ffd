// OrvikaPCTool run as its own process, with OrvikaServer next to it (or missing), headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/base/debug_log_setting.h"
#include "platform/profile/profile.h"
#include "shell_test_support.h"
#include "tests/platform/base/bounded_waits.h"
#include "tests/platform/base/stopped_process_watchdog.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string ProgramDir() { return std::string(ORVIKA_PROGRAM_DIR) + "/"; }

// A child program whose exit status the test collects; killed if the test leaves it running.
class Child {
public:
    explicit Child(const std::string& path) {
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The exit code once it ended within the time-out; nothing otherwise.
    std::optional<int> Wait(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!status_ && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
            else std::this_thread::sleep_for(20ms);
        }
        if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The text of every log file in a folder.
std::string ReadLogs(const std::string& folder) {
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".txt") text += shell_test::ReadFile(entry.path().string());
    return text;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Children of a process, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = shell_test::ReadFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
            children.push_back(std::stoi(name));
    }
    return children;
}

std::string CommandLine(pid_t pid) {
    std::string text = shell_test::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text)
        if (c == '\0') c = ' ';
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Processes whose command line is exactly `command_line`.
std::vector<pid_t> ProcessesRunning(const std::string& command_line) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (CommandLine(std::stoi(name)) == command_line) found.push_back(std::stoi(name));
    }
    return found;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::Profile profile;
        ASSERT_TRUE(profile.SetDword(kSettingsKey, "DebugLog", 1));
    }
    shell_test::PrivateUserFolders folders_;
};

TEST_F(ProgramTest, RunsWithItsEngineAndEndsCleanlyOnSigterm) {
    ASSERT_EQ(access((ProgramDir() + "OrvikaServer").c_str(), X_OK), 0);
    Child program(ProgramDir() + "OrvikaPCTool");
    ASSERT_GT(program.pid(), 0);
    const std::string documents = folders_.documents().str();
    ASSERT_TRUE(WaitFor([&] { return ReadLogs(documents).find("main window shown") != std::string::npos; }, 60s))
        << ReadLogs(documents);

    // The program's start line opens its log file (the engine writes to the same file later).
    bool start_line_first = false;
    for (const auto& entry : std::filesystem::directory_iterator(documents)) {
        const std::string text = shell_test::ReadFile(entry.path().string());
        if (text.rfind("[COrvikaPCToolApp::InitInstance:", 0) == 0 && text.find("]Start(20") < text.find('\n'))
            start_line_first = true;
    }
    EXPECT_TRUE(start_line_first) << ReadLogs(documents).substr(0, 300);
    EXPECT_TRUE(std::filesystem::is_directory(documents + "/ORVIKA_360_VR"));
    platform::Profile profile;
    EXPECT_EQ(profile.GetString(kSettingsKey, "InputPath").value_or(""), documents + "/ORVIKA_360_VR/");

    // The engine is the program's child, started with the program's process id.
    const std::vector<pid_t> children = ChildrenOf(program.pid());
    ASSERT_EQ(children.size(), 1u);
    const pid_t engine = children[0];
    EXPECT_EQ(CommandLine(engine), ProgramDir() + "OrvikaServer " + std::to_string(program.pid()));
    // Its frame queues exist under the program's id.
    char name[64];
    std::snprintf(name, sizeof name, "/dev/shm/orvika-%u-MBQ_File_Decode_%08X", getuid(), static_cast<unsigned>(program.pid()));
    EXPECT_EQ(access(name, F_OK), 0);

    // SIGTERM closes the window as the close button does: the pages close, the engine is told to
    // exit and ends, the program ends with 0.
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.Wait(30s), std::optional<int>(0));
    EXPECT_TRUE(WaitFor([&] { return kill(engine, 0) != 0 || CommandLine(engine).empty(); }, 20s));
    const std::string final_log = ReadLogs(documents);
    EXPECT_NE(access(name, F_OK), 0);  // the queues are gone with the program
}

TEST_F(ProgramTest, AnEngineThatStoppedAnsweringNeitherHoldsTheExitNorStaysBehind) {
    Child program(ProgramDir() + "OrvikaPCTool");
    ASSERT_GT(program.pid(), 0);
    const std::string documents = folders_.documents().str();
    ASSERT_TRUE(WaitFor([&] { return ReadLogs(documents).find("main window shown") != std::string::npos; }, 60s))
        << ReadLogs(documents);
    const std::vector<pid_t> children = ChildrenOf(program.pid());
    ASSERT_EQ(children.size(), 1u);
    const pid_t engine = children[0];
    // Alive but silent: it reads nothing and answers nothing.
    const orvika_test::StoppedProcessWatchdog watchdog(engine);
    ASSERT_TRUE(watchdog.Stop());
    kill(program.pid(), SIGTERM);
    const std::optional<int> exit_code = program.Wait(30s);
    if (!exit_code) watchdog.Resume();  // let a hung program go, so the test ends
    EXPECT_EQ(exit_code, std::optional<int>(0));
    // The program ended its engine rather than leave it stopped.
    EXPECT_TRUE(WaitFor([&] { return kill(engine, 0) != 0 || CommandLine(engine).empty(); }, 60s));
    if (kill(engine, 0) == 0 && !CommandLine(engine).empty()) kill(engine, SIGKILL);
    EXPECT_NE(ReadLogs(documents).find("read side cut"), std::string::npos) << ReadLogs(documents);
}

// Runs OrvikaPCTool with the display variables replaced by `display` (none when empty) and
// collects its standard error and exit status.
struct Finished {
    std::string said;
    int status = 0;
};
Finished RunWithDisplay(const std::vector<std::string>& display) {
    Finished finished;
    int err[2];
    if (pipe(err) != 0) return finished;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), display.begin(), display.end());
    std::vector<char*> env;
    for (std::string& entry : env_text) env.push_back(entry.data());
    env.push_back(nullptr);
    const std::string path = ProgramDir() + "OrvikaPCTool";
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    if (spawned != 0) {
        close(err[0]);
        return finished;
    }
    char buffer[256];
    for (ssize_t n; (n = orvika_test::ReadWithin(err[0], buffer, sizeof buffer, 60s)) > 0;)
        finished.said.append(buffer, static_cast<size_t>(n));
    close(err[0]);
    orvika_test::WaitChild(pid, &finished.status, 60s);
    return finished;
}

TEST(ProgramStart, WithoutADesktopSessionItSaysSoInOneLine) {
    const Finished run = RunWithDisplay({});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
    EXPECT_EQ(std::count(run.said.begin(), run.said.end(), '\n'), 1) << run.said;
    EXPECT_NE(run.said.find("DISPLAY"), std::string::npos) << run.said;
    EXPECT_NE(run.said.find("WAYLAND_DISPLAY"), std::string::npos) << run.said;
}

// A DISPLAY that names no running X server is no desktop session either: one line, not the
// toolkit's abort.
TEST(ProgramStart, ADisplayThatCannotBeOpenedIsSaidInOneLine) {
    int number = 4242;
    while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) ++number;
    const std::string display = ":" + std::to_string(number);
    const Finished run = RunWithDisplay({"DISPLAY=" + display});
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0) << ": "
                                       << run.said;
    EXPECT_EQ(WEXITSTATUS(run.status), 2) << run.said;
    EXPECT_EQ(std::count(run.said.begin(), run.said.end(), '\n'), 1) << run.said;
    EXPECT_NE(run.said.find("cannot open"), std::string::npos) << run.said;
    EXPECT_NE(run.said.find(display), std::string::npos) << run.said;
}

TEST_F(ProgramTest, SigtermDuringStartUpEndsCleanly) {
    Child program(ProgramDir() + "OrvikaPCTool");
    ASSERT_GT(program.pid(), 0);
    const std::string documents = folders_.documents().str();
    // The start line comes just before the splash.
    ASSERT_TRUE(WaitFor([&] { return ReadLogs(documents).find("]Start(20") != std::string::npos; }, 60s));
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.Wait(30s), std::optional<int>(0));
    // Whatever stage it had reached, no engine of it is left behind.
    const std::string engine = ProgramDir() + "OrvikaServer " + std::to_string(program.pid());
    EXPECT_TRUE(WaitFor([&] { return ProcessesRunning(engine).empty(); }, 20s));
}

// Sets (or removes) an environment variable for one scope; children started meanwhile inherit it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Without XDG_RUNTIME_DIR and with the usual runtime folder's name taken by someone else (a link
// to a folder open to all, or another user's folder), the program and its engine meet in a
// private folder of their own.
TEST_F(ProgramTest, WithTheRuntimeFolderNameTakenItRunsInAPrivateOne) {
    const std::string documents = folders_.documents().str();
    const auto starts = [&] {
        const std::string logs = ReadLogs(documents);
        size_t count = 0;
        for (size_t at = logs.find("main window shown"); at != std::string::npos; at = logs.find("main window shown", at + 1))
            ++count;
        return count;
    };
    for (const bool link : {true, false}) {
        if (!link && geteuid() != 0) continue;  // giving a folder away needs root
        SCOPED_TRACE(link ? "a link to a folder open to all" : "another user's folder");
        char pattern[] = "/tmp/orvika_taken_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string temp = pattern;
        const std::string taken = temp + "/orvika-" + std::to_string(getuid());
        if (link) {
            ASSERT_EQ(symlink("/tmp", taken.c_str()), 0);
        } else {
            ASSERT_EQ(mkdir(taken.c_str(), 0777), 0);
            ASSERT_EQ(chown(taken.c_str(), 65534, 65534), 0);
        }
        const std::string state = temp + "/state";
        ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
        ScopedVariable tmpdir("TMPDIR", temp.c_str());
        ScopedVariable state_home("XDG_STATE_HOME", state.c_str());

        const size_t earlier_starts = starts();
        Child program(ProgramDir() + "OrvikaPCTool");
        ASSERT_GT(program.pid(), 0);
        const bool shown = WaitFor([&] { return starts() > earlier_starts; }, 60s);
        // The engine's pipes are in the folder that the note names.
        std::string folder = shell_test::ReadFile(state + "/Corvane/OrvikaPCTool/runtime-folder");
        if (!folder.empty()) folder.pop_back();
        bool pipes_there = false;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().filename().string().rfind("decode", 0) == 0) pipes_there = true;
        kill(program.pid(), SIGTERM);
        const std::optional<int> exit_code = program.Wait(30s);
        std::filesystem::remove_all(temp, error);

        EXPECT_TRUE(shown) << ReadLogs(documents);
        EXPECT_EQ(folder.rfind(taken + "-", 0), 0u) << folder;
        EXPECT_TRUE(pipes_there) << folder;
        EXPECT_EQ(exit_code, std::optional<int>(0));
    }
}

TEST_F(ProgramTest, WithoutTheEngineItSaysSoAndEndsWithAnError) {
    shell_test::TempFolder folder("lonely_program");
    const std::string copy = folder.str() + "/OrvikaPCTool";
    std::filesystem::copy_file(ProgramDir() + "OrvikaPCTool", copy);
    Child program(copy);
    ASSERT_GT(program.pid(), 0);
    const std::string documents = folders_.documents().str();
    // The program reports the failure and waits in its message box, with no main window shown.
    ASSERT_TRUE(WaitFor([&] { return ReadLogs(documents).find("OrvikaServer not started") != std::string::npos; }, 60s))
        << ReadLogs(documents);
    EXPECT_TRUE(ChildrenOf(program.pid()).empty());
    EXPECT_EQ(ReadLogs(documents).find("main window shown"), std::string::npos);
    kill(program.pid(), SIGTERM);  // the user's answer to the message box, as far as a test can give it
    EXPECT_EQ(program.Wait(30s), std::optional<int>(1));
}

}  // namespace
