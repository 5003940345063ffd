#include "app/pipe/reply_manager.h"

#include <algorithm>

#include "app/pipe/lost_engine_answers.h"
#include "app/pipe/pipe_accessor.h"
#include "app/pipe/reply_decoder.h"
#include "common/ipc/queue_wait_end.h"

CReplyManager::~CReplyManager() = default;

bool CReplyManager::Register(int32_t sequence, CPipeAccessor* accessor, uint64_t serial, int32_t pipeId) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (withdrawn_serials_.contains(serial)) return false;
    sequences_[sequence] = Pending{accessor, pipeId};
    return true;
}

bool CReplyManager::Lookup(int32_t sequence, CPipeAccessor** accessor) {
    if (sequence == 0) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = sequences_.find(sequence);
    if (it == sequences_.end()) return false;
    *accessor = it->second.accessor;
    return true;
}

bool CReplyManager::Remove(int32_t sequence) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return sequences_.erase(sequence) != 0;
}

void CReplyManager::Subscribe(int replyMsg, CPipeAccessor* accessor, uint64_t serial) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (withdrawn_serials_.contains(serial)) return;
    subscribers_[replyMsg].push_back(accessor);
}

void CReplyManager::Unsubscribe(int replyMsg, CPipeAccessor* accessor) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto list = subscribers_.find(replyMsg);
    if (list == subscribers_.end()) return;
    auto it = std::find(list->second.begin(), list->second.end(), accessor);
    if (it != list->second.end()) list->second.erase(it);
}

void CReplyManager::Broadcast(const PipeMsg_t& record) {
    const int replyMsg = BroadcastReplyMsg(record.id);
    if (replyMsg < 0) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto list = subscribers_.find(replyMsg);
    if (list == subscribers_.end()) return;
    // A callback may change the list (or destroy an accessor): walk a copy and skip whoever has
    // left the list meanwhile.
    const std::vector<CPipeAccessor*> snapshot = list->second;
    for (CPipeAccessor* accessor : snapshot) {
        const std::vector<CPipeAccessor*>& current = list->second;
        if (std::find(current.begin(), current.end(), accessor) == current.end()) continue;
        accessor->OnNotify(record);
    }
}

void CReplyManager::RemoveAccessor(CPipeAccessor* accessor, uint64_t serial) {
    auto delivery = LockDelivery();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    withdrawn_serials_.insert(serial);
    std::erase_if(sequences_, [accessor](const auto& entry) { return entry.second.accessor == accessor; });
    for (auto& [replyMsg, list] : subscribers_) std::erase(list, accessor);
}

size_t CReplyManager::RegisteredCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return sequences_.size();
}

bool CReplyManager::AnswerForLostEngine() {
    auto delivery = LockDelivery();
    // Set before the entries are taken: the writer registers a request first and then looks
    // at the flag, so every request is either answered here or by the writer itself.
    if (engine_lost_.exchange(true)) return false;
    // Before anyone hears of the loss: whoever then waits for the engine on a frame queue stops.
    MarkFrameQueuePeerLost();
    std::map<int32_t, Pending> pending;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        pending.swap(sequences_);
    }
    for (const auto& [sequence, entry] : pending) entry.accessor->OnReply(LostEngineReply(entry.pipeId, sequence));
    for (const PipeMsg_t& end : LostEngineJobEnds()) Broadcast(end);
    return true;
}

void CReplyManager::ResetLink() {
    engine_lost_.store(false);
    ClearFrameQueuePeerLost();
    end_expected_.store(false);
}
