/*
 * Chooses the text of an error box by probing the output's folder: a folder that refuses new files
 * is named itself, otherwise the caller's text gets the output path. Both public functions build
 * their box with one helper.
 */
#include "app/playback/output_failure_warning.h"

#include "common/base/text_util.h"
#include "platform/base/folder_access.h"
#include "resources/string_table.h"

namespace playback {

namespace {

constexpr uint32_t kFolderNotWritable = 1990;
constexpr uint32_t kEngineSilent = 2060;

// Replaces just the first mark, by plain substitution, so percent signs in a path are not read as
// format directives.
std::string FillIn(std::string format, const std::string& value) {
    const size_t mark = format.find("%s");
    if (mark != std::string::npos) format.replace(mark, 2, DisplayText(value));
    return format;
}

// An error face with a Close button; a message naming a path needs the wider face.
WarningParam_t ErrorWarning(std::string message, bool namesPath) {
    WarningParam_t warning;
    warning.icon = 545;
    warning.caption = resources::LoadResString(1225);
    warning.message = std::move(message);
    warning.size_kind = namesPath ? 0 : 1;
    warning.button_count = 1;
    warning.buttons[0] = resources::LoadResString(1065);
    return warning;
}

}  // namespace

WarningParam_t OutputFailureWarning(const std::string& outputPath, uint32_t otherId) {
    const std::string folder = platform::FolderOf(outputPath);
    const bool folderRefuses = !platform::CanCreateFilesIn(folder);
    const std::string text = resources::LoadResString(folderRefuses ? kFolderNotWritable : otherId);
    // The width is decided from the unfilled text, because FillIn removes the mark.
    return ErrorWarning(FillIn(text, folderRefuses ? folder : outputPath), text.find("%s") != std::string::npos);
}

WarningParam_t EngineSilentWarning() { return ErrorWarning(resources::LoadResString(kEngineSilent), false); }

}  // namespace playback
