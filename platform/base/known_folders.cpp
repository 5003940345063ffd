#include "platform/base/known_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// XDG variables count only when they hold an absolute path (the XDG base directory rule).
std::string XdgFolder(const char* name) {
    std::string value = Environment(name);
    return !value.empty() && value[0] == '/' ? value : std::string();
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string HomeFolder() {
    std::string home = Environment("HOME");
    if (home.empty()) {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr) {
            home = found->pw_dir;
        }
    }
    return WithoutTrailingSlashes(home.empty() ? std::string("/") : home);
}

uint32_t Fnv1a(uint64_t value, uint32_t hash) {
    for (int i = 0; i < 8; ++i) {
        hash ^= static_cast<uint8_t>(value >> (8 * i));
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

std::string DocumentsFolder() {
    const std::string documents = XdgFolder("XDG_DOCUMENTS_DIR");
    if (!documents.empty()) return WithoutTrailingSlashes(documents);
    const std::string home = HomeFolder();
    return home == "/" ? "/Documents" : home + "/Documents";
}

std::string TempFolder() {
    std::string temp = WithoutTrailingSlashes(Environment("TMPDIR"));
    if (temp.empty()) temp = "/tmp";
    if (temp.back() != '/') temp += '/';
    return temp;
}

std::string StateFolder() {
    std::string state = WithoutTrailingSlashes(XdgFolder("XDG_STATE_HOME"));
    if (state.empty()) {
        const std::string home = HomeFolder();
        state = (home == "/" ? std::string() : home) + "/.local/state";
    }
    const std::string folder = state + "/Corvane/OrvikaPCTool";
    // The parts below it are the user's own (XDG asks 0700 for those made here); a link among
    // them is the user's choice and followed.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        if (mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat info{};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return std::string();
    if ((info.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0) return std::string();
    return folder;
}

uint32_t VolumeSerialNumber() {
    const std::string home = HomeFolder();
    // The file system id is derived from the volume (its UUID on ext4, btrfs, xfs) and survives
    // reboots; the device number stands in where the file system gives none.
    uint64_t id = 0;
    struct statvfs volume{};
    if (statvfs(home.c_str(), &volume) == 0) id = volume.f_fsid;
    if (id == 0) {
        struct stat info{};
        if (stat(home.c_str(), &info) == 0) id = info.st_dev;
    }
    return Fnv1a(id, 2166136261u);
}

}  // namespace platform
