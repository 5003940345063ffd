#include "common/base/debug_log.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "common/base/qiv_exception.h"
#include "platform/base/clock.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/shared_object.h"
#include "test_temp_folder.h"
#include "tests/platform/base/bounded_waits.h"
#include "tests/platform/base/stopped_process_watchdog.h"
#include "tests/platform/ipc/forked_child.h"

extern char** environ;

namespace {

std::string ReadFile(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Every log line of every "*.txt" file in the folder.
std::vector<std::string> LogLines(const std::string& folder) {
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".txt" || entry.path().filename() == "console.txt") continue;
        std::istringstream text(ReadFile(entry.path().string()));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
    }
    return lines;
}

// Counts the times a file, opened for writing, is closed again, from the counter's construction
// on: each wait of the log for its lock opens the lock's object read-write and closes it when it
// ends, while other programs' sweeps of shared memory open every object read-only. inotify queues
// each event as it happens, so a count taken after the waiter returned is complete; it merges an
// event with the same one still unread just before it, so opens are watched too, to keep each
// close apart from the next.
class ReadWriteUseCounter {
public:
    explicit ReadWriteUseCounter(const std::string& path) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_WRITE) >= 0;
    }
    ~ReadWriteUseCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadWriteUseCounter(const ReadWriteUseCounter&) = delete;
    ReadWriteUseCounter& operator=(const ReadWriteUseCounter&) = delete;

    bool watching() const { return watching_; }
    // Uses ended since construction; -1 when events were lost.
    int Count() {
        alignas(inotify_event) char events[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, events, sizeof events);
            if (got <= 0) return count_;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->mask & IN_Q_OVERFLOW) count_ = -1;
                if ((event->mask & IN_CLOSE_WRITE) && count_ >= 0) ++count_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
    bool watching_ = false;
    int count_ = 0;
};

// Each test gets its own Documents folder, console file and log mutex, a fresh log file name and
// level 0, so tests may run in parallel processes.
class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::setenv("XDG_DOCUMENTS_DIR", documents_.path().c_str(), 1), 0);
        mutex_name_ = "KV507_QivLog_test_" + std::to_string(::getpid());
        SetLogMutexNameForTesting(mutex_name_);
        ResetLogFileForTesting();
        SetLogClockForTesting(nullptr);
        SetLogLevel(0);
        console_ = documents_ / "console.txt";
        ASSERT_TRUE(OpenLogStream(console_.c_str()));
    }
    void TearDown() override {
        CloseLogStream();
        CloseLogMutex();
        SetLogLevel(0);
        SetLogClockForTesting(nullptr);
        ResetLogFileForTesting();
        SetLogMutexNameForTesting("KV507_QivLog");
    }
    std::string LogText() const {
        const std::string path = LogFilePath();
        return path.empty() ? std::string() : ReadFile(path);
    }

    TestTempFolder documents_;
    std::string console_;
    std::string mutex_name_;
};

TEST(ShortFunctionNameTest, KeepsClassAndMethodOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"virtual bool CThreadBase::Start(void*)", "CThreadBase::Start"},
        {"CQivExpander::CQivExpander()", "CQivExpander::CQivExpander"},
        {"static void qivutil::CMatrix::Identity(qivutil::CMatrix*)", "qivutil::CMatrix::Identity"},
        {"std::vector<int> CFoo<std::pair<int, int> >::Get(int) const", "CFoo<std::pair<int, int> >::Get"},
        {"bool CFoo::operator<(const CFoo&) const", "CFoo::operator<"},
        {"void CFoo::operator()(int)", "CFoo::operator()"},
        {"CThreadBase::Start(void*)::<lambda()>", "CThreadBase::Start"},
        {"int main()", "main"},
        {"void {anonymous}::Probe::Run()", "Probe::Run"},
        {"void my_operator()", "my_operator"},
        {"CMainWnd::OnCreate", "CMainWnd::OnCreate"},  // already short
        {"", ""},
    };
    for (const auto& [pretty, expected] : cases) {
        SCOPED_TRACE(pretty);
        EXPECT_EQ(ShortFunctionName(pretty), expected);
    }
}

struct Probe {
    static int Run() {
        LogPrint(1, QIV_HERE, "hello %d\n", 5);
        return __LINE__ - 1;
    }
};

TEST_F(DebugLogTest, PrefixAndMessageAreOneLineInConsoleAndFile) {
    SetLogLevel(1);
    const int line = Probe::Run();
    const std::string expected = "[Probe::Run:" + std::to_string(line) + "]hello 5\n";
    EXPECT_EQ(LogText(), expected);
    EXPECT_EQ(ReadFile(console_), expected);
}

TEST_F(DebugLogTest, FileGetsOnlyMessagesUpToTheLogLevel) {
    struct Case {
        int log_level;
        int message_level;
        bool in_file;
    };
    const Case cases[] = {{0, 1, false}, {1, 1, true}, {1, 2, false}, {2, 2, true}, {2, 3, false}, {4, 3, true}, {-1, 1, false}};
    for (const Case& c : cases) {
        SetLogLevel(c.log_level);
        const std::string message = "level " + std::to_string(c.message_level) + " at " + std::to_string(c.log_level);
        LogPrint(c.message_level, nullptr, 0, "%s\n", message.c_str());
        SCOPED_TRACE(message);
        EXPECT_EQ(LogText().find(message) != std::string::npos, c.in_file);
        EXPECT_NE(ReadFile(console_).find(message), std::string::npos);  // the console gets everything
    }
}

TEST_F(DebugLogTest, LevelZeroWritesNoFileAtAll) {
    LogPrint(1, "Quiet::Run", 1, "nothing\n");
    EXPECT_EQ(LogFilePath(), "");
    EXPECT_TRUE(LogLines(documents_.path()).empty());
    EXPECT_EQ(ReadFile(console_), "[Quiet::Run:1]nothing\n");
}

platform::LocalTime g_fake_now;
platform::LocalTime FakeNow() { return g_fake_now; }

TEST_F(DebugLogTest, FileNameIsFixedByTheFirstWrite) {
    SetLogLevel(1);
    SetLogClockForTesting(&FakeNow);
    g_fake_now = {2024, 12, 31, 23, 59, 59, 0};
    LogPrint(1, nullptr, 0, "before midnight\n");
    g_fake_now = {2025, 1, 1, 0, 0, 1, 0};
    LogPrint(1, nullptr, 0, "after midnight\n");

    EXPECT_EQ(LogFilePath(), documents_ / "20241231_23.txt");
    EXPECT_EQ(LogText(), "before midnight\nafter midnight\n");
    EXPECT_FALSE(std::filesystem::exists(documents_ / "20250101_00.txt"));
}

TEST_F(DebugLogTest, NullConsoleStillWritesTheFile) {
    ASSERT_TRUE(OpenLogStream("NUL"));
    SetLogLevel(1);
    LogPrint(1, nullptr, 0, "to file %s\n", "only");
    EXPECT_EQ(LogText(), "to file only\n");
    EXPECT_EQ(ReadFile(console_), "");
}

TEST_F(DebugLogTest, FailedConsoleWriteDropsTheMessage) {
    ASSERT_TRUE(OpenLogStream("/dev/full"));
    SetLogLevel(1);
    LogPrint(1, "Full::Write", 3, "lost\n");
    EXPECT_TRUE(LogLines(documents_.path()).empty());
    ASSERT_TRUE(OpenLogStream("NUL"));
    LogPrint(1, nullptr, 0, "kept\n");
    EXPECT_EQ(LogText(), "kept\n");
}

// A writer that has taken the console stream holds it until told to go on.
std::atomic<std::thread::id> g_paused_writer;
std::promise<void>* g_writer_took_stream = nullptr;
std::shared_future<void> g_writer_go_on;
void PauseTheWriter() {
    if (std::this_thread::get_id() != g_paused_writer.load()) return;
    g_writer_took_stream->set_value();
    g_writer_go_on.wait();
}

TEST_F(DebugLogTest, ClosingTheConsoleWaitsForALineBeingWritten) {
    std::promise<void> took_stream;
    std::promise<void> go_on;
    g_writer_took_stream = &took_stream;
    g_writer_go_on = go_on.get_future().share();
    SetLogConsoleHookForTesting(&PauseTheWriter);
    std::thread writer([] {
        g_paused_writer.store(std::this_thread::get_id());
        LogPrint(1, "Late::Writer", 7, "last words\n");
    });
    took_stream.get_future().wait();
    auto closed = std::async(std::launch::async, [] { CloseLogStream(); });
    // The close waits while the line is on its way (a bound that only a wrong close can meet).
    EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    go_on.set_value();
    writer.join();
    closed.get();
    SetLogConsoleHookForTesting(nullptr);
    g_paused_writer.store(std::thread::id());
    // The whole line reached the stream before it was closed.
    EXPECT_EQ(ReadFile(console_), "[Late::Writer:7]last words\n");
}

TEST_F(DebugLogTest, MissingDocumentsFolderIsSkippedQuietly) {
    ASSERT_EQ(::setenv("XDG_DOCUMENTS_DIR", (documents_ / "gone").c_str(), 1), 0);
    SetLogLevel(1);
    LogPrint(1, nullptr, 0, "nowhere\n");
    EXPECT_NE(ReadFile(console_).find("nowhere"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(documents_ / "gone"));
}

// Starts the helper with `arguments`; its standard output goes to `stdout_fd` when given.
pid_t StartHelper(const std::vector<std::string>& arguments, int stdout_fd = -1) {
    std::vector<std::string> args = {LOG_WRITER_HELPER_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int WaitExitCode(pid_t pid) {
    int status = 0;
    if (orvika_test::WaitChild(pid, &status) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DebugLogTest, ProcessesLoggingAtOnceWriteWholeLinesToOneFile) {
    ASSERT_TRUE(CreateLogMutex());
    SetLogLevel(1);
    ASSERT_TRUE(OpenLogStream("NUL"));
    constexpr int kLines = 150;
    const std::vector<std::string> tags = {"alpha", "bravo", "charlie"};
    std::vector<pid_t> children;
    for (const std::string& tag : tags) {
        children.push_back(StartHelper({"write", mutex_name_, tag, std::to_string(kLines)}));
        ASSERT_GT(children.back(), 0);
    }
    const std::string padding(300, 'p');
    for (int i = 0; i < kLines; ++i) LogPrint(1, "Parent::Run", 1, "parent line %d: %s\n", i, padding.c_str());
    for (pid_t child : children) EXPECT_EQ(WaitExitCode(child), 0);

    // Every line is whole and every line of every writer is there exactly once.
    const std::regex whole(R"(\[(Writer::Run|Parent::Run):\d+\](\w+) line (\d+): p{300})");
    std::map<std::string, std::vector<int>> seen;
    for (const std::string& line : LogLines(documents_.path())) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 80);
        seen[m[2]].push_back(std::stoi(m[3]));
    }
    for (const std::string& tag : {std::string("alpha"), std::string("bravo"), std::string("charlie"), std::string("parent")}) {
        SCOPED_TRACE(tag);
        std::vector<int>& numbers = seen[tag];
        ASSERT_EQ(numbers.size(), static_cast<size_t>(kLines));
        std::sort(numbers.begin(), numbers.end());
        for (int i = 0; i < kLines; ++i) EXPECT_EQ(numbers[i], i);
    }
}

TEST_F(DebugLogTest, AWriterKilledWhileHoldingTheMutexBlocksNobody) {
    ASSERT_TRUE(CreateLogMutex());
    SetLogLevel(1);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t holder = StartHelper({"hold", mutex_name_}, pipe_fds[1]);
    ::close(pipe_fds[1]);
    ASSERT_GT(holder, 0);
    char ready[5] = {};
    const ssize_t got = orvika_test::ReadWithin(pipe_fds[0], ready, 4);
    ::close(pipe_fds[0]);
    ASSERT_EQ(std::string(ready, got > 0 ? got : 0), "held");

    auto writer = std::async(std::launch::async, [] { LogPrint(1, nullptr, 0, "after the holder\n"); });
    // The console write comes before the mutex wait; once it is there, the file write must wait.
    for (int i = 0; i < 6000 && ReadFile(console_).find("after the holder") == std::string::npos; ++i) platform::SleepMs(10);
    ASSERT_NE(ReadFile(console_).find("after the holder"), std::string::npos);
    platform::SleepMs(100);
    EXPECT_EQ(writer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_TRUE(LogLines(documents_.path()).empty());

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    ::waitpid(holder, nullptr, 0);
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the log stayed blocked";
    LogPrint(1, nullptr, 0, "and the next one\n");
    EXPECT_EQ(LogText(), "after the holder\nand the next one\n");
}

// A holder that never lets go (a program of this user that hangs, or was stopped) holds up one
// line for a moment, never the program: the line and all that follow reach the file while it
// still holds the lock.
TEST_F(DebugLogTest, AHolderThatNeverLetsGoDoesNotStopTheProgram) {
    ASSERT_TRUE(CreateLogMutex());
    SetLogLevel(1);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t holder = StartHelper({"hold", mutex_name_}, pipe_fds[1]);
    ::close(pipe_fds[1]);
    ASSERT_GT(holder, 0);
    char ready[5] = {};
    const ssize_t got = orvika_test::ReadWithin(pipe_fds[0], ready, 4);
    ::close(pipe_fds[0]);
    ASSERT_EQ(std::string(ready, got > 0 ? got : 0), "held");

    auto writer = std::async(std::launch::async, [] {
        for (int i = 0; i < 20; ++i) LogPrint(1, nullptr, 0, "line %d beside a stuck holder\n", i);
    });
    const bool done = writer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(done) << "the log stopped the program";
    EXPECT_EQ(LogLines(documents_.path()).size(), 20u);
    // Once the holder is gone the lock is used again.
    LogPrint(1, nullptr, 0, "after the holder\n");
    EXPECT_EQ(LogLines(documents_.path()).back(), "after the holder");
}

// The log lock's object made by a program that was stopped half-way (SIGSTOP while it
// initialised the mutex): nobody can take it, and a line that waits for it to be finished waits
// in vain. One bounded wait, then every line is written without the lock: the program is never
// held up line by line, whether it makes the lock at start (the main program) or only opens it
// for each line (the engine). The waits are counted by the uses of the object that inotify
// reports.
TEST_F(DebugLogTest, ALogLockLeftUnfinishedByAStoppedProgramIsWaitedForOnce) {
    using platform::ipc_detail::SharedObject;
    constexpr int kLines = 20;
    for (const bool makes_the_lock : {false, true}) {
        SCOPED_TRACE(makes_the_lock ? "the main program, which makes the lock" : "a writer that opens the lock");
        const std::string name = mutex_name_ + (makes_the_lock ? "_made" : "_opened");
        ForkedChild maker([name] {
            auto object = SharedObject::Create(name, SharedObject::Kind::Mutex, sizeof(pthread_mutex_t),
                                               [](void*, size_t, void*) {
                                                   ForkedChild::SignalReady();
                                                   ::raise(SIGSTOP);
                                               },
                                               nullptr);
            return object ? 0 : 1;
        });
        ASSERT_TRUE(maker.WaitReady());
        int status = 0;
        ASSERT_EQ(::waitpid(maker.pid(), &status, WUNTRACED), maker.pid());
        ASSERT_TRUE(WIFSTOPPED(status));
        const orvika_test::StoppedProcessWatchdog watchdog(maker.pid());
        const std::string path = "/dev/shm/orvika-" + std::to_string(::getuid()) + "-" + name;
        struct Remove {
            std::string path;
            ~Remove() { ::unlink(path.c_str()); }
        } remove_unfinished{path};

        ReadWriteUseCounter uses(path);
        ASSERT_TRUE(uses.watching());

        SetLogMutexNameForTesting(name);
        if (const std::string last = LogFilePath(); !last.empty()) ::unlink(last.c_str());
        ResetLogFileForTesting();
        SetLogLevel(1);
        auto writer = std::async(std::launch::async, [makes_the_lock] {
            const bool created = makes_the_lock && CreateLogMutex();
            for (int i = 0; i < kLines; ++i) LogPrint(1, nullptr, 0, "line %d beside an unfinished lock\n", i);
            return created;
        });
        // Only guards against a log that hangs: the waits are counted below.
        const bool done = writer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!done) maker.KillHard();  // its object is then stale and the lines go on
        ASSERT_TRUE(done) << "the log stopped the program";
        EXPECT_FALSE(writer.get());
        EXPECT_EQ(uses.Count(), 1) << "the log waited for the unfinished lock more than once";

        const std::vector<std::string> lines = LogLines(documents_.path());
        ASSERT_EQ(lines.size(), static_cast<size_t>(kLines + 1));
        const std::string pid = std::to_string(maker.pid());
        EXPECT_EQ(lines.front().find("Log lock refused /orvika-" + std::to_string(::getuid()) + "-" + name +
                                     ": not ready: its creator, process " + pid + " ("),
                  0u)
            << lines.front();
        EXPECT_NE(lines.front().find(", stopped), has not finished making it in 2000 ms"), std::string::npos) << lines.front();
        for (int i = 0; i < kLines; ++i)
            EXPECT_EQ(lines[static_cast<size_t>(i) + 1], "line " + std::to_string(i) + " beside an unfinished lock");
        EXPECT_EQ(::access(path.c_str(), F_OK), 0) << "left to the program that makes it";
        CloseLogMutex();
        maker.KillHard();  // as it stands, half-way
    }
}

// Another user's object planted under the log lock's name, holding its mutex: it is not created,
// not waited for, and the refusal is logged, also when the log is switched on only after the lock
// was made (as the main program does: its lock first, the DebugLog setting later).
TEST_F(DebugLogTest, AnotherUsersLogLockIsRefusedAndNeverWaitedFor) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give an object away";
    const std::string name = mutex_name_;
    ForkedChild planter([name] {
        auto mutex = platform::NamedMutex::Create(name);
        if (!mutex || mutex->WaitFor(0) != WAIT_OBJECT_0) return 1;
        ForkedChild::SignalReady();
        ::pause();
        return 0;
    });
    ASSERT_TRUE(planter.WaitReady());
    const std::string path = "/dev/shm/orvika-" + std::to_string(::getuid()) + "-" + name;
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove_planted{path};
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

    for (const bool log_on_first : {true, false}) {
        SCOPED_TRACE(log_on_first ? "log on when the lock is made" : "log switched on after the lock was made");
        if (const std::string last = LogFilePath(); !last.empty()) ::unlink(last.c_str());
        ResetLogFileForTesting();
        SetLogLevel(log_on_first ? 1 : 0);
        auto writer = std::async(std::launch::async, [] {
            const bool created = CreateLogMutex();
            SetLogLevel(1);
            LogPrint(1, nullptr, 0, "beside a planted lock\n");
            return created;
        });
        const bool done = writer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!done) planter.KillHard();
        ASSERT_TRUE(done) << "the log waited for another user's lock";
        EXPECT_FALSE(writer.get());
        const std::string text = LogText();
        EXPECT_EQ(text.find("Log lock refused /orvika-" + std::to_string(::getuid()) + "-" + name + ": owned by uid 65534"), 0u) << text;
        EXPECT_NE(text.find("beside a planted lock\n"), std::string::npos) << text;
    }
}

}  // namespace
