#pragma once
#include <cstddef>
#include <cstdint>

class CThreadBase;

// Builds a heap PipeMsg_t {id, seq, body (zero-padded), status 1} and hands it to the reply sink
// ("PipeWrite") as ENG_REPLY (WM_APP+1); the sink frees it. With `wait` the call returns once the
// sink has taken the record (CThreadBase::SendMsg), else at once (PostMsg). False, with the record
// freed here, when the sink is null or refused it (its thread no longer runs).
bool SendJobReply(CThreadBase* sink, int32_t id, int32_t seq, const void* body, size_t bodyBytes, bool wait);
