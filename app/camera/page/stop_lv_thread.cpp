/*
 * Stops a stream on a worker thread, so that the caller need not wait for it. Launch passes page
 * and stream to the worker in one record and keeps the worker in a shared list. The worker posts
 * progress 0 to the page, stops and destroys the stream, then posts 1. WaitAll polls the list
 * until every worker has ended or the time is up.
 */
#include "app/camera/page/stop_lv_thread.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/camera/page/wifi_page_messages.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {
std::mutex g_lock;
// Declared after the lock so that it goes first at exit.
std::vector<std::unique_ptr<CStopLVThread>> g_workers;

void tellPage(platform::ui::WindowHandle page, WPARAM progress) {
    if (page == 0 || !platform::ui::PostMessage(page, WM_WIFI_STOPLV_PROGRESS, progress, 0))
        LogPrint(1, QIV_HERE, "pParent is null\n");
}
}  // namespace

bool CStopLVThread::Launch(platform::ui::WindowHandle page, std::unique_ptr<CHttpStreaming> stream) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Ended workers stay listed until the next launch destroys them here.
    std::erase_if(g_workers, [](const std::unique_ptr<CStopLVThread>& worker) { return worker->HasEnded(); });
    auto record = std::make_unique<StopLVParam_t>();
    record->page = page;
    record->stream = std::move(stream);
    auto worker = std::make_unique<CStopLVThread>();
    if (!worker->Start(record.get())) {
        // Without a thread the record is still owned here, so the stream is stopped on the
        // caller's thread.
        if (record->stream) record->stream->Stop();
        return false;
    }
    record.release();  // the worker's now
    g_workers.push_back(std::move(worker));
    return true;
}

bool CStopLVThread::WaitAll(uint32_t timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        {
            // Held for one pass only, so that Launch can get in while this sleeps.
            std::lock_guard<std::mutex> guard(g_lock);
            bool all = true;
            for (const auto& worker : g_workers) all = all && worker->HasEnded();
            if (all) return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

uint32_t CStopLVThread::threadProc(void* parameter) {
    LogPrint(1, QIV_HERE, "start CStopLVThread\n");
    std::unique_ptr<StopLVParam_t> record(static_cast<StopLVParam_t*>(parameter));
    if (!record) {
        LogPrint(1, QIV_HERE, "pSLP is null\n");
        return 0;
    }
    tellPage(record->page, 0);
    if (record->stream) {
        record->stream->Stop();
        // Destroyed before progress 1 is posted, so the page hears of the end only once this
        // stream object is gone.
        record->stream.reset();
    } else {
        LogPrint(1, QIV_HERE, "pHS is null\n");
    }
    tellPage(record->page, 1);
    return 0;
}

void CStopLVThread::stopped() {
    CThreadBase::stopped();
    m_bEnded = true;
}
