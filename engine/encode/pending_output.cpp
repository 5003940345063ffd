/*
 * Reserves a hidden temporary file beside the final path and later renames it into place or
 * deletes it. A non-empty tempPath_ means this object still owns a file, so Discard can be
 * repeated and does nothing after a successful Commit.
 */
#include "engine/encode/pending_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {
std::atomic<unsigned> g_nextSuffix{0};
constexpr int kMaxNameAttempts = 100;
}  // namespace

CPendingOutput::~CPendingOutput() { Discard(); }

bool CPendingOutput::Create(const std::string& finalPath) {
    Discard();
    finalPath_ = finalPath;
    const size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const std::string candidate = folder + "." + name + "." + std::to_string(getpid()) + "-" +
                                      std::to_string(g_nextSuffix.fetch_add(1)) + ".part";
        // O_EXCL makes the call fail when the name exists, so no other file is overwritten. For
        // "/v/a.mp4" in process 812 the first name is "/v/.a.mp4.812-0.part".
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            tempPath_ = candidate;
            return true;
        }
        // Only a taken name is worth another try; a missing folder or a full disk would fail
        // again.
        if (errno != EEXIST) break;
    }
    LogPrint(1, QIV_HERE, "cannot create a temporary file next to %s (errno %d)\n", finalPath.c_str(), errno);
    return false;
}

bool CPendingOutput::Commit() {
    if (tempPath_.empty()) return false;
    // Both names share a folder, so the rename replaces an existing file in one step.
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        LogPrint(1, QIV_HERE, "cannot move the output to %s (errno %d)\n", finalPath_.c_str(), errno);
        Discard();
        return false;
    }
    tempPath_.clear();
    return true;
}

void CPendingOutput::Discard() {
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}
