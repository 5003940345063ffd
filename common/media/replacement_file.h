#pragma once
#include <string>

#include "common/base/os_file.h"
#include "platform/base/pending_file.h"

// A new version of a file, written to a unique temporary file in the same folder and moved over
// the original in one rename when complete (platform::PendingFile, so a crash leaves nothing for
// good). Until then the original is untouched; a replacement that is not committed is deleted.
// Several threads may replace different (or the same) files at once without sharing a temporary
// file.
class CReplacementFile {
public:
    explicit CReplacementFile(std::string targetPath);
    CReplacementFile(const CReplacementFile&) = delete;
    CReplacementFile& operator=(const CReplacementFile&) = delete;
    ~CReplacementFile();

    // Creates the temporary file (open for reading and writing). False when it cannot be made.
    bool Create();
    COSFile& File() { return file_; }
    const std::string& TempPath() const { return pending_.TempPath(); }

    // Closes the temporary file, gives it the target's permissions and renames it over the target.
    bool Commit();
    // As Commit, for a rewrite of a file that must still be there: a target removed meanwhile is
    // not brought back (platform::PendingFile::CommitOverExisting).
    bool CommitOverExisting();

private:
    bool commit(bool targetMustExist);

    platform::PendingFile pending_;
    COSFile file_;
};
