// The viewer pane's file operations: delete, a copy of a photo or a trimmed copy of a movie (with
// its hand-off to the uploader), downloading a camera file and JPEG snapshots of the view.
#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "app/camera/download_file_dlg.h"
#include "app/playback/dummy_prog_dlg.h"
#include "app/playback/output_failure_warning.h"
#include "app/playback/render_calls.h"
#include "app/playback/review_messages.h"
#include "app/playback/save_dialog_face.h"
#include "app/playback/single_review_wnd.h"
#include "app/playback/snap_shot_dlg.h"
#include "app/playback/trim_prog_dlg.h"
#include "app/render/dx_progress_bar.h"
#include "app/render/seek_bar_dxtl.h"
#include "app/share/launch_uploader.h"
#include "app/share/upload_dlg.h"
#include "common/media/maker_note.h"
#include "common/media/save_jpeg_with_exif.h"
#include "common/base/debug_log.h"
#include "common/base/path_util.h"
#include "common/base/text_util.h"
#include "common/ipc/pipe_job_bodies.h"
#include "platform/base/clock.h"
#include "platform/profile/profile.h"
#include "platform/ui/file_dialog.h"
#include "resources/string_table.h"
#include "ui/file_filter.h"

namespace {

// The unsigned char parameter matters: tolower is undefined for negative values, which bytes of
// UTF-8 names can be where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Compares the last three characters and ignores case, so "CLIP.MP4" counts as a movie.
bool IsMp4Name(const std::string& path) {
    const std::string tail = path.size() < 4 ? path : path.substr(path.size() - 3);
    return Lower(tail) == "mp4";
}

// A decimal number; anything else (empty text included) reads as 0.
int ParseNumber(const std::string& text) {
    // Nine digits at most keep the value at 999999999 or below, so neither the sum here nor the
    // caller's + 1 can overflow an int.
    if (text.empty() || text.size() > 9) return 0;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

constexpr const char* kSettingsKey = "Software\\Corvane\\OrvikaPCTool\\Settings";

}  // namespace

// Proposes a numbered sibling that does not exist yet. "/a/clip.mp4" gives "/a/clip(1).mp4", and
// "/a/clip(2).mp4" goes on with "/a/clip(3).mp4". A given extension replaces the file's own; null
// keeps it. The text is empty when the numbers run out.
std::string CSingleReviewWnd::GetUniqueFileName(const std::string& path, const char* extension) {
    std::string folder, name = path, ext;
    // A dot followed by a later slash belongs to a folder name, as in "/a.b/clip", and must not be
    // cut off as an extension.
    if (const size_t dot = path.find_last_of('.'); dot != std::string::npos && path.find('/', dot) == std::string::npos) {
        name = path.substr(0, dot);
        ext = path.substr(dot + 1);
    }
    if (const size_t slash = name.find_last_of('/'); slash != std::string::npos) {
        folder = name.substr(0, slash + 1);
        name = name.substr(slash + 1);
    }
    if (extension) ext = extension;
    int number = 1;
    if (!name.empty() && name.back() == ')') {
        if (const size_t open = name.rfind('('); open != std::string::npos) {
            // Text in the brackets that is no number reads as 0, so "clip(x)" loses its bracket
            // and starts again at "clip(1)".
            number = ParseNumber(name.substr(open + 1, name.size() - open - 2)) + 1;
            name.resize(open);
        }
    }
    std::error_code error;
    for (; number < INT_MAX; ++number) {
        std::string candidate = folder + name + "(" + std::to_string(number) + ")." + ext;
        if (!std::filesystem::exists(candidate, error)) return candidate;
    }
    return std::string();
}

void CSingleReviewWnd::postFileCreated(const std::string& path) {
    // The message carries a heap copy of the path. Ownership passes to the receiver once
    // PostMessage accepts it; until then the unique_ptr frees it, also when there is no owner
    // window.
    auto copy = std::make_unique<std::string>(path);
    if (m_pOwner && m_pOwner->IsWindow() && m_pOwner->PostMessage(WM_REVIEW_FILE_CREATED, reinterpret_cast<WPARAM>(copy.get())))
        copy.release();
}

// ---- dialogs (replaced by tests) ----

std::string CSingleReviewWnd::AskSavePath(const std::string& defaultName, const std::string& folder, const char* defaultExtension,
                                          const char* filter) {
    // The file shown is the one a trim reads: the dialog refuses it before asking to replace it.
    platform::ui::FileDialogOptions options = playback::OutputFileOptions(folder, defaultName, defaultExtension, m_strPath);
    options.filter = filter;
    return playback::WithDefaultExtension(platform::ui::ShowSaveFileDialog(this, options), defaultExtension);
}

void CSingleReviewWnd::ShowDoneDialog(const std::string& path) {
    CDummyProgDlg dialog(path.c_str(), this);
    dialog.DoModal();
}

int CSingleReviewWnd::RunSnapShotDialog(int kind, std::string* path, int* width, int* height) {
    // The three outputs are written after IDOK alone. SnapShot returns on another answer, so it
    // does not use the values left from before.
    CSnapShotDlg dialog(kind, &m_info, m_strPath, this);
    const int result = static_cast<int>(dialog.DoModal());
    if (result == IDOK) {
        const SnapShotResult_t* chosen = dialog.GetResult();
        *path = WideFieldToUtf8(chosen->path, std::size(chosen->path));
        *width = chosen->width;
        *height = chosen->height;
    }
    return result;
}

void CSingleReviewWnd::RunDownloadDialog(const std::string& folder) {
    CDownloadFileDlg dialog(GetCameraProduct(), folder, &m_fileInfo, 1, m_strDscKey, this);
    dialog.DoModal();
}

// ---- delete ----

void CSingleReviewWnd::OnBtDelete() {
    CloseOptionDialogs();
    WarningParam_t param;
    param.icon = 548;
    param.caption = resources::LoadResString(1070);
    param.message = resources::LoadResString(1276);
    param.size_kind = 1;
    param.button_count = 2;
    param.buttons[0] = resources::LoadResString(1062);
    param.buttons[1] = resources::LoadResString(1064);
    // ShowWarning returns the index of the pressed button, so another value than 0 leaves the file
    // alone.
    if (ShowWarning(param, nullptr) != 0) return;  // 0: the first button, "OK"

    // The request names the shown file, which going back forgets.
    auto request = std::make_unique<ReviewDelete_t>();
    // A disk file is named by its path, a camera file by its DCF index and its place in the list.
    if (m_bLocal) {
        request->isLocal = 1;
        request->path = m_strPath;
        LogPrint(1, "CSingleReviewWnd::OnBtDelete", __LINE__, "Delete %s\n", m_strPath.c_str());
    } else {
        request->isLocal = 0;
        request->dcfIndex = m_fileInfo.dcfIndex;
        request->listIndex = m_fileInfo.index;
    }
    // Going back closes the media before the delete request is posted, so the pane has let go of
    // the file by the time the owner is asked to remove it.
    OnBtBack();
    if (m_bTheater) ToggleTheater();
    if (m_pOwner && m_pOwner->IsWindow() && m_pOwner->PostMessage(WM_REVIEW_DELETE, reinterpret_cast<WPARAM>(request.get())))
        request.release();
}

// ---- copy and trim ----

void CSingleReviewWnd::OnBtTrim() {
    CloseOptionDialogs();
    if (m_strPath.empty()) return;
    const bool movie = IsMp4Name(m_strPath);
    const std::optional<PathParts> parts = SplitPathExt(m_strPath);
    const std::string folder = parts ? parts->folder : std::string();
    // Null keeps the movie's own extension in the proposal, upper case included.
    const std::string proposal = GetUniqueFileName(m_strPath, movie ? nullptr : "jpg");
    const std::string defaultName = std::filesystem::path(proposal).filename().string();
    const std::string chosen = movie ? AskSavePath(defaultName, folder, "mp4", FileFilterFor("mp4").c_str())
                                     : AskSavePath(defaultName, folder, "jpg", FileFilterFor("jpg").c_str());
    if (chosen.empty()) return;
    // Checked again on the final path, because the copy and the trim both read the source while
    // they write the output.
    if (playback::IsSourceFile(chosen, m_strPath)) {
        showError(1277);  // "You can't overwrite the source file."
        return;
    }
    if (!movie) {
        std::error_code error;
        // An existing target is replaced without another question here, since the save dialog has
        // already asked. The error_code overload reports failure as a value, so a full disk ends
        // in the message below and not in an exception.
        std::filesystem::copy_file(m_strPath, chosen, std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            showError(1164);  // "Save Failed!"
            return;
        }
        ShowDoneDialog(chosen);
        postFileCreated(chosen);
        return;
    }
    // The owner hears of the new file only when TrimTo reports success; the failure messages have
    // been shown by then.
    if (TrimTo(m_strPath, chosen, m_info.viewKind == 2 ? TRUE : FALSE)) postFileCreated(chosen);
}

bool CSingleReviewWnd::TrimTo(const std::string& source, const std::string& output, BOOL is360) {
    TrimJob_t job{};
    // Same fallback as getMarks: without usable marks the job runs from 0/100 to 100/100 and so
    // covers the whole movie.
    ProgressPos_t start{0, 100}, end{100, 100};
    if (m_playCtrl.GetSeekBar()) m_playCtrl.GetMarks(&start, &end);
    if (start.total <= 0) start = ProgressPos_t{0, 100};
    if (end.total <= 0) end = ProgressPos_t{100, 100};
    // The job holds both paths in wide fields of fixed size. A path that cannot be stored there
    // ends the trim before a dialog opens.
    if (!CopyToWideField(source, job.sourcePath, std::size(job.sourcePath)) ||
        !CopyToWideField(output, job.outputPath, std::size(job.outputPath))) {
        showError(1164);
        return false;
    }
    job.startNum = start.position;
    job.startDen = start.total;
    job.endNum = end.position;
    job.endDen = end.total;
    job.is360 = is360 ? 1 : 0;
    return RunTrimDialog(output, job);
}

std::unique_ptr<CTrimProgDlg> CSingleReviewWnd::MakeTrimDialog() { return std::make_unique<CTrimProgDlg>(this); }

// Starts the trim first and shows the progress dialog after, so a start that fails gives an error
// message and no dialog. The result is true unless the dialog ended with IDCANCEL.
bool CSingleReviewWnd::RunTrimDialog(const std::string& output, const TrimJob_t& job) {
    std::unique_ptr<CTrimProgDlg> dialog = MakeTrimDialog();
    dialog->SetOutput(output);
    if (!dialog->m_accessor.TrimStart(WideFieldToUtf8(job.sourcePath, std::size(job.sourcePath)), output, job.startNum, job.startDen,
                                      job.endNum, job.endDen, job.is360)) {
        showError(1164);
        return false;
    }
    const intptr_t result = dialog->DoModal();
    // Share closes the dialog with its own code. A cancelled upload dialog leaves the trimmed file
    // in place, and the trim still counts as done.
    if (result == CTrimProgDlg::IDC_SHARE) {
        CUploadDlg upload(1, std::filesystem::path(output).filename().string(), this);
        if (upload.DoModal() == IDOK) {
            UploadItem_t item;
            item.path = output;
            item.title = upload.m_strTitle;
            item.description = upload.m_strDescription;
            item.privacy = upload.m_nPrivacy;
            LaunchUploader(&item, 1, 1, upload.m_nAccount, upload.m_strAccount);
        }
    }
    // The dialog ends with IDCANCEL when the trim failed or was aborted: nothing new was made.
    return result != IDCANCEL;
}

// ---- download ----

void CSingleReviewWnd::OnBtDownload() {
    CloseOptionDialogs();
    // A download needs the Wi-Fi manager and a browser showing source kind 1; other cases get the
    // error box below.
    if (m_pWiFiMgr && m_nBrowserSourceKind == 1) {
        platform::Profile profile;
        // A missing setting gives an empty folder, which goes to the dialog as it is.
        const std::string folder = profile.GetString(kSettingsKey, "InputPath").value_or(std::string());
        RunDownloadDialog(folder);
        return;
    }
    WarningParam_t param;
    param.icon = 545;
    param.caption = resources::LoadResString(1225);
    param.message = resources::LoadResString(1185);  // "Operation Failed!"
    param.size_kind = 1;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1065);
    ShowWarning(param, nullptr);
}

// ---- snapshot ----

void CSingleReviewWnd::SnapShot() {
    CloseOptionDialogs();
    int sg = -1, vr = -1;
    GetExpModes(&sg, &vr);
    // Sorts the view into three picture shapes: 2 is twice as wide as high, 0 keeps the movie's
    // own height, and 3 is a flat crop whose ratio depends on sg.
    const int pictureKind = (sg == 13 || vr == 0) ? 2 : sg == 0 ? 0 : 3;
    std::string file;
    int width = 0, height = 0;
    if (IsMovie()) {
        width = m_info.width;
        // From a width of 3840, kind 2 gives a height of 1920, sg 4 gives 2880 (4:3), and the
        // remaining views give 2160 (16:9).
        height = pictureKind == 2 ? width / 2 : pictureKind == 0 ? m_info.height : sg == 4 ? width * 3 / 4 : width * 9 / 16;
        // A movie snapshot asks nothing: it goes beside the movie under the next free number, so
        // "clip.mp4" gives "clip(1).jpg".
        file = GetUniqueFileName(m_strPath, "jpg");
    } else {
        const int dialogKind = pictureKind == 2 ? 3 : pictureKind == 0 ? 2 : sg == 4 ? 0 : 1;
        if (RunSnapShotDialog(dialogKind, &file, &width, &height) != IDOK) return;
    }
    // Covers an empty name from GetUniqueFileName and a movie without a size, before the tiles are
    // hidden.
    if (file.empty() || width <= 0 || height <= 0) return;

    ShowTiles(false);
    std::vector<uint8_t> pixels;
    try {
        // Four bytes per pixel: 3840 x 2160 needs 33177600 bytes. The casts come before the
        // product, so it is worked out in size_t and not in int. An allocation that fails leaves
        // the vector empty, which the code below takes as "no picture".
        pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    } catch (const std::bad_alloc&) {
        pixels.clear();
    }
    bool written = false;
    if (pixels.empty()) {
        playback::PostRender(RTM_RENDER);
    } else {
        // The renderer gets the picture size before it draws into the buffer, which is allocated
        // for exactly that width and height.
        playback::PostRenderRecord(RTM_SET_RENDER_SIZE, new RenderSizeMsg_t{width, height});
        CRenderThread::Render(pixels.data());

        uint16_t viewA = 2, viewB = 0;
        if (sg == 0) viewA = 1, viewB = 0;
        else if (sg == 13 || (sg == -1 && vr == 0)) viewA = 0, viewB = 1;
        bool adjusted = m_info.iadj == 1;
        // An image that was adjusted before stays marked so; the effect query matters only for one
        // that was not.
        if (!adjusted) {
            int32_t active = 0;
            playback::SendRender(RTM_IS_EFFECT_ACTIVE, &active);
            adjusted = active != 0;
        }
        const std::unique_ptr<MakerNoteBuf_t> note = MakeMakerNoteBuf(MakeMakerNote(viewA, viewB, adjusted));
        written = SaveJpegWithExif(file, width, height, pixels.data(), m_info.model, note.get(), platform::LocalTimeNow(),
                                   pictureKind == 2 ? PictureProjection::Equirectangular : PictureProjection::Flat);
    }
    // Assigning a new vector gives the memory back, which clear() would not, before the modal
    // dialogs below wait for the user.
    pixels = std::vector<uint8_t>();
    LayoutView();
    if (written) {
        postFileCreated(file);
        ShowDoneDialog(std::filesystem::path(file).filename().string());
    } else {
        // No room for the picture, or the file could not be written (a folder the user cannot write).
        ShowWarning(playback::OutputFailureWarning(file, 1991), nullptr);
    }
    ShowTiles(true);
}
