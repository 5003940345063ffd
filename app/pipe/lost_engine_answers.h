#pragma once
// What the main program answers itself once its media engine is gone: for each request a reply
// that reads as that request's failure, and for each kind of job a final notice that ends it as
// failed. Every record is marked kLocalRecordMark and has status 1, as the engine's own.
#include <cstdint>
#include <vector>

#include "common/ipc/pipe_msg.h"

// The failed reply to a request with pipe identifier `pipeId` sent under `sequence`: a refused
// source (kind -1), a refused play start, a failed first frame or join hand-over, a stitch seek
// that did nothing; all other bodies are zero (no frame, not done, not ok).
PipeMsg_t LostEngineReply(int32_t pipeId, int32_t sequence);

// The failed end of every kind of job the engine runs (trim, join, pictures to video,
// re-recording, stitch export), as notices (sequence 0) for their subscribers. The trim's and the
// stitched export's name no job (kTrimJobNone, kStitchJobNone): they end whatever runs.
std::vector<PipeMsg_t> LostEngineJobEnds();

// The failed end of the job that `request` (its pipe identifier and body) would start, for a
// request made once the engine is gone; false for a request that starts no job or whose failed
// reply already ends it. A trim's end names the request's job id; a stitched export's names none,
// as a STITCH_START is answered by notice and every stitched export takes that end.
bool LostEngineJobEndOf(const PipeMsg_t& request, PipeMsg_t* notice);
