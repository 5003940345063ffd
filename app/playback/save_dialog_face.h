#pragma once
// What the re-recording, export and snapshot dialogs share: their painted frame (title band,
// "File Name" and "Resolution" sections) and the checks of a path chosen with Browse.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/file_dialog.h"
#include "ui/ui_types.h"
#include "ui/warning_dlg.h"

namespace playback {

// One section: a separator line and, below it, a rounded band with its label.
struct FaceSection {
    Rect line;
    Rect band;
    uint32_t label;  // string identifier
};

// Fills the client area 0x181818 with the body (inset 5, 30 from the top) 0x3C3C3C, then the
// title (string titleId, white, UI style 9, centred in the top 30 pixels) and both sections.
void DrawSaveDialogFace(CDC& dc, const Rect& client, uint32_t titleId, const FaceSection& file, const FaceSection& resolution);

// Browse: runs the save-file dialog through `run`, starting at `proposal`, filtered on
// `extension` (without the dot). A chosen name without extension gets it. The source file itself
// is refused with the overwrite warning shown through `warn`; a path too long for the dialogs'
// 260-unit result field is refused with a log line. The accepted path, or nothing.
std::optional<std::string> BrowseForOutput(const std::string& proposal, const std::string& source, std::string_view extension,
                                           const std::function<std::string(const platform::ui::FileDialogOptions&)>& run,
                                           const std::function<void(const WarningParam_t&)>& warn);

// The save-file dialog's options for an output made from `source`: starting in `folder` with
// `name`, filtered on `extension` (without the dot), which a name typed without one gets, and
// refusing the source itself inside the dialog with the overwrite warning's caption and text.
platform::ui::FileDialogOptions OutputFileOptions(const std::string& folder, const std::string& name, std::string_view extension,
                                                  const std::string& source);

// The proposal split for the save-file dialog: the folder up to and including the last '/', and
// the file name after it; without a '/' the whole text is the folder.
struct SaveProposal {
    std::string folder;
    std::string name;
};
SaveProposal SplitProposal(std::string_view path);

// True when `chosen` names the source file: the same text without regard to case, or the same
// file reached by another path (a link, "./", "..").
bool IsSourceFile(const std::string& chosen, const std::string& source);

// The refusal shown when the source itself was chosen: "You can't overwrite the source file."
WarningParam_t OverwriteSourceWarning();

// A chosen name without extension gets `extension` (without the dot).
std::string WithDefaultExtension(const std::string& path, std::string_view extension);

}  // namespace playback
