#pragma once
// Hands files to the uploader program CorvYtUploader: writes the hand-off file corvytup.xml into
// the user's private runtime folder and starts the uploader from the main program's folder with two
// arguments, the hand-off path and the launch token, without waiting for it. The main program
// never hears back. UI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/share/upload_item.h"
#include "uploader/upload_entry.h"

// The uploader's file name in the main program's folder.
inline constexpr const char* kUploaderProgramName = "CorvYtUploader";

// The permission word of a privacy index: "public", "private", "unlisted"; none outside 0-2.
std::optional<std::string> PrivacyWord(int32_t privacy);
// The hand-off entries of the items (texts copied, permission word from the privacy index).
std::vector<UploadEntry_t> MakeUploadEntries(const UploadItem_t* items, int count);

// items: `count` records (count 0 is a job without files; a negative count counts as 0).
// kind: the target service, 1 = the video service (the only one). account_index: the stored
// account's slot 0-4, or -1 for none; account_name: its name as listed.
// The hand-off file is a new private file (0600) of this user, written whole before the uploader
// starts; when it cannot be written, the uploader gets an empty hand-off path
// (and finds no job) rather than an older job's file. Without a launch token the token argument
// is empty and the uploader refuses to work. Returns true when the process was started.
bool LaunchUploader(const UploadItem_t* items, int count, int kind, int32_t account_index, std::string_view account_name);

// Where and how LaunchUploader starts the uploader; tests replace them.
struct UploaderStartHooks_t {
    // The folder holding the uploader, with a trailing '/'; empty: the main program's own folder.
    std::string folder;
    // Starts `program` with `arguments` without waiting; true when it started. Empty: the
    // platform's process start.
    std::function<bool(const std::string& program, const std::vector<std::string>& arguments)> start;
};
void SetUploaderStartHooks(UploaderStartHooks_t hooks);
