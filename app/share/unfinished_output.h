#pragma once
// The output of a run that the program gives up on while the engine may still be writing it (the
// engine stands still and may move again later). Noting what is under the output's name before
// the run lets the give-up remove what the engine made, and only that: its hidden part file (so
// that a later completion of the file fails, leaving nothing) and a file it completed meanwhile.
// UI thread.
#include <cstdint>
#include <optional>
#include <string>

class CUnfinishedOutput {
public:
    // Notes the file under `path` now (none, or the user's own).
    void Note(const std::string& path);
    // Removes the part files on their way to the noted path (and those on their way to one of
    // them) and a file under that name other than the one noted; true when nothing of the run is
    // left there.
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
