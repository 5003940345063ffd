#include "engine/jobs/job_reply.h"

#include <cstring>
#include <memory>

#include "common/base/thread_base.h"
#include "common/ipc/pipe_msg.h"
#include "engine/jobs/job_messages.h"

bool SendJobReply(CThreadBase* sink, int32_t id, int32_t seq, const void* body, size_t bodyBytes, bool wait) {
    if (sink == nullptr) return false;
    auto record = std::make_unique<PipeMsg_t>();
    std::memset(record.get(), 0, sizeof(PipeMsg_t));
    record->id = id;
    record->seq = seq;
    if (body != nullptr) std::memcpy(record->body, body, bodyBytes < kPipeMsgBodyBytes ? bodyBytes : kPipeMsgBodyBytes);
    record->status = 1;
    const uintptr_t param = reinterpret_cast<uintptr_t>(record.get());
    // A sent record that the sink never took (its thread ended first) was dropped with its queue.
    const bool handed = wait ? sink->SendMsg(jobmsg::kEngReply, param) : sink->PostMsg(jobmsg::kEngReply, param);
    if (handed) record.release();
    return handed;
}
