#include "app/shell/rtf_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

namespace {

// Deeper nesting than this is treated as skipped text: it is not a licence, and the state stack
// stays bounded.
constexpr size_t kMaxDepth = 256;

// Windows-1252 0x80..0x9F; other bytes map to the same code point.
constexpr std::array<uint16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Zero, surrogates and values above 0x10FFFF become U+FFFD, so the output stays valid UTF-8
// without NUL characters. For example, 0x2014 takes the three-byte branch and gives E2 80 94.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

uint32_t FromCp1252(uint8_t byte) { return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte; }

// Keeps valid UTF-8 sequences and replaces every other byte by U+FFFD.
std::string SanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as a stray continuation byte.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + static_cast<size_t>(length) <= text.size();
        uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by length, the smallest code that needs that many bytes. It rejects overlong
        // forms: C0 80 decodes to 0, below 0x80, and ends as two U+FFFD.
        static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
        if (valid) {
            out.append(text.substr(i, static_cast<size_t>(length)));
            i += static_cast<size_t>(length);
        } else {
            AppendUtf8(out, 0xFFFD);
            // Only the lead byte is given up, so a character right after a broken sequence is
            // still read: E2 41 42 gives U+FFFD, then "AB".
            ++i;
        }
    }
    return out;
}

// Names of groups whose content is not body text. The caller asks only for the first control word
// of a group.
bool IsSkippedDestination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {
        "fonttbl", "colortbl", "stylesheet", "info",     "pict",     "fldinst", "header", "footer",
        "headerl", "headerr",  "headerf",    "footerl",  "footerr",  "footerf", "object", "themedata",
        "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "datastore", "latentstyles",
        "colorschememapping", "filetbl", "revtbl", "pgdsctbl", "bkmkstart", "bkmkend", "shppict", "nonshppict",
    };
    for (std::string_view skipped : kSkipped)
        if (word == skipped) return true;
    return false;
}

// Settings that last until the group's closing brace. A nested group starts with a copy, so
// everything inside a skipped group is skipped too.
struct GroupState {
    bool skip = false;
    int uc = 1;  // fallback characters after \uN
};

class RtfReader {
public:
    explicit RtfReader(std::string_view rtf) : in_(rtf) {}

    std::string Run() {
        // The base state lies under all groups and is never popped, so state() has an element even
        // for text outside braces.
        states_.push_back({});
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                // With the base state counted, 255 groups can be open; one more ends the
                // conversion and returns the text gathered so far.
                if (states_.size() >= kMaxDepth) return out_;
                states_.push_back(states_.back());
                group_start_ = true;
                continue;
            }
            if (c == '}') {
                ++pos_;
                // A surplus closing brace is ignored.
                if (states_.size() > 1) states_.pop_back();
                group_start_ = false;
                continue;
            }
            if (c == '\\') {
                readControl();
                group_start_ = false;
                continue;
            }
            ++pos_;
            group_start_ = false;
            if (c == '\r' || c == '\n') continue;  // line ends in the source carry no meaning
            emitByte(static_cast<uint8_t>(c));
        }
        return out_;
    }

private:
    GroupState& state() { return states_.back(); }

    void emit(uint32_t code) {
        // Fallback characters are counted here, before the skip test, so each emitted code uses up
        // one, whether it came from a plain byte, a hex escape or a word such as \tab.
        if (pending_skip_ > 0) {
            --pending_skip_;
            return;
        }
        if (!state().skip) AppendUtf8(out_, code);
    }
    void emitByte(uint8_t byte) {
        if (byte < 0x80) {
            emit(byte);
        } else {
            emit(FromCp1252(byte));
        }
    }

    // Reads one control symbol or control word from its backslash on and leaves pos_ behind it. A
    // backslash at the very end of the input is dropped.
    void readControl() {
        ++pos_;  // the backslash
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            switch (c) {
            case '\\': case '{': case '}': emit(static_cast<uint8_t>(c)); break;
            case '~': emit(0xA0); break;
            case '_': emit(0x2011); break;
            // Hides the rest of the group whatever word follows, so optional destinations need no
            // entry in the list of names.
            case '*': state().skip = true; break;
            case '\'': {
                if (pos_ + 2 > in_.size()) {
                    pos_ = in_.size();  // cut off inside the escape
                    return;
                }
                const int high = hexValue(in_[pos_]);
                const int low = hexValue(in_[pos_ + 1]);
                pos_ += 2;
                // \'97 gives byte 0x97, which the Windows-1252 table maps to 0x2014, an em dash.
                // With a bad hex digit both characters are consumed and nothing is shown.
                if (high >= 0 && low >= 0) emitByte(static_cast<uint8_t>(high * 16 + low));
                break;
            }
            case '\r': case '\n': emit('\n'); break;  // "\<newline>" is \par
            default: break;  // \- optional hyphen, \| and others show nothing
            }
            return;
        }
        // The limits of 32 letters and 10 digits bound each word; what lies beyond them is read as
        // ordinary text.
        const size_t start = pos_;
        while (pos_ < in_.size() && pos_ - start < 32 && std::isalpha(static_cast<unsigned char>(in_[pos_]))) ++pos_;
        const std::string_view word = in_.substr(start, pos_ - start);
        bool has_number = false;
        long number = 0;
        bool negative = false;
        if (pos_ < in_.size() && in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        const size_t digits = pos_;
        while (pos_ < in_.size() && pos_ - digits < 10 && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
            number = number * 10 + (in_[pos_] - '0');
            ++pos_;
        }
        has_number = pos_ > digits;
        if (negative) number = -number;
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
        applyWord(word, has_number, number);
    }

    void applyWord(std::string_view word, bool has_number, long number) {
        if (word == "par" || word == "line" || word == "sect" || word == "page") {
            emit('\n');
        } else if (word == "tab") {
            emit('\t');
        } else if (word == "emdash") {
            emit(0x2014);
        } else if (word == "endash") {
            emit(0x2013);
        } else if (word == "bullet") {
            emit(0x2022);
        } else if (word == "lquote") {
            emit(0x2018);
        } else if (word == "rquote") {
            emit(0x2019);
        } else if (word == "ldblquote") {
            emit(0x201C);
        } else if (word == "rdblquote") {
            emit(0x201D);
        } else if (word == "uc" && has_number) {
            // The count is held between 0 and 16, so a huge value cannot swallow the text that
            // follows.
            state().uc = number < 0 ? 0 : static_cast<int>(std::min<long>(number, 16));
        } else if (word == "u" && has_number) {
            uint32_t unit = static_cast<uint32_t>(number < 0 ? number + 65536 : number) & 0xFFFF;
            pending_skip_ = 0;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                high_surrogate_ = unit;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF && high_surrogate_) {
                emit(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
                high_surrogate_ = 0;
            } else {
                high_surrogate_ = 0;
                emit(unit);
            }
            // Also set after a high surrogate, which emits nothing, because its fallback stands
            // between the two halves.
            pending_skip_ = state().uc;
        } else if (group_start_ && IsSkippedDestination(word)) {
            state().skip = true;
        }
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    std::string_view in_;
    size_t pos_ = 0;
    std::vector<GroupState> states_;
    std::string out_;
    bool group_start_ = false;
    int pending_skip_ = 0;
    // The first half of a surrogate pair, kept across its fallback characters; 0 when none is
    // waiting.
    uint32_t high_surrogate_ = 0;
};

}  // namespace

std::string RtfToPlainText(std::string_view rtf) {
    // The header must be the very first bytes; even a leading space makes the input plain text. A
    // shorter input is compared as it is, since substr() clamps the length.
    if (rtf.substr(0, 5) != "{\\rtf") return SanitizeUtf8(rtf);
    return RtfReader(rtf).Run();
}
