#pragma once
// The worker that stops a live-view stream off the UI thread ("StopLV"): it tells the page that
// the stop begins and ends (WM_WIFI_STOPLV_PROGRESS 0 and 1) and deletes the stream. One worker per
// stream; the UI thread never waits for it.
#include <atomic>
#include <memory>

#include "app/camera/http_streaming.h"
#include "common/base/thread_base.h"
#include "platform/ui/window.h"

// The start record; the worker frees it.
struct StopLVParam_t {
    platform::ui::WindowHandle page = 0;  // 0: no window to tell
    std::unique_ptr<CHttpStreaming> stream;
};

class CStopLVThread : public CThreadBase {
public:
    CStopLVThread() : CThreadBase("StopLV") {}
    ~CStopLVThread() override { Stop(); }

    // Starts a worker for the stream. Workers are kept in a process-wide list until their thread
    // has ended: each launch deletes the ended ones, the rest go at exit (after their stop). False
    // when the thread could not be started (the stream is then stopped here).
    static bool Launch(platform::ui::WindowHandle page, std::unique_ptr<CHttpStreaming> stream);
    // Waits until every launched worker has ended; false after timeout_ms. At exit, before the
    // render thread goes: the stream workers hand it pictures until their stop has ended.
    static bool WaitAll(uint32_t timeout_ms);
    // What a stop takes at most when its workers end late: it waits up to CHttpStreaming::kStopWaitMs
    // for each of its two workers.
    static constexpr uint32_t kStopWaitMs = 2 * CHttpStreaming::kStopWaitMs + 1000;

    bool HasEnded() const { return m_bEnded.load(); }

protected:
    uint32_t threadProc(void* parameter) override;
    void stopped() override;

private:
    std::atomic<bool> m_bEnded{false};
};
