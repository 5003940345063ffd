#pragma once
// The output of a run that the program gives up on while the engine may still be writing it (the
// engine stands still and may move again later). The engine writes under a hidden part name and
// gives the output's name only to a whole file, so noting what is under the name before the run
// tells, at the give-up, whether the engine finished the output meanwhile. The give-up removes the
// engine's part files (so that a later completion of the file fails, leaving nothing) and never a
// file under the output's name: the user's earlier one stays, and so does a whole one the engine
// committed, which is the run's result. UI thread.
#include <cstdint>
#include <optional>
#include <string>

class CUnfinishedOutput {
public:
    // Notes the file under `path` now (none, or the user's own).
    void Note(const std::string& path);
    // Removes the part files on their way to the noted path (and those on their way to one of
    // them); true when none is left.
    bool RemovePartFiles() const;
    // True when a file other than the one noted stands under the name now: the engine committed
    // the run's output. Asked after RemovePartFiles, the answer is final: a commit that did not
    // come before the part file went cannot come later.
    bool Replaced() const;
    // For a run the engine reported as failed or aborted, which it did not finish: removes its part
    // files and whatever else came under the name meanwhile, never the file noted. True when
    // nothing of the run is left there.
    bool Remove() const;

private:
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const Identity&) const = default;
    };
    static std::optional<Identity> IdentityOf(const std::string& path);

    std::string m_path;
    std::optional<Identity> m_before;
};
