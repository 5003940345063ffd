#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_media_bodies.h"
#include "common/ipc/pipe_msg.h"

// Callbacks of an accessor; both run on the "PipeReader" thread (a connect answered locally runs
// on the "Pipe" thread), one record at a time, and never touch windows: they copy or keep what
// they need and post a message to their own window or thread.
//
// object: for most kinds a heap copy of the reply's body, freed with FreeReplyObject; for a few
// kinds a value (ReplyObjectValue) or null (see reply_decoder.h).
//
// Reply callback: a non-zero result keeps the object (the callback frees it); zero lets the
// accessor free it. It may post requests.
using PipeReplyCallback = int (*)(int replyMsg, void* object, void* context);
// Notification callback: always takes the object; its result is ignored. It runs with the reply
// registry locked, so it must not make requests that wait (SendRequest: Connect, Get1stFrame,
// GetCurrentFrame, SetPlayRange, PlayStart, PlayStop, PlayPause, PlayNextFrame, Subscribe,
// Unsubscribe).
using PipeNotifyCallback = int (*)(int replyMsg, void* object, void* context);

// One client of the media engine: turns each call into a request to the process-wide pipe writer
// "Pipe", counts the replies it still expects and hands decoded replies to its owner's callbacks.
//
// The first request of any accessor creates and starts the writer; the destruction of the last
// accessor stops and deletes it (with its reader). Requests may be made from any thread. Each
// returns true when the request was handed to the writer, false when it was refused (bad
// arguments, a path over 259 UTF-16 units) or the hand-over failed. Post-mode requests return at
// once; send-mode ones once the writer has written the record (Connect: once it connected or
// failed).
class CPipeAccessor {
public:
    // Decoded kinds of the records that come back.
    enum ReplyMsg : int {
        RM_GET_FM_NAME = 0,
        RM_SET_SOURCE_FILE = 1,
        RM_SEEK_FRAME = 2,
        RM_GET_1ST_FRAME = 3,
        RM_GET_CURRENT_FRAME = 4,
        RM_REREC_START = 5,
        RM_REREC_FRAME_NOTIFY = 6,
        RM_REREC_SET_FRAME = 7,
        // 8 is not used: no record decodes to it.
        RM_SET_PLAY_RANGE = 9,
        RM_PLAY_START = 10,
        RM_PLAY_PAUSE = 11,
        RM_PLAY_STOP = 12,
        RM_PLAY_NEXT_FRAME = 13,
        RM_FCMB_START = 14,
        RM_FCMB_NOTIFY = 15,
        RM_TRIM_START = 16,
        RM_TRIM_NOTIFY = 17,
        RM_CREATE_VIDEO_START = 18,
        RM_CREATE_VIDEO_ABORT = 19,
        RM_CREATE_VIDEO_NOTIFY = 20,
        RM_CLOSE_FILE = 21,
        RM_STITCH_SET_START_OFFSET = 22,
        RM_STITCH_SET_INPUT_FILES = 23,
        RM_STITCH_START = 24,
        RM_STITCH_FRAME_NOTIFY = 25,
        RM_STITCH_SEEK_FRAME = 26,
        RM_STITCH_SET_FRAME = 27,
        RM_STITCH_STOP = 28,
        RM_STITCH_AUDIO_SYNC = 29,
        RM_STITCH_CLEAN = 30,
        RM_FS_FRAME_NOTIFY = 31,
    };

    // name: used in log lines. The callbacks and context must outlive the accessor.
    CPipeAccessor(const char* name, PipeReplyCallback callback, void* context);
    CPipeAccessor(const CPipeAccessor&) = delete;
    CPipeAccessor& operator=(const CPipeAccessor&) = delete;

    // Waits for pending replies in 100 ms turns, at most 51 turns (about 5.1 s), and no longer
    // than the engine's deadline once the program began to end (see CExitDeadline), logging the
    // wait; then withdraws every registration of this accessor, so that a reply that comes later
    // reaches nobody. The last accessor stops the writer and reader.
    virtual ~CPipeAccessor();

    // For an owner on the user-interface thread that is done with the engine's answers (a dialog
    // that closes): withdraws every registration now, so that replies still pending and notices
    // of the kinds subscribed reach nobody, and the destructor does not wait for them. Requests
    // made afterwards are still written, uncounted and unanswered.
    void Withdraw();

    // Notices of subscribed kinds go to this callback (null silences them).
    void SetNotifyCallback(PipeNotifyCallback callback, void* context);
    // Unsolicited records of kind replyMsg reach the notification callback from now on. Send.
    bool Subscribe(int replyMsg);
    // Clears the notification callback first (silencing every kind until SetNotifyCallback is
    // called again), then withdraws the subscription of replyMsg. Send.
    bool Unsubscribe(int replyMsg);

    // Opens the pipes named after process_id and writes GET_FM_NAME. Send. engine_pid, when not
    // 0, is the engine process that serves them: the attempts to open them end once it has ended.
    // The reply (kind RM_GET_FM_NAME) also comes when the engine could not be reached: the writer
    // then answers locally with the same all-zero object, before Connect returns;
    // EngineAnswered tells the two apart.
    bool Connect(uint32_t process_id, uint32_t engine_pid = 0);
    // True once the engine itself answered this accessor's last connect; false before, and when
    // the writer answered it because the pipes could not be opened. Any thread.
    bool EngineAnswered() const { return engine_answered_.load(); }
    bool Exit();  // writes EXIT, then closes both pipes; starts the engine's exit deadline
    // The engine's process ended without having been asked to (its owner learnt it from the
    // process's end): every request still waiting for it, of any accessor, is answered as failed
    // now, and so is every later one until the next Connect (CReplyManager::AnswerForLostEngine).
    // The reader does the same when the engine's pipe ends unasked; whichever comes first acts
    // (true), the other finds nothing left to do. Not from within a reply or notice callback.
    bool EngineEnded();
    bool SetSourceFile(std::string_view path);
    bool SeekFrame(int64_t position, int64_t total);  // refused when total is 0 or below position
    bool Get1stFrame(std::string_view path);          // send
    bool GetCurrentFrame();                           // send
    bool ReRecStart(const ReRecJob_t& job);
    bool ReRecSetFrame();
    bool ReRecStop();
    // Fractions of the frame count; a zero denominator leaves that end open. Send.
    bool SetPlayRange(int32_t startNum, int32_t startDen, int32_t endNum, int32_t endDen);
    bool PlayStart(bool mode, bool flag);  // send
    bool PlayStop();                       // send
    bool PlayPause();                      // send
    // Speed code 0 to 5 (steps 1, 2, 3, -1, -2, -3; other codes step 1). Send.
    bool PlayNextFrame(int speedCode);
    bool FsNextChunk(int32_t row, int64_t frame);
    bool FsPrevChunk(int32_t row, int64_t frame);
    bool FsSeekTime(int32_t row, uint16_t numerator, uint16_t denominator);
    bool FcmbStart(bool first, std::string_view path);  // first: start a new list, else append
    bool FcmbStartWithValue(int32_t value, std::string_view outputPath);
    bool FcmbAbort();
    // A new trim, numbered with the next trim id of the process (from 1, never kTrimJobNone),
    // which becomes TrimJobId before the request goes. Post.
    bool TrimStart(std::string_view sourcePath, std::string_view outputPath, int32_t startNum,
                   int32_t startDen, int32_t endNum, int32_t endDen, int32_t is360);
    // The id of this accessor's last trim, which the engine's notices about it carry;
    // kTrimJobNone before its first TrimStart. Any thread.
    int32_t TrimJobId() const { return trim_job_id_.load(); }
    // TRIM_START with an empty job (no paths, no range) that names this accessor's last trim.
    // The engine fails a running trim for it (the failed notice; the unfinished output is
    // deleted, an earlier file of that name stays), then the empty job itself (a second failed
    // notice); both carry that id. Without a running trim only the second notice comes. False,
    // and nothing sent, before the accessor's first trim. Post.
    bool TrimAbort();
    bool CreateVideoStart();
    bool CreateVideoAbort();
    // Sends the 72-byte offsets record: the offsets in its first 32 bytes, the rest zero.
    bool StitchSetStartOffset(const StitchOffsets_t& offsets);
    bool StitchSetInputFiles(const StitchInputs_t& inputs);
    bool StitchSeekFrame(int64_t position, int64_t total);  // refused as SeekFrame
    bool StitchAudioSync();
    bool StitchSetFrame();
    // STITCH_START of `job` numbered with the next stitched-export id of the process (from 1, never
    // kStitchJobNone; the job's own jobId is not used), which becomes StitchJobId before the
    // request goes. Post.
    bool StitchStart(const StitchJob_t& job);
    // The id of this accessor's last stitched export, which the engine's answers and notices about
    // it carry; kStitchJobNone before its first StitchStart. Any thread.
    int32_t StitchJobId() const { return stitch_job_id_.load(); }
    // STITCH_STOP naming this accessor's last stitched export (kStitchJobNone before its first,
    // which ends whatever the engine runs). Post.
    bool StitchStop();
    bool StitchClean();
    bool CloseFile();

    // Reader side. OnReply: a record answering one of this accessor's requests; OnNotify: an
    // unsolicited record of a subscribed kind (called with the registry locked).
    void OnReply(const PipeMsg_t& record);
    void OnNotify(const PipeMsg_t& record);

    // Replies still expected. May dip below 0 for a moment when a reply overtakes its counting.
    int32_t GetPendingCount() const;
    const std::string& GetName() const { return name_; }
    uint64_t GetSerial() const { return serial_; }

    // Number of accessors alive in the process.
    static int GetAccessorCount();

    // Test hook: the length of one pending-wait turn of the destructor (default 100 ms); 0
    // restores the default.
    static void SetPendingWaitTurnForTesting(uint32_t turn_ms);
    // Test hook: while the returned lock lives, no reply or notice reaches any accessor (the pipe
    // reader waits before its next delivery), as when the engine does not answer while it goes
    // on with its work. Release it on the thread that took it. An empty lock when no writer runs.
    static std::unique_lock<std::recursive_mutex> HoldDeliveriesForTesting();

protected:
    bool PostRequest(uint32_t message, uint64_t payload);
    bool SendRequest(uint32_t message, uint64_t payload);
    bool ParseReply(const PipeMsg_t& record, int* replyMsg, void** object);
    void CountPending(bool up);

private:
    bool HandOver(uint32_t message, uint64_t payload, bool wait);

    const std::string name_;
    const uint64_t serial_;
    PipeReplyCallback reply_callback_;
    void* reply_context_;
    mutable std::mutex pending_mutex_;
    std::recursive_mutex notify_mutex_;  // a callback may set the callbacks again
    int32_t pending_count_ = 0;
    bool withdrawn_ = false;  // guarded by pending_mutex_
    std::atomic<bool> engine_answered_{false};
    std::atomic<int32_t> trim_job_id_{kTrimJobNone};
    std::atomic<int32_t> stitch_job_id_{kStitchJobNone};
    PipeNotifyCallback notify_callback_ = nullptr;
    void* notify_context_ = nullptr;
};
