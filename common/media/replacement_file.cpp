/*
 * Writes go to a temporary file that takes the target's place only on commit. Create must succeed
 * first, then the caller writes through File(), and either commit form closes, sets permissions
 * and renames.
 */
#include "common/media/replacement_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

CReplacementFile::CReplacementFile(std::string targetPath) : pending_(std::move(targetPath)) {}

CReplacementFile::~CReplacementFile() {
    if (file_.IsOpen()) file_.Close();
}

bool CReplacementFile::Create() {
    if (!pending_.Create()) {
        LogPrint(1, QIV_HERE, "cannot create a temporary file next to %s: %s\n", pending_.FinalPath().c_str(),
                 std::strerror(errno));
        return false;
    }
    // The name is ours now; reopen it through the file object ("w+b" truncates the empty file).
    if (!file_.Open(pending_.TempPath().c_str(), COSFile::kReadWrite | COSFile::kCreate)) {
        pending_.Discard();
        return false;
    }
    return true;
}

bool CReplacementFile::Commit() { return commit(false); }

bool CReplacementFile::CommitOverExisting() { return commit(true); }

bool CReplacementFile::commit(bool targetMustExist) {
    if (pending_.TempPath().empty()) return false;
    // Closing first hands buffered bytes to the system before the file takes the target's name.
    file_.Close();
    struct stat st{};
    // Done before the rename, so the target never shows the temporary file's mode. The mask drops
    // the file type bits: 0100644 becomes 0644. Without an existing target the mode stays as
    // created.
    if (::stat(pending_.FinalPath().c_str(), &st) == 0) ::chmod(pending_.TempPath().c_str(), st.st_mode & 07777);
    if (!(targetMustExist ? pending_.CommitOverExisting() : pending_.Commit())) {
        LogPrint(1, QIV_HERE, "cannot replace %s: %s\n", pending_.FinalPath().c_str(), std::strerror(errno));
        return false;
    }
    return true;
}
