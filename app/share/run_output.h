#pragma once
// The output of one run of the media engine, and what of it the run itself made. The engine writes
// under a hidden part name next to the output and gives the output's name only to a whole file,
// in one rename. Whatever stood under the name before (nothing, or the user's earlier file) is
// never the run's: no path of a run (a failure, a Cancel, a STOP, a give-up) removes anything
// under the output's name, only the engine's part files.
//
// Whether the run made the file is the engine's word where the engine answers. Where a dialog
// gives up on an engine that stands still, the kernel's record of the renames in the output's
// folder decides (platform::PendingCommitWatch): the file under the name is the run's only when one
// of the output's part files was renamed onto it during the run. A look at that file would be
// misled by another program touching or replacing it, and by file systems (FAT, exFAT) whose
// inode numbers change with nothing written. UI thread.
#include <string>

#include "platform/base/pending_commit_watch.h"

class CRunOutput {
public:
    // Starts following `path`; called before the run's start goes to the engine, so that a commit
    // of the run cannot come unseen. An empty path follows nothing.
    void Begin(const std::string& path);
    const std::string& Path() const { return m_path; }

    // Removes the engine's part files on their way to the output (and a part file's own part file,
    // the engine's rewrite of it): an engine that moves again later can then finish nothing. The
    // file under the output's name is never touched. True when none is left.
    bool RemovePartFiles() const;
    // True when one of the output's part files became the output during the run and still stands
    // under its name. Asked after RemovePartFiles, the answer is final: a commit that did not come
    // before the part file went cannot come later. False where it cannot be told.
    bool Committed();
    // The engine does not answer: its part files go, and the answer is whether it had finished the
    // output before it stood still (that whole file is the run's and stays).
    bool GiveUp();

private:
    std::string m_path;
    platform::PendingCommitWatch m_watch;
};
