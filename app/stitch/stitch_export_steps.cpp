/*
 * Carries an export from the settings dialog to the finished file, once for a video pair and once
 * for a photo pair. Both runs fill a record from the project, show the settings through the
 * caller's dialog functions and work from a copy of the chosen values. The video run writes
 * choices back into the project and hands a job to the progress dialog, while the photo run
 * renders and writes the picture before its closing dialog opens. Whatever the outcome, each then
 * posts the page's preview size to the render thread.
 */
#include "app/stitch/stitch_export_steps.h"

#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "app/stitch/jpg_export.h"
#include "app/stitch/stch_export_dlg.h"
#include "app/stitch/stch_export_prog_dlg.h"
#include "app/stitch/stch_jpg_export_dlg.h"
#include "app/stitch/stch_photo_export_prog_dlg.h"
#include "app/stitch/stitch_export_settings.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "resources/string_table.h"

namespace {

// The message owns the heap copy of the size once PostMsg accepts it. A refused post leaves it
// with this function, which must delete it.
void RestoreRenderSize(const StitchExportPage_t& page) {
    CRenderThread* thread = GetRenderThread();
    if (!thread) return;
    auto* size = new RenderSizeMsg_t{page.viewClientSize.cx, page.viewClientSize.cy};
    if (!thread->PostMsg(RTM_SET_RENDER_SIZE, reinterpret_cast<uintptr_t>(size))) delete size;
}

WarningParam_t WriteFailedWarning() {
    WarningParam_t param;
    param.icon = 545;
    param.caption = resources::LoadResString(1225);
    param.message = resources::LoadResString(1243);
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1065);
    return param;
}

// The handler writes its answer through the pointer, so a message that sets nothing reads as no
// active effect.
bool EffectActive() {
    int32_t active = 0;
    CRenderThread::Send(RTM_IS_EFFECT_ACTIVE, &active);
    return active != 0;
}

}  // namespace

StitchExportDialogs_t ModalStitchExportDialogs() {
    StitchExportDialogs_t dialogs;
    dialogs.settings = [](CStchExportDlg& dialog) { return dialog.DoModal(); };
    dialogs.progress = [](CStchExportProgDlg& dialog) { return dialog.DoModal(); };
    dialogs.photoSettings = [](CStchJpgExportDlg& dialog) { return dialog.DoModal(); };
    dialogs.photoDone = [](CStchPhotoExportProgDlg& dialog) { return dialog.DoModal(); };
    dialogs.effectActive = &EffectActive;
    dialogs.warning = [](const WarningParam_t& param, platform::ui::Window* parent) {
        CWarningDlg warning(param, parent);
        return warning.DoModal();
    };
    return dialogs;
}

// page.project must not be null, and dialogs.settings and dialogs.progress must be set, as they
// are called unchecked. An empty effectActive counts as no effect.
intptr_t RunStitchedVideoExportSteps(const StitchExportPage_t& page, const StitchExportDialogs_t& dialogs) {
    ProjectFileData_t& project = *page.project;
    CStchExportDlg::Export_t record;
    record.size = {VideoExportSizeOfIndex(project.output.sizeIndex), -1};
    record.rotationFlag = page.rotationOn ? 1 : 0;
    record.audioTrack = project.output.audioTrack;
    record.privacy = 0;
    record.account = 0;
    record.outputPath = project.output.outputFileName.value_or("");
    // The dialog opens with the upload box as the last video export left it.
    record.upload = project.output.uploadFlag != 0 ? 1 : 0;

    // This value stands for a closed settings dialog and for a job that could not be made; only
    // the progress dialog replaces it.
    intptr_t result = IDCANCEL;
    CStchExportDlg settings(record, page.sourceWidthA, page.sourceWidthB, page.parent);
    if (dialogs.settings(settings) == IDOK) {
        const CStchExportDlg::Export_t chosen = settings.GetResult();
        // Audio track, path and size are stored before the run, so they stay in the project even
        // when the export fails or is cancelled.
        project.output.audioTrack = chosen.audioTrack;
        project.output.outputFileName = chosen.outputPath;
        // A size without an index leaves the project's previous index in place.
        if (const std::optional<int32_t> index = VideoExportIndexOfSize(chosen.size.size)) project.output.sizeIndex = *index;

        const bool effect = dialogs.effectActive && dialogs.effectActive();
        // The markers go in as fractions of barMax, without rounding here: with barMax 1000,
        // markers 250 and 750 select the range from 1/4 to 3/4.
        const std::optional<StitchJob_t> job = MakeStitchJob(chosen.outputPath, chosen.size, chosen.audioTrack, effect ? 1 : 0,
                                                             page.inMarker, page.barMax, page.outMarker, page.barMax);
        if (!job) {
            LogPrint(1, QIV_HERE, "no export job for %s\n", chosen.outputPath.c_str());
        } else {
            CStchExportProgDlg progress(*job, page.parent);
            progress.SetShowWarning(dialogs.warning);
            result = dialogs.progress(progress);
            // A failed run also ends with OK; only a whole file goes to the uploader, and not while
            // the program ends.
            if (result == IDOK && progress.Succeeded()) {
                // Unlike the other choices, the upload box is remembered only after a successful
                // run. It is stored even when the program is ending and the upload itself is
                // skipped.
                project.output.uploadFlag = chosen.upload;
                if (page.uploadExportedFile && !progress.EndedForShutdown()) {
                    StitchExportUpload_t upload{chosen.title, chosen.description, chosen.privacy, chosen.account,
                                                chosen.accountName, chosen.upload};
                    page.uploadExportedFile(upload, chosen.outputPath);
                }
            }
            // Reached after a failed or cancelled run too, to put the preview back at the knob;
            // without a job there was no run and no seek is made.
            if (page.seekPreview) page.seekPreview(page.knob, page.barMax);
        }
    }
    RestoreRenderSize(page);
    return result;
}

// Only a written photo gives true; a cancelled dialog and a failed write both give false, but only
// the failure shows a warning.
bool RunStitchedPhotoExportSteps(const StitchExportPage_t& page, const StitchExportDialogs_t& dialogs) {
    ProjectFileData_t& project = *page.project;
    bool written = false;
    CStchJpgExportDlg settings(MakeJpgExportRecord(project, page.rotationOn), page.parent);
    if (dialogs.photoSettings(settings) == IDOK) {
        const JpgExport_t chosen = settings.GetResult();
        // Stays null when the page supplies no such step. The export below only borrows the
        // pointer, so this owner must outlive that call.
        std::unique_ptr<MakerNoteBuf_t> makerNote = page.buildMakerNote ? page.buildMakerNote() : nullptr;
        written = RunStitchedPhotoExport(project, chosen, page.modelA.c_str(), makerNote.get(), RenderThreadPhotoRenderer(),
                                         platform::LocalTimeNow());
        // Frees the buffer before a modal dialog can keep this function waiting.
        makerNote.reset();
        // The completion dialog only says a photo exists where one was written.
        if (!written) {
            LogPrint(1, QIV_HERE, "the photo %s was not written\n", chosen.outputPath.c_str());
            if (dialogs.warning) dialogs.warning(WriteFailedWarning(), page.parent);
        } else {
            CStchPhotoExportProgDlg done(page.parent);
            done.m_pszOutputPath = chosen.outputPath;
            dialogs.photoDone(done);
        }
    }
    RestoreRenderSize(page);
    return written;
}
