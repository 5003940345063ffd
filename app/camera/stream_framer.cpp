/*
 * Turns a byte stream into lines and reports a part's announced length as soon as the line
 * carrying it ends. Feed collects characters in m_line and passes a finished line to endLine,
 * which matches the prefix and lets ParseLength read the number. The caller then skips BytesToSkip
 * bytes, reads the part outside Feed and calls Reset.
 */
#include "app/camera/stream_framer.h"

#include <cctype>
#include <limits>

namespace {

constexpr char kLengthName[] = "Content-Length:";
constexpr size_t kLengthNameSize = sizeof(kLengthName) - 1;

bool StartsWithLengthName(const std::string& line) {
    if (line.size() < kLengthNameSize) return false;
    for (size_t i = 0; i < kLengthNameSize; ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(kLengthName[i])))
            return false;
    }
    return true;
}

}  // namespace

int64_t CStreamFramer::ParseLength(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // One above the int32 maximum, so that "-2147483648" comes out exact while "2147483648" is cut
    // to 2147483647.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Capping after each digit also keeps value * 10 from overflowing int64, however many
        // digits follow.
        if (value > kLimit) value = kLimit;  // saturate; the camera's length is far below
    }
    if (negative) return -value;
    return value > std::numeric_limits<int32_t>::max() ? int64_t{std::numeric_limits<int32_t>::max()} : value;
}

std::optional<int64_t> CStreamFramer::endLine() {
    std::optional<int64_t> length;
    if (StartsWithLengthName(m_line)) length = ParseLength(m_line.substr(kLengthNameSize));
    m_line.clear();
    return length;
}

std::optional<int64_t> CStreamFramer::Feed(uint8_t byte) {
    if (byte == '\r' || byte == '\n') {
        if (m_form == Form::First) return endLine();
        if (++m_lineEnds < 2) return std::nullopt;
        m_lineEnds = 0;
        return endLine();
    }
    if (byte >= 0x20 && byte <= 0x7E && m_line.size() < kMaxLine) m_line.push_back(static_cast<char>(byte));
    return std::nullopt;
}

void CStreamFramer::Reset() {
    m_line.clear();
    m_lineEnds = 0;
}
