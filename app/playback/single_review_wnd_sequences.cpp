// The viewer's viewing sequences: the Auto Move dialog's events, AutoMove points with their
// play-bar marks, target tracking with the main window's mouse blocked, and REC refused while
// sequences exist.
#include <memory>

#include "app/viewer/control_dlg.h"
#include "app/playback/effect_dlg.h"
#include "app/playback/lens_calib_dlg.h"
#include "app/playback/render_calls.h"
#include "app/playback/seq_rec_table.h"
#include "app/playback/sequence_dlg.h"
#include "app/playback/set_rgb_dlg.h"
#include "app/playback/single_review_wnd.h"
#include "app/render/dx_progress_bar.h"
#include "app/render/render_messages.h"
#include "common/base/debug_log.h"
#include "resources/string_table.h"
#include "ui/mouse_block_window.h"

namespace {

// Turns events from the sequence dialog into playback, renderer and play-bar actions. The dialog
// reports through _sequenceDlgCBR, which passes the event to OnSequenceEvent on the pane; from
// there the code steps, seeks, tracks, or stores the current view as an entry in the global
// record. After the record changes, ReloadSequences is called on the player. The dialog, the mouse
// block and the export and Auto Move buttons form one shared state, which pausing, stopping and
// closing each undo to a different extent.
int64_t BookmarkValue(int64_t frame, int64_t count) {
    // Going through uint32_t keeps a negative frame from spreading its sign bits into the count's
    // half. Frame 5 of 300 gives 300 * 2^32 + 5; each half keeps only the low 32 bits of its
    // input.
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(frame)) |
                                (static_cast<uint64_t>(static_cast<uint32_t>(count)) << 32));
}

}  // namespace

void CSingleReviewWnd::OnBtAutoMove() {
    closeControlDlg();
    closeLensCalibDlg();
    CloseColorDlg();
    closeEffectDlg();
    if (!m_pSequenceDlg) {
        auto* dialog = new CSequenceDlg(&CSingleReviewWnd::_sequenceDlgCBR, this, this);
        // Without a window the object is dropped before the pane adopts it, so the button stays
        // enabled and another press can try again.
        if (!dialog->IsWindow()) {
            delete dialog;
            return;
        }
        m_pSequenceDlg.Adopt(dialog);
        // Stays disabled while the dialog is open; SEQ_CLOSE and CloseSequenceDlg enable it again,
        // provided m_nControlsState is 0.
        m_buttons[kAutoMove].EnableWindow(false);
    }
    UpdateTargetAllowed();
    m_tileTarget.SetVisible(TRUE);
    playback::PostRender(RTM_RENDER);
}

// GetExpModes fills vr for source kinds 1 and 2 and leaves it at -1 for the others, so a target
// can be added only in dual mode 1. Must run again after each projection change, as
// OnExpModeSelected does.
void CSingleReviewWnd::UpdateTargetAllowed() {
    if (!m_pSequenceDlg) return;
    int32_t sg = -1, vr = -1;
    GetExpModes(&sg, &vr);
    m_pSequenceDlg->EnableTarget(vr == 1);
}

void CSingleReviewWnd::_sequenceDlgCBR(int event, const CSeqRec::Param* entry, void* context) {
    auto* pane = static_cast<CSingleReviewWnd*>(context);
    if (pane && pane->IsWindow()) pane->OnSequenceEvent(event, entry);
}

void CSingleReviewWnd::OnSequenceEvent(int event, const CSeqRec::Param* entry) {
    // A step that the player accepts sets m_bWaitSought4FR, and while it is set further steps are
    // dropped instead of piling up. A refused step leaves it 0.
    auto step = [this](bool forward, int32_t unit) {
        if (m_bWaitSought4FR) return;
        m_bWaitSought4FR = (forward ? m_pMediaCtrl->StepForward(unit) : m_pMediaCtrl->StepBackward(unit)) ? 1 : 0;
    };
    switch (event) {
    case SEQ_ADD_POINT:
        addAutoMovePoint();
        playback::PostRender(RTM_RENDER);
        break;
    case SEQ_ADD_TARGET:
    case SEQ_RESUME: startTracking(); break;
    // Lighter than SEQ_STOP: the dialog is not reset and the export button stays disabled, so
    // SEQ_RESUME can go on through startTracking.
    case SEQ_PAUSE:
        if (m_pSequenceDlg) m_pSequenceDlg->SetTracking(false);
        RemoveMouseBlock();
        m_pMediaCtrl->Pause();
        break;
    case SEQ_STOP:
        if (m_pSequenceDlg) m_pSequenceDlg->Reset();
        stopTracking();
        break;
    case SEQ_SELECT: {
        if (!entry) break;
        const int64_t frame = entry->frames[0], count = entry->frames[1];
        m_pMediaCtrl->Seek(frame, count);
        // A count of 0 would divide by zero: the bar goes to the start instead.
        auto* position = new ProgressPosMsg_t;
        // The bar counts in thousandths: frame 150 of 600 gives 250 of 1000.
        position->position.position = count > 0 ? static_cast<int32_t>(static_cast<double>(frame) / static_cast<double>(count) * 1000.0) : 0;
        position->position.total = 1000;
        // Duration over time scale is the length in seconds, scaled by the frame's share: 60 s at
        // frame 150 of 600 gives 15. A zero time scale or count gives 0.
        position->seconds = (m_info.timeScale != 0 && count > 0)
                                ? static_cast<int64_t>(static_cast<double>(m_info.duration) / static_cast<double>(m_info.timeScale) *
                                                       static_cast<double>(frame) / static_cast<double>(count))
                                : 0;
        playback::PostRenderRecord(RTM_PB_SET_POS, position);
        break;
    }
    case SEQ_DELETED:
        m_pMediaCtrl->ReloadSequences();
        if (entry) {
            // The cast through uint32_t keeps an id of -1, an entry without a mark, from widening
            // to a full 64-bit value.
            playback::PostRender(RTM_PB_REMOVE_BOOKMARK, static_cast<uintptr_t>(static_cast<uint32_t>(entry->bookmarkId)));
            playback::PostRender(RTM_RENDER);
        }
        break;
    case SEQ_CLEARED:
        m_pMediaCtrl->ReloadSequences();
        playback::PostRender(RTM_PB_CLEAR_BOOKMARKS);
        playback::PostRender(RTM_RENDER);
        break;
    case SEQ_STEP_BACK: step(false, 0); break;
    case SEQ_SECOND_BACK: step(false, 1); break;
    case SEQ_STEP_FORWARD: step(true, 0); break;
    case SEQ_SECOND_FORWARD: step(true, 1); break;
    // Tracking has to be stopped while the dialog is still held, because Reset needs it; after
    // Forget the pane no longer refers to the dialog.
    case SEQ_CLOSE:
        if (m_pSequenceDlg) {
            if (m_pSequenceDlg->IsTrackingShown()) {
                m_pSequenceDlg->Reset();
                stopTracking();
            }
            // The dialog ends itself after this event.
            m_pSequenceDlg.Forget();
        }
        RemoveMouseBlock();
        m_tileTarget.SetVisible(FALSE);
        if (m_nControlsState == 0) m_buttons[kAutoMove].EnableWindow(true);
        playback::PostRender(RTM_RENDER);
        break;
    default: break;
    }
}

void CSingleReviewWnd::stopTracking() {
    m_buttons[kExport].EnableWindow(true);
    RemoveMouseBlock();
    SetControlsState(0);
    m_pMediaCtrl->Stop();
    m_pMediaCtrl->ReloadSequences();
}

// Serves both a new target and a resume, so a block that is already up is reused. If the block
// window can't be created, tracking starts without it.
void CSingleReviewWnd::startTracking() {
    if (!m_pMouseBlock) {
        auto* blocker = new CMouseBlockWindow();
        if (blocker->Create(GetMainWindow())) {
            m_pMouseBlock.Adopt(blocker);
        } else {
            delete blocker;
        }
    }
    if (m_pSequenceDlg) m_pSequenceDlg->SetTracking(true);
    m_buttons[kExport].EnableWindow(false);
    CRenderThread::SetZoom(10.0f);
    m_pMediaCtrl->Play4TT();
}

// Captures the view and the play position as one entry. The SendRender results are used straight
// away, so these have to be sends, not posts.
void CSingleReviewWnd::addAutoMovePoint() {
    auto point = std::make_unique<CSeqRec::AutoMove>();
    playback::SendRender(RTM_GET_VIEW_ROTATION, &point->orientation);
    CRenderThread::GetViewAngle(&point->pan, &point->tilt);
    playback::SendRender(RTM_GET_ZOOM, &point->zoom);
    point->viewKind = m_info.viewKind;
    const int kind = GetSourceKind();
    if (kind == 0 || kind == 1 || kind == 2) playback::SendRender(RTM_GET_EXP_MODE, &point->expMode);

    // These stand if GetPosition fills nothing in: position 0, with denominators that are not
    // zero.
    int64_t time = 0;
    int64_t fraction[2] = {0, 10000000};
    int64_t frames[2] = {0, 1};
    m_pMediaCtrl->GetPosition(&time, fraction, frames, nullptr);

    BookmarkAddMsg_t bookmark;
    bookmark.value = BookmarkValue(frames[0], frames[1]);
    bookmark.id = -1;
    // An id of -1 records that the entry has no play-bar mark; it is set again on failure so that
    // no other value is stored.
    if (!playback::SendRender(RTM_PB_ADD_BOOKMARK, &bookmark)) bookmark.id = -1;
    playback::SendRender(RTM_GET_ZOOM, &point->zoom);

    CSeqRec::Param entry;
    entry.kind = CSeqRec::AutoMove_;
    entry.startTime = time;
    entry.time[0] = fraction[0];
    entry.time[1] = fraction[1];
    entry.frames[0] = frames[0];
    entry.frames[1] = frames[1];
    // Ownership passes to the entry here; point is empty afterwards, so its fields must be filled
    // in before this line.
    entry.sequence = std::move(point);
    entry.bookmarkId = bookmark.id;
    // Replaces an entry of the same time and removes its play-bar mark.
    if (!CSeqRecTable::Add(CSeqRec::Global(), std::move(entry)))
        LogPrint(1, "CSingleReviewWnd::addAutoMovePoint", __LINE__, "the sequence record is full\n");
    m_pMediaCtrl->ReloadSequences();
}

// The mouse block must go here too, or the main window would stay blocked after the track has run
// out.
void CSingleReviewWnd::OnMCNotifyTrackEnd() {
    if (m_pSequenceDlg) m_pSequenceDlg->SetTracking(false);
    RemoveMouseBlock();
}

void CSingleReviewWnd::RemoveMouseBlock() { m_pMouseBlock.Close(); }

// Closing from the pane's side: the dialog is told to close, whereas SEQ_CLOSE merely forgets one
// that is ending itself. The button's window is tested because this can run while the pane is
// being destroyed.
void CSingleReviewWnd::CloseSequenceDlg() {
    if (m_pSequenceDlg) {
        m_pSequenceDlg.Close();
        if (m_nControlsState == 0 && m_buttons[kAutoMove].IsWindow()) m_buttons[kAutoMove].EnableWindow(true);
    }
    RemoveMouseBlock();
    m_tileTarget.SetVisible(FALSE);
    // Only a pane that holds the renderer's window has a view to redraw: one that let it go (as
    // the pane's destruction does before this) would have the renderer draw with no device.
    if (m_bRenderOwner) playback::PostRender(RTM_RENDER);
}

// Returns true when recording must not start, after telling the user why.
bool CSingleReviewWnd::refuseRecForSequences() {
    int32_t count = 0;
    {
        // The lock covers just the count and ends with this block, so it is not held during
        // ShowWarning.
        CSeqRecLock lock(CSeqRec::Global());
        count = CSeqRec::Global().GetCount();
    }
    if (count <= 0) return false;
    WarningParam_t param;
    param.icon = 548;
    param.caption = resources::LoadResString(1225);
    param.message = resources::LoadResString(1913);  // "When AutoMove or TargetTracking is enabled, ..."
    param.size_kind = 1;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1065);
    ShowWarning(param, nullptr);
    return true;
}

// Leaves the dialog open and touches neither playback nor the mouse block; those belong to
// stopTracking.
void CSingleReviewWnd::resetSequenceDlg() {
    if (!m_pSequenceDlg) return;
    m_pSequenceDlg->Reset();
    m_buttons[kExport].EnableWindow(true);
}
