#pragma once
// Whether the user may create files in a folder, and how much room its file system has left for
// them, asked before a failure is explained to them.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// True when `folder` is an existing directory in which this process may create files (write and
// search permission, not on a read-only file system). Nothing is created. Never throws.
bool CanCreateFilesIn(const std::string& folder);

// The folder a file at `path` goes into ("." for a bare name).
std::string FolderOf(const std::string& path);

// The bytes that the file system holding `folder` has left for this user (what is kept for the
// administrator not counted); nothing when the folder cannot be asked. Never throws.
std::optional<uint64_t> AvailableBytesIn(const std::string& folder);

}  // namespace platform
