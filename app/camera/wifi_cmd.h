#pragma once
#include <cstdint>

#include "app/camera/dsc_status.h"

class CSocketWrapper;

// Base of every camera transaction. The link creates one per request, calls Start once, then hands
// it every link-thread message through HookMsg until that returns true, and deletes it. A
// transaction that ends calls hookEnd (which releases the link's acknowledgement wait) before its
// requester's callback. A transaction the link drops before it ended (its start failed, the
// connection failed or is renewed, the link ends) is abandoned first, so that every requester
// hears exactly once of its request. Everything runs on the link thread.
class CWiFiCmd {
public:
    using HookEndCB_t = void (*)(void* context);

    CWiFiCmd(const char* name, CSocketWrapper* socket) : name_(name), socket_(socket) {}
    virtual ~CWiFiCmd() = default;
    CWiFiCmd(const CWiFiCmd&) = delete;
    CWiFiCmd& operator=(const CWiFiCmd&) = delete;

    virtual const char* GetName() const { return name_; }
    // Sends the request; true when the packet was sent.
    virtual bool Start() = 0;
    // True when the transaction has ended. An ACK_RECEIVED record in wParam is the transaction's
    // and is freed before this returns.
    virtual bool HookMsg(uint32_t message, uintptr_t wParam, HookEndCB_t end, void* context) = 0;
    virtual void hookEnd(HookEndCB_t end, void* context) {
        if (end != nullptr) end(context);
    }
    virtual void copyStatus(const DscStatusElement_t& element, DscStatus_t* status) { CopyDscStatus(element, status); }

    // Ends a transaction that gets no answer: the requester hears `code` with the record its
    // callback gets on a time-out, unless it has been told of the request already.
    void Abandon(int code) {
        if (completed_) return;
        completed_ = true;
        reportFailure(code);
    }
    // Whether the requester has been told of the request.
    bool IsCompleted() const { return completed_; }

protected:
    // Calls the requester back with `code` (a failure) and the record of a time-out.
    virtual void reportFailure(int code) = 0;
    // Every completion other than Abandon marks the requester as told before calling it.
    void markCompleted() { completed_ = true; }

    const char* name_;
    CSocketWrapper* socket_;

private:
    bool completed_ = false;
};
