/*
 * Turns a file-list document into records with a pull reader, in a single pass. A FILE start tag
 * appends a record, text nodes fill the last record according to the current element name, and the
 * end tag completes the fields that depend on others. Records go straight into the caller's
 * vector, so its size at entry is remembered and restored on failure. Whether the document counts
 * as a file list is tracked separately, because a valid list may hold no files.
 */
#include "app/camera/file_list_parser.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/xml/xml_reader.h"

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many characters of b as a has. The
    // casts keep toupper defined for bytes above 127.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y)); });
}

// As the C library's decimal conversion: leading blanks and a sign, stops at the first non-digit,
// 0 without digits, saturating.
int64_t ParseDecimal64(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

int32_t ParseDecimal32(const std::string& text) {
    // Parsed as 64 bits first, then limited: 3000000000 gives 2147483647 instead of wrapping to a
    // negative number.
    return static_cast<int32_t>(std::clamp<int64_t>(ParseDecimal64(text), INT32_MIN, INT32_MAX));
}

// Unpacks a DOS-style date and time: years since 1980 in the top 7 bits, then month, day, hour,
// minute and seconds halved. For example 1355764677 gives 40, 6, 15, 10, 30 and 5, which is
// 2020-06-15 10:30:10. Zero leaves the date fields at 0 rather than giving the year 1980.
void StoreTimeCode(reviewfileinfo::FileInfo_t& file, int32_t value) {
    if (value == 0) return;
    // Unsigned, so that the shift for the year brings in zeros and not copies of a sign bit.
    const auto v = static_cast<uint32_t>(value);
    file.year = static_cast<int32_t>((v >> 25) + 1980);
    file.month = static_cast<int32_t>((v >> 21) & 15);
    file.day = static_cast<int32_t>((v >> 16) & 31);
    file.hour = static_cast<int32_t>((v >> 11) & 31);
    file.minute = static_cast<int32_t>((v >> 5) & 63);
    file.second = static_cast<int32_t>((v & 31) * 2);
}

int32_t ImageTypeCode(int32_t value) {
    switch (value) {
        case 1: return 0;
        case 2: return 2;
        case 3: return 1;
        default: return 3;
    }
}

}  // namespace

FileListResult ParseFileList(const char* document, FileListDialect dialect, const FileListPathMaker& make_path,
                             size_t max_files, std::vector<reviewfileinfo::FileInfo_t>& files) {
    platform::XmlReader reader;
    if (document == nullptr || !reader.OpenMemory(document)) return FileListResult::kCannotOpen;

    // Records already in the vector belong to the caller: the file limit and every rollback count
    // from here.
    const size_t first = files.size();
    // Numbers the files of this document from 0, whatever the vector held before.
    int32_t i = 0;
    bool in_file = false;
    bool is_list = false;  // the root is LIST, or a FILE or LISTCOUNT element came
    bool at_root = true;
    std::string current;
    // Runs at the end of a FILE, not when FPATH is read, because child elements may come in any
    // order and the derived fields need their final values.
    auto close_file = [&] {
        reviewfileinfo::FileInfo_t& file = files.back();
        if (dialect == FileListDialect::kSecond) {
            file.scnPath = file.thmPath;
        } else {
            file.name = file.path;
            file.scnPath = make_path(file.path, "SCN");
            file.thmPath = make_path(file.path, "THM");
        }
        in_file = false;
        ++i;
    };

    platform::XmlReader::NodeType type = platform::XmlReader::NodeType::kNone;
    platform::XmlReader::ReadResult read;
    while ((read = reader.Read(&type)) == platform::XmlReader::ReadResult::kNode) {
        switch (type) {
            case platform::XmlReader::NodeType::kElement:
                current = reader.LocalName();
                // LIST counts only as the root, while FILE or LISTCOUNT marks a list at any depth.
                if ((at_root && EqualsNoCase(current, "LIST")) || EqualsNoCase(current, "FILE") ||
                    EqualsNoCase(current, "LISTCOUNT"))
                    is_list = true;
                at_root = false;
                if (EqualsNoCase(current, "FILE")) {
                    // Tested before appending, so exactly max_files records are accepted and the
                    // next FILE drops them all.
                    if (files.size() - first >= max_files) {
                        files.resize(first);
                        return FileListResult::kTooManyFiles;
                    }
                    files.emplace_back();
                    files.back().index = i;
                    in_file = true;
                    // <FILE/> has no end tag: close it at once so the next FILE gets its own record.
                    if (reader.IsEmptyElement()) close_file();
                }
                break;
            case platform::XmlReader::NodeType::kEndElement:
                current = reader.LocalName();
                // The flag keeps the end of a FILE that is already closed from completing the last
                // record twice.
                if (EqualsNoCase(current, "FILE") && in_file) close_file();
                break;
            case platform::XmlReader::NodeType::kText:
            case platform::XmlReader::NodeType::kCData: {
                const std::string value = reader.Value();
                if (EqualsNoCase(current, "LISTCOUNT")) {
                    LogPrint(1, QIV_HERE, "ListCount:%d\n", ParseDecimal32(value));
                    break;
                }
                // Text outside a FILE has no record to go to; the vector may even be empty here.
                if (!in_file) break;
                // Fetched anew for each text node, since appending a record can move the vector's
                // storage and invalidate older references.
                reviewfileinfo::FileInfo_t& file = files.back();
                if (EqualsNoCase(current, "FPATH")) {
                    file.path = value;
                } else if (EqualsNoCase(current, "SIZE")) {
                    file.size = ParseDecimal32(value);
                } else if (EqualsNoCase(current, "TIMECODE")) {
                    StoreTimeCode(file, ParseDecimal32(value));
                } else if (EqualsNoCase(current, "DCFINDEX")) {
                    file.dcfIndex = ParseDecimal32(value);
                } else if (EqualsNoCase(current, "DURATION")) {
                    file.duration = ParseDecimal64(value);
                } else if (EqualsNoCase(current, "VIEWMODE")) {
                    const int32_t mode = ParseDecimal32(value);
                    // An unknown mode such as 7 becomes 0, while a file without VIEWMODE keeps -1.
                    file.viewMode = (mode >= 1 && mode <= 3) ? mode : 0;
                } else if (EqualsNoCase(current, "IMGTYPE")) {
                    file.imgType = ImageTypeCode(ParseDecimal32(value));
                } else if (EqualsNoCase(current, "ISTIMELAPSE")) {
                    file.isTimeLapse = ParseDecimal32(value) != 0 ? 1 : 0;
                } else if (EqualsNoCase(current, "ATTR")) {
                    file.attr = ParseDecimal32(value) != 0 ? 1 : 0;
                } else if (EqualsNoCase(current, "HASAUDIO")) {
                    file.hasAudio = ParseDecimal32(value) != 0 ? 1 : 0;
                } else if (EqualsNoCase(current, "WIDTH")) {
                    file.width = ParseDecimal32(value);
                } else if (EqualsNoCase(current, "HEIGHT")) {
                    file.height = ParseDecimal32(value);
                } else if (dialect == FileListDialect::kSecond && EqualsNoCase(current, "NAME")) {
                    file.name = value;
                } else if (dialect == FileListDialect::kSecond && EqualsNoCase(current, "THMPATH")) {
                    file.thmPath = value;
                }
                break;
            }
            default:
                break;
        }
    }
    if (read == platform::XmlReader::ReadResult::kError) {
        // Also removes records that were complete before the error, so the caller gets the whole
        // list or nothing.
        files.resize(first);
        // Asked before is_list, so a document cut off before its first list element is still
        // reported as ended early.
        if (reader.EndedEarly()) return FileListResult::kEndedEarly;
        return is_list ? FileListResult::kMalformed : FileListResult::kNotAList;
    }
    if (!is_list) return FileListResult::kNotAList;  // no FILE came, so nothing was appended
    return FileListResult::kRead;
}
