#pragma once
#include <cstdint>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "common/ipc/pipe_msg.h"

class CPipeAccessor;

// The reply registry between the pipe writer and reader: which accessor sent each sequence
// number, and which accessors subscribed to each kind of unsolicited record.
//
// All operations take the registry mutex. Broadcast calls CPipeAccessor::OnNotify with it held,
// so the lock order is registry, then the accessor's notification mutex.
//
// Delivery: the reader (and the writer's local reply) hold the delivery lock from looking a
// record up until its callback returned. RemoveAccessor takes the same lock, so once it returns
// no delivery to that accessor runs or can start. The delivery lock is taken before the registry
// mutex, never after it.
class CReplyManager {
public:
    CReplyManager() = default;
    CReplyManager(const CReplyManager&) = delete;
    CReplyManager& operator=(const CReplyManager&) = delete;
    virtual ~CReplyManager();

    // Maps the number to the accessor (replacing an older entry) and to the pipe identifier of its
    // request (-1 when not known), which tells what a failed reply to it looks like. Refused
    // (false) for an accessor that already withdrew (RemoveAccessor) under the given serial.
    virtual bool Register(int32_t sequence, CPipeAccessor* accessor, uint64_t serial, int32_t pipeId = -1);
    // False at once for sequence 0; else true and the accessor when the number is mapped.
    virtual bool Lookup(int32_t sequence, CPipeAccessor** accessor);
    // Drops the entry; true when there was one.
    virtual bool Remove(int32_t sequence);
    // Appends the accessor to the kind's list (twice subscribed, twice notified). Refused, as
    // Register, for a serial that withdrew.
    virtual void Subscribe(int replyMsg, CPipeAccessor* accessor, uint64_t serial);
    // Removes the first occurrence of the accessor from the kind's list.
    virtual void Unsubscribe(int replyMsg, CPipeAccessor* accessor);
    // Calls OnNotify of every subscriber of the record's kind, in list order. A kind that is never
    // broadcast, or one without a list, reaches nobody.
    virtual void Broadcast(const PipeMsg_t& record);

    // Withdraws every sequence entry and every subscription of the accessor, waiting for a
    // delivery in progress to end. From then on Register refuses requests of that serial.
    void RemoveAccessor(CPipeAccessor* accessor, uint64_t serial);

    // Held by the reading side around lookup and delivery of one record. Re-entrant, so a
    // callback may destroy an accessor.
    std::unique_lock<std::recursive_mutex> LockDelivery() {
        return std::unique_lock<std::recursive_mutex>(delivery_mutex_);
    }

    // Number of live sequence entries (for tests and log lines).
    size_t RegisteredCount();

    // The engine is gone without having been asked to end (its pipe ended, or its process):
    // marks the link lost, answers every request still registered with its failed reply
    // (LostEngineReply) and hands every subscriber of a job's notices that job's failed end, so
    // that nothing waits for an answer that cannot come. Only the first call after a connect
    // acts (true); later ones return false. Any thread but one inside a delivery of another.
    bool AnswerForLostEngine();
    // True once AnswerForLostEngine acted: the writer then answers every request itself.
    bool EngineLost() const { return engine_lost_.load(); }
    // The engine is being asked to end, or the pipes are being closed for a new connection: the
    // end of the pipe that follows is no loss. Cleared by ResetLink.
    void ExpectEngineEnd() { end_expected_.store(true); }
    bool EngineEndExpected() const { return end_expected_.load(); }
    // A new connection: neither lost nor expected to end.
    void ResetLink();

private:
    std::recursive_mutex delivery_mutex_;
    std::recursive_mutex mutex_;  // re-entrant: a notification callback may subscribe or unsubscribe
    struct Pending {
        CPipeAccessor* accessor;
        int32_t pipeId;
    };
    std::map<int32_t, Pending> sequences_;
    std::map<int, std::vector<CPipeAccessor*>> subscribers_;
    std::set<uint64_t> withdrawn_serials_;  // accessors gone; their queued requests are not registered
    std::atomic<bool> engine_lost_{false};
    std::atomic<bool> end_expected_{false};
};
