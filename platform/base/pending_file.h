#pragma once
#include <string>
#include <vector>

namespace platform {

// A file written under a hidden temporary name next to its final name and moved there in one
// rename once it is complete, so that nothing ever shows under the final name half-written and a
// file already there stays as it was until then.
//
// The temporary name is ".<name>.<pid>-<n>.part<ext>": <pid> this process, <n> a number unique
// in it, <ext> the final name's extension (so a container chosen from the name stays the same).
// It is created new (O_EXCL, a symbolic link is not followed) with mode 0666 less the umask, as
// any program creates files. While it exists a note in the state folder (StateFolder() +
// "/pending", which outlives a power loss or a log-out) names it, this machine and this boot, so
// that when the process dies before Commit or Discard (or the machine loses power) the next start
// of one of the suite's programs removes it (SweepPendingFilesOfDeadProcesses). One thread per object; different
// objects may be used on different threads at once.
class PendingFile {
public:
    explicit PendingFile(std::string finalPath);
    ~PendingFile();  // discards a file that was not committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the empty temporary file (a previous one of this object is discarded first). False
    // with errno set when the folder cannot take it (missing, not writable, full).
    bool Create();
    // Renames the temporary file over the final name. False with errno set when that fails; the
    // temporary file is then deleted.
    bool Commit();
    // Commit for a new version of a file that must still be there: the final name is replaced only
    // while a file stands under it, in one step, so that a file its owner removed meanwhile (the
    // part file of a run given up on) never comes back through its rewrite. False with errno
    // ENOENT when the final name is gone; the temporary file is deleted on any failure.
    bool CommitOverExisting();
    // Deletes the temporary file now.
    void Discard();

    const std::string& FinalPath() const { return finalPath_; }
    const std::string& TempPath() const { return tempPath_; }  // empty when there is none

private:
    void forgetNote();

    std::string finalPath_;
    std::string tempPath_;
    std::string notePath_;  // empty when no note was written
};

// Removes the temporary files whose notes name a process that no longer runs (or ran before the
// last boot), and those notes; notes of another machine sharing the home folder are left alone.
// Each of the suite's programs calls it once at start (through SweepStaleIpcObjects). Only a
// regular file whose name carries the dead process's id and number is removed. Returns how many
// files were removed.
int SweepPendingFilesOfDeadProcesses();

// The temporary files (regular files of this naming, made by any process) on their way to
// `finalPath`. For an owner that gives up on a writer it cannot reach: with its temporary file
// removed, that writer's Commit fails and nothing appears under the final name.
std::vector<std::string> PendingFilesFor(const std::string& finalPath);

// Whether `entryName` (a bare name in the folder of `finalPath`) is a temporary name of this
// naming for `finalPath`.
bool IsPendingFileNameFor(const std::string& entryName, const std::string& finalPath);

}  // namespace platform
