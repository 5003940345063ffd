/*
 * Gives a job a private file to write into and then swaps it for the output with one rename. An
 * empty tempPath_ means nothing is pending: Commit then refuses and Discard does nothing. Create
 * comes first, the caller fills the file at TempPath, and Commit ends the round.
 */
#include "engine/jobs/job_output_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

CJobOutputFile::CJobOutputFile(std::string outputPath) : outputPath_(std::move(outputPath)) {}

CJobOutputFile::~CJobOutputFile() { Discard(); }

bool CJobOutputFile::Create() {
    Discard();
    const size_t slash = outputPath_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : outputPath_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? outputPath_ : outputPath_.substr(slash + 1);
    // A name such as ".clip" counts as having no extension; "/v/a.mp4" gives
    // "/v/.a.mp4.XXXXXX.mp4", whose suffix length is 4.
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    std::string pattern = folder + "." + name + ".XXXXXX" + extension;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        LogPrint(1, QIV_HERE, "cannot create a file next to %s\n", outputPath_.c_str());
        return false;
    }
    ::close(fd);
    tempPath_ = buffer.data();
    return true;
}

bool CJobOutputFile::Commit() {
    if (tempPath_.empty()) return false;
    ::chmod(tempPath_.c_str(), 0644);
    if (std::rename(tempPath_.c_str(), outputPath_.c_str()) != 0) {
        LogPrint(1, QIV_HERE, "cannot move the finished file to %s\n", outputPath_.c_str());
        Discard();
        return false;
    }
    // Forgotten once renamed, so the destructor has nothing to unlink and a second Commit returns
    // false.
    tempPath_.clear();
    return true;
}

void CJobOutputFile::Discard() {
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}
