/*
 * Turns the version numbers fixed at build time into a FileVersion and into dotted text.
 */
#include "common/base/version_util.h"

#include <cstdio>

#ifndef ORVIKA_VERSION_MAJOR
#error "the build defines ORVIKA_VERSION_MAJOR/MINOR/BUILD/REVISION from the project version"
#endif

FileVersion GetOwnFileVersion() {
    return FileVersion{ORVIKA_VERSION_MAJOR, ORVIKA_VERSION_MINOR, ORVIKA_VERSION_BUILD, ORVIKA_VERSION_REVISION};
}

std::string FormatFileVersion(const FileVersion& version) {
    // Four 32-bit numbers of at most 11 characters, three dots and the terminator need 48 bytes.
    char text[64];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", version.major, version.minor, version.build, version.revision);
    return text;
}

std::string GetOwnFileVersionString() { return FormatFileVersion(GetOwnFileVersion()); }
