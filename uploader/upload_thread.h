#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/base/thread_base.h"
#include "platform/base/win_defs.h"
#include "uploader/upload_entry.h"

namespace platform {
class HttpSession;
}
class CCorvYtUploader;

// The window's callback: (kind, value, index, context) on the worker's thread.
//   kind 0: progress, value = percentage of file `index` (zero-based)
//   kind 1: all files sent, index = the file count
//   kind 2: failure, value 0 = the service refused the token, -1 any other failure
// It returns what the window's posting returned.
using UploadProgressCallback_t = int (*)(int kind, int value, int index, void* context);

inline constexpr uint32_t UPL_START = WM_APP + 1;
inline constexpr uint32_t UPL_NEXT = WM_APP + 2;

// The record of UPL_START; the worker takes it over.
struct UploadStart_t {
    std::string token;
    std::vector<UploadEntry_t> entries;
    int32_t count = 0;
    UploadProgressCallback_t callback = nullptr;
    void* context = nullptr;
};

// The uploader's worker "Upload": sends the listed files one after the other, each with a fresh
// client, and turns the client's notices into the window's. After a failure it waits; a new
// UPL_START (with a new token) sends the file at which it stopped again from its start.
class CUploadThread : public CThreadBase {
public:
    CUploadThread();
    ~CUploadThread() override;

    // Window thread. With count 0 or less: the failure notice (kind 2, -1, index 0) at once and
    // the callback's result (0 without one). Otherwise posts UPL_START with copies of the token
    // and the list; the caller keeps its own. False when the post failed.
    int StartUploadThread(const std::string& token, const std::vector<UploadEntry_t>& entries, int32_t count,
                          UploadProgressCallback_t callback, void* context);

    // Also ends a request in flight, so that the thread can leave soon.
    bool Stop() override;

    // The service's reason for the last failure notice (CCorvYtUploader::FailureReason of the
    // file's client); empty when it gave none. Any thread; set before the notice is passed on.
    std::string LastFailureReason() const;

    // Test hook: the session of each file gets these time-outs (default: the session's own).
    void SetHttpTimeoutsForTesting(uint32_t connect_ms, uint32_t idle_ms);

    static void _clientNotifyCBR(int kind, int value, void* context);

protected:
    uint32_t threadProc(void* parameter) override;
    virtual void onClientNotify(int kind, int value);
    virtual void UploadOneFile();

    int32_t m_nCurrent = 0;
    std::string m_strToken;
    std::vector<UploadEntry_t> m_pEntries;
    int32_t m_nFileCount = 0;
    UploadProgressCallback_t m_pfnProgress = nullptr;
    void* m_pProgressContext = nullptr;

private:
    CCorvYtUploader* m_pClient = nullptr;  // the file's client while UploadOneFile runs (worker thread)
    mutable std::mutex reason_mutex_;
    std::string failure_reason_;
    std::mutex session_mutex_;
    platform::HttpSession* active_session_ = nullptr;  // the file in flight, for Stop
    uint32_t connect_timeout_ms_ = 0;
    uint32_t idle_timeout_ms_ = 0;
};
