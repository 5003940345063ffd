/*
 * Passes a job's file through to a pending file and adds the log line for a failure, with errno
 * still as the failed call left it.
 */
#include "engine/output/job_output_file.h"

#include <cerrno>
#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The slash stays, so that "/a.mp4" gives "/" and not an empty name.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

CJobOutputFile::CJobOutputFile(std::string outputPath) : file_(std::move(outputPath)) {}

bool CJobOutputFile::Create() {
    if (file_.Create()) return true;
    // Taken before the log call, which may overwrite errno.
    const int error = errno;
    LogPrint(1, QIV_HERE, "cannot create a file in the folder %s for %s: %s\n", FolderOf(OutputPath()).c_str(),
             OutputPath().c_str(), std::strerror(error));
    errno = error;  // the caller tells a full disk from other causes
    return false;
}

bool CJobOutputFile::Commit() {
    if (file_.Commit()) return true;
    const int error = errno;
    LogPrint(1, QIV_HERE, "cannot move the finished file to %s: %s\n", OutputPath().c_str(), std::strerror(error));
    errno = error;
    return false;
}
