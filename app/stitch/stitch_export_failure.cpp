/*
 * Turns a failed export into an error box with one Close button. LookAtOutputFolder gathers what
 * can be seen of the folder, and StitchExportFailureWarning picks the text from that state. Both
 * warning functions build their box through ErrorBox, which loads the strings and inserts the
 * folder name where the text has a place for it.
 */
#include "app/stitch/stitch_export_failure.h"

#include "common/base/text_util.h"
#include "platform/base/folder_access.h"
#include "resources/string_table.h"

namespace {

constexpr uint32_t kErrorCaption = 1225;      // "Error"
constexpr uint32_t kUnknownError = 1242;      // "An unknown error occurs."
constexpr uint32_t kFolderNotWritable = 1990;  // names the folder
constexpr uint32_t kDiskFull = 2050;           // names the folder
constexpr uint32_t kEngineNoAnswer = 2051;
constexpr uint32_t kClose = 1065;
constexpr int kErrorIcon = 545;

WarningParam_t ErrorBox(uint32_t textId, const std::string& name) {
    std::string text = resources::LoadResString(textId);
    const size_t mark = text.find("%s");
    if (mark != std::string::npos) text.replace(mark, 2, DisplayText(name));
    WarningParam_t warning;
    warning.icon = kErrorIcon;
    warning.caption = resources::LoadResString(kErrorCaption);
    warning.message = text;
    // size() counts bytes, taken after the name went in; a text with a name gets 0 whatever its
    // length.
    warning.size_kind = mark != std::string::npos || text.size() > 60 ? 0 : 1;  // longer texts take the wider face
    warning.button_count = 1;
    warning.buttons[0] = resources::LoadResString(kClose);
    return warning;
}

}  // namespace

StitchOutputFolderState_t LookAtOutputFolder(const std::string& outputPath) {
    const std::string folder = platform::FolderOf(outputPath);
    // filledByTheRun stays false here; whoever saw the write fail has to set it.
    StitchOutputFolderState_t state;
    state.takesFiles = platform::CanCreateFilesIn(folder);
    if (state.takesFiles) state.availableBytes = platform::AvailableBytesIn(folder);
    return state;
}

WarningParam_t StitchExportFailureWarning(const std::string& outputPath, const StitchOutputFolderState_t& folder) {
    if (!folder.takesFiles) return ErrorBox(kFolderNotWritable, platform::FolderOf(outputPath));
    // An unknown amount of room is not taken for a full disk; a known one is when below 16 MiB,
    // 16777216 bytes.
    if (folder.filledByTheRun || (folder.availableBytes && *folder.availableBytes < kStitchExportFullDiskBytes))
        return ErrorBox(kDiskFull, platform::FolderOf(outputPath));
    return ErrorBox(kUnknownError, std::string());
}

WarningParam_t StitchExportNoAnswerWarning() { return ErrorBox(kEngineNoAnswer, std::string()); }
