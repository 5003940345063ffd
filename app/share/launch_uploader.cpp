/*
 * Turns upload items into a hand-off file and starts a separate process to work on it.
 * LaunchUploader converts the items, has them written, and only then starts the program, so the
 * file is complete before its reader runs. A missing token or file is logged and passed on as an
 * empty argument; the return value depends on the start alone. The folder and start function come
 * from one shared hooks object.
 */
#include "app/share/launch_uploader.h"

#include <utility>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/process.h"
#include "uploader/corv_yt_uploader.h"
#include "uploader/launch_token.h"

namespace {

// Returned by reference, so what SetUploaderStartHooks stores here is what the next LaunchUploader
// reads.
UploaderStartHooks_t& Hooks() {
    static UploaderStartHooks_t hooks;
    return hooks;
}

// The hand-off path when the file was written (a private file of this user), else empty.
std::string WriteHandoff(const std::vector<UploadEntry_t>& entries, int32_t account_index, std::string_view account_name) {
    const std::string path = CCorvYtUploader::HandoffPath();
    if (path.empty()) {
        LogPrint(1, QIV_HERE, "no private folder for the hand-off file\n");
        return std::string();
    }
    if (!CCorvYtUploader::WriteXMLFile(path, entries, account_index, account_name)) {
        LogPrint(1, QIV_HERE, "hand-off file not written\n");
        return std::string();
    }
    return path;
}

}  // namespace

std::optional<std::string> PrivacyWord(int32_t privacy) {
    switch (privacy) {
    case 0: return "public";
    case 1: return "private";
    case 2: return "unlisted";
    default: return std::nullopt;
    }
}

std::vector<UploadEntry_t> MakeUploadEntries(const UploadItem_t* items, int count) {
    std::vector<UploadEntry_t> entries;
    // A null array gives no entries whatever the count; a zero or negative count never enters the
    // loop.
    if (!items) return entries;
    for (int i = 0; i < count; ++i) {
        UploadEntry_t entry;
        entry.path = items[i].path;
        entry.title = items[i].title;
        entry.description = items[i].description;
        // An index such as 3 leaves the permission unset, but the entry is still added.
        entry.permission = PrivacyWord(items[i].privacy);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool LaunchUploader(const UploadItem_t* items, int count, int kind, int32_t account_index, std::string_view account_name) {
    const std::string token = MakeLaunchToken().value_or(std::string());
    if (token.empty()) LogPrint(1, QIV_HERE, "no launch token\n");
    const UploaderStartHooks_t& hooks = Hooks();
    const std::string folder = hooks.folder.empty() ? platform::ExecutableFolder() : hooks.folder;
    // No separator is inserted: "/opt/app" would give "/opt/appCorvYtUploader", hence the trailing
    // '/'.
    const std::string program = folder + kUploaderProgramName;

    const std::string handoff = WriteHandoff(MakeUploadEntries(items, count), account_index, account_name);
    // Arguments travel unquoted and unsplit; the uploader joins them and takes the text after
    // the last blank as the token, so a hand-off path with blanks still arrives whole.
    const std::vector<std::string> arguments = {handoff, token};
    bool started = false;
    if (hooks.start) {
        started = hooks.start(program, arguments);
    } else {
        started = platform::StartProcess(program, arguments).has_value();
    }
    LogPrint(1, QIV_HERE, "kind %d, %d file(s), account %d: %s %s\n", kind, count < 0 ? 0 : count, account_index,
             program.c_str(), started ? "started" : "not started");
    return started;
}

// Replaces both fields together; a default-constructed value restores the program's own folder and
// the platform start.
void SetUploaderStartHooks(UploaderStartHooks_t hooks) { Hooks() = std::move(hooks); }
