#include "app/share/run_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/pending_file.h"

void CRunOutput::Begin(const std::string& path) {
    m_path = path;
    m_watch.Stop();
    if (path.empty()) return;
    // Without the record a give-up can only say that the engine did not answer; nothing is lost.
    if (!m_watch.Start(path))
        LogPrint(1, QIV_HERE, "the folder of %s cannot be watched: %s\n", path.c_str(), std::strerror(errno));
}

bool CRunOutput::RemovePartFiles() const {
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

bool CRunOutput::Committed() { return !m_path.empty() && m_watch.Committed(); }

bool CRunOutput::GiveUp() {
    RemovePartFiles();
    // Listing and removing the part files wait for a rename under way in the folder to end, and the
    // kernel records a rename before it ends: a commit the removal did not prevent is read here.
    const bool made = Committed();
    LogPrint(1, QIV_HERE, made ? "%s was finished by the engine before it stood still: kept\n"
                               : "%s was not finished by the engine\n",
             m_path.c_str());
    return made;
}
