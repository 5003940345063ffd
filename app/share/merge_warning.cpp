/*
 * Builds the parameters of the merge dialogs' warnings without showing them. The two-argument form
 * sets the common fields, the form with a path fills in a file name on top of it, and
 * MergeOutputWarning chooses between the folder message and the caller's own text.
 */
#include "app/share/merge_warning.h"

#include "common/base/text_util.h"
#include "platform/base/folder_access.h"
#include "resources/string_table.h"

namespace {

constexpr uint32_t kFolderNotWritable = 1990;

}  // namespace

WarningParam_t MergeWarning(uint32_t caption, uint32_t message) {
    WarningParam_t param;
    param.icon = 545;
    param.caption = caption != 0 ? resources::LoadResString(caption) : std::string();
    param.message = resources::LoadResString(message);
    param.size_kind = 1;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1065);
    return param;
}

WarningParam_t MergeWarning(uint32_t caption, uint32_t message, const std::string& path) {
    WarningParam_t param = MergeWarning(caption, message);
    const size_t mark = param.message.find("%s");
    // A text without "%s" is left as it is; only the first mark is replaced.
    if (mark != std::string::npos) {
        const size_t slash = path.rfind('/');
        param.message.replace(mark, 2, DisplayText(slash == std::string::npos ? path : path.substr(slash + 1)));
    }
    param.size_kind = 0;
    return param;
}

WarningParam_t MergeOutputWarning(uint32_t caption, const std::string& outputPath, uint32_t otherId) {
    const std::string folder = platform::FolderOf(outputPath);
    // The folder is tested when the warning is built, after the write has failed, so the answer
    // reflects its state at that moment.
    if (!platform::CanCreateFilesIn(folder)) {
        WarningParam_t param = MergeWarning(caption, kFolderNotWritable);
        const size_t mark = param.message.find("%s");
        if (mark != std::string::npos) param.message.replace(mark, 2, DisplayText(folder));
        param.size_kind = 0;
        return param;
    }
    const WarningParam_t plain = MergeWarning(caption, otherId);
    return plain.message.find("%s") != std::string::npos ? MergeWarning(caption, otherId, outputPath) : plain;
}
