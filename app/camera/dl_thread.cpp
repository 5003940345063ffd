/*
 * Fetches camera files over HTTP on a worker thread. DLREQ_START hands threadProc a list; a file
 * goes through download, and a DLREQ_NEXT posted after a success brings the next one. download
 * streams the body into a PartFile, whose destructor removes the temporary file unless a commit
 * has renamed it, so a throw at any step needs no cleanup code. Cancel sets a flag under a lock,
 * which the read loop and the stream's cancel check read.
 */
#include "app/camera/dl_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "app/camera/cam_http_stream.h"
#include "app/camera/camera_http_account.h"
#include "app/camera/http_protocol_base.h"
#include "app/camera/http_thread.h"
#include "common/base/debug_log.h"
#include "common/base/path_util.h"
#include "common/base/qiv_exception.h"
#include "platform/base/known_folders.h"
#include "platform/base/win_defs.h"

namespace {

// Shared by the whole process, so two workers writing the same leaf name get different temporary
// names.
std::atomic<uint32_t> g_temp_counter{0};

// A file being written under a temporary name; removed unless Commit gave it its final name.
class PartFile {
public:
    // path_ is empty when Create never succeeded or a commit renamed the file, and then there is
    // nothing to remove.
    ~PartFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    // Creates "<folder>.<leaf>.<pid>-<n>.part" beside where the file will go.
    bool Create(const std::string& folder, const std::string& leaf) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            // For folder /m/ and leaf A.JPG, process 1234 and counter 0 give
            // /m/.A.JPG.1234-0.part. O_EXCL makes the open fail on a taken name, and the next
            // attempt uses a new number.
            const std::string path = folder + "." + leaf + "." + std::to_string(::getpid()) + "-" +
                                     std::to_string(g_temp_counter.fetch_add(1)) + ".part";
            fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                path_ = path;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    const std::string& Path() const { return path_; }

    bool Write(const char* data, size_t length) {
        // write may take fewer bytes than offered, so the loop goes on from where it stopped; a
        // call interrupted by a signal before writing anything is repeated.
        while (length > 0) {
            const ssize_t n = ::write(fd_, data, length);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }

    // Gives the complete file the first free name made from `wanted`, never replacing a file.
    bool CommitNoReplace(const std::string& wanted) {
        // Synced and closed before the rename, so a write error that shows up late keeps the file
        // from getting its final name.
        if (!Finish()) return false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::optional<std::string> candidate = MakeUniqueFileName(wanted);
            if (!candidate) return false;
            if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, candidate->c_str(), RENAME_NOREPLACE) == 0) {
                path_.clear();
                return true;
            }
            if (errno == EEXIST) continue;  // taken since MakeUniqueFileName looked
            if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
            // A file system without RENAME_NOREPLACE: reserve the name, then move over the reservation.
            const int reserved = ::open(candidate->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // O_EXCL makes the reservation only if the name was free. The plain rename below would
            // replace an existing file, and here it lands on this empty one.
            if (reserved < 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            ::close(reserved);
            if (::rename(path_.c_str(), candidate->c_str()) == 0) {
                path_.clear();
                return true;
            }
            ::unlink(candidate->c_str());
            return false;
        }
        return false;
    }

    // For a path the user chose in the save-as dialog, agreeing to replace what is there.
    bool CommitReplacing(const std::string& chosen) {
        if (!Finish() || ::rename(path_.c_str(), chosen.c_str()) != 0) return false;
        path_.clear();
        return true;
    }

private:
    bool Finish() {
        // fsync gives EINVAL on a descriptor that does not support syncing, which is not counted
        // as a failure. The descriptor is closed even after a failed sync, and fd_ becomes -1 so
        // that the destructor does not close it again.
        const bool ok = ::fsync(fd_) == 0 || errno == EINVAL;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return ok && closed;
    }

    int fd_ = -1;
    std::string path_;
};

// Keeps the trailing slash, because PartFile::Create joins folder and leaf without adding one:
// /a/b.jpg gives /a/, and b.jpg gives ./.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

CDLThread::CDLThread(int product, std::string destinationFolder, std::optional<std::string> key64)
    : CThreadBase("Download"), folder_(std::move(destinationFolder)), product_(product), key64_(std::move(key64)) {
    if (folder_.empty() || folder_.back() != '/') folder_ += '/';
}

CDLThread::~CDLThread() { Stop(); }

// The dialog calls this from its own thread, hence the lock. Nothing in this class sets the flag
// back, so a cancelled worker stays cancelled.
void CDLThread::Cancel() {
    std::lock_guard lock(cancel_lock_);
    cancelled_ = 1;
}

int CDLThread::IsCancelled() {
    std::lock_guard lock(cancel_lock_);
    return cancelled_;
}

std::optional<std::string> CDLThread::LocalFileName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    // Both separators count: DCIM\100\A.JPG gives A.JPG, while a name ending in a separator leaves
    // an empty leaf and gives nothing.
    const size_t cut = name->find_last_of("/\\");
    std::string leaf = cut == std::string::npos ? *name : name->substr(cut + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") return std::nullopt;
    for (const char c : leaf)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    return leaf;
}

namespace {

std::atomic<uint32_t> g_deadline_base_ms{CDLThread::kDeadlineBaseMs};

std::mutex g_before_commit_lock;
CDLThread::BeforeCommit g_before_commit;

void RunBeforeCommit(const std::string& part_path) {
    // The hook is copied under the lock and run outside it, so it may call
    // SetBeforeCommitForTesting without a deadlock.
    CDLThread::BeforeCommit hook;
    {
        std::lock_guard lock(g_before_commit_lock);
        hook = g_before_commit;
    }
    if (hook) hook(part_path);
}

}  // namespace

uint32_t CDLThread::DeadlineMs(int64_t length) {
    const uint64_t bytes = static_cast<uint64_t>(std::max<int64_t>(length, 0));
    // Whole seconds first: the camera's length times 1000 may not fit.
    const uint64_t seconds = bytes / kDeadlineBytesPerSecond;
    // From 4294967 seconds on, the result is pinned to the largest 32-bit value; below that the
    // 64-bit sum cannot overflow and min does the capping.
    if (seconds >= UINT32_MAX / 1000) return UINT32_MAX;
    // For 1000000 bytes there are 7 whole seconds and 82496 bytes left, which make 629 ms; with
    // the default base that is 60000 + 7000 + 629 = 67629.
    const uint64_t ms = g_deadline_base_ms.load() + seconds * 1000 + bytes % kDeadlineBytesPerSecond * 1000 / kDeadlineBytesPerSecond;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

void CDLThread::SetDeadlineBaseForTesting(uint32_t base_ms) {
    g_deadline_base_ms.store(base_ms != 0 ? base_ms : kDeadlineBaseMs);
}

void CDLThread::SetBeforeCommitForTesting(BeforeCommit hook) {
    std::lock_guard lock(g_before_commit_lock);
    g_before_commit = std::move(hook);
}

bool CDLThread::download(int index, const std::optional<std::string>& path, const std::optional<std::string>& name,
                         int /*size*/, DownloadCB_t fn, void* user) {
    enum class Outcome { kSuccess, kFailed, kCancelled };
    // Starts as failed, so a throw from any step counts as a failure unless kCancelled was set
    // first.
    Outcome outcome = Outcome::kFailed;
    try {
        const std::optional<std::string> leaf = LocalFileName(name);
        if (!path || !leaf) throw SetException(QIV_HERE, E_INVALIDARG);

        std::string host = CHttpThread::kHostMk3;
        std::string object = *path;
        if (product_ == 0) {
            host = CHttpThread::kHostMk1;
            object += "?" + CCameraHttpAccount::Query() + "&" + key64_.value_or("");
        } else if (product_ == 1) {
            host = CHttpThread::kHostMk2;
        }

        PartFile part;
        std::optional<std::string> chosen;  // a save-as path, when the folder could not take the file
        // Asks again until a file can be created or the user gives up. For a chosen path the
        // temporary file goes into that path's own folder, which lets the later rename stay on one
        // file system.
        while (!part.Create(chosen ? FolderOf(*chosen) : folder_, chosen ? SplitPath(*chosen).value_or(PathSplit{}).file_name : *leaf)) {
            if (!save_as_) throw SetException(QIV_HERE, errno);
            const std::string start = platform::DocumentsFolder() + "/ORVIKA_360_VR/";
            ::mkdir(start.c_str(), 0777);
            const std::string extension = leaf->size() >= 3 ? leaf->substr(leaf->size() - 3) : *leaf;
            chosen = save_as_(*leaf, extension, start);
            if (!chosen) {
                outcome = Outcome::kCancelled;
                throw SetException(QIV_HERE, kDownloadCancelled);
            }
        }

        CCamHttpStream request;
        request.SetCancelCheck([this] { return IsCancelled() != 0; });
        // The length is not known yet, so this deadline is the base alone; it is replaced once the
        // answer's head gives the length.
        request.SetDeadline(DeadlineMs(0));
        if (!request.Open(host, 80, object, "Download", "Content-Type: application/x-www-form-urlencoded\r\n", kTimeoutMs) ||
            !request.ReceiveResponse()) {
            if (request.IsCancelled()) {
                outcome = Outcome::kCancelled;
            } else if (request.IsNetworkFailure()) {
                CHttpProtocolBase::ReportStreamFailure(request);
            }
            throw SetException(QIV_HERE, E_FAIL);
        }
        LogPrint(1, QIV_HERE, "dwRet:%d\n", request.StatusCode());
        if (request.StatusCode() >= 400) throw SetException(QIV_HERE, request.StatusCode());
        const std::optional<int64_t> length = request.ContentLength();
        if (!length) throw SetException(QIV_HERE, E_FAIL);
        request.SetDeadline(DeadlineMs(*length));

        std::vector<char> buffer(kReadBytes);
        int64_t received = 0;
        int last_percentage = 0;
        // A length of 0 skips the loop: an empty file is saved without progress reports, and the
        // division below never sees a zero.
        while (received < *length) {
            if (IsCancelled()) {
                outcome = Outcome::kCancelled;
                throw SetException(QIV_HERE, kDownloadCancelled);
            }
            const int64_t n = request.Read(buffer.data(), buffer.size());
            // Bytes are still missing at this point, so even a plain end of the stream means a
            // short file and fails the download.
            if (n <= 0) {
                if (request.IsCancelled()) {
                    outcome = Outcome::kCancelled;
                } else if (request.IsNetworkFailure()) {
                    CHttpProtocolBase::ReportStreamFailure(request);
                }
                throw SetException(QIV_HERE, received);
            }
            if (!part.Write(buffer.data(), static_cast<size_t>(n))) throw SetException(QIV_HERE, errno);
            received += n;
            // Truncated, not rounded: 262144 of 1000000 bytes gives 26. A report goes out only
            // when the whole number changes, so many small reads do not flood the callback.
            const int percentage = static_cast<int>(static_cast<float>(received) / static_cast<float>(*length) * 100);
            if (percentage != last_percentage) {
                last_percentage = percentage;
                if (fn != nullptr) fn(index, percentage, 0, user);
            }
        }
        RunBeforeCommit(part.Path());
        const bool committed = chosen ? part.CommitReplacing(*chosen) : part.CommitNoReplace(folder_ + *leaf);
        if (!committed) throw SetException(QIV_HERE, errno);
        outcome = Outcome::kSuccess;
    } catch (const CQivException& e) {
        if (outcome != Outcome::kCancelled) LogException(e);
    }
    // On a throw, `part` was destroyed before the handler ran, so the temporary file is dealt with
    // before the callback hears of the end.
    if (fn != nullptr) {
        const int value = outcome == Outcome::kSuccess ? 100 : outcome == Outcome::kCancelled ? kDownloadCancelled : kDownloadFailed;
        fn(index, value, 1, user);
    }
    return outcome == Outcome::kSuccess;
}

uint32_t CDLThread::threadProc(void* /*parameter*/) {
    std::unique_ptr<reviewfileinfo::FileInfo_t[]> files;
    int count = 0;
    DownloadCB_t fn = nullptr;
    void* user = nullptr;
    int i = 0;
    ServeMessages([&](uint32_t message, uintptr_t wParam) {
        if (message == DLREQ_START) {
            std::unique_ptr<DownloadStart_t> start(reinterpret_cast<DownloadStart_t*>(wParam));
            if (start) {
                files = std::move(start->files);
                count = start->count;
                fn = start->fn;
                user = start->user;
            }
            i = 0;
        }
        if (message == DLREQ_START || message == DLREQ_NEXT) {
            if (!files || count <= 0) {
                if (fn != nullptr) fn(-1, kDownloadNothing, 1, user);
            } else if (i < count) {
                const reviewfileinfo::FileInfo_t& file = files[i];
                if (!download(i, file.path, file.name, file.size, fn, user)) {
                    return AfterMessage::kEndThread;
                }
                // Posting instead of looping returns to ServeMessages between files, so other
                // messages get their turn.
                if (++i < count) PostMsg(DLREQ_NEXT, 0);
            }
        }
        return AfterMessage::kGoOn;
    });
    return 0;
}
