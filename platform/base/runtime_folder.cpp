// The per-user runtime folder (declared in known_folders.h) and its fallback that another user
// cannot take first.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/known_folders.h"

namespace platform {
namespace {

constexpr const char* kNoteName = "runtime-folder";
constexpr size_t kMaxNoteBytes = 4096;

std::string ErrnoText(int error) { return std::strerror(error); }

// Why `path` is not a private folder of this user; empty when it is one (after setting an
// existing folder of ours back to 0700). Nothing is created.
std::string CheckPrivateFolder(const std::string& path) {
    struct stat info{};
    if (lstat(path.c_str(), &info) != 0) return ErrnoText(errno);
    if (S_ISLNK(info.st_mode)) return "a symbolic link";
    if (!S_ISDIR(info.st_mode)) return "not a folder";
    if (info.st_uid != geteuid()) return "owned by uid " + std::to_string(info.st_uid);
    if ((info.st_mode & 07777) != 0700 && chmod(path.c_str(), 0700) != 0) return ErrnoText(errno);
    return std::string();
}

// Creates `path` 0700 when missing; why it is no private folder of ours, empty when it is one.
std::string MakePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoText(errno);
    return CheckPrivateFolder(path);
}

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The folder a note names, when it still is a private folder of ours; else empty.
std::string NotedFolder(const std::string& note_path) {
    UniqueFd fd(open(note_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return std::string();
    struct stat info{};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) return std::string();
    std::vector<char> text(kMaxNoteBytes);
    const ssize_t got = read(fd.get(), text.data(), text.size());
    if (got <= 0) return std::string();
    std::string folder(text.data(), static_cast<size_t>(got));
    const size_t line_end = folder.find('\n');
    if (line_end == std::string::npos) return std::string();  // cut short: not a whole note
    folder.resize(line_end);
    if (folder.empty() || folder[0] != '/' || !CheckPrivateFolder(folder).empty()) return std::string();
    return folder;
}

// Replaces the note in one rename, so that a reader sees the old or the new one whole.
bool WriteNote(const std::string& note_path, const std::string& folder) {
    std::string temp = note_path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const std::string text = folder + "\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temp.c_str(), note_path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// A new private folder beside the taken one, named in the note. The note's lock keeps the suite's
// programs, started together, from making one each.
std::string MakeNotedFolder(const std::string& state, const std::string& taken, std::string* why) {
    const std::string note_path = state + "/" + kNoteName;
    UniqueFd lock(open((note_path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        *why = "no note can be kept in " + state + ": " + ErrnoText(errno);
        return std::string();
    }
    while (flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            *why = "no note can be kept in " + state + ": " + ErrnoText(errno);
            return std::string();
        }
    }
    if (std::string noted = NotedFolder(note_path); !noted.empty()) return noted;  // made meanwhile
    std::string pattern = taken + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        *why = "no private folder can be made beside it: " + ErrnoText(errno);
        return std::string();
    }
    if (!CheckPrivateFolder(pattern).empty() || !WriteNote(note_path, pattern)) {
        *why = "no note can be kept in " + state + ": " + ErrnoText(errno);
        rmdir(pattern.c_str());
        return std::string();
    }
    return pattern;
}

}  // namespace

std::string RuntimeFolder(FolderProblem* problem) {
    FolderProblem found;
    std::string folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        std::string base = runtime;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        folder = base + "/orvika";
        found = {folder, MakePrivateFolder(folder)};
        if (found.reason.empty()) return folder;
    } else {
        const std::string state = StateFolder();
        if (!state.empty()) {
            if (std::string noted = NotedFolder(state + "/" + kNoteName); !noted.empty()) return noted;
        }
        std::string temp = TempFolder();
        temp.pop_back();  // its trailing '/'
        folder = temp + "/orvika-" + std::to_string(getuid());
        found = {folder, MakePrivateFolder(folder)};
        if (found.reason.empty()) return folder;
        // The name is taken (most likely by another user, who may create anything in /tmp).
        std::string why;
        if (state.empty()) {
            why = "and there is no state folder to note a private one in";
        } else if (std::string made = MakeNotedFolder(state, folder, &why); !made.empty()) {
            return made;
        }
        found.reason += "; " + why;
    }
    if (problem != nullptr) *problem = found;
    return std::string();
}

}  // namespace platform
