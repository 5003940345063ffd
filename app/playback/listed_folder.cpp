#include "app/playback/listed_folder.h"

#include <filesystem>

namespace playback {

bool ListedFolderHolds(const std::string& listedFolder, const std::string& path) {
    namespace fs = std::filesystem;
    if (listedFolder.empty() || path.empty()) return false;
    fs::path folder = fs::path(listedFolder).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();  // "a/b/" names the folder b
    // The list of a card's DCIM folder holds its subfolders' files (100ORVIK/...), not its own.
    const bool cardFolder = folder.filename() == "DCIM";
    fs::path holder = fs::path(path).lexically_normal().parent_path();
    if (cardFolder) holder = holder.parent_path();
    if (holder.empty()) holder = ".";
    std::error_code error;
    return fs::equivalent(holder, folder, error) && !error;
}

}  // namespace playback
