#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/event.h"
#include "platform/base/recursive_mutex.h"
#include "platform/base/thread_message_queue.h"
#include "platform/base/win_defs.h"

// Base of every worker thread: a thread with its own message queue, a name for the log, a start
// handshake and a stop handshake through WM_QUIT.
//
// Callers talk to a worker only by PostMsg (the worker owns and frees the record in wParam) or
// SendMsg (posted with an event in lParam; the caller waits until the worker sets it). A worker
// that serves messages runs ServeMessages in its threadProc.
//
// A derived class must Stop() its thread in its own destructor before its members go.
class CThreadBase {
public:
    explicit CThreadBase(const char* name);  // name: a constant string, not copied
    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;
    virtual ~CThreadBase();

    // Stops a running thread first, then starts a new one and returns once it runs (its queue
    // exists, so nothing posted afterwards is lost). False when the thread could not be created.
    virtual bool Start(void* parameter);

    // Posts WM_QUIT and waits up to 60000 ms for the thread to end. False when no thread ran, and
    // also when the thread did not end in time (it is then left running and this object keeps
    // what it uses alive; see the destructor).
    virtual bool Stop();

    // Waits up to timeout_ms for the newest thread to end by itself (also one already on its way
    // out); nothing is posted to it. True when no thread was started or it ended in time; posts to
    // it fail from then on.
    bool WaitForEnd(uint32_t timeout_ms);

    // Posts the message with an event and waits, one "%s::SendMsg(0x%08X) Waiting\n" line per
    // wait slice, until the worker has handled it. False at once when the post failed.
    virtual bool SendMsg(uint32_t message, uintptr_t wParam);

    // Posts the message (lParam 0). False when the worker has no running thread.
    virtual bool PostMsg(uint32_t message, uintptr_t wParam);

    virtual const char* GetName() const;

    // Thread identifier of the running thread (0 until the first start).
    platform::ThreadId GetThreadId() const;

    // Test hook: the length of one wait slice (default 5000 ms) for the wait log lines.
    static void SetWaitSliceForTesting(uint32_t slice_ms);

    // Test hook: how long Stop waits for the thread to end (default 60000 ms); 0 restores it.
    static void SetStopTimeoutForTesting(uint32_t timeout_ms);

protected:
    // The worker's body; runs on the new thread between started() and stopped().
    virtual uint32_t threadProc(void* parameter) = 0;
    virtual void started();
    virtual void stopped();

    // Takes the next message of the calling thread's queue, blocking. Null outputs are skipped.
    // True also for WM_QUIT (0x0012).
    virtual bool GetMsg(uint32_t* message, uintptr_t* wParam, uintptr_t* lParam);

    // Waits without limit, one "[%s:%d][%s]Wait:0x%08X\n" line per slice; returns WAIT_OBJECT_0.
    virtual uint32_t Wait(platform::Waitable& object, const char* function, int line);

    // What a message handler of ServeMessages returns.
    enum class AfterMessage { kGoOn, kEndThread };
    using MessageHandler = std::function<AfterMessage(uint32_t message, uintptr_t wParam)>;

    // The worker loop, on the worker's thread: takes messages with GetMsg until WM_QUIT or a failed
    // GetMsg, hands every other message to `handle` (which ignores those it does not know and frees
    // the record a posted message carries) and, as the last act for every message, WM_QUIT and one
    // that ends the thread included, sets the sender's event in lParam, so that a caller in SendMsg
    // always wakes.
    void ServeMessages(const MessageHandler& handle);

private:
    struct ThreadState;
    static void ThreadEntry(std::shared_ptr<ThreadState> state, CThreadBase* self, void* parameter);

    const char* name_;
    std::shared_ptr<ThreadState> state_;  // shared with the running thread
};
