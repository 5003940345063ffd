/*
 * Draws the common face of the save dialogs and settles which output path may be used.
 * BrowseForOutput splits the proposal, runs the file dialog through the caller's function,
 * completes the extension and then checks the result. The source file is refused twice by the same
 * test, inside the dialog through the options and again on the completed path.
 */
#include "app/playback/save_dialog_face.h"

#include <strings.h>

#include <filesystem>
#include <system_error>

#include "common/base/debug_log.h"
#include "common/base/path_util.h"
#include "resources/string_table.h"
#include "ui/file_filter.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace playback {

namespace {

constexpr COLORREF kFrame = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kBody = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kSeparator = RGB(0x78, 0x78, 0x78);
constexpr COLORREF kField = RGB(0x28, 0x28, 0x28);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

// Relies on the text colour and background mode set by DrawSaveDialogFace. The label area is 10
// pixels wider than the text, which keeps DT_WORDBREAK from wrapping it: with the band at 10 and a
// text width of 80 it runs from 20 to 110.
void DrawSection(CDC& dc, const FaceSection& section) {
    dc.FillSolidRect(section.line, kSeparator);
    FillRoundRect(dc, section.band, kField);
    const std::string label = resources::LoadResString(section.label);
    const int width = GetUITextExtent(dc, label, 0).cx;
    const Rect area{section.band.left + 10, section.band.top, section.band.left + width + 20, section.band.bottom};
    DrawUIText(dc, label, area, DT_LEFT | DT_TOP | DT_WORDBREAK, 0, 0);
}

}  // namespace

void DrawSaveDialogFace(CDC& dc, const Rect& client, uint32_t titleId, const FaceSection& file, const FaceSection& resolution) {
    dc.FillSolidRect(client, kFrame);
    // Leaves a 30 pixel title strip and a 5 pixel border in the frame colour; a 400x245 client
    // gets a body from (5, 30) to (395, 240).
    dc.FillSolidRect(Rect{client.left + 5, client.top + 30, client.right - 5, client.bottom - 5}, kBody);
    dc.SetTextColor(kWhite);
    dc.SetBkMode(TRANSPARENT);
    DrawUIText(dc, resources::LoadResString(titleId), Rect{client.left, client.top, client.right, client.top + 30},
               DT_CENTER | DT_VCENTER | DT_WORDBREAK, 9, 0);
    DrawSection(dc, file);
    DrawSection(dc, resolution);
}

std::optional<std::string> BrowseForOutput(const std::string& proposal, const std::string& source, std::string_view extension,
                                           const std::function<std::string(const platform::ui::FileDialogOptions&)>& run,
                                           const std::function<void(const WarningParam_t&)>& warn) {
    const SaveProposal split = SplitProposal(proposal);
    std::string chosen = run(OutputFileOptions(split.folder, split.name, extension, source));
    if (chosen.empty()) return std::nullopt;
    // Must come before the source check: with source "/v/clip.mp4" and extension "mp4", a typed
    // "/v/clip" becomes the source only here.
    chosen = WithDefaultExtension(chosen, extension);
    if (IsSourceFile(chosen, source)) {
        warn(OverwriteSourceWarning());
        return std::nullopt;
    }
    if (!PathFitsMaxPath(chosen)) {
        // A cut path would name another file.
        LogPrint(1, "BrowseForOutput", __LINE__, "output path too long: %s\n", chosen.c_str());
        return std::nullopt;
    }
    return chosen;
}

platform::ui::FileDialogOptions OutputFileOptions(const std::string& folder, const std::string& name, std::string_view extension,
                                                  const std::string& source) {
    platform::ui::FileDialogOptions options;
    options.folder = folder;
    options.file_name = name;
    options.filter = FileFilterFor(std::string(extension));
    options.default_extension = std::string(extension);
    // Captures a copy of the source path, since the options outlive this call.
    options.refuse = [source](const std::string& path) { return IsSourceFile(path, source); };
    const WarningParam_t refusal = OverwriteSourceWarning();
    options.refusal_caption = refusal.caption;
    options.refusal_text = refusal.message;
    return options;
}

// The slash stays with the first part, so "/v/clip.mp4" gives "/v/" and "clip.mp4".
SaveProposal SplitProposal(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string(path), {}};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

// Ignoring case catches "/v/CLIP.mp4" for "/v/clip.mp4", even where the file system would tell
// them apart. The second test finds the same file under another path, such as a link; an error, as
// for a file that does not exist yet, counts as not the source.
bool IsSourceFile(const std::string& chosen, const std::string& source) {
    if (chosen.empty() || source.empty()) return false;
    if (::strcasecmp(chosen.c_str(), source.c_str()) == 0) return true;
    std::error_code error;
    return std::filesystem::equivalent(chosen, source, error) && !error;
}

WarningParam_t OverwriteSourceWarning() {
    WarningParam_t param;
    param.icon = 545;
    param.caption = resources::LoadResString(1225);
    param.message = resources::LoadResString(1277);
    param.size_kind = 1;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1062);
    return param;
}

// Any dot in the name counts as an extension, so "clip.v2" stays as it is. Dots in folders do not:
// "/a.b/clip" becomes "/a.b/clip.mp4". The extension is passed without its dot.
std::string WithDefaultExtension(const std::string& path, std::string_view extension) {
    const std::string name = SplitProposal(path).name;
    if (name.empty() || name.find('.') != std::string::npos) return path;
    return path + "." + std::string(extension);
}

}  // namespace playback
