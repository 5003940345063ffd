#include "common/base/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "platform/base/clock.h"
#include "platform/base/known_folders.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/shared_object_refusal.h"

namespace {

constexpr const char* kLogMutexName = "KV507_QivLog";
// How long a line waits for the log's lock. Writers hold it only for one append, so a wait this
// long means its holder hangs or is stopped: the line is then written without the lock (one
// write(2) on O_APPEND keeps it whole) and later lines only try the lock until it is free again.
constexpr uint32_t kLogLockWaitMs = 2000;
std::atomic<bool> g_lock_stuck{false};
// The lock's object was never finished by its creator (a program stopped while making it): no
// line could take it, and each would wait for it again, so after the first wait every line of
// the process is written without it.
std::atomic<bool> g_lock_unusable{false};

std::atomic<std::FILE*> g_stream{nullptr};
// Held shared by every console write from taking the stream to letting go of it, and exclusively
// while the stream is replaced or closed, so that no writer uses a closed stream.
std::shared_mutex g_stream_lock;
std::atomic<void (*)()> g_console_hook{nullptr};
std::atomic<int> g_level{0};

// Guards everything below.
std::mutex g_state_mutex;
std::string g_file_name;  // fixed by the first file write
std::string g_file_path;
std::string g_mutex_name = kLogMutexName;
std::unique_ptr<platform::NamedMutex> g_created_mutex;
platform::LocalTime (*g_clock)() = &platform::LocalTimeNow;
// The lock's refusal, found while the log was still off (the main program makes its lock before
// it reads the DebugLog setting): written once the log is switched on.
std::string g_unwritten_refusal;

std::string FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// One write(2) per line on an O_APPEND descriptor, so even a writer without the mutex never
// splits another's line.
void AppendToFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

void NoteUnfinishedLock() {
    if (g_lock_unusable.exchange(true)) return;
    if (const auto refusal = platform::LastSharedObjectRefusal())
        LogPrint(1, nullptr, 0, "Log lock refused %s: %s; lines are written without it\n", refusal->object.c_str(),
                 refusal->reason.c_str());
}

void WriteToLogFile(const std::string& text) {
    const std::string folder = platform::DocumentsFolder();
    std::string path;
    std::string mutex_name;
    {
        std::lock_guard lock(g_state_mutex);
        if (g_file_name.empty()) {
            const platform::LocalTime now = g_clock();
            char name[64];
            std::snprintf(name, sizeof(name), "%04d%02d%02d_%02d.txt", now.year, now.month, now.day, now.hour);
            g_file_name = name;
        }
        path = folder + "/" + g_file_name;
        g_file_path = path;
        mutex_name = g_mutex_name;
    }
    // The lock is this user's own (another user's object of the name is refused, not waited for).
    std::unique_ptr<platform::NamedMutex> mutex;
    if (!g_lock_unusable.load()) {
        mutex = platform::NamedMutex::Open(mutex_name, kLogLockWaitMs);
        if (!mutex && errno == ETIMEDOUT) NoteUnfinishedLock();
    }
    bool held = false;
    if (mutex) {
        const uint32_t result = mutex->WaitFor(g_lock_stuck.load() ? 0 : kLogLockWaitMs);
        held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
        g_lock_stuck.store(!held);
    }
    AppendToFile(path, text);
    if (held) mutex->Release();
}

// Skips an operator's symbol after "operator" so its brackets are not taken for the parameters.
size_t SkipOperatorSymbol(std::string_view s, size_t pos) {
    if (s.substr(pos, 2) == "()" || s.substr(pos, 2) == "[]") return pos + 2;
    while (pos < s.size() && std::strchr("<>=!+-*/%^&|~,", s[pos])) ++pos;
    return pos;
}

}  // namespace

std::string ShortFunctionName(const char* function) {
    if (!function) return {};
    std::string_view s(function);
    // The parameter list starts at the first '(' outside template brackets.
    int angle_depth = 0;
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.substr(0, i).ends_with("operator") &&
            (i == 8 || !(std::isalnum(static_cast<unsigned char>(s[i - 9])) || s[i - 9] == '_'))) {
            const size_t after = SkipOperatorSymbol(s, i);
            if (after > i) {
                i = after - 1;
                continue;
            }
        }
        const char c = s[i];
        if (c == '<') ++angle_depth;
        if (c == '>' && angle_depth > 0) --angle_depth;
        if (c == '(' && angle_depth == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos) return std::string(s);
    std::string_view name = s.substr(0, open);
    // The return type and specifiers end at the last space outside template brackets.
    angle_depth = 0;
    size_t start = 0;
    for (size_t i = name.size(); i-- > 0;) {
        const char c = name[i];
        if (c == '>') ++angle_depth;
        if (c == '<' && angle_depth > 0) --angle_depth;
        if (c == ' ' && angle_depth == 0 && !name.substr(0, i).ends_with("operator")) {
            start = i + 1;
            break;
        }
    }
    name = name.substr(start);
    if (name.empty()) return std::string(s);
    // Classes of a file's anonymous namespace read as their plain names.
    std::string result(name);
    for (size_t at; (at = result.find("{anonymous}::")) != std::string::npos;) result.erase(at, 13);
    return result;
}

void LogPrint(int level, const char* function, int line, const char* format, ...) {
    if (!format) return;
    std::shared_lock stream_guard(g_stream_lock);
    std::FILE* stream = g_stream.load();
    if (!stream) stream = stdout;
    if (void (*hook)() = g_console_hook.load()) hook();

    std::string text;
    // Keeps this thread's prefix and message together on the console.
    ::flockfile(stream);
    if (function) {
        const std::string name = ShortFunctionName(function);
        char prefix[32];
        std::snprintf(prefix, sizeof(prefix), ":%d]", line);
        text = "[" + name + prefix;
        std::fputs(text.c_str(), stream);
        std::fflush(stream);
    }
    va_list args;
    va_start(args, format);
    va_list file_args;
    va_copy(file_args, args);
    const int written = std::vfprintf(stream, format, args);
    va_end(args);
    const bool flushed = std::fflush(stream) == 0;
    if (written < 0 || !flushed) std::clearerr(stream);
    ::funlockfile(stream);
    stream_guard.unlock();
    if (written < 0 || !flushed) {  // a failed console write drops the whole message
        va_end(file_args);
        return;
    }
    text += FormatV(format, file_args);
    va_end(file_args);

    if (g_level.load() >= level) WriteToLogFile(text);
}

namespace {
// Writes the lock's refusal kept while the log was off, once it is on.
void WriteUnwrittenRefusal() {
    if (g_level.load() < 1) return;
    std::string refusal;
    {
        std::lock_guard lock(g_state_mutex);
        refusal.swap(g_unwritten_refusal);
    }
    if (!refusal.empty()) LogPrint(1, nullptr, 0, "%s", refusal.c_str());
}
}  // namespace

void SetLogLevel(int level) {
    g_level.store(level);
    WriteUnwrittenRefusal();
}

int GetLogLevel() { return g_level.load(); }

bool OpenLogStream(const char* path) {
    if (!path) return false;
    const bool null_device = std::strcmp(path, "NUL") == 0;
    std::FILE* stream = std::fopen(null_device ? "/dev/null" : path, "we");
    if (!stream) return false;
    std::unique_lock stream_guard(g_stream_lock);
    if (std::FILE* old = g_stream.exchange(stream)) std::fclose(old);
    return true;
}

void CloseLogStream() {
    std::unique_lock stream_guard(g_stream_lock);
    if (std::FILE* old = g_stream.exchange(nullptr)) std::fclose(old);
}

void SetLogConsoleHookForTesting(void (*hook)()) { g_console_hook.store(hook); }

bool CreateLogMutex() {
    std::string name;
    {
        std::lock_guard lock(g_state_mutex);
        name = g_mutex_name;
    }
    // Made outside the state lock: an unfinished object of the name is waited for a while, and
    // lines of other threads need that lock meanwhile.
    std::unique_ptr<platform::NamedMutex> created = platform::NamedMutex::Create(name, kLogLockWaitMs);
    const bool unfinished = !created && errno == ETIMEDOUT;
    const auto refusal = created ? std::nullopt : platform::LastSharedObjectRefusal();
    {
        std::lock_guard lock(g_state_mutex);
        g_created_mutex = std::move(created);
        if (g_created_mutex) return true;
        if (refusal) g_unwritten_refusal = "Log lock refused " + refusal->object + ": " + refusal->reason + "\n";
    }
    if (unfinished) g_lock_unusable.store(true);
    WriteUnwrittenRefusal();
    return false;
}

void CloseLogMutex() {
    std::lock_guard lock(g_state_mutex);
    g_created_mutex.reset();
}

std::string LogFilePath() {
    std::lock_guard lock(g_state_mutex);
    return g_file_path;
}

void SetLogMutexNameForTesting(const std::string& name) {
    std::lock_guard lock(g_state_mutex);
    g_mutex_name = name;
    g_unwritten_refusal.clear();
    g_lock_stuck.store(false);
    g_lock_unusable.store(false);
}

void SetLogClockForTesting(platform::LocalTime (*now)()) {
    std::lock_guard lock(g_state_mutex);
    g_clock = now ? now : &platform::LocalTimeNow;
}

void ResetLogFileForTesting() {
    std::lock_guard lock(g_state_mutex);
    g_file_name.clear();
    g_file_path.clear();
}
