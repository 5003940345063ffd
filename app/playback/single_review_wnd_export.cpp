// The viewer pane's re-recording roads: Export, the re-recording dialog, REC over a marked range,
// and the run through the re-recording progress dialog with its hand-off to the uploader.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/playback/export_dlg.h"
#include "app/playback/re_rec_frm_hdr_thread.h"
#include "app/playback/re_rec_prog_dlg.h"
#include "app/playback/re_recording_dlg.h"
#include "app/playback/render_calls.h"
#include "app/playback/single_review_wnd.h"
#include "app/render/dx_progress_bar.h"
#include "app/share/launch_uploader.h"
#include "app/share/upload_dlg.h"
#include "common/base/text_util.h"

namespace {

// CExportDlg passes through here too, so both dialogs fill the result alike. They call it after
// IDOK; on a cancel the caller's record stays as it was.
void CopyResult(const CReRecordingDlg& dialog, ExportParam_t* result) {
    const CReRecordingDlg::Result_t& chosen = dialog.GetResult();
    result->path = dialog.GetResultPath();
    result->width = chosen.param.width;
    result->height = chosen.param.height;
    result->codec = chosen.param.codec;
}

}  // namespace

// The first matching view wins, so the order of the tests counts. A 4:3 view and the fallback
// share job 3 and differ in the dialog kind alone, 0 against 1. The job later becomes outputKind
// in RunReRecording.
void CSingleReviewWnd::chooseJob(int* jobType, int* dialogKind) const {
    if (IsSquareView()) *jobType = 0, *dialogKind = 2;
    else if (IsFourThreeView()) *jobType = 3, *dialogKind = 0;
    else if (IsEqRectView()) *jobType = 2, *dialogKind = 3;
    else *jobType = 3, *dialogKind = 1;
}

void CSingleReviewWnd::resetExportParams() {
    m_exportParam = ExportParam_t{};
}

// Marks are fractions, position over total. Without a seek bar, or with a total of 0 or less, they
// fall back to 0/100 and 100/100, the whole movie, so no zero denominator goes on.
void CSingleReviewWnd::getMarks(int32_t start[2], int32_t end[2]) {
    ProgressPos_t first{0, 100}, last{100, 100};
    if (m_playCtrl.GetSeekBar()) m_playCtrl.GetMarks(&first, &last);
    if (first.total <= 0) first = ProgressPos_t{0, 100};
    if (last.total <= 0) last = ProgressPos_t{100, 100};
    start[0] = first.position, start[1] = first.total;
    end[0] = last.position, end[1] = last.total;
}

// ---- dialogs (replaced by tests) ----

int CSingleReviewWnd::RunExportDialog(int dialogKind, int currentMode, ExportParam_t* result, bool* vr360) {
    CExportDlg dialog(dialogKind, m_info, m_strPath, currentMode, this);
    const int answer = static_cast<int>(dialog.DoModal());
    if (answer == IDOK) {
        CopyResult(dialog, result);
        *vr360 = dialog.IsVR360Chosen();
    }
    return answer;
}

int CSingleReviewWnd::RunReRecordingDialog(int dialogKind, BOOL rec, ExportParam_t* result) {
    CReRecordingDlg dialog(dialogKind, m_info, m_strPath, rec, this);
    const int answer = static_cast<int>(dialog.DoModal());
    if (answer == IDOK) CopyResult(dialog, result);
    return answer;
}

int CSingleReviewWnd::RunReRecProgDialog(const ReRecProgParam_t& param) {
    CReRecProgDlg dialog(param, this);
    COpeRec* operations = nullptr;
    if (m_bRec) {
        // Sort takes an inclusive last index, so an empty recording must skip it: the range would
        // be 0 to -1.
        if (m_opeRec.GetSize() > 0) m_opeRec.Sort(0, m_opeRec.GetSize() - 1);
        operations = &m_opeRec;
    }
    // The worker needs the dialog's post target, so the dialog has to exist first. A null
    // operations pointer stands for a run without REC.
    dialog.SetWorker(std::make_unique<CReRecFrmHdrThread>(operations, new ReRecFrmHdrThrd_t(dialog.GetPostTarget(), m_info)));
    const int answer = static_cast<int>(dialog.DoModal());
    // The worker is taken back and stopped before the dialog goes out of scope, as it was given
    // that dialog's post target and a pointer to m_opeRec.
    if (std::unique_ptr<CReRecFrmHdrThread> worker = dialog.TakeWorker()) worker->Stop();
    return answer;
}

// ---- the roads ----

void CSingleReviewWnd::OnBtExport() {
    const int kind = GetSourceKind();
    if (kind != 1 && kind != 2) {
        ReRecord(FALSE);
        return;
    }
    CloseOptionDialogs();
    int dialogKind = 1;
    chooseJob(&m_nJobType, &dialogKind);
    // -1 means there is no projection to put back after the run.
    m_nSavedVRProjection = -1;
    int32_t mode = -1;
    playback::SendRender(RTM_GET_EXP_MODE, &mode);
    ExportParam_t result;
    bool vr360 = false;
    if (RunExportDialog(dialogKind, mode, &result, &vr360) != IDOK) return;
    m_exportParam = result;
    m_bRec = 0;
    if (vr360) {
        // The VR360 choice overrides the job picked from the view. The current mode is read before
        // mode 0 is posted; RunReRecording posts the saved one back at its end.
        m_nJobType = 2;
        int32_t saved = -1;
        playback::SendRender(RTM_GET_EXP_MODE, &saved);
        m_nSavedVRProjection = saved;
        playback::PostRender(RTM_SET_VR_EXP_MODE, 0);
    }
    // The state is set before Stop, because OnMCNotifyStopped picks its next step from it: 1
    // starts the run.
    SetControlsState(1);
    m_pMediaCtrl->Stop();
}

void CSingleReviewWnd::ReRecord(BOOL rec) {
    CloseOptionDialogs();
    int dialogKind = 1;
    chooseJob(&m_nJobType, &dialogKind);
    m_nSavedVRProjection = -1;
    ExportParam_t result;
    if (RunReRecordingDialog(dialogKind, rec, &result) != IDOK) return;
    m_exportParam = result;
    m_bRec = rec ? 1 : 0;
    if (m_bRec) {
        // Operations of an earlier REC must not be replayed in this one. State 3 then makes the
        // stopped notice start the recording pass, while state 1 goes straight to the run.
        m_opeRec.Clear();
        SetControlsState(3);
    } else {
        SetControlsState(1);
    }
    m_pMediaCtrl->Stop();
}

void CSingleReviewWnd::OnMCNotifyStopped(WPARAM flag) {
    if (flag) KillTimer(kPositionTimer);
    switch (m_nControlsState) {
    case 1:
        m_pMediaCtrl->SetOpeRecording(FALSE);
        RunReRecording();
        break;
    case 3: {
        int32_t start[2], end[2];
        getMarks(start, end);
        m_playCtrl.SetMode(3);
        SetControlsState(4);
        // Range and recording are set before Play, so the pass covers the marked part from its
        // first frame. Its end arrives in OnMCNotifyEnd, which starts the run from state 4.
        m_pMediaCtrl->SetPlayRange(start, end);
        m_pMediaCtrl->SetOpeRecording(TRUE);
        m_pMediaCtrl->Play();
        break;
    }
    case 6: RunReRecording(); break;
    default: break;
    }
}

void CSingleReviewWnd::RunReRecording() {
    ReRecProgParam_t param;
    param.outputKind = m_nJobType;
    // A source already marked as adjusted keeps that mark; otherwise the renderer is asked whether
    // an effect is active now.
    int32_t adjusted = m_info.iadj == 1 ? 1 : 0;
    if (!adjusted) {
        int32_t active = 0;
        playback::SendRender(RTM_IS_EFFECT_ACTIVE, &active);
        adjusted = active != 0 ? 1 : 0;
    }
    param.adjusted = adjusted;
    param.codec = m_exportParam.codec;
    param.sourcePath = m_strPath;
    param.outputPath = m_exportParam.path;
    param.width = m_exportParam.width;
    param.height = m_exportParam.height;
    int32_t start[2], end[2];
    getMarks(start, end);
    param.startNum = start[0], param.startDen = start[1];
    param.endNum = end[0], param.endDen = end[1];

    ShowTiles(false);
    // In state 2 a stopped notice arriving while the modal dialog runs falls to the default case
    // and cannot start a second run.
    SetControlsState(2);
    const int answer = RunReRecProgDialog(param);
    // 2104 is a finished run whose user also wants to share the file, so below it counts as
    // success beside IDOK.
    if (answer == 2104) {
        CUploadDlg upload(1, param.outputPath, this);
        if (upload.DoModal() == IDOK) {
            UploadItem_t item;
            item.path = param.outputPath;
            item.title = upload.m_strTitle;
            item.description = upload.m_strDescription;
            item.privacy = upload.m_nPrivacy;
            LaunchUploader(&item, 1, 1, upload.m_nAccount, upload.m_strAccount);
        }
    }
    // A failed or never started run has written nothing the browser could show.
    std::error_code error;
    if ((answer == IDOK || answer == 2104) && std::filesystem::exists(param.outputPath, error)) postFileCreated(param.outputPath);
    if (m_nSavedVRProjection != -1) {
        playback::PostRender(RTM_SET_VR_EXP_MODE, static_cast<uintptr_t>(m_nSavedVRProjection));
        m_nSavedVRProjection = -1;
    }
    SetControlsState(0);
    m_pMediaCtrl->SetOpeRecording(FALSE);
    resetExportParams();
    LayoutView();
    ShowTiles(true);
}
