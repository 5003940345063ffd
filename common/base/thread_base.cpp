#include "common/base/thread_base.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "common/base/debug_log.h"
#include "platform/base/clock.h"

namespace {

constexpr uint32_t kDefaultWaitSliceMs = 5000;
constexpr uint32_t kDefaultStopTimeoutMs = 60000;

std::atomic<uint32_t> g_wait_slice_ms{kDefaultWaitSliceMs};
std::atomic<uint32_t> g_stop_timeout_ms{kDefaultStopTimeoutMs};

uint32_t WaitSliceMs() { return g_wait_slice_ms.load(std::memory_order_relaxed); }

// The wait lines name the waited object; ours have no handle, so their address stands in.
uint32_t HandleValue(const void* object) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}

uint32_t WaitInSlices(platform::Waitable& object, const char* function, int line, const char* name) {
    for (;;) {
        const uint32_t slice_ms = WaitSliceMs();
        const uint32_t result = object.WaitFor(slice_ms);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return WAIT_OBJECT_0;
        LogPrint(1, nullptr, 0, "[%s:%d][%s]Wait:0x%08X\n", ShortFunctionName(function).c_str(), line,
                 name, HandleValue(&object));
        if (result == WAIT_FAILED) platform::SleepMs(slice_ms);  // keep one line per slice
    }
}

}  // namespace

void CThreadBase::SetStopTimeoutForTesting(uint32_t timeout_ms) {
    g_stop_timeout_ms.store(timeout_ms != 0 ? timeout_ms : kDefaultStopTimeoutMs);
}

// What the object shares with its threads. It outlives both the object and every thread, so a
// thread left running by a stop that timed out never uses freed state.
struct CThreadBase::ThreadState {
    // One started thread. Each start has its own, so that a signal of an earlier thread (one that
    // ended on its own, or outlived its stop) can never stand for a later one.
    struct Run {
        platform::ThreadId id = 0;  // written by the thread before `started` is set
        platform::Event started{platform::Event::Reset::Manual};
        // The stopped event: set by the thread once it no longer touches the object.
        platform::Event ended{platform::Event::Reset::Manual};
        uint32_t exit_code = 0;

        // `ended` is set before the thread has finished: its thread-local clean-up (a graphics
        // driver's, for one) still runs. Joining waits for that too, so that nothing the thread
        // used is torn down under it, and so that the process never exits in the middle of it.
        std::thread thread;
        std::mutex join_lock;
        void Join() {
            std::lock_guard<std::mutex> lock(join_lock);
            if (!thread.joinable()) return;
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();  // the thread is ending itself
            } else {
                thread.join();
            }
        }
        ~Run() { Join(); }
    };

    platform::RecursiveMutex mutex;            // the state mutex: guards handle, starting, alive
    std::shared_ptr<Run> handle;               // the running thread; null while none runs
    std::shared_ptr<Run> starting;             // handed by Start to the thread it creates
    std::vector<std::shared_ptr<Run>> alive;   // threads that have not ended yet
    std::atomic<platform::ThreadId> thread_id{0};
    std::atomic<bool> destroying{false};

    inline static thread_local std::shared_ptr<Run> current;  // the calling worker thread's own

    std::mutex latest_lock;
    std::shared_ptr<Run> latest;  // the newest thread: SendMsg's peer

    std::shared_ptr<Run> Latest() {
        std::lock_guard<std::mutex> lock(latest_lock);
        return latest;
    }

    // The second half of Stop, after the handle was taken out.
    static bool StopRun(const std::shared_ptr<Run>& run) {
        if (!run) return false;  // no thread
        if (run->ended.IsSet()) {  // it ended on its own
            run->Join();
            return false;
        }
        platform::PostThreadMessage(run->id, WM_QUIT, 0, 0);
        if (run->ended.WaitFor(g_stop_timeout_ms.load()) != WAIT_OBJECT_0) return false;
        run->Join();
        return true;
    }
};

CThreadBase::CThreadBase(const char* name) : name_(name), state_(std::make_shared<ThreadState>()) {}

CThreadBase::~CThreadBase() {
    ThreadState& state = *state_;
    // From here on a thread that ends calls only the base stopped(): the derived part is gone.
    state.destroying.store(true);
    WaitInSlices(state.mutex, __PRETTY_FUNCTION__, __LINE__, name_);
    std::shared_ptr<ThreadState::Run> run = std::move(state.handle);
    state.handle.reset();
    state.mutex.Release();
    ThreadState::StopRun(run);

    // A thread that outlived its stop still runs code of this object: wait for it without limit,
    // one line per slice, rather than free the object under it.
    WaitInSlices(state.mutex, __PRETTY_FUNCTION__, __LINE__, name_);
    const std::vector<std::shared_ptr<ThreadState::Run>> alive = state.alive;
    state.mutex.Release();
    for (const auto& running : alive) WaitInSlices(running->ended, __PRETTY_FUNCTION__, __LINE__, name_);
    for (const auto& running : alive) running->Join();
    // A thread that ended on its own has left `alive` but may still be finishing.
    if (const std::shared_ptr<ThreadState::Run> last = state.Latest(); last && last->ended.IsSet()) last->Join();
}

bool CThreadBase::Start(void* parameter) {
    ThreadState& state = *state_;
    // Another Start may create a thread between our Stop and our taking the mutex; stopping again
    // until there is none keeps that thread from losing its handle and running on unstoppable.
    // The repeats use the base Stop, which always takes the handle, whatever an override does.
    Stop();
    for (;;) {
        Wait(state.mutex, __PRETTY_FUNCTION__, __LINE__);
        if (!state.handle) break;
        state.mutex.Release();
        CThreadBase::Stop();
    }
    auto run = std::make_shared<ThreadState::Run>();
    state.starting = run;
    try {
        run->thread = std::thread(&CThreadBase::ThreadEntry, state_, this, parameter);
    } catch (const std::exception&) {
        state.starting.reset();
        state.mutex.Release();
        return false;
    }
    state.handle = run;
    state.alive.push_back(run);
    Wait(run->started, __PRETTY_FUNCTION__, __LINE__);
    state.starting.reset();
    state.mutex.Release();
    return true;
}

bool CThreadBase::Stop() {
    ThreadState& state = *state_;
    Wait(state.mutex, __PRETTY_FUNCTION__, __LINE__);
    std::shared_ptr<ThreadState::Run> run = std::move(state.handle);
    state.handle.reset();
    state.mutex.Release();
    return ThreadState::StopRun(run);
}

bool CThreadBase::WaitForEnd(uint32_t timeout_ms) {
    ThreadState& state = *state_;
    Wait(state.mutex, __PRETTY_FUNCTION__, __LINE__);
    // A thread that is ending gives up its handle before it closes its message queue; its end is
    // awaited all the same, so that once this returns true nothing can be posted to it.
    const std::shared_ptr<ThreadState::Run> run = state.handle ? state.handle : state.Latest();
    state.mutex.Release();
    return !run || run->ended.WaitFor(timeout_ms) == WAIT_OBJECT_0;
}

bool CThreadBase::SendMsg(uint32_t message, uintptr_t wParam) {
    const std::shared_ptr<ThreadState::Run> run = state_->Latest();
    if (!run) return false;
    platform::Event handled(platform::Event::Reset::Auto);
    if (!platform::PostThreadMessage(run->id, message, wParam, handled.AsParam())) return false;
    // Besides the wait on the event, a worker that ended before it took the message (its
    // queue and the message were dropped) ends the wait: nobody would ever set the event.
    platform::Waitable* const objects[] = {&handled, &run->ended};
    for (;;) {
        const uint32_t result = platform::WaitForAny(objects, 2, WaitSliceMs());
        if (result == WAIT_OBJECT_0) return true;
        if (result == WAIT_OBJECT_0 + 1) return handled.IsSet();
        LogPrint(1, nullptr, 0, "%s::SendMsg(0x%08X) Waiting\n", name_, message);
    }
}

bool CThreadBase::PostMsg(uint32_t message, uintptr_t wParam) {
    return platform::PostThreadMessage(GetThreadId(), message, wParam, 0);
}

const char* CThreadBase::GetName() const { return name_; }

platform::ThreadId CThreadBase::GetThreadId() const { return state_->thread_id.load(); }

void CThreadBase::SetWaitSliceForTesting(uint32_t slice_ms) {
    g_wait_slice_ms.store(slice_ms != 0 ? slice_ms : kDefaultWaitSliceMs);
}

void CThreadBase::started() {
    const platform::ThreadId id = ThreadState::current ? ThreadState::current->id : GetThreadId();
    LogPrint(1, __PRETTY_FUNCTION__, __LINE__, "%s[%d] Started\n", name_, static_cast<int>(id));
    if (ThreadState::current) ThreadState::current->started.Set();
}

void CThreadBase::stopped() {
    LogPrint(1, __PRETTY_FUNCTION__, __LINE__, "%s Stopped\n", name_);
    ThreadState& state = *state_;
    CThreadBase::Wait(state.mutex, __PRETTY_FUNCTION__, __LINE__);
    if (ThreadState::current && state.handle == ThreadState::current) state.handle.reset();
    state.mutex.Release();
    // The stopped event is set by ThreadEntry once this returns, so that an override that goes on
    // after calling this still runs on a live object.
}

bool CThreadBase::GetMsg(uint32_t* message, uintptr_t* wParam, uintptr_t* lParam) {
    if (message != nullptr) *message = 0;
    if (wParam != nullptr) *wParam = 0;
    if (lParam != nullptr) *lParam = 0;
    platform::ThreadMessage next;
    if (!platform::GetMessage(next)) return false;
    if (message != nullptr) *message = next.message;
    if (wParam != nullptr) *wParam = next.wParam;
    if (lParam != nullptr) *lParam = next.lParam;
    return true;
}

uint32_t CThreadBase::Wait(platform::Waitable& object, const char* function, int line) {
    return WaitInSlices(object, function, line, name_);
}

void CThreadBase::ServeMessages(const MessageHandler& handle) {
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) return;
        const bool end = message == WM_QUIT || handle(message, wParam) == AfterMessage::kEndThread;
        platform::SignalMessageEvent(lParam);
        if (end) return;
    }
}

void CThreadBase::ThreadEntry(std::shared_ptr<ThreadState> state, CThreadBase* self, void* parameter) {
    // Start holds the state mutex until `started`, so `starting` is this thread's run.
    const std::shared_ptr<ThreadState::Run> run = state->starting;
    const char* const name = self->name_;
    run->id = platform::CurrentThreadId();
    {
        std::lock_guard<std::mutex> lock(state->latest_lock);
        state->latest = run;
    }
    state->thread_id.store(run->id);
    ThreadState::current = run;
    platform::EnsureMessageQueue();

    self->started();
    run->started.Set();  // also when an override of started() left out the base
    const uint32_t exit_code = self->threadProc(parameter);
    if (state->destroying.load()) {
        self->CThreadBase::stopped();
    } else {
        self->stopped();
    }

    // The object may be gone from here on: only the shared state is used.
    WaitInSlices(state->mutex, __PRETTY_FUNCTION__, __LINE__, name);
    if (state->handle == run) state->handle.reset();
    for (auto it = state->alive.begin(); it != state->alive.end(); ++it) {
        if (*it == run) {
            state->alive.erase(it);
            break;
        }
    }
    state->mutex.Release();
    // Once Stop or SendMsg learn of the end, posts to this thread must already fail.
    platform::CloseMessageQueue();
    run->exit_code = exit_code;
    run->ended.Set();
    ThreadState::current.reset();
}
