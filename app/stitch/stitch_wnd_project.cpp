// The stitch page's project commands: a new pair through the source dialog, opening a project
// file, files dropped on the page, Save, Save As, and closing with the save question.
#include <algorithm>
#include <filesystem>

#include "app/render/render_messages.h"
#include "app/stitch/project_file.h"
#include "app/stitch/stitch_open_video_dlg.h"
#include "app/stitch/stitch_render.h"
#include "app/stitch/stitch_wnd.h"
#include "app/stitch/write_project_file.h"
#include "common/base/debug_log.h"
#include "common/base/os_file.h"
#include "common/base/path_util.h"
#include "platform/profile/profile.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/file_dialog.h"
#include "resources/string_table.h"
#include "ui/file_filter.h"
#include "ui/named_warning.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Corvane\\OrvikaPCTool\\Settings";

// Gives the text after the last dot in lower case, so that callers compare against one spelling:
// "D:/clips/Trip.MP4" gives "mp4". A dot before the last slash belongs to a folder, so
// "D:/my.clips/trip" gives an empty string, as does a name without a dot.
std::string LowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values other than EOF, and a char of a non-ASCII name can
    // be negative; hence the unsigned char parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// When no free name can be made, the path comes back as it was, so the result may name an existing
// file.
std::string UniqueName(const std::string& path) {
    return MakeUniqueFileName(path).value_or(path);
}

// Message boxes name files as the page does: by their names, so that the text fits the box.
std::string FileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

// ---- what the commands show; tests replace these ----

WarningParam_t CStitchWnd::OpenFailedWarning(uint32_t textId, const std::vector<std::string>& names) {
    WarningParam_t warning = NamedWarning(textId, names);
    warning.icon = 545;
    warning.size_kind = 0;
    warning.buttons[0] = resources::LoadResString(1065);
    return warning;
}

intptr_t CStitchWnd::runSourceDialog(CStitchOpenVideoDlg& dialog) {
    return dialog.DoModal();
}

intptr_t CStitchWnd::showWarning(const WarningParam_t& param) {
    CWarningDlg dialog(param, this);
    return dialog.DoModal();
}

// An empty string means that nothing was chosen; OnOpenProjectCommand relies on this to leave the
// page alone.
std::string CStitchWnd::runOpenProjectDialog(const std::string& folder) {
    platform::ui::FileDialogOptions options;
    options.folder = folder;
    options.filter = FileFilterFor("vrpj");
    const std::vector<std::string> chosen = platform::ui::ShowOpenFileDialog(this, options);
    return chosen.empty() ? std::string() : chosen.front();
}

// Empty on cancel. The extension is added only where the name has none: "trip" becomes
// "trip.vrpj", while "trip.v2" is kept as typed.
std::string CStitchWnd::runSaveProjectDialog(const std::string& folder, const std::string& fileName) {
    platform::ui::FileDialogOptions options;
    options.folder = folder;
    options.file_name = fileName;
    options.filter = FileFilterFor("vrpj");
    std::string chosen = platform::ui::ShowSaveFileDialog(this, options);
    // The dialog's default extension.
    if (!chosen.empty() && LowerExtension(chosen).empty()) chosen += ".vrpj";
    return chosen;
}

// Read afresh on each call and empty when the value is not set. Callers put a file name straight
// after it, so the stored folder has to end with a separator.
std::string CStitchWnd::inputPath() {
    platform::Profile profile;
    return profile.GetString(kSettingsKey, "InputPath").value_or("");
}

// ---- new pair ----

void CStitchWnd::OnOpenFiles(const std::string* presetA, const std::string* presetB) {
    CStitchOpenVideoDlg dialog(this);
    if (presetA || presetB) dialog.SetSources(presetA, presetB);
    // A cancelled dialog ends here, before the open pair or its project is touched.
    if (runSourceDialog(dialog) != IDOK) return;
    std::string pathA, pathB;
    dialog.GetSources(&pathA, &pathB);
    if (!OpenSources(pathA, pathB)) {
        closePair();
        return;
    }
    ResetProject(m_project);
    m_project.GetLensCalibration(m_lensCalib);
    // Set after ResetProject, like the output name and the upload texts below, so that the reset
    // cannot undo them.
    m_project.input[0].path = pathA;
    m_project.input[1].path = pathB;
    SetDefaultOutputName();
    m_project.upload.title = std::string();
    m_project.upload.description = std::string();
    // An empty path makes Save ask for a name through SaveProjectAs, and makes CloseProject ask
    // about saving even when nothing was edited.
    m_strProjectPath.clear();
    m_buttons[kOpenFiles].ShowWindow(false);
    m_buttons[kOpenProject].ShowWindow(false);
}

// Joins the media folder and a name for the kind of pair, so "D:/media/" and a video give
// "D:/media/NewVideo.mp4", then has UniqueName look for a free variant.
void CStitchWnd::SetDefaultOutputName() {
    const std::string name = inputPath() + (m_bVideo ? "NewVideo.mp4" : "NewPhoto.jpg");
    m_project.output.outputFileName = UniqueName(name);
}

// ---- project files ----

void CStitchWnd::OnOpenProjectCommand() {
    const std::string chosen = runOpenProjectDialog(inputPath());
    if (!chosen.empty()) OpenProject(chosen);
}

// Works in stages: read into a local object, check the sources, copy into m_project, then open the
// pair. True means that the pair was opened and `path` is now where Save writes; each refusal
// before the copy shows its own warning.
bool CStitchWnd::OpenProject(const std::string& path) {
    // The file is read, and its sources looked for, before anything of the open project changes:
    // a refused file leaves the page, its project and its project path as they were, so a later
    // Save still writes the project the page shows.
    COSFile file;
    if (!file.Open(path.c_str(), COSFile::kRead)) {
        LogPrint(1, "CStitchWnd::OpenProject", __LINE__, "cannot open %s\n", path.c_str());
        showWarning(OpenFailedWarning(kProjectNotOpenedText, {FileNameOf(path)}));
        return false;
    }
    ProjectFileData_t read;  // as ResetProject leaves it
    CProjectFile reader;
    const int readResult = reader.Read(file, read);
    file.Close();
    // An unset source path and an empty one are both refused, which is also what allows the loop
    // below to dereference input.path without a check.
    const bool hasSources = read.input[0].path.value_or("") != "" && read.input[1].path.value_or("") != "";
    if (readResult != 0 || !hasSources) {
        LogPrint(1, "CStitchWnd::OpenProject", __LINE__, "%s: %s\n", path.c_str(),
                 readResult != 0 ? reader.LastError().c_str() : "a source path is empty");
        showWarning(OpenFailedWarning(kProjectDamagedText, {FileNameOf(path)}));
        return false;
    }
    std::vector<std::string> missing;
    for (const InputFileData_t& input : read.input) {
        std::error_code ec;
        // The error_code overload does not throw, so a path that cannot be queried counts as a
        // missing source. The loop goes on after the first miss so that one warning can name both.
        if (std::filesystem::is_regular_file(*input.path, ec)) continue;
        LogPrint(1, "CStitchWnd::OpenProject", __LINE__, "%s: source %s not found\n", path.c_str(), input.path->c_str());
        missing.push_back(FileNameOf(*input.path));
    }
    if (!missing.empty()) {
        showWarning(OpenFailedWarning(missing.size() == 1 ? kSourceMissingText : kSourcesMissingText, missing));
        return false;
    }

    // Stays empty until OpenSources has succeeded, so a project that fails to open leaves no path
    // for Save to write to.
    m_strProjectPath.clear();
    m_project.Assign(read);
    // An output folder that is gone: the name moves into the media folder.
    if (m_project.output.outputFileName) {
        const std::string& output = *m_project.output.outputFileName;
        const size_t slash = output.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
        std::error_code ec;
        // Only the folder changes: "D:/gone/Trip.mp4" with the media folder "D:/media/" becomes
        // "D:/media/Trip.mp4", and a name without a folder is put there too. `output` refers to
        // the field being assigned, but the new string is complete before the assignment starts.
        if (folder.empty() || !std::filesystem::is_directory(folder, ec))
            m_project.output.outputFileName = inputPath() + output.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    m_project.GetLensCalibration(m_lensCalib);
    const Effect_t& effect = m_project.effect;
    m_effect.sharpness.level = static_cast<int32_t>(effect.sharpness.level);
    // Contrast, brightness and saturation pass through uint16_t, which keeps them within 0 to
    // 65535; sharpness is converted without that step.
    m_effect.contrast.level = static_cast<int32_t>(static_cast<uint16_t>(effect.contrast.level));
    m_effect.brightness.level = static_cast<int32_t>(static_cast<uint16_t>(effect.brightness.level));
    m_effect.saturation.level = static_cast<int32_t>(static_cast<uint16_t>(effect.saturation.level));
    m_effect.position[0] = effect.stitchPosition.numerator;
    m_effect.position[1] = effect.stitchPosition.denominator;
    // closePair looks at m_srcA.path to decide whether the engine needs cleaning, so setting it
    // here makes a failed OpenSources below still lead to StitchClean.
    m_srcA.path = m_project.input[0].path.value_or("");
    m_srcB.path = m_project.input[1].path.value_or("");
    bool result = false;
    if (OpenSources(m_srcA.path, m_srcB.path)) {
        m_buttons[kOpenFiles].ShowWindow(false);
        m_buttons[kOpenProject].ShowWindow(false);
        m_strProjectPath = path;
        result = true;
    } else {
        closePair();  // the request never left: back to the start buttons, not half a layout
    }
    // Taken after the output name may have moved, so that the move alone does not count as an
    // unsaved change when CloseProject compares the two.
    m_savedProject.Assign(m_project);
    return result;
}

// The first project file wins and the rest of the drop is ignored; without one, up to two media
// files go to the source dialog. Dropping a.mp4, notes.txt, b.jpg and c.mp4 presets a.mp4 and
// b.jpg.
void CStitchWnd::OnDropFiles(uintptr_t drop) {
    std::vector<std::string> paths;
    const uint32_t count = platform::ui::DragQueryFileCount(drop);
    for (uint32_t i = 0; i < count; ++i) paths.push_back(platform::ui::DragQueryFile(drop, i));
    // DragFinish frees the drop's memory, so the names have to be copied out first.
    platform::ui::DragFinish(drop);
    for (const std::string& path : paths) {
        if (LowerExtension(path) == "vrpj") {
            OpenProject(path);
            return;
        }
    }
    std::vector<std::string> media;
    for (const std::string& path : paths) {
        const std::string ext = LowerExtension(path);
        if ((ext == "mp4" || ext == "jpg") && media.size() < 2) media.push_back(path);
    }
    if (media.empty()) return;
    // The pointers refer into `media`, which outlives the call. A single file presets only the
    // first source.
    OnOpenFiles(&media[0], media.size() > 1 ? &media[1] : nullptr);
}

bool CStitchWnd::WriteProjectFile(const std::string& path) {
    // The leading :: is needed because the member of the same name hides the free function. On
    // success that function also brings m_savedProject up to date, so callers need not.
    return ::WriteProjectFile(path, m_project, m_savedProject, m_bRotation,
                              [this](const WarningParam_t& warning) { showWarning(warning); });
}

void CStitchWnd::SaveProject() {
    if (!m_strProjectPath.empty())
        WriteProjectFile(m_strProjectPath);
    else
        SaveProjectAs();
}

void CStitchWnd::SaveProjectAs() {
    const std::string folder = inputPath();
    const std::string proposed = UniqueName(folder + "NewProject.vrpj");
    const std::string chosen = runSaveProjectDialog(folder, proposed);
    if (chosen.empty()) return;
    // The new path is kept only after a successful write, so after a failed Save As, Save still
    // goes to the earlier file, if there was one.
    if (WriteProjectFile(chosen)) m_strProjectPath = chosen;
}

void CStitchWnd::CloseProject() {
    // A pair without a project path is always asked about: OnOpenFiles does not refresh
    // m_savedProject, so comparing with it would say nothing about a new pair.
    if (m_bProjectOpen && (m_strProjectPath.empty() || m_savedProject.Differs(m_project))) {
        WarningParam_t param;
        param.icon = 548;
        param.caption = resources::LoadResString(1157);
        param.message = resources::LoadResString(1215) + resources::LoadResString(1216);
        param.size_kind = 0;
        param.button_count = 2;
        param.buttons[0] = resources::LoadResString(1063);
        param.buttons[1] = resources::LoadResString(1199);
        if (showWarning(param) == IDOK) SaveProject();
    }
    closePair();
}

// The common way back to the start buttons, for CloseProject and for a failed OpenSources. It
// resets the playback and open state but does not itself clear m_project or the source paths.
void CStitchWnd::closePair() {
    // Nothing to drop in the engine when no pair was ever asked for.
    const bool engineHasPair = m_bProjectOpen || !m_srcA.path.empty();
    // engineHasPair has to be worked out before this line, which clears one of the two values it
    // depends on; it is used only near the end.
    m_bProjectOpen = false;
    m_bOpenAsked = false;
    m_strProjectPath.clear();
    stitch_render::Post(RTM_INIT_CALIB_VIEWS, 0);
    stitch_render::Post(RTM_ENABLE_SUB_VIEWS, 0);
    stitch_render::Post(RTM_RELEASE_SUB_VIEWS, 0);
    m_nSeekState = 0;
    m_nPendingPos = 0;
    m_nPendingRange = 1;
    m_nTotalTime = 0;
    m_nCurrentTime = 0;
    const Rect client = GetClientRect();
    prepareBackGround(client.Width(), client.Height());
    m_buttons[kOpenFiles].ShowWindow(true);
    m_buttons[kOpenProject].ShowWindow(true);
    HideControls(false);
    if (engineHasPair) m_pAccessor->StitchClean();
    if (IsWindowVisible()) layoutStartButtons(client.Width(), client.Height());
    Invalidate(false);
}
