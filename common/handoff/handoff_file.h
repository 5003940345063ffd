#pragma once
// What the hand-off files between the programs share (createVid.xml for the media engine,
// corvytup.xml for the uploader): a private file in the user's runtime folder, never larger than
// kMaxFileBytes, holding an indented XML document with the root INFORMATION; numbers in it are
// read as atoi reads them. Another user can neither plant nor read one
// (platform/base/private_file.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {
class XmlWriter;
}

namespace handoff {

// A bigger file is refused unread.
inline constexpr size_t kMaxFileBytes = 64u << 20;

// PrivateFilePath(name); empty without a private folder or when the path does not fit MAX_PATH.
std::string FilePath(const char* name);

// Writes a new private file at `path` (0600; a link at the name is replaced, never followed):
// the document with INFORMATION, whose content `content` writes. False when any write failed
// (`content` returned false, or threw a CQivException); no file is left then.
bool WriteDocument(const std::string& path, const std::function<bool(platform::XmlWriter&)>& content);

// The document at `path`; nothing (logged) when there is no private file of at most
// kMaxFileBytes there.
std::optional<std::string> ReadDocument(const std::string& path);

// Leading blanks, an optional sign, then the digits up to the first other character; no digits
// give 0. Saturates instead of overflowing, so that a hostile number stays large and is refused.
int64_t ReadNumber(const std::string& text);

}  // namespace handoff
