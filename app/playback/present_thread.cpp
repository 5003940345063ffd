/*
 * Runs the playback message loop: it asks the engine for the file, then takes one message at a
 * time, passing operations to CMediaStatusManager and turning engine replies into state changes
 * and viewer notices. Replies enter through _replyCBR, which posts them so that dispatch handles
 * them in queue order. Still pictures go from the first-frame queue to the render thread, while a
 * movie frame is shown by asking the control thread. Position and progress are kept under
 * m_positionMutex, so GetPosition can be called from other threads. The PresentParam_t must stay
 * valid until the loop ends.
 */
#include "app/playback/present_thread.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/playback/lens_adjustment.h"
#include "app/playback/media_status_manager.h"
#include "app/playback/render_calls.h"
#include "app/playback/seq_rec.h"
#include "app/render/frame_bitmap.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "app/pipe/exit_deadline.h"
#include "app/pipe/pipe_accessor.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "common/ipc/first_frame_mbq.h"
#include "common/ipc/frm_hdr.h"
#include "platform/base/process.h"
#include "platform/base/win_defs.h"
#include "platform/profile/profile.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;

// Atomic because the testing setter may change them while a close is waiting.
std::atomic<uint32_t> g_closeWaitMs{CPresentThread::kCloseWaitMs};
std::atomic<uint32_t> g_closeSliceMs{5000};

// A 32-bit top-down picture over the pixels of a 1stFrame item.
class ItemBitmap final : public IFrameBitmap {
public:
    // Borrows the pixels without copying, so the queue item must stay held for as long as the
    // bitmap is used.
    ItemBitmap(const uint8_t* pixels, int32_t width, int32_t height) : pixels_(pixels), width_(width), height_(height) {}
    int32_t GetWidth() const override { return width_; }
    int32_t GetHeight() const override { return height_; }
    int LockBits(const uint8_t** pixels, int32_t* stride) override {
        *pixels = pixels_;
        *stride = width_ * 4;
        return 0;
    }
    void UnlockBits() override {}

private:
    const uint8_t* pixels_;
    int32_t width_, height_;
};

// A zero denominator marks a value that cannot be divided, so the caller chooses what stands in
// for it.
float RationalToFloat(const qivutil::Rational_t& value, float fallback) {
    return value.den == 0 ? fallback : static_cast<float>(value.num) / static_cast<float>(value.den);
}

void FreeObject(uintptr_t wParam) { FreeReplyObject(reinterpret_cast<void*>(wParam)); }

}  // namespace

// Zero restores the defaults. Otherwise the slice is half the wait but at least 1 ms: 100 gives
// slices of 50, so a close gives up after two of them.
void CPresentThread::SetCloseWaitForTesting(uint32_t wait_ms) {
    g_closeWaitMs = wait_ms == 0 ? kCloseWaitMs : wait_ms;
    g_closeSliceMs = wait_ms == 0 ? 5000 : std::max<uint32_t>(1, wait_ms / 2);
}

CPresentThread::CPresentThread(COpeRec* ope) : CThreadBase("PresentThread"), m_pOpeRec(ope) {}

// The thread has to end before the members that threadProc uses are destroyed.
CPresentThread::~CPresentThread() { Stop(); }

// Each pointer may be null to skip that value. One lock covers the whole copy, so time, frame and
// percent belong to the same moment.
void CPresentThread::GetPosition(int64_t* time, int64_t fraction[2], int64_t frames[2], int32_t* percent) {
    std::lock_guard<std::mutex> lock(m_positionMutex);
    if (time) *time = m_nPresentTime;
    if (fraction) {
        fraction[0] = m_time[0];
        fraction[1] = m_time[1];
    }
    if (frames) {
        frames[0] = m_nCurrentFrame;
        frames[1] = m_nFrameCount;
    }
    if (percent) *percent = m_nPercent;
}

void CPresentThread::SetProgress(int32_t percent) {
    std::lock_guard<std::mutex> lock(m_positionMutex);
    m_nPercent = percent;
}

void CPresentThread::setPosition(int64_t frame, int64_t count) {
    std::lock_guard<std::mutex> lock(m_positionMutex);
    m_nCurrentFrame = frame;
    m_nFrameCount = count;
}

// Turns an engine reply into a message for this thread. The return value settles ownership: 1
// means the posted message carries the object and dispatch frees it or passes it on, 0 leaves it
// to the accessor. Replies whose content is not needed travel with wParam 0 and so return 0.
int CPresentThread::_replyCBR(int replyMsg, void* object, void* context) {
    auto* self = static_cast<CPresentThread*>(context);
    if (!self) return 0;
    uint32_t message = 0;
    uintptr_t wParam = reinterpret_cast<uintptr_t>(object);
    switch (replyMsg) {
    case CPipeAccessor::RM_SET_SOURCE_FILE: message = PT_SOURCE_SET; break;
    case CPipeAccessor::RM_SEEK_FRAME: message = PT_SEEK_REPLY; break;
    case CPipeAccessor::RM_GET_CURRENT_FRAME: message = PT_CURRENT_FRAME_REPLY; wParam = 0; break;
    case CPipeAccessor::RM_PLAY_START: message = PT_PLAY_STARTED; break;
    case CPipeAccessor::RM_PLAY_PAUSE: message = PT_PAUSE_REPLY; wParam = 0; break;
    case CPipeAccessor::RM_PLAY_STOP: message = PT_STOP_REPLY; wParam = 0; break;
    default: return 0;  // SET_PLAY_RANGE and the rest: the accessor frees the object
    }
    // Worked out from the message number before posting; once posted, the object may already have
    // been freed by the loop, so it must not be read below.
    const bool heap = ReplyObjectKindOf(replyMsg) == ReplyObjectKind::Heap;
    if (!self->PostMsg(message, wParam)) return 0;
    // During MC_CLOSE the loop is blocked and cannot read PT_STOP_REPLY, so the event is set
    // directly from here. The mutex keeps the event, a local of that case, from disappearing
    // between the test and Set.
    if (replyMsg == CPipeAccessor::RM_PLAY_STOP) {
        std::lock_guard<std::mutex> lock(self->m_closeMutex);
        if (self->m_pCloseEvent) self->m_pCloseEvent->Set();
    }
    // Objects that travel with the message are this thread's now; the others the accessor frees.
    return heap && wParam != 0 ? 1 : 0;
}

uint32_t CPresentThread::threadProc(void* parameter) {
    const PresentParam_t& param = *static_cast<const PresentParam_t*>(parameter);
    const qivutil::ImageInfo_t& info = *param.info;
    // Converts the length to 100 ns units: a duration of 90000 at time scale 30000 is 3 s, giving
    // 30000000. A zero time scale gives length 0, which turns off progress by time.
    m_nLength = info.timeScale == 0 ? 0 : info.duration * kTicksPerSecond / info.timeScale;
    m_bMovie = info.codecKind != 0;

    // Declared before the state machine, which holds a raw pointer to it, so that it is destroyed
    // after the machine.
    auto accessor = std::make_unique<CPipeAccessor>("PrsntThrd", &CPresentThread::_replyCBR, this);
    m_pAccessor = accessor.get();
    // The reply is merely queued until the loop below runs, so the resets that follow cannot
    // overwrite what it brings.
    const bool requested = accessor->SetSourceFile(param.path ? param.path : "");
    {
        std::lock_guard<std::mutex> lock(m_positionMutex);
        // Frame -1 means none shown yet. The count and the time scale start at 1, so neither is a
        // zero divisor.
        m_nCurrentFrame = -1;
        m_nFrameCount = 1;
        m_time[0] = 0;
        m_time[1] = 1;
        m_nPresentTime = 0;
    }
    CMediaStatusManager machine(accessor.get(), this, param.info);
    m_pacingWake.ResetEvent();
    machine.SetPacingWake(&m_pacingWake);

    CSeqRec::Global().Clear();
    playback::PostRender(RTM_PB_CLEAR_BOOKMARKS);
    m_sequences.Reload();
    if (!requested) {
        // A path the engine cannot be asked for (too long) gets no reply: report it as failed.
        LogPrint(1, "CPresentThread::threadProc", __LINE__, "SET_SOURCE_FILE refused\n");
        SourceInfo_t failed{};
        // Any kind outside 0..3 takes the failure path of OnSourceSet, so the viewer still gets
        // MCN_OPENED, with null.
        failed.kind = -1;
        OnSourceSet(failed, param);
    }

    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0, lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) break;
        const bool goOn = dispatch(message, wParam, param, machine);
        // Signalled after dispatch, so a sender waiting on the event resumes once its message has
        // been handled. This also happens for WM_QUIT, before the loop is left.
        platform::SignalMessageEvent(lParam);
        if (!goOn) break;
    }
    // Cleared while the accessor still exists; it is destroyed when this function returns.
    m_pAccessor = nullptr;
    return 0;
}

void CPresentThread::notice(const PresentParam_t& param, int32_t code, void* payload) {
    if (param.callback) param.callback(code, payload, param.context);
}

// Handles one message and returns false for WM_QUIT alone. Heap records in wParam are owned here:
// each case deletes its record or hands it on.
bool CPresentThread::dispatch(uint32_t message, uintptr_t wParam, const PresentParam_t& param,
                              CMediaStatusManager& machine) {
    switch (message) {
    case WM_QUIT:
        return false;
    case MC_SET_PLAY_RANGE:
        if (auto* range = reinterpret_cast<PlayRangeMsg_t*>(wParam)) {
            m_pAccessor->SetPlayRange(range->startNum, range->startDen, range->endNum, range->endDen);
            delete range;
        }
        break;
    case MC_PLAY: machine.Play(); break;
    case MC_PLAY4TT: machine.Play4TT(); break;
    case MC_TRICK_PLAY: machine.TrickPlay(wParam != 0 ? 1 : 0); break;
    case MC_PAUSE: machine.Pause(); break;
    case MC_STOP: machine.Stop(); break;
    case MC_SEEK:
        if (auto* target = reinterpret_cast<SeekPos_t*>(wParam)) {
            machine.Seek(*target);
            // Shows the target at once, before the engine answers: position 30 of 120 gives 25. A
            // zero total leaves the progress as it was.
            if (target->total != 0) SetProgress(static_cast<int32_t>(target->position * 100 / target->total));
            delete target;
        }
        break;
    case MC_LAST_FRAME:
        // The cast through intptr_t restores the sign of the result carried in wParam. Just -5 is
        // passed on as 1; -3 becomes 0.
        machine.LastFrameReceived(static_cast<int32_t>(static_cast<intptr_t>(wParam)) == -5 ? 1 : 0);
        m_sequences.Reload();
        break;
    case MC_FRAME_ERROR:
        notice(param, MCN_FRAME_ERROR, reinterpret_cast<void*>(wParam));
        break;
    case MC_CLOSE: {
        platform::Event closed(platform::Event::Reset::Auto, false);
        {
            std::lock_guard<std::mutex> lock(m_closeMutex);
            // Registered before the stop is requested, otherwise a quick reply would find no event
            // to set and the wait would run to its limit.
            m_pCloseEvent = &closed;
        }
        machine.RequestStop();
        // An engine that has ended never answers: give up after a while rather than hang. Once
        // the program is ending, one that lives but does not answer (stopped) holds it no longer
        // than the exit deadline.
        const uint32_t slice_ms = g_closeSliceMs.load();
        uint32_t waited_ms = 0;
        // Waits in slices so that the limit and the exit deadline are checked between them; the
        // limit is therefore noticed at the end of a slice.
        while (CExitDeadline::WaitFor(closed, slice_ms) == WAIT_TIMEOUT) {
            waited_ms += slice_ms;
            LogPrint(1, "CPresentThread::threadProc", __LINE__, "Waiting:0x%08X\n",
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&closed)));
            if (waited_ms >= g_closeWaitMs.load() || CExitDeadline::Passed()) {
                LogPrint(1, "CPresentThread::threadProc", __LINE__, "PLAY_STOP not answered\n");
                break;
            }
        }
        // Unregisters the event under the lock before it goes out of scope, so a late reply finds
        // null. The lock is declared after the event and is released first.
        std::lock_guard<std::mutex> lock(m_closeMutex);
        m_pCloseEvent = nullptr;
        break;
    }
    case MC_SET_OPE_REC:
        m_nOpeRecording = wParam != 0 ? 1 : 0;
        // Only a new recording empties the list: the one just stopped is what a re-recording uses.
        if (m_nOpeRecording) {
            if (m_pOpeRec) m_pOpeRec->Clear();
            // Forgets the last view of the earlier recording, which could otherwise suppress the
            // first entry of the new one as a repeat.
            m_lastOpe = COpeRec::Param_t();
        }
        break;
    case MC_GET_CURRENT_FRAME: machine.GetCurrentFrame(); break;
    case MC_REQUEST_CURRENT_FRAME: machine.RequestCurrentFrame(); break;
    case MC_RELOAD_SEQ: m_sequences.Reload(); break;
    case MC_STEP_FORWARD:
    case MC_STEP_BACKWARD: {
        const int64_t step = stepFrames(static_cast<uint32_t>(wParam));
        int64_t frame = 0, count = 1;
        {
            std::lock_guard<std::mutex> lock(m_positionMutex);
            frame = m_nCurrentFrame;
            count = m_nFrameCount;
        }
        // Keeps the target within 0..count: with count 300 and a step of 30, frame 290 goes
        // forward to 300 and frame 10 goes back to 0.
        const int64_t target = message == MC_STEP_FORWARD ? std::min(frame + step, count) : std::max<int64_t>(frame - step, 0);
        machine.Seek(SeekPos_t{target, count});
        break;
    }
    case PT_NOTIFY_PLAYED: notice(param, MCN_PLAYED, reinterpret_cast<void*>(wParam)); break;
    case PT_NOTIFY_PAUSED: notice(param, MCN_PAUSED, reinterpret_cast<void*>(wParam)); break;
    case PT_NOTIFY_STOPPED:
        if (m_bMovie && param.owner) param.owner->PostMsg(MC_SHOW_CURRENT_FRAME, 1);
        notice(param, MCN_STOPPED, reinterpret_cast<void*>(wParam));
        break;
    case PT_NOTIFY_SOUGHT: {
        auto* reply = reinterpret_cast<SeekResult_t*>(wParam);
        // The result is copied into the position and its view applied before the callback, which
        // takes ownership and may delete it. Without a callback it is deleted here. A null result
        // skips the update but is still reported.
        if (reply) {
            {
                std::lock_guard<std::mutex> lock(m_positionMutex);
                m_nPresentTime = reply->time100ns;
                m_time[0] = reply->time.num;
                m_time[1] = reply->time.den;
                m_nCurrentFrame = reply->frameIndex;
                m_nFrameCount = reply->lastIndex;
            }
            m_sequences.ApplyView(reply->time100ns);
        }
        if (m_bMovie && param.owner) param.owner->PostMsg(MC_SHOW_CURRENT_FRAME, 1);
        if (param.callback) {
            param.callback(MCN_SOUGHT, reply, param.context);
        } else {
            delete reply;
        }
        break;
    }
    case PT_FRAME_RECEIVED: frameReceived(param, machine); break;
    case PT_TRACKING_ENDED:
        notice(param, MCN_TRACKING_ENDED, reinterpret_cast<void*>(wParam));
        m_sequences.Reload();
        break;
    case PT_SOURCE_SET:
        if (wParam) OnSourceSet(*reinterpret_cast<const SourceInfo_t*>(wParam), param);
        // The handler gets the reply by reference for the duration of the call, so it must not
        // keep a pointer to it.
        FreeObject(wParam);
        break;
    case PT_PLAY_STARTED:
        if (wParam) OnPlayStarted(*reinterpret_cast<const PlayStartResult_t*>(wParam), &machine);
        FreeObject(wParam);
        break;
    case PT_PAUSE_REPLY:
        // Through the control thread, so that "paused" comes after the frame notices it queued.
        if (!param.owner || !param.owner->PostMsg(MC_PAUSED, wParam)) machine.Paused();
        break;
    case PT_STOP_REPLY: machine.Stopped(); break;
    case PT_SEEK_REPLY:
        if (wParam) machine.Sought(*reinterpret_cast<const SeekResult_t*>(wParam));
        FreeObject(wParam);
        break;
    case PT_CURRENT_FRAME_REPLY:
        // A movie's frame is shown through the control thread; a still has its picture in the
        // first-frame queue and is shown from here.
        if (m_bMovie) {
            if (param.owner) param.owner->PostMsg(MC_SHOW_CURRENT_FRAME, 1);
        } else {
            showStill(param, false);
        }
        break;
    case MC_PAUSED: machine.Paused(); break;
    default: break;
    }
    return true;
}

// Multiplies before dropping the fraction, so long steps lose less than one frame: at 29.97 frames
// per second the units 1, 2 and 3 give 29, 299 and 1798. An unknown unit gives 0, a seek to the
// current frame.
int64_t CPresentThread::stepFrames(uint32_t unit) const {
    switch (unit) {
    case 0: return 1;
    case 1: return static_cast<int64_t>(m_fFps);
    case 2: return static_cast<int64_t>(static_cast<double>(m_fFps) * 10.0);
    case 3: return static_cast<int64_t>(static_cast<double>(m_fFps) * 60.0);
    default: return 0;
    }
}

// The arrival of the reply is what counts; its content is not used.
void CPresentThread::OnPlayStarted(const PlayStartResult_t&, CMediaStatusManager* machine) {
    if (machine) machine->Played();
}

// Lets the machine process the frame, then publishes what it reports. Negative values in the
// result leave the stored position untouched.
void CPresentThread::frameReceived(const PresentParam_t& param, CMediaStatusManager& machine) {
    FrameReceivedOut_t out;
    machine.FrameReceived(&m_sequences, &out);
    {
        std::lock_guard<std::mutex> lock(m_positionMutex);
        if (out.presentTime >= 0) m_nPresentTime = out.presentTime;
        if (out.frameIndex >= 0) m_nCurrentFrame = out.frameIndex;
    }
    // Must follow the update above, since the recorded operation takes its time from
    // m_nPresentTime.
    recordOperation(param);
    if (out.end) {
        // The progress first, so that a viewer reading it on the notice sees the end.
        SetProgress(100);
        notice(param, MCN_END, nullptr);
    } else if (out.time >= 0) {
        {
            std::lock_guard<std::mutex> lock(m_positionMutex);
            m_time[0] = out.time;
            m_time[1] = kTicksPerSecond;
        }
        // With a length of 300000000 (30 s), a time of 75000000 gives 25 percent.
        if (m_nLength != 0) SetProgress(static_cast<int32_t>(out.time * 100 / m_nLength));
    }
}

// Runs for each received frame while recording is on, but adds an entry just when the view has
// changed, so the list holds changes rather than one entry per frame.
void CPresentThread::recordOperation(const PresentParam_t& param) {
    if (!m_nOpeRecording || !m_pOpeRec) return;
    COpeRec::Param_t ope;
    {
        std::lock_guard<std::mutex> lock(m_positionMutex);
        ope.time = m_nPresentTime;
    }
    ViewAngleMsg_t angle{0.0f, 1.0f};
    // The answer is written into the local record and read straight after the call, so this has to
    // be a send and not a post.
    playback::SendRender(RTM_GET_VIEW_ANGLE, &angle);
    ope.x = angle.pan;
    ope.y = angle.tilt;
    float zoom = 0.0f;
    playback::SendRender(RTM_GET_ZOOM, &zoom);
    ope.scale = zoom;
    ope.imgType = param.info->viewKind;
    ope.mode = -1;
    // For other view kinds the mode stays -1, the value for none asked.
    if (ope.imgType == 0 || ope.imgType == 1 || ope.imgType == 2) {
        int32_t mode = -1;
        playback::SendRender(RTM_GET_EXP_MODE, &mode);
        ope.mode = mode;
    }
    // The comparison is exact, so any change in pan, tilt, zoom or mode counts. A frame at time 0
    // is added even when the view is unchanged, which gives the list a starting view.
    if (ope.time != 0 && ope.x == m_lastOpe.x && ope.y == m_lastOpe.y && ope.scale == m_lastOpe.scale &&
        ope.mode == m_lastOpe.mode)
        return;
    // Time -1 marks an unset record. Leaving before m_lastOpe is updated means the same view is
    // still recorded with the next valid time.
    if (ope.time == -1) return;
    m_lastOpe = ope;
    LogPrint(1, "COpeRec::Add", __LINE__, "pts:%lld x:%.2f y:%.2f scale:%.2f imgType:%d VR:%d Single:%d mode:%d\n",
             static_cast<long long>(ope.time), ope.x, ope.y, ope.scale, ope.imgType, ope.mode, ope.mode, ope.mode);
    m_pOpeRec->Add(ope);
}

// Takes one item from the first-frame queue, a FrmHdr_t followed by 32-bit pixels, and passes it
// to the render thread. Returns false when there is no item or its sizes do not fit.
bool CPresentThread::showStill(const PresentParam_t& param, bool firstShow) {
    CFirstFrameMBQ queue(static_cast<uint32_t>(platform::CurrentProcessId()));
    uint32_t itemSize = 0;
    const uint8_t* item = queue.BeginDeque(&itemSize);
    bool shown = false;
    if (item && itemSize >= sizeof(FrmHdr_t)) {
        FrmHdr_t header;
        std::memcpy(&header, item, sizeof(header));
        // Negative sizes count as 0, and the largest 32-bit sizes times 4 still fit in 64 bits, so
        // the product cannot wrap. The header size was checked above, so the subtraction below
        // cannot go under zero.
        const uint64_t pixels = static_cast<uint64_t>(std::max(header.width, 0)) * static_cast<uint64_t>(std::max(header.height, 0)) * 4;
        if (header.width > 0 && header.height > 0 && pixels <= itemSize - sizeof(FrmHdr_t)) {
            ItemBitmap bitmap(item + sizeof(FrmHdr_t), header.width, header.height);
            // The bitmap points into the queue item, so this must come before EndDeque. The first
            // show uses frame index 0 whatever the header says.
            CRenderThread::EnqueBitmapFrame(1, &bitmap, &param.info->pose, firstShow ? 0 : header.frameIndex);
            shown = true;
        } else {
            LogPrint(1, "CPresentThread::OnSourceSet", __LINE__, "bad still item(%d x %d)\n", header.width, header.height);
        }
    }
    queue.EndDeque();
    return shown;
}

// Finds the lens type from the product, then hands the source to the render thread in the form its
// view kind needs.
void CPresentThread::setSource(const SourceInfo_t& source, const PresentParam_t& param) {
    const qivutil::ImageInfo_t& info = *param.info;
    int32_t lensType = -1;
    switch (info.product) {
    case 0: lensType = 0; break;
    case 1: lensType = 2; break;
    // This product has several lens types, and the profile's condition decides: 1, 2 and 3 give 6,
    // 7 and 8, anything else 5.
    case 2: {
        platform::Profile profile;
        switch (CLensAdjustment::ReadCondition(profile)) {
        case 1: lensType = 6; break;
        case 2: lensType = 7; break;
        case 3: lensType = 8; break;
        default: lensType = 5; break;
        }
        break;
    }
    default: break;
    }

    SourceDesc_t desc;
    desc.lensType = lensType;
    desc.frameKind = source.kind;
    desc.width = source.width;
    desc.height = source.height;
    for (int i = 0; i < 3; ++i) desc.pitch[i] = source.pitch[i];

    switch (info.viewKind) {
    case 0:
        // This view kind does not tell the four condition-dependent types apart, so 5 to 8 all
        // become 4.
        if (desc.lensType >= 5 && desc.lensType <= 8) desc.lensType = 4;
        CRenderThread::SetSingleGlobalSource(SGExpMode_MagicFlat, &desc);
        break;
    case 1: {
        // On the heap because the record is posted and must outlive this function; it is not
        // deleted here.
        auto* record = new DualSourceMsg_t;
        record->expMode = 0;
        record->sourceKind = SourceKind_DualGlobal;
        record->source = desc;
        record->axis.Pitch = RationalToFloat(info.lensPitch, 0.0f);
        record->axis.Yaw = RationalToFloat(info.lensYaw, 0.0f);
        record->axis.Roll = RationalToFloat(info.lensRoll, 0.0f);
        record->axis.x = RationalToFloat(info.lensCenterX, 0.0f);
        record->axis.y = RationalToFloat(info.lensCenterY, 0.0f);
        // A missing radius falls back to 1, unlike the angles and centre, which fall back to 0.
        record->axis.radius = RationalToFloat(info.lensRadius, 1.0f);
        playback::PostRenderRecord(RTM_SET_DUAL_SOURCE, record);

        platform::Profile profile;
        // The lens type selected above, including its condition, picks the profile section. The
        // adjustments are applied after the dual source has been posted.
        const LensAdjust_t set = CLensAdjustment::ReadSet(profile, CLensAdjustment::SectionOfLensType(lensType));
        CLensAdjustment::ApplyRadius(0, set.radiusA);
        CLensAdjustment::ApplyRadius(1, set.radiusB);
        CLensAdjustment::ApplyStitchPos(set.stitchPos);
        break;
    }
    case 2: CRenderThread::SetEquirectangularSource(VRExpMode_EqRect, &desc); break;
    default: CRenderThread::SetFrontSource(&desc); break;
    }
}

// Completes opening, for a real reply as well as for the failed one made up in threadProc. The
// frame rate is stored first, since stepFrames depends on it.
void CPresentThread::OnSourceSet(const SourceInfo_t& source, const PresentParam_t& param) {
    m_fFps = param.info->frameRate;
    const bool ok = source.kind >= 0 && source.kind <= 3;
    if (ok) {
        setSource(source, param);
        // A still is shown directly and counts as frame 0 of 1; a movie takes its count from the
        // engine.
        if (param.info->codecKind == 0) {
            showStill(param, true);
            setPosition(0, 1);
        } else if (param.owner) {
            setPosition(0, source.frameCount);
            CMediaStatusManager::SetFrameCount(source.frameCount);
            param.owner->PostMsg(MC_SHOW_CURRENT_FRAME, 1);
        }
    } else {
        LogPrint(1, "CPresentThread::OnSourceSet", __LINE__, "source failed(%d)\n", source.kind);
    }
    // Comes last, so that the source and position are set when the viewer hears of it. The
    // callback gets its own copy of the information, because param.info belongs to someone else;
    // null tells of failure.
    if (param.callback) param.callback(MCN_OPENED, ok ? new qivutil::ImageInfo_t(*param.info) : nullptr, param.context);
}
