#pragma once
#include <cstdint>
#include <string>

// A program's file version {major, minor, build, revision}.
struct FileVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    int32_t revision = 0;
    bool operator==(const FileVersion&) const = default;
};

// The running program's own file version: the suite's version as built (the project VERSION of
// the build, e.g. 1.8.1.2). The same for all three programs of one build.
FileVersion GetOwnFileVersion();

// "%d.%d.%d.%d", e.g. "1.8.1.2".
std::string FormatFileVersion(const FileVersion& version);

// FormatFileVersion(GetOwnFileVersion()).
std::string GetOwnFileVersionString();
