#pragma once
// The join loop of the "FileCombine" worker: appends MP4 movies of the same kind into one file,
// each input's streams shifted by one amount so that its pictures continue where the previous
// input's ended. Packets are copied; only when a later input hides pictures of its own (an edit
// list) or its pictures were coded with other parameters than the first input's are the pictures
// of the whole join decoded and encoded again (the sound is still copied).
#include <cstdint>
#include <string>
#include <vector>

#include "common/ipc/pipe_job_bodies.h"

struct AVFormatContext;

// What the join knows of one stream's stamps, in the output stream's time base.
struct JoinStreamStats_t {
    bool seen = false;
    int64_t minPts = 0, maxPts = 0;
    int64_t minDts = 0, maxDts = 0;
    int64_t lastDuration = 0;  // last positive packet duration
    int64_t offset = 0;        // added to both stamps of this stream's packets
};

// What the join knows of one file (input or output).
struct JoinFileInfo_t {
    int32_t videoIndex = -1;
    int32_t videoCodec = 0;
    int32_t videoTimeBase[2] = {0, 1};
    int32_t videoFrameRate[2] = {0, 1};
    int32_t audioIndex = -1;
    int32_t audioCodec = 0;
    int32_t audioTimeBase[2] = {0, 1};
    int32_t audioChannels = 0;
    int32_t audioSampleRate = 0;
    JoinStreamStats_t stats[2];  // video, audio
};

struct JoinCallbacks_t {
    // state 0 progress (progress in thousandths; value 0 while packets are copied,
    // kJoinProgressReencoding while pictures are encoded again); called on the joining thread.
    void (*progress)(void* user, int32_t state, int32_t value, int32_t progress) = nullptr;
    // Polled after every copied packet; non-zero stops the join.
    int32_t (*abort)(void* user) = nullptr;
    void* user = nullptr;
};

// Join results.
inline constexpr int32_t kJoinDone = 0;
inline constexpr int32_t kJoinFailed = -1;       // input unreadable, cut short or out of range, no video, mismatch, no output set-up
inline constexpr int32_t kJoinWriteFailed = -2;  // opening the output, header, packet or trailer
inline constexpr int32_t kJoinAborted = -3;

// The value of a progress notice of a join that encodes its pictures again (slower than a copy).
inline constexpr int32_t kJoinProgressReencoding = kFcmbReencoding;

// The input that made a join fail, when one is to blame.
struct JoinFault_t {
    int32_t input = -1;                  // index into the inputs; -1 none
    int32_t problem = kFcmbInputNone;    // kFcmbInputUnreadable or kFcmbInputMismatch
};

// Values of the error record that the join's steps throw when the input being read is at fault
// (it cannot be opened, read or decoded, is cut short, holds stamps out of range, shows no picture
// or none of its stored sound; it does not match the first input). The join names that input in
// its JoinFault_t and returns kJoinFailed.
inline constexpr int32_t kJoinInputUnreadable = -101;
inline constexpr int32_t kJoinInputMismatch = -102;

// Joins `inputs` (UTF-8 paths, in order) into `outputPath` (container chosen from its name, which
// must be a new file the caller owns). Sends progress notices (state 0) through the callbacks but
// not the final notice: the caller sends that once the file is complete. The output is left as far
// as it was written when the result is not kJoinDone (the caller deletes it). With `fault`, a
// kJoinFailed that one input caused names that input there (else it stays {-1, none}).
int32_t fileCombine(const std::vector<std::string>& inputs, const std::string& outputPath,
                    const JoinCallbacks_t& callbacks, JoinFault_t* fault = nullptr);

// The sum of the stored frame counts of the inputs' first video streams. 0 or -1 (unreadable input).
int32_t getTotalFrames(const std::vector<std::string>& inputs, int64_t* total);
