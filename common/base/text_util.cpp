#include "common/base/text_util.h"

#include <algorithm>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// A byte that is not part of valid UTF-8 travels as the lone low surrogate U+DC00 + byte (only
// bytes 0x80-0xFF are ever malformed), so that any file name survives the trip through UTF-16.
constexpr char32_t kEscapedByteFirst = 0xDC80;
constexpr char32_t kEscapedByteLast = 0xDCFF;
constexpr char32_t kMalformed = 0x110000;  // beyond every code point

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one code point at `pos` and advances past it. A malformed sequence yields kMalformed and
// consumes its longest valid prefix (at least one byte), as the Unicode standard recommends.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos++]);
    if (b0 < 0x80) return b0;
    size_t length;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;   // no overlong forms
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return kMalformed;
    }
    for (size_t k = 1; k < length; ++k) {
        if (pos >= s.size()) return kMalformed;
        const auto b = static_cast<unsigned char>(s[pos]);
        if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return kMalformed;
        cp = (cp << 6) | (b & 0x3F);
        ++pos;
    }
    return cp;
}

}  // namespace

std::string WideToUtf8(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        const char32_t u = wide[i];
        if (IsHighSurrogate(u) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
            ++i;
        } else if (u >= kEscapedByteFirst && u <= kEscapedByteLast) {
            out += static_cast<char>(u - 0xDC00);
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const size_t start = pos;
        const char32_t cp = DecodeUtf8(utf8, pos);
        if (cp == kMalformed) {
            for (size_t k = start; k < pos; ++k) out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(utf8[k]));
        } else {
            AppendUtf16(out, cp);
        }
    }
    return out;
}

std::string DisplayText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = DecodeUtf8(utf8, pos);
        AppendUtf8(out, cp == kMalformed ? kReplacement : cp);
    }
    return out;
}

bool CopyToWideField(std::string_view utf8, char16_t* field, size_t capacity) {
    if (!field || capacity == 0) return false;
    const std::u16string wide = Utf8ToWide(utf8);
    size_t count = wide.size();
    const bool fits = count < capacity;
    if (!fits) {
        count = capacity - 1;
        // Never leave half of a surrogate pair at the cut.
        if (count > 0 && IsHighSurrogate(wide[count - 1])) --count;
    }
    wide.copy(field, count);
    std::fill(field + count, field + capacity, u'\0');
    return fits;
}

std::string WideFieldToUtf8(const char16_t* field, size_t capacity) {
    if (!field) return {};
    size_t length = 0;
    while (length < capacity && field[length] != u'\0') ++length;
    return WideToUtf8(std::u16string_view(field, length));
}
