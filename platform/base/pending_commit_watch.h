#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Tells whether a PendingFile was committed to one final path while the path was watched. It reads
// the kernel's record of the renames in the path's folder (inotify), not the file under the name:
// another program touching or replacing that file, or a file system that hands out new inode
// numbers as it likes (FAT and exFAT on camera cards and USB sticks), is never taken for a commit.
//
// A commit is a rename of one of the path's temporary names (IsPendingFileNameFor) onto it. The path
// counts as committed from then until its name is taken again: another rename onto it, its removal,
// a rename away, a new file made under it, or its folder removed or moved. What the record cannot
// tell (it was lost because the kernel's queue overflowed, or there is no watch) is not a commit.
//
// The folder must be watched before the writer may commit: events from before Start are not seen.
// One thread per object.
class PendingCommitWatch {
public:
    PendingCommitWatch() = default;
    ~PendingCommitWatch();
    PendingCommitWatch(const PendingCommitWatch&) = delete;
    PendingCommitWatch& operator=(const PendingCommitWatch&) = delete;

    // Starts watching `finalPath` (a watch already running ends first). False, with errno set, when
    // its folder cannot be watched (missing, not readable, no inotify instance or watch left).
    bool Start(const std::string& finalPath);
    // Ends the watch; Committed then answers what was read before.
    void Stop();
    bool Watching() const { return fd_ >= 0; }

    // Takes in what the kernel recorded since the last call, then answers whether a commit to the
    // path came after Start and still stands. Once the record was lost it answers false for good.
    bool Committed();

private:
    void takeEvents();

    int fd_ = -1;
    std::string finalPath_;
    std::string finalName_;
    bool committed_ = false;
    bool recordLost_ = false;
    // Cookies of renames away from one of the path's temporary names whose other half (the name
    // they went to) was not read yet. The kernel queues both halves of a rename together.
    std::vector<uint32_t> pendingRenames_;
};

}  // namespace platform
