/*
 * Formats a debug line and sends it to standard output, then to a log file, as long as one atomic
 * switch is on. The switch starts off, so nothing is logged until the profile setting or a caller
 * turns it on.
 */
#include "uploader/uploader_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/base/debug_log.h"
#include "platform/base/known_folders.h"
#include "platform/profile/profile.h"
#include "uploader/yt_service_settings.h"

namespace {

std::atomic<bool> g_debug{false};

}  // namespace

void ReadUploaderDebugSetting() {
    g_debug = false;
    platform::Profile profile;
    if (profile.GetString(kUploaderSettingsKey, "Debug").value_or("") == "debug_enabled") g_debug = true;
}

void SetUploaderDebug(bool enabled) { g_debug = enabled; }

bool IsUploaderDebug() { return g_debug; }

void UploaderLog(const char* function, int line, const char* format, ...) {
    if (!g_debug) return;
    va_list args;
    va_start(args, format);
    // Measuring the length uses up an argument list, so that pass gets a copy and args stays fresh
    // for the formatting pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra byte is for the terminating null, which lands on the string's own terminator.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);

    std::string prefix;
    if (function) prefix = "[" + ShortFunctionName(function) + ":" + std::to_string(line) + "]";
    std::fputs(prefix.c_str(), stdout);
    std::fflush(stdout);
    std::fputs(text.c_str(), stdout);

    std::string folder = platform::DocumentsFolder();
    const std::string path = folder.empty() ? std::string("corvytup.txt") : folder + "/corvytup.txt";
    // Reply bodies are private: the file is made 0600, and a link at its name is not followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return;
    const std::string entry = prefix + text;
    // One write may take fewer bytes than asked, so the loop resumes at done; a zero or an error
    // drops the rest.
    for (size_t done = 0; done < entry.size();) {
        const ssize_t written = ::write(fd, entry.data() + done, entry.size() - done);
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
    ::close(fd);
}
