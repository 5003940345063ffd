#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/camera/file_info.h"
#include "common/base/thread_base.h"

// Progress of a download, on the "Download" thread: while a file is read, its percentage (0 to
// 100) with done 0; when it ends, done 1 with 100, kDownloadFailed or kDownloadCancelled; for a
// job with nothing to do (-1, kDownloadNothing, 1). 100 with done 0 only says that every byte
// came: the file is saved under its final name only when done 1 with 100 comes.
using DownloadCB_t = void (*)(int index, int value, int done, void* user);

inline constexpr int kDownloadFailed = -998;
inline constexpr int kDownloadNothing = -999;
inline constexpr int kDownloadCancelled = -1000;

inline constexpr uint32_t DLREQ_START = WM_APP + 0x10;  // DownloadStart_t*, owned by the worker
inline constexpr uint32_t DLREQ_NEXT = WM_APP + 0x11;   // none

struct DownloadStart_t {
    std::unique_ptr<reviewfileinfo::FileInfo_t[]> files;
    int count = 0;
    DownloadCB_t fn = nullptr;
    void* user = nullptr;
};

// Fetches camera files one after the other into a local folder ("Download" thread). After the
// last file it waits to be stopped; after a failed or cancelled file it ends by itself and the
// remaining files are not fetched.
//
// A file is written under a temporary name in the destination folder and takes its final name
// only when it is complete, without replacing any existing file ("name(1).ext" and so on), so a
// failed or cancelled download leaves nothing behind and never touches a user's file.
class CDLThread : public CThreadBase {
public:
    // Asked when the local file cannot be created: (camera file name, its last three characters,
    // a starting folder) -> the path the user chose, or nothing when the user cancelled. The
    // user agreed to replace a file at that path.
    using SaveAsHandler = std::function<std::optional<std::string>(const std::string& fileName, const std::string& extension,
                                                                   const std::string& startFolder)>;

    // product: 0 first, 1 second, 2 third generation. destinationFolder: where files go (a
    // trailing '/' is added when missing). key64: Base64 form of the camera key text, or nothing.
    CDLThread(int product, std::string destinationFolder, std::optional<std::string> key64);
    ~CDLThread() override;

    virtual void Cancel();
    virtual int IsCancelled();
    // Downloads one file and reports it through fn; true only on success. size is not used.
    virtual bool download(int index, const std::optional<std::string>& path, const std::optional<std::string>& name,
                          int size, DownloadCB_t fn, void* user);

    // Without a handler, a local file that cannot be created fails the download. Set before Start.
    void SetSaveAsHandler(SaveAsHandler handler) { save_as_ = std::move(handler); }

    // The part of a camera file name used locally: after its last '/' (or '\'); nothing when that
    // could name anything but a plain file in the destination folder ("", ".", "..", controls).
    static std::optional<std::string> LocalFileName(const std::optional<std::string>& name);

    static constexpr uint32_t kReadBytes = 0x40000;
    static constexpr uint32_t kTimeoutMs = 30000;
    // A whole file must arrive within kDeadlineBaseMs plus its length at kDeadlineBytesPerSecond,
    // a pace far below the camera's own; its answer's head within kDeadlineBaseMs.
    static constexpr uint32_t kDeadlineBaseMs = 60000;
    static constexpr uint32_t kDeadlineBytesPerSecond = 128 * 1024;
    static uint32_t DeadlineMs(int64_t length);
    // Test hook: the base of the deadline; 0 restores it.
    static void SetDeadlineBaseForTesting(uint32_t base_ms);
    // Test hook: runs on the worker with the path of a complete file's temporary name just before
    // the file takes its final name; empty removes it. Process-wide.
    using BeforeCommit = std::function<void(const std::string& partPath)>;
    static void SetBeforeCommitForTesting(BeforeCommit hook);

protected:
    uint32_t threadProc(void* parameter) override;

private:
    std::string folder_;
    std::mutex cancel_lock_;
    int cancelled_ = 0;
    int product_ = 0;
    std::optional<std::string> key64_;
    SaveAsHandler save_as_;
};
