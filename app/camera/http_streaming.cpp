/*
 * Starts and stops the worker threads of a live view and carries their events back to the owner.
 * launch gives each worker a Context_t that the thread and this object share. stopContext clears
 * run and the callback under the context's lock, releases a picture that waits for room, and then
 * waits for endEvent. Report takes the same lock, which is what keeps an event from overlapping a
 * stop.
 */
#include "app/camera/http_streaming.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

CHttpStreaming::Context_t::Context_t(bool withReadyEvent) {
    if (withReadyEvent) readyEvent = std::make_unique<platform::Event>(platform::Event::Reset::Auto);
}

CHttpStreaming::Context_t::~Context_t() {
    // Destroying a joinable std::thread would terminate the program. The last reference can be the
    // worker's own, after stopContext gave up on it, and a thread cannot join itself.
    if (thread.joinable()) thread.detach();
}

int CHttpStreaming::Context_t::ReadRun(uint32_t timeoutMs) {
    std::unique_lock<std::timed_mutex> guard(lock, std::chrono::milliseconds(timeoutMs));
    // A callback may hold the lock longer than timeoutMs; the worker then carries on as if not
    // stopped and asks again on its next round.
    return guard.owns_lock() ? run : 1;
}

int CHttpStreaming::Context_t::Report(int event) {
    // Held while the callback runs, so that once Stop has cleared it no event can still be on its way.
    std::lock_guard<std::timed_mutex> guard(lock);
    return eventCallback ? eventCallback(event, owner) : 0;
}

CHttpStreaming::~CHttpStreaming() {
    // A worker left running would call into this object once it is gone.
    if (IsRunning()) stopAll();
}

std::shared_ptr<CHttpStreaming::Context_t> CHttpStreaming::launch(WorkerProc worker, const Endpoint_t& endpoint,
                                                                  Context_t::EventCallback eventCallback, bool withReadyEvent) {
    auto context = std::make_shared<Context_t>(withReadyEvent);
    // Callback and owner are set before the thread exists, because the worker may report as soon
    // as it runs.
    context->eventCallback = eventCallback;
    context->owner = this;
    try {
        context->thread = std::thread(worker, context, endpoint);
    } catch (const std::system_error& error) {
        LogPrint(1, QIV_HERE, "thread creation failed (%s)\n", error.what());
        return nullptr;
    }
    return context;
}

bool CHttpStreaming::startVideo(const Endpoint_t& endpoint, Context_t::EventCallback eventCallback) {
    if (m_pVideo) return false;
    m_pVideo = launch(&CHttpStreaming::videoWorker, endpoint, eventCallback, false);
    return m_pVideo != nullptr;
}

bool CHttpStreaming::startAudio(const Endpoint_t& endpoint, Context_t::EventCallback eventCallback) {
    if (m_pAudio) return true;
    m_pAudio = launch(&CHttpStreaming::audioWorker, endpoint, eventCallback, true);
    if (!m_pAudio) return false;
    if (m_pAudio->readyEvent->WaitFor(kReadyWaitMs) != WAIT_OBJECT_0) LogPrint(1, QIV_HERE, "audio worker not ready\n");
    return true;
}

void CHttpStreaming::stopContext(std::shared_ptr<Context_t> context) {
    if (!context) return;
    {
        std::unique_lock<std::timed_mutex> guard(context->lock, std::chrono::milliseconds(kStopWaitMs));
        if (guard.owns_lock()) {
            context->run = 0;
            context->eventCallback = nullptr;
        } else {
            LogPrint(1, QIV_HERE, "lock time-out\n");
        }
    }
    // Must come before the wait below: clearing run does not wake a worker that is waiting for
    // room in the ring.
    context->pictureStop.Request();
    if (context->endEvent.WaitFor(kStopWaitMs) == WAIT_OBJECT_0) {
        // The worker is past its last use of the owner; only its closing log line remains.
        if (context->thread.joinable()) context->thread.join();
    } else {
        LogPrint(1, QIV_HERE, "worker did not end\n");
    }
}

bool CHttpStreaming::stopAll() {
    // The member is emptied first, so a repeated stop finds nothing to wait for. Each worker can
    // cost one wait for its lock and one for its end, 10 s each, so 40 s at worst for both before
    // the joins.
    stopContext(std::exchange(m_pAudio, nullptr));
    stopContext(std::exchange(m_pVideo, nullptr));
    return true;
}

int CHttpStreaming::deliverEvent(const char* function, int line, int event) {
    switch (event) {
    case SE_Started: LogPrint(1, function, line, "SE_Started\n"); break;
    case SE_Stopped: LogPrint(1, function, line, "SE_Stopped\n"); break;
    case SE_Exception: LogPrint(1, function, line, "SE_Exception\n"); break;
    default: break;
    }
    return m_callback ? m_callback(event, m_user) : 0;
}
