#pragma once
// Whether the user may create files in a folder, asked before a failure is explained to them.
#include <string>

namespace platform {

// True when `folder` is an existing directory in which this process may create files (write and
// search permission, not on a read-only file system). Nothing is created. Never throws.
bool CanCreateFilesIn(const std::string& folder);

}  // namespace platform
