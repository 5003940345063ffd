#include "common/media/replacement_file.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

CReplacementFile::CReplacementFile(std::string targetPath) : targetPath_(std::move(targetPath)) {}

CReplacementFile::~CReplacementFile() {
    if (file_.IsOpen()) file_.Close();
    if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

bool CReplacementFile::Create() {
    const size_t slash = targetPath_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : targetPath_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? targetPath_ : targetPath_.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        LogPrint(1, QIV_HERE, "cannot create a temporary file next to %s\n", targetPath_.c_str());
        return false;
    }
    ::close(fd);
    tempPath_ = buffer.data();
    // The name is ours now; reopen it through the file object ("w+b" truncates the empty file).
    if (!file_.Open(tempPath_.c_str(), COSFile::kReadWrite | COSFile::kCreate)) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        return false;
    }
    return true;
}

bool CReplacementFile::Commit() {
    if (tempPath_.empty() || committed_) return false;
    file_.Close();
    struct stat st{};
    if (::stat(targetPath_.c_str(), &st) == 0) ::chmod(tempPath_.c_str(), st.st_mode & 07777);
    if (std::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        LogPrint(1, QIV_HERE, "cannot replace %s\n", targetPath_.c_str());
        return false;
    }
    committed_ = true;
    return true;
}
