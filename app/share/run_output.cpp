#include "app/share/unfinished_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/pending_file.h"

void CUnfinishedOutput::Note(const std::string& path) {
    m_path = path;
    m_before = IdentityOf(path);
}

std::optional<CUnfinishedOutput::Identity> CUnfinishedOutput::IdentityOf(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return Identity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                    static_cast<int64_t>(info.st_size),
                    static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool CUnfinishedOutput::RemovePartFiles() const {
    if (m_path.empty()) return true;
    bool removed = true;
    const auto unlinkLogged = [&removed](const std::string& path) {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
            LogPrint(1, QIV_HERE, "removed %s\n", path.c_str());
            return;
        }
        LogPrint(1, QIV_HERE, "cannot remove %s: %s\n", path.c_str(), std::strerror(errno));
        removed = false;
    };
    for (const std::string& part : platform::PendingFilesFor(m_path)) {
        // A part file that the engine rewrites whole (a box inserted before its end) has a part
        // file of its own, which would bring the part back under its name and so to the output's:
        // it goes first.
        for (const std::string& rewrite : platform::PendingFilesFor(part)) unlinkLogged(rewrite);
        unlinkLogged(part);
    }
    return removed;
}

bool CUnfinishedOutput::Replaced() const {
    if (m_path.empty()) return false;
    const std::optional<Identity> now = IdentityOf(m_path);
    return now && now != m_before;
}

bool CUnfinishedOutput::Remove() const {
    bool removed = RemovePartFiles();
    if (!Replaced()) return removed;
    if (::unlink(m_path.c_str()) == 0 || errno == ENOENT) {
        LogPrint(1, QIV_HERE, "removed %s\n", m_path.c_str());
        return removed;
    }
    LogPrint(1, QIV_HERE, "cannot remove %s: %s\n", m_path.c_str(), std::strerror(errno));
    return false;
}
