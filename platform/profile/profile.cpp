#include "platform/profile/profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/profile/reg_document.h"

namespace platform {
namespace {

// A file whose time stamp is this close to the moment it was read may change again within the
// file system's time-stamp granularity without its stamp showing it, so it is not trusted.
constexpr int64_t kStampTrustDelayNs = 2'000'000'000;

std::mutex g_handler_mutex;
Profile::ErrorHandler g_handler;

void Report(const std::string& message) {
    Profile::ErrorHandler handler;
    {
        std::lock_guard lock(g_handler_mutex);
        handler = g_handler;
    }
    if (handler) {
        handler(message);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

std::string ErrnoText(int error) { return std::strerror(error); }

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

int64_t RealtimeNowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// What identifies one version of the file: a rename gives a new inode, a write a new time stamp.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;

    static FileStamp Of(const struct stat& st) {
        return {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
    }
    bool operator==(const FileStamp&) const = default;
};

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Exclusive advisory lock on "<file>.lock" for one read-modify-write; released when destroyed.
class WriteLock {
public:
    bool Acquire(const std::string& lock_path, int* error) {
        fd_.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (fd_.get() < 0) {
            *error = errno;
            return false;
        }
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                *error = errno;
                return false;
            }
        }
        return true;
    }  // closing the descriptor drops the lock

private:
    UniqueFd fd_;
};

enum class ReadResult { kOk, kMissing, kError };

// How much of a file is read at all; the rest of a larger one is skipped (and reported).
constexpr size_t kMaxFileBytes = size_t{128} << 20;

// Reads the file's text, bounded: of a line longer than RegDocument::kMaxLineBytes only enough is
// kept for the parser to see (and report) that it is too long, so a huge line costs a scan, not a
// copy and a parse; reading stops after kMaxFileBytes, dropping the line cut there, and adds a
// problem saying from which line on the file was skipped.
ReadResult ReadProfileText(const std::string& path, std::string& text, FileStamp& stamp, int* error,
                           std::vector<std::string>* problems) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        *error = errno;
        return errno == ENOENT ? ReadResult::kMissing : ReadResult::kError;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        *error = errno;
        return ReadResult::kError;
    }
    stamp = FileStamp::Of(st);
    text.clear();
    constexpr size_t kKeptLineBytes = RegDocument::kMaxLineBytes + 1;
    std::vector<char> buffer(size_t{1} << 16);
    size_t read_bytes = 0;
    size_t line_bytes = 0;  // of the line being read, kept or not
    bool cut = false;
    while (!cut) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return ReadResult::kError;
        }
        size_t take = static_cast<size_t>(n);
        if (read_bytes + take > kMaxFileBytes) {
            take = kMaxFileBytes - read_bytes;
            cut = true;
        }
        read_bytes += take;
        for (const char *p = buffer.data(), *end = buffer.data() + take; p < end;) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            const size_t length = static_cast<size_t>((newline ? newline : end) - p);
            if (line_bytes < kKeptLineBytes) text.append(p, std::min(length, kKeptLineBytes - line_bytes));
            line_bytes += length;
            if (!newline) break;
            text += '\n';
            line_bytes = 0;
            p = newline + 1;
        }
    }
    if (cut) {
        const size_t last = text.rfind('\n');
        text.resize(last == std::string::npos ? 0 : last + 1);
        const size_t first_skipped = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        problems->push_back("longer than " + std::to_string(kMaxFileBytes) + " bytes: from line " +
                            std::to_string(first_skipped) + " on");
    }
    return ReadResult::kOk;
}

// Creates the missing folders of `folder` 0700 and makes the last one 0700 when it is ours.
bool EnsureFolder(const std::string& folder, int* error) {
    for (size_t sep = folder.find('/', 1);; sep = folder.find('/', sep + 1)) {
        const std::string prefix = folder.substr(0, sep);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = errno;
            return false;
        }
        if (sep == std::string::npos) break;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = ENOTDIR;
        return false;
    }
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700) ::chmod(folder.c_str(), 0700);
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

}  // namespace

struct Profile::Impl {
    std::string path;
    std::string folder;
    std::mutex mutex;

    // The document as last read or written, and the version of the file it came from.
    RegDocument document;
    bool cached = false;
    bool file_existed = false;
    FileStamp stamp;
    int64_t read_at_ns = 0;
    std::optional<FileStamp> reported_stamp;  // a file already reported as damaged or unreadable

    explicit Impl(std::string file_path) : path(std::move(file_path)) {
        const size_t slash = path.rfind('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    }

    // Makes `document` the file's current contents: empty when the file is missing or unreadable,
    // every line that parses when it is damaged.
    void Refresh() {
        const int64_t now_ns = RealtimeNowNs();
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            document = RegDocument{};
            cached = true;
            file_existed = false;
            return;
        }
        const FileStamp current = FileStamp::Of(st);
        if (cached && file_existed && current == stamp && stamp.modified_ns + kStampTrustDelayNs < read_at_ns) return;

        std::string text;
        FileStamp read_stamp;
        int error = 0;
        std::vector<std::string> problems;
        switch (ReadProfileText(path, text, read_stamp, &error, &problems)) {
            case ReadResult::kMissing:
                document = RegDocument{};
                cached = true;
                file_existed = false;
                return;
            case ReadResult::kError:
                ReportOnce(current, {"Profile: cannot read " + path + ": " + ErrnoText(error)});
                document = RegDocument{};
                cached = false;
                return;
            case ReadResult::kOk:
                break;
        }
        document = RegDocument::Parse(text, &problems);
        if (problems.empty()) {
            cached = true;
            file_existed = true;
            stamp = read_stamp;
            read_at_ns = now_ns;
            return;
        }
        // Damaged: set it aside and write back what could be read, under the write lock. Until
        // that succeeds, readers get what could be read.
        cached = false;
        WriteLock lock;
        if (!EnsureFolder(folder, &error) || !lock.Acquire(path + ".lock", &error)) {
            problems = DamageLines(problems);
            problems.push_back("Profile: damaged file " + path + " could not be kept aside: " + ErrnoText(error));
            ReportOnce(read_stamp, problems);
            return;
        }
        RegDocument on_disk;
        switch (LoadLocked(on_disk)) {
            case LoadResult::kLoaded:  // another process mended or replaced it meanwhile
                document = std::move(on_disk);
                break;
            case LoadResult::kSalvaged:
                document = on_disk;
                WriteLocked(on_disk);
                break;
            case LoadResult::kFailed:
                break;
        }
    }

    std::vector<std::string> DamageLines(const std::vector<std::string>& problems) const {
        std::vector<std::string> lines;
        for (const std::string& problem : problems) lines.push_back("Profile: damaged file " + path + ", " + problem + "; skipped");
        return lines;
    }

    enum class LoadResult {
        kLoaded,    // the file, or none
        kSalvaged,  // a damaged file was set aside; the document holds its lines that parsed
        kFailed,    // unreadable, or damaged and not set aside (reported); the document is empty
    };

    // Reads the file under the write lock, which the caller holds. A damaged file is renamed
    // "<file>.damaged-<time>" and reported, a log line per skipped line; the caller writes the
    // salvaged document back in its place, so that no setting that could be read is lost.
    LoadResult LoadLocked(RegDocument& out) {
        out = RegDocument{};
        std::string text;
        FileStamp read_stamp;
        int error = 0;
        std::vector<std::string> problems;
        switch (ReadProfileText(path, text, read_stamp, &error, &problems)) {
            case ReadResult::kMissing:
                return LoadResult::kLoaded;
            case ReadResult::kError:
                Report("Profile: cannot read " + path + ": " + ErrnoText(error));
                return LoadResult::kFailed;
            case ReadResult::kOk:
                break;
        }
        RegDocument parsed = RegDocument::Parse(text, &problems);
        if (problems.empty()) {
            out = std::move(parsed);
            return LoadResult::kLoaded;
        }
        for (const std::string& line : DamageLines(problems)) Report(line);
        if (!SetDamagedFileAside()) return LoadResult::kFailed;
        out = std::move(parsed);
        return LoadResult::kSalvaged;
    }

    // Renames a damaged file aside; the caller holds the write lock. False (reported) when the
    // file could not be renamed: it must then not be written over.
    bool SetDamagedFileAside() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        char suffix[32];
        std::strftime(suffix, sizeof(suffix), ".damaged-%Y%m%d-%H%M%S", &local);
        std::string aside = path + suffix;
        struct stat st {};
        for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n) aside = path + suffix + "-" + std::to_string(n);
        if (::rename(path.c_str(), aside.c_str()) != 0) {
            Report("Profile: damaged file " + path + " could not be kept aside: " + ErrnoText(errno));
            return false;
        }
        Report("Profile: damaged file " + path + " kept as " + aside + "; its other lines are kept");
        return true;
    }

    void ReportOnce(const FileStamp& file, const std::vector<std::string>& lines) {
        if (reported_stamp && *reported_stamp == file) return;
        reported_stamp = file;
        for (const std::string& line : lines) Report(line);
    }

    // Writes `doc` as the whole file (temporary file renamed over it); the caller holds the
    // write lock. False (reported) when it could not be written.
    bool WriteLocked(const RegDocument& doc) {
        const int64_t now_ns = RealtimeNowNs();
        std::string temp_path = path + ".XXXXXX";
        UniqueFd fd(::mkostemp(temp_path.data(), O_CLOEXEC));
        if (fd.get() < 0) {
            Report("Profile: cannot write " + path + ": " + ErrnoText(errno));
            return false;
        }
        bool ok = ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), doc.Serialize()) && ::fsync(fd.get()) == 0;
        int error = errno;
        ok = (::close(fd.release()) == 0) && ok;
        if (ok && ::rename(temp_path.c_str(), path.c_str()) != 0) {
            ok = false;
            error = errno;
        }
        if (!ok) {
            ::unlink(temp_path.c_str());
            Report("Profile: cannot write " + path + ": " + ErrnoText(error));
            return false;
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            stamp = FileStamp::Of(st);
            cached = true;
            file_existed = true;
            read_at_ns = now_ns;
        }
        return true;
    }

    // Read-modify-write of the whole file under the write lock. `change` returns false when it
    // changed nothing; the file is then left as it is (unless it was damaged and is written back).
    bool Modify(const std::function<bool(RegDocument&)>& change) {
        int error = 0;
        WriteLock lock;
        if (!EnsureFolder(folder, &error) || !lock.Acquire(path + ".lock", &error)) {
            Report("Profile: cannot write " + path + ": " + ErrnoText(error));
            return false;
        }
        RegDocument current;
        const LoadResult loaded = LoadLocked(current);
        if (loaded == LoadResult::kFailed) return false;
        const bool changed = change(current);
        document = current;
        cached = false;  // re-read next time unless written below
        if (!changed && loaded != LoadResult::kSalvaged) return false;
        return WriteLocked(current) && changed;
    }

    const ProfileValue* Find(std::string_view key, std::string_view name) {
        if (!RegDocument::IsValidKeyPath(key) || !RegDocument::IsValidValueName(name)) return nullptr;
        Refresh();
        return document.FindValue(key, name);
    }

    bool Set(std::string_view key, ProfileValue value) {
        if (!RegDocument::IsValidKeyPath(key) || !RegDocument::IsValidValueName(value.name)) return false;
        return Modify([&](RegDocument& doc) {
            doc.SetValue(key, std::move(value));
            return true;
        });
    }
};

std::string Profile::DefaultPath() {
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        config = HomeFolder() + "/.config";
    }
    while (config.size() > 1 && config.back() == '/') config.pop_back();
    return config + "/Corvane/OrvikaPCTool/profile.reg";
}

Profile::Profile() : Profile(DefaultPath()) {}
Profile::Profile(std::string file_path) : impl_(std::make_unique<Impl>(std::move(file_path))) {}
Profile::~Profile() = default;

const std::string& Profile::FilePath() const { return impl_->path; }

void Profile::SetErrorHandler(ErrorHandler handler) {
    std::lock_guard lock(g_handler_mutex);
    g_handler = std::move(handler);
}

std::optional<uint32_t> Profile::GetDword(std::string_view key, std::string_view name) {
    std::lock_guard lock(impl_->mutex);
    const ProfileValue* v = impl_->Find(key, name);
    if (!v || !v->Is(ProfileType::kDword)) return std::nullopt;
    return v->dword;
}

std::optional<std::string> Profile::GetString(std::string_view key, std::string_view name) {
    std::lock_guard lock(impl_->mutex);
    const ProfileValue* v = impl_->Find(key, name);
    if (!v || !v->Is(ProfileType::kString)) return std::nullopt;
    return v->text;
}

std::optional<std::vector<uint8_t>> Profile::GetBinary(std::string_view key, std::string_view name) {
    std::lock_guard lock(impl_->mutex);
    const ProfileValue* v = impl_->Find(key, name);
    if (!v || !v->Is(ProfileType::kBinary)) return std::nullopt;
    return v->bytes;
}

bool Profile::SetDword(std::string_view key, std::string_view name, uint32_t value) {
    std::lock_guard lock(impl_->mutex);
    ProfileValue v;
    v.name = name;
    v.type = static_cast<uint32_t>(ProfileType::kDword);
    v.dword = value;
    return impl_->Set(key, std::move(v));
}

bool Profile::SetString(std::string_view key, std::string_view name, std::string_view value) {
    std::lock_guard lock(impl_->mutex);
    if (!RegDocument::CanHoldString(value)) return false;
    ProfileValue v;
    v.name = name;
    v.type = static_cast<uint32_t>(ProfileType::kString);
    v.text = value;
    return impl_->Set(key, std::move(v));
}

bool Profile::SetBinary(std::string_view key, std::string_view name, std::span<const uint8_t> value) {
    std::lock_guard lock(impl_->mutex);
    ProfileValue v;
    v.name = name;
    v.type = static_cast<uint32_t>(ProfileType::kBinary);
    v.bytes.assign(value.begin(), value.end());
    return impl_->Set(key, std::move(v));
}

bool Profile::DeleteValue(std::string_view key, std::string_view name) {
    std::lock_guard lock(impl_->mutex);
    if (!RegDocument::IsValidKeyPath(key) || !RegDocument::IsValidValueName(name)) return false;
    return impl_->Modify([&](RegDocument& doc) { return doc.DeleteValue(key, name); });
}

bool Profile::DeleteKey(std::string_view key) {
    std::lock_guard lock(impl_->mutex);
    if (!RegDocument::IsValidKeyPath(key)) return false;
    return impl_->Modify([&](RegDocument& doc) { return doc.DeleteKey(key); });
}

bool Profile::KeyExists(std::string_view key) {
    std::lock_guard lock(impl_->mutex);
    if (!RegDocument::IsValidKeyPath(key)) return false;
    impl_->Refresh();
    return impl_->document.HasKey(key);
}

std::vector<ProfileValue> Profile::EnumerateValues(std::string_view key) {
    std::lock_guard lock(impl_->mutex);
    if (!RegDocument::IsValidKeyPath(key)) return {};
    impl_->Refresh();
    return impl_->document.Values(key);
}

std::vector<std::string> Profile::EnumerateSubKeys(std::string_view key) {
    std::lock_guard lock(impl_->mutex);
    if (!RegDocument::IsValidKeyPath(key)) return {};
    impl_->Refresh();
    return impl_->document.SubKeys(key);
}

}  // namespace platform
