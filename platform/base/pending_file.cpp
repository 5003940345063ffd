#include "platform/base/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/base/known_folders.h"
#include "platform/base/process.h"

namespace platform {
namespace {

constexpr const char* kNotePrefix = "pending-";
constexpr size_t kMaxNameBytes = 255;  // NAME_MAX of the usual file systems
constexpr size_t kMaxNoteBytes = 8192;
constexpr int kMaxNameAttempts = 100;

std::atomic<uint64_t> g_nextNumber{0};

// ".<pid>-<n>.part": what every temporary name of that process and number carries.
std::string NameTag(uint64_t pid, uint64_t number) {
    return "." + std::to_string(pid) + "-" + std::to_string(number) + ".part";
}

std::string NotePath(const std::string& notesFolder, uint64_t pid, uint64_t number) {
    return notesFolder + "/" + kNotePrefix + std::to_string(pid) + "-" + std::to_string(number);
}

// The notes live in the state folder, not the runtime folder: a power loss or a log-out empties
// the runtime folder, and a note lost with it would leave its hidden file for ever.
std::string NotesFolder() {
    const std::string state = StateFolder();
    if (state.empty()) return std::string();
    const std::string folder = state + "/pending";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return std::string();
    return folder;
}

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) return std::string();
    return name;
}

// Changes with every boot: a note of an earlier boot names a process that has ended, whatever
// runs under its id now.
std::string BootId() {
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char text[64] = {};
    const ssize_t got = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    std::string id(text, got > 0 ? static_cast<size_t>(got) : 0);
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// Writes the note naming `tempPath`, this machine and this boot; empty when there is no state
// folder or it cannot be written (the file then simply has no note).
std::string WriteNote(uint64_t number, const std::string& tempPath) {
    const std::string folder = NotesFolder();
    if (folder.empty()) return std::string();
    const std::string path = NotePath(folder, CurrentProcessId(), number);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::string();
    const bool written = WriteAll(fd, tempPath + "\n" + HostName() + "\n" + BootId() + "\n");
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        return std::string();
    }
    return path;
}

// Digits only, at least one, no overflow.
bool ParseNumber(const std::string& text, uint64_t* value) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t out = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = out;
    return true;
}

struct Note {
    std::string tempPath;
    std::string host;    // empty in a note of an older version: this machine
    std::string bootId;  // empty when unknown: the process id alone decides
};

Note ReadNote(const std::string& path) {
    Note note;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return note;
    std::string text(kMaxNoteBytes, '\0');
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    std::string* fields[] = {&note.tempPath, &note.host, &note.bootId};
    size_t start = 0;
    for (std::string* field : fields) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            *field = text.substr(start);
            break;
        }
        *field = text.substr(start, end - start);
        start = end + 1;
    }
    return note;
}

// Whether the process that wrote the note may still run: a note of another machine sharing this
// home is never judged here; one of an earlier boot of this machine names an ended process.
bool WriterMayRun(const Note& note, uint64_t pid) {
    if (!note.host.empty() && note.host != HostName()) return true;
    if (!note.bootId.empty() && note.bootId != BootId()) return false;
    return IsProcessAlive(static_cast<ProcessId>(pid));
}

// The parts of a final path that its temporary names are made of.
struct NameParts {
    std::string folder;     // with its trailing slash; empty for a bare name
    std::string name;       // the final name
    std::string extension;  // from the last dot of the name on; empty without one
};

NameParts SplitFinalPath(const std::string& finalPath) {
    NameParts parts;
    const size_t slash = finalPath.rfind('/');
    parts.folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    parts.name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    const size_t dot = parts.name.rfind('.');
    if (dot != std::string::npos && dot != 0) parts.extension = parts.name.substr(dot);
    return parts;
}

// Whether `entry` is a temporary name ".<stem>.<pid>-<n>.part<ext>" for the final name of `parts`
// (the stem the name itself, or its start when the temporary name had to be shortened).
bool IsTemporaryNameFor(const std::string& entry, const NameParts& parts) {
    const std::string tail = ".part" + parts.extension;
    if (entry.size() < 1 + tail.size() || entry[0] != '.' ||
        entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const std::string core = entry.substr(1, entry.size() - 1 - tail.size());  // <stem>.<pid>-<n>
    const size_t dot = core.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string tag = core.substr(dot + 1);
    const size_t dash = tag.find('-');
    uint64_t pid = 0;
    uint64_t number = 0;
    if (dash == std::string::npos || !ParseNumber(tag.substr(0, dash), &pid) || !ParseNumber(tag.substr(dash + 1), &number))
        return false;
    const std::string stem = core.substr(0, dot);
    if (stem == parts.name) return true;
    return entry.size() == kMaxNameBytes && !stem.empty() && parts.name.compare(0, stem.size(), stem) == 0;
}

}  // namespace

PendingFile::PendingFile(std::string finalPath) : finalPath_(std::move(finalPath)) {}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Create() {
    Discard();
    const NameParts parts = SplitFinalPath(finalPath_);
    const std::string& folder = parts.folder;
    const std::string& name = parts.name;
    const std::string& extension = parts.extension;
    const uint64_t pid = CurrentProcessId();
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const uint64_t number = g_nextNumber.fetch_add(1);
        const std::string tag = NameTag(pid, number);
        // A long name is shortened so that the hidden one still fits a directory entry.
        const size_t fixedBytes = 1 + tag.size() + extension.size();
        const std::string stem = fixedBytes + name.size() > kMaxNameBytes
                                     ? name.substr(0, kMaxNameBytes > fixedBytes ? kMaxNameBytes - fixedBytes : 0)
                                     : name;
        const std::string candidate = folder + "." + stem + tag + extension;
        // The note comes first: a process killed right after the file was made still leaves one.
        const std::string note = WriteNote(number, candidate);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            tempPath_ = candidate;
            notePath_ = note;
            return true;
        }
        const int error = errno;
        if (!note.empty()) ::unlink(note.c_str());
        errno = error;
        if (error != EEXIST) return false;
    }
    return false;
}

bool PendingFile::Commit() {
    if (tempPath_.empty()) {
        errno = ENOENT;
        return false;
    }
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    tempPath_.clear();
    forgetNote();
    return true;
}

bool PendingFile::CommitOverExisting() {
    if (tempPath_.empty()) {
        errno = ENOENT;
        return false;
    }
    // Exchanged, not renamed: the exchange fails when nothing is under the final name, where a
    // check before a rename would leave a moment for the file to go.
    if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(tempPath_.c_str());  // the earlier version now has the temporary name
        tempPath_.clear();
        forgetNote();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    // A file system that cannot exchange names: the final name is looked at just before the rename.
    struct stat info {};
    if (::lstat(finalPath_.c_str(), &info) != 0) {
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    return Commit();
}

void PendingFile::Discard() {
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    forgetNote();
}

void PendingFile::forgetNote() {
    if (!notePath_.empty()) ::unlink(notePath_.c_str());
    notePath_.clear();
}

int SweepPendingFilesOfDeadProcesses() {
    const std::string folder = NotesFolder();
    if (folder.empty()) return 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return 0;
    const std::string prefix = kNotePrefix;
    int removed = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t dash = name.find('-', prefix.size());
        uint64_t pid = 0;
        uint64_t number = 0;
        if (dash == std::string::npos || !ParseNumber(name.substr(prefix.size(), dash - prefix.size()), &pid) ||
            !ParseNumber(name.substr(dash + 1), &number) || pid == 0 || pid > UINT32_MAX) {
            continue;
        }
        const std::string note = folder + "/" + name;
        const Note content = ReadNote(note);
        if (WriterMayRun(content, pid)) continue;
        const std::string& tempPath = content.tempPath;
        const size_t slash = tempPath.rfind('/');
        const std::string tempName = slash == std::string::npos ? tempPath : tempPath.substr(slash + 1);
        // Only what that process made under that number: a hidden name carrying its tag.
        struct stat info{};
        if (!tempName.empty() && tempName[0] == '.' && tempName.find(NameTag(pid, number)) != std::string::npos &&
            ::lstat(tempPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(tempPath.c_str()) == 0) {
            ++removed;
        }
        ::unlink(note.c_str());
    }
    return removed;
}

std::vector<std::string> PendingFilesFor(const std::string& finalPath) {
    const NameParts parts = SplitFinalPath(finalPath);
    std::vector<std::string> found;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(parts.folder.empty() ? "." : parts.folder.c_str()), closedir);
    if (!dir) return found;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (!IsTemporaryNameFor(name, parts)) continue;
        const std::string path = parts.folder + name;
        struct stat info{};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) found.push_back(path);
    }
    return found;
}

bool IsPendingFileNameFor(const std::string& entryName, const std::string& finalPath) {
    return IsTemporaryNameFor(entryName, SplitFinalPath(finalPath));
}

}  // namespace platform
