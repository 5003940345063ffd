/*
 * Draws text in the uploader's own font table and breaks it into CR LF lines by measuring. The
 * breaker decodes UTF-8 into code points, so that a cut falls between them, and encodes each
 * candidate again to measure it. Because it measures with whatever font the DC holds, the drawing
 * function selects the style's font before asking for the broken text and restores the earlier one
 * at the end.
 */
#include "ui/uploader_text.h"

#include <memory>
#include <string>

#include "ui/font_resource.h"

namespace {

struct UploaderStyle {
    const char* face;
    int height_px;
};

// The style number is the index into this table, so the order of the entries is part of the
// interface.
constexpr UploaderStyle kStyles[] = {
    {"NotoSansCJKtc-RegularSS", -14}, {"NotoSansCJKtc-RegularSS", -12}, {"NotoSansCJKtc-MediumSS", -16},
    {"NotoSansCJKtc-MediumSS", -14},  {"NotoSansCJKtc-MediumSS", -10},  {"NotoSansCJKtc-BoldSS", -18},
    {"NotoSansCJKtc-BoldSS", -14},    {"NotoSansCJKtc-BoldSS", -12},    {"NotoSansCJKtc-BlackSS", -12},
};

bool IsBreak(char32_t c) {
    return c == U' ' || c == U'.' || c == U',' || c == U';' || c == U':' || c == U'\u3002' || c == U'\u3001';
}

std::u32string Decode(std::string_view utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the sequence length. The final 1 also catches stray
        // continuation bytes and invalid leads, which the next test tells from ASCII by c >= 0x80.
        const int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A bad lead or a sequence cut off by the end costs one byte and yields one U+FFFD, so
        // decoding goes on.
        if (i + length > utf8.size() || (length == 1 && c >= 0x80)) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        // For E3 80 82 the lead gives 3, the next byte 0xC0 and the last 0x3002, the ideographic
        // full stop.
        char32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += code;
        i += length;
    }
    return out;
}

std::string Encode(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9, for example, becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::string BreakUploaderText(CDC& dc, std::string_view text, int width) {
    std::u32string rest = Decode(text);
    std::u32string line;
    std::string output;
    // The break character belongs to the candidate, so a trailing blank counts towards the width.
    auto fits = [&](std::u32string_view candidate) { return dc.GetTextExtent(Encode(candidate)).cx <= width; };
    for (;;) {
        // Every round moves a word into `line`, writes `line` out, or cuts characters off `rest`,
        // so the loop ends. Empty text yields a single CR LF.
        size_t breaker = std::u32string::npos;
        for (size_t i = 0; i < rest.size(); ++i)
            if (IsBreak(rest[i])) {
                breaker = i;
                break;
            }
        if (breaker == std::u32string::npos) {
            // The tail after the last break is never measured.
            output += Encode(line + rest) + "\r\n";
            return output;
        }
        const std::u32string word = rest.substr(0, breaker + 1);
        if (fits(line + word)) {
            line += word;
            rest.erase(0, word.size());
        } else if (!line.empty()) {
            // `rest` stays as it is: the same word is tried again next round, against an empty
            // line.
            output += Encode(line) + "\r\n";
            line.clear();
        } else {
            size_t take = 1;  // not even one character fits: the first goes alone
            // Searches down from the longest prefix for one that fits. With a single character
            // left the loop is not entered and `take` stays 1, which guarantees progress.
            for (size_t length = rest.size() - 1; length >= 1; --length) {
                if (fits(std::u32string_view(rest).substr(0, length))) {
                    take = length;
                    break;
                }
            }
            output += Encode(rest.substr(0, take)) + "\r\n";
            rest.erase(0, take);
        }
    }
}

bool DrawUploaderText(CDC& dc, std::string_view text, const Rect& rect, uint32_t format, int style) {
    std::unique_ptr<CFont> font;
    if (style >= 0 && style < static_cast<int>(std::size(kStyles))) font = CreateFaceFont(kStyles[style].face, kStyles[style].height_px, 0);
    const CFont* previous = dc.GetFont();
    // Has to come before the breaking below, which measures with the selected font.
    if (font) dc.SelectFont(font.get());
    if (format & DT_SINGLELINE)
        dc.DrawText(text, rect, format);
    else
        dc.DrawText(BreakUploaderText(dc, text, rect.Width()), rect, format);
    if (font) dc.SelectFont(previous);
    return true;
}
