#pragma once
// Which files the Playback page's disk list shows: those that lie in the folder it lists.
#include <string>

namespace playback {

// True when the disk list of `listedFolder` would show a file at `path`: the file lies directly in
// that folder, or, when the folder is a camera card's "DCIM" folder (whose list is made of its
// subfolders' files), in one of its subfolders. Folders are compared as the file system sees them
// (another spelling, a link), not as text; false when either cannot be found. Never throws.
bool ListedFolderHolds(const std::string& listedFolder, const std::string& path);

}  // namespace playback
