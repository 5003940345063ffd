#pragma once
// The stitch page's export command, for a video pair and for a photo pair: the settings dialog,
// the run, the project's export fields, the upload hand-off and giving the renderer back its
// preview size. The page calls one of the two Run functions; everything it owns comes in
// StitchExportPage_t. UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/media/maker_note.h"
#include "app/stitch/project_file_data.h"
#include "ui/ui_types.h"
#include "ui/warning_dlg.h"

class CStchExportDlg;
class CStchExportProgDlg;
class CStchJpgExportDlg;
class CStchPhotoExportProgDlg;

// The upload part of the video settings, handed to the page with the exported file.
struct StitchExportUpload_t {
    std::string title;
    std::string description;
    int32_t privacy = 0;   // 0 public, 1 private, 2 unlisted
    int32_t account = -1;  // stored account slot, -1 none
    std::string accountName;
    int32_t upload = 0;    // 1 when the user asked for the upload
};

struct StitchExportPage_t {
    platform::ui::Window* parent = nullptr;
    ProjectFileData_t* project = nullptr;  // export fields are written back into it
    bool rotationOn = false;
    int sourceWidthA = 0;  // pixel widths of the two sources
    int sourceWidthB = 0;
    std::string modelA;    // camera model of source A (photo metadata)
    // The range bar: in and out markers, knob, maximum.
    int64_t inMarker = 0;
    int64_t outMarker = 0;
    int64_t knob = 0;
    int64_t barMax = 1;
    Size viewClientSize;   // the render size given back at the end
    // The page's own steps (CStitchWnd::UploadExportedFile, CStitchWnd::SeekPreview,
    // CStitchWnd::BuildMakerNote); any may be empty.
    std::function<void(const StitchExportUpload_t& upload, const std::string& path)> uploadExportedFile;
    std::function<void(int64_t position, int64_t maximum)> seekPreview;
    std::function<std::unique_ptr<MakerNoteBuf_t>()> buildMakerNote;
};

// How the dialogs are run: modally by default; tests drive them.
struct StitchExportDialogs_t {
    std::function<intptr_t(CStchExportDlg&)> settings;
    std::function<intptr_t(CStchExportProgDlg&)> progress;
    std::function<intptr_t(CStchJpgExportDlg&)> photoSettings;
    std::function<intptr_t(CStchPhotoExportProgDlg&)> photoDone;
    // RTM_IS_EFFECT_ACTIVE (sent) by default.
    std::function<bool()> effectActive;
    // The message boxes of both exports (a failed photo, a failed or given-up video run); a modal
    // CWarningDlg by default.
    std::function<intptr_t(const WarningParam_t& param, platform::ui::Window* parent)> warning;
};
StitchExportDialogs_t ModalStitchExportDialogs();

// Video: settings, STITCH_START job, progress dialog; the finished file goes to the page's
// upload step when it was written whole. Returns the progress dialog's result (IDOK, IDCANCEL),
// or IDCANCEL when the settings dialog was closed or the job could not be made.
intptr_t RunStitchedVideoExportSteps(const StitchExportPage_t& page, const StitchExportDialogs_t& dialogs = ModalStitchExportDialogs());
// Photo: settings, the stitched picture drawn at the chosen size and written with its metadata,
// the completion dialog; an error box instead when the photo could not be written. True when
// the photo was written.
bool RunStitchedPhotoExportSteps(const StitchExportPage_t& page, const StitchExportDialogs_t& dialogs = ModalStitchExportDialogs());
