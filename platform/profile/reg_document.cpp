/*
 * Turns the text of a .reg export into keys and values in memory, and back. Parse walks the lines,
 * remembers the key of the latest section and has ParseData decode each value; what it cannot read
 * is reported and skipped. Serialize picks a notation per value that ParseData can read again. The
 * keys sit in one map sorted by KeyLess, which keeps a key and its whole subtree adjacent;
 * DeleteKey and SubKeys depend on that. Each key holds its values in creation order plus an index
 * by folded name, and Put and Erase must change both together.
 */
#include "platform/profile/reg_document.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace platform {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// Written before each path by Serialize and stripped by Parse; the paths in the map do not contain
// it.
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
constexpr size_t kHexLineWidth = 76;  // regedit wraps binary data near 80 columns

// Bytes outside A-Z pass unchanged, so the bytes of multi-byte UTF-8 characters are never altered.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Gives the form under which Key::positions files a value name; a lookup with an unfolded name
// would miss.
std::string Folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = FoldAscii(c);
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

// Sort order of key paths: case folded, separators lowest, so a key comes right before its sub keys.
bool KeyLess(std::string_view a, std::string_view b) {
    // A backslash ranks 0 and every other byte at least 1. In plain byte order "A B" (space, 0x20)
    // would fall between "A" and "A\B" (backslash, 0x5C) and split the subtree of "A"; here "A\B"
    // comes first.
    auto rank = [](char c) -> unsigned { return c == '\\' ? 0u : static_cast<unsigned char>(FoldAscii(c)) + 1u; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return rank(x) < rank(y); });
}

// The separator test keeps "Software" from counting as a sub key of "Soft", and the size test must
// come first to keep the index in range. A key is not its own sub key.
bool IsSubKeyOf(std::string_view child, std::string_view parent) {
    return child.size() > parent.size() && child[parent.size()] == '\\' &&
           EqualNoCase(child.substr(0, parent.size()), parent);
}

bool HasControlCharacter(std::string_view s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and all
    // non-ASCII text would count as control characters.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The code point of the UTF-8 sequence at `s[i]` and its length in `length`; nothing when the
// bytes there are no valid sequence (stray continuation, overlong form, surrogate, past U+10FFFF).
std::optional<uint32_t> DecodeUtf8(std::string_view s, size_t i, size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Stays 1 on every failure, so a caller that replaces bad bytes moves on by one byte and tries
    // again at the next.
    length = 1;
    if (b0 < 0x80) return b0;
    // The lead byte gives the length. C0, C1 and F5 to FF start no valid sequence and, like stray
    // continuation bytes, give 0.
    const size_t need = (b0 >= 0xF0 && b0 <= 0xF4) ? 4 : (b0 >= 0xE0 && b0 < 0xF0) ? 3 : (b0 >= 0xC2 && b0 < 0xE0) ? 2 : 0;
    if (need == 0 || i + need > s.size()) return std::nullopt;
    // Keeps the payload bits of the lead byte: 5, 4 or 3 for a length of 2, 3 or 4. For E2 82 AC,
    // v goes 0x2, 0x82, 0x20AC.
    uint32_t v = b0 & (0x7F >> need);
    for (size_t k = 1; k < need; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        v = (v << 6) | (b & 0x3F);
    }
    // The smallest code point that needs this length; a lower one is an overlong form, such as E0
    // 80 80 for NUL.
    const uint32_t min = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    length = need;
    return v;
}

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0, length = 0; i < s.size(); i += length) {
        if (!DecodeUtf8(s, i, length)) return false;
    }
    return true;
}

// Strings with control characters cannot stand between quotes in a .reg line; regedit writes such
// values as hex(1): the UTF-16LE text with its terminator. Text that is not UTF-8 cannot be
// carried that way; it stays between quotes unless it holds a line break (the one character
// a line cannot hold).
bool WritesQuoted(std::string_view text) {
    // Serialize and CanHoldString both decide by this function, so what is accepted and how it is
    // written stay in step. "a<tab>b" goes out as hex(1), "a b" between quotes.
    if (!HasControlCharacter(text)) return true;
    return !IsValidUtf8(text) && text.find('\n') == std::string_view::npos;
}

std::vector<uint8_t> Utf8ToUtf16Le(std::string_view s) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t unit) {
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    };
    for (size_t i = 0, length = 0; i < s.size(); i += length) {
        // Each undecodable byte becomes U+FFFD, which loses the original byte; CanHoldString
        // therefore refuses text that is not UTF-8 and would have to take this path.
        const uint32_t cp = DecodeUtf8(s, i, length).value_or(0xFFFD);
        if (cp >= 0x10000) {
            // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, giving D83D and
            // DE00, stored low byte first as 3D D8 00 DE.
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    put(0);
    return out;
}

// The text of hex(1) data: NUL characters inside it are kept, only the one terminator that
// Utf8ToUtf16Le writes (and regedit too) is dropped.
std::string Utf16LeToUtf8(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> units;
    // An odd last byte forms no unit and is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) units.push_back(bytes[i] | (static_cast<uint32_t>(bytes[i + 1]) << 8));
    if (!units.empty() && units.back() == 0) units.pop_back();
    std::string out;
    auto put = [&](uint32_t cp) {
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
    };
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // The reverse of the split in Utf8ToUtf16Le: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = U+1F600. The second unit is used up here; a surrogate without its partner becomes
            // U+FFFD below.
            put(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    return out;
}

// Escapes exactly the two characters that ReadQuoted unescapes: C:\x becomes "C:\\x". Line breaks
// are not escaped, so the text must not hold any.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Reads a quoted string at `pos` (on its opening quote); leaves `pos` after the closing quote.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            // A backslash may stand only before a backslash or a quote; any other escape, or a
            // line ending here, makes the whole string invalid.
            if (++pos >= line.size() || (line[pos] != '\\' && line[pos] != '"')) return false;
            c = line[pos];
        }
        out += c;
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = FoldAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Takes pairs of hex digits separated by commas, with blanks allowed around each pair. Empty input
// is valid and gives no bytes, while a trailing comma fails because another pair has to follow it.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
    out.clear();
    if (s.empty()) return true;
    size_t pos = 0;
    while (true) {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
        if (pos + 2 > s.size()) return false;
        const int hi = HexDigit(s[pos]), lo = HexDigit(s[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
        pos += 2;
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
        if (pos == s.size()) return true;
        if (s[pos] != ',') return false;
        ++pos;
    }
}

// Recognises the notation by its prefix, which must be lower case, and needs the whole of `data`
// to fit it. On false `value` may be partly filled, so the caller has to drop it.
bool ParseData(std::string_view data, ProfileValue& value) {
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        if (!ReadQuoted(data, pos, value.text) || pos != data.size()) return false;
        value.type = static_cast<uint32_t>(ProfileType::kString);
        return true;
    }
    if (data.substr(0, 6) == "dword:") {
        const std::string_view digits = data.substr(6);
        // At most 8 digits, so v cannot overflow 32 bits; fewer are accepted, "dword:1f" being 31.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t v = 0;
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        value.type = static_cast<uint32_t>(ProfileType::kDword);
        value.dword = v;
        return true;
    }
    uint32_t type = 0;
    size_t colon = 0;
    if (data.substr(0, 4) == "hex:") {
        type = static_cast<uint32_t>(ProfileType::kBinary);
        colon = 3;
    } else if (data.substr(0, 4) == "hex(") {
        const size_t close = data.find("):");
        // Allows 1 to 8 digits between the brackets, which keeps the type within 32 bits. In
        // "hex(7):41,00" close is 5 and colon becomes 6, so the bytes start at 7.
        if (close == std::string_view::npos || close == 4 || close > 12) return false;
        for (size_t i = 4; i < close; ++i) {
            const int d = HexDigit(data[i]);
            if (d < 0) return false;
            type = type * 16 + static_cast<uint32_t>(d);
        }
        colon = close + 1;
    } else {
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!ParseHexBytes(data.substr(colon + 1), bytes)) return false;
    value.type = type;
    // Types with a field of their own are moved there even when written as hex, so hex(1) reads as
    // a string and hex(4) with 01,02,00,00 as the dword 513. hex(3) is the same as plain hex.
    if (value.Is(ProfileType::kString)) {
        value.text = Utf16LeToUtf8(bytes);
    } else if (value.Is(ProfileType::kDword)) {
        if (bytes.size() != 4) return false;
        value.dword = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    } else {
        value.bytes = std::move(bytes);
    }
    return true;
}

void AppendHex(std::string& out, std::string_view prefix, const std::vector<uint8_t>& bytes) {
    size_t line_length = prefix.size();
    out += prefix;
    char byte_text[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(byte_text, sizeof(byte_text), "%02x", bytes[i]);
        out += byte_text;
        line_length += 2;
        if (i + 1 < bytes.size()) {
            out += ',';
            ++line_length;
            // Breaks only after a comma, so a line can pass the width slightly. With an
            // 8-character prefix, 23 bytes make 8 + 23 * 3 = 77 characters and then the backslash;
            // later lines start at 2 and hold 25 bytes.
            if (line_length >= kHexLineWidth) {
                out += "\\\n  ";
                line_length = 2;
            }
        }
    }
}

}  // namespace

// Keeps a path writable as one "[...]" line and free of empty components, which AddKey would
// otherwise turn into parents with empty names. AddKey itself does not check.
bool RegDocument::IsValidKeyPath(std::string_view key) {
    if (key.empty() || key.front() == '\\' || key.back() == '\\' || HasControlCharacter(key)) return false;
    return key.find("\\\\") == std::string_view::npos;
}

bool RegDocument::IsValidValueName(std::string_view name) { return !HasControlCharacter(name); }

bool RegDocument::CanHoldString(std::string_view text) { return WritesQuoted(text) || IsValidUtf8(text); }

RegDocument RegDocument::Parse(std::string_view text, std::vector<std::string>* problems) {
    // A steady clock, so a change of the system time neither shortens nor extends the limit.
    return Parse(text, problems, std::chrono::steady_clock::now() + kMaxParseTime);
}

RegDocument RegDocument::Parse(std::string_view text, std::vector<std::string>* problems,
                               std::chrono::steady_clock::time_point deadline) {
    // The clock is read once per this many lines.
    constexpr size_t kLinesPerClockCheck = 1024;
    size_t line_number = 0;
    auto skip = [&](const char* what, size_t at_line) {
        if (problems) problems->push_back("line " + std::to_string(at_line) + ": " + what);
    };
    // Drops a UTF-8 byte order mark, which would otherwise make the header comparison fail.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    RegDocument doc;
    // The key the following values belong to; none before the first key line, after the root
    // key and after a key line that was skipped (its values are skipped with it).
    Key* current = nullptr;
    bool header_seen = false;
    size_t pos = 0;
    // Shared by the main loop and the continuation loop, so line_number counts physical lines. A
    // last line without a newline is still delivered, and CRLF endings are accepted.
    auto next_line = [&](std::string_view& line) {
        if (pos >= text.size()) return false;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = end + 1;
        ++line_number;
        return true;
    };

    const std::string too_long = "longer than " + std::to_string(kMaxLineBytes) + " bytes";
    std::string_view line;
    bool out_of_time = false;
    size_t next_clock_check = 0;  // line number
    while (pos < text.size()) {
        // Checked before the first line too: with a deadline already past, the result is an empty
        // document and one problem.
        if (line_number >= next_clock_check && std::chrono::steady_clock::now() > deadline) {
            out_of_time = true;
            if (problems) problems->push_back("not read within the time limit: from line " + std::to_string(line_number + 1) + " on");
            break;
        }
        // Counts on from the current line because a long continued value can jump well past the
        // previous mark.
        if (line_number >= next_clock_check) next_clock_check = line_number + kLinesPerClockCheck;
        next_line(line);
        if (line.size() > kMaxLineBytes) {
            skip(too_long.c_str(), line_number);
            continue;
        }
        if (line.empty() || line[0] == ';') continue;
        if (!header_seen) {
            header_seen = true;
            if (line == kHeader) continue;
            skip("not a profile file", line_number);  // its keys and values are still read
        }
        if (line[0] == '[') {
            // Cleared before any check, so that values after a bad key line do not land in the key
            // before it.
            current = nullptr;
            if (line.back() != ']' || line.size() < 3) {
                skip("bad key line", line_number);
                continue;
            }
            // Only the last bracket ends the path, so a key name may itself contain ']'.
            std::string_view path = line.substr(1, line.size() - 2);
            if (!EqualNoCase(path.substr(0, kRoot.size()), kRoot)) {
                skip("key outside HKEY_CURRENT_USER", line_number);
                continue;
            }
            path.remove_prefix(kRoot.size());
            if (path.empty()) continue;  // the root itself holds no values here
            // The backslash test also refuses names that merely begin like the root, such as
            // HKEY_CURRENT_USERS.
            if (path[0] != '\\' || !IsValidKeyPath(path.substr(1))) {
                skip("bad key path", line_number);
                continue;
            }
            current = &doc.AddKey(path.substr(1));
            continue;
        }
        if (line[0] != '"' && line[0] != '@') {
            skip("not a key or value", line_number);
            continue;
        }

        // Continuation lines advance line_number, so the start is kept for the problem reports.
        const size_t first_line = line_number;
        ProfileValue value;
        size_t p = 0;
        const bool name_read = line[0] == '@' ? (p = 1, true) : ReadQuoted(line, p, value.name);
        const bool equals_found = name_read && p < line.size() && line[p] == '=';
        std::string data(equals_found ? line.substr(p + 1) : std::string_view{});
        // Binary data may continue over lines ending with a backslash; a skipped value takes its
        // continuation lines with it. A value that grows too long is no longer collected.
        bool finished = true;
        bool value_too_long = false;
        // Only hex data can continue; a quoted string or a dword ending in a backslash is judged
        // as it stands.
        bool continues = equals_found && !data.empty() && data.back() == '\\' && data.compare(0, 3, "hex") == 0;
        while (continues) {
            std::string_view more;
            if (!next_line(more)) {
                finished = false;
                break;
            }
            more.remove_prefix(std::min(more.find_first_not_of(" \t"), more.size()));
            continues = !more.empty() && more.back() == '\\';
            // From here on lines are only consumed. `data` has been cleared, so the pop_back below
            // must not be reached.
            if (value_too_long) continue;
            data.pop_back();  // the backslash
            if (data.size() + more.size() > kMaxLineBytes) {
                value_too_long = true;
                data.clear();
                continue;
            }
            data += more;
        }
        // The order decides which single reason is reported. The length test comes first because
        // `data` was emptied and would otherwise be reported as bad value data.
        if (value_too_long) {
            skip(("value " + too_long).c_str(), first_line);
        } else if (!name_read) {
            skip("bad value name", first_line);
        } else if (!equals_found) {
            skip("missing '='", first_line);
        } else if (!finished) {
            skip("unfinished value", first_line);
        } else if (!ParseData(data, value)) {
            skip("bad value data", first_line);
        } else if (!current) {
            skip("value outside a key", first_line);
        } else {
            // The key stays where it is: map nodes do not move when others are added.
            current->Put(std::move(value), false);
        }
    }
    // Blank lines and comments do not count as content, so text made up of those alone is reported
    // as well.
    if (!header_seen && !out_of_time && problems) problems->push_back("empty file");
    return doc;
}

std::string RegDocument::Serialize() const {
    std::string out(kHeader);
    out += "\n\n";
    // Keys without values get their section too; otherwise an empty key would be gone after the
    // next read.
    for (const auto& [path, key] : keys_) {
        out += '[';
        out += kRoot;
        out += '\\';
        out += path;
        out += "]\n";
        for (const ProfileValue& v : key.values) {
            std::string prefix = v.name.empty() ? std::string("@") : Quote(v.name);
            prefix += '=';
            if (v.Is(ProfileType::kString) && WritesQuoted(v.text)) {
                out += prefix + Quote(v.text);
            } else if (v.Is(ProfileType::kString)) {
                AppendHex(out, prefix + "hex(1):", Utf8ToUtf16Le(v.text));
            } else if (v.Is(ProfileType::kDword)) {
                char digits[16];
                std::snprintf(digits, sizeof(digits), "dword:%08x", v.dword);
                out += prefix + digits;
            } else if (v.Is(ProfileType::kBinary)) {
                AppendHex(out, prefix + "hex:", v.bytes);
            } else {
                char type_text[24];
                // Keeps a foreign type code in hex, so type 7 comes out as "hex(7):" and is read
                // back with the same code and bytes.
                std::snprintf(type_text, sizeof(type_text), "hex(%x):", v.type);
                AppendHex(out, prefix + type_text, v.bytes);
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

bool RegDocument::KeyOrder::operator()(std::string_view a, std::string_view b) const { return KeyLess(a, b); }

const ProfileValue* RegDocument::Key::Find(std::string_view name) const {
    const auto it = positions.find(Folded(name));
    return it == positions.end() ? nullptr : &values[it->second];
}

void RegDocument::Key::Put(ProfileValue value, bool keep_spelling) {
    // If the name is new, its position is the current size, which is where push_back then places
    // the value. A known name keeps its old position, so replacing a value does not change the
    // order.
    const auto [it, added] = positions.try_emplace(Folded(value.name), values.size());
    if (added) {
        values.push_back(std::move(value));
        return;
    }
    ProfileValue& old = values[it->second];
    // With "Volume" stored, setting "volume" keeps the spelling "Volume"; Parse passes false, so
    // of two such lines the later one wins, spelling included.
    if (keep_spelling) value.name = std::move(old.name);
    old = std::move(value);
}

bool RegDocument::Key::Erase(std::string_view name) {
    const auto it = positions.find(Folded(name));
    if (it == positions.end()) return false;
    const size_t erased = it->second;
    positions.erase(it);
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(erased));
    // Values behind the gap moved down by one, so their positions must follow: erasing b from a,
    // b, c turns c's 2 into 1.
    for (auto& [folded, position] : positions) {
        if (position > erased) --position;
    }
    return true;
}

RegDocument::Key* RegDocument::FindKey(std::string_view key) {
    const auto it = keys_.find(key);
    return it == keys_.end() ? nullptr : &it->second;
}

const RegDocument::Key* RegDocument::FindKey(std::string_view key) const {
    // The other overload only looks the key up, so casting const away changes nothing.
    return const_cast<RegDocument*>(this)->FindKey(key);
}

RegDocument::Key& RegDocument::AddKey(std::string_view key) {
    // Creates each missing ancestor first: "A\B\C" adds "A" and "A\B". SubKeys and HasKey rely on
    // every parent having its own entry.
    for (size_t sep = key.find('\\'); sep != std::string_view::npos; sep = key.find('\\', sep + 1)) {
        const std::string_view parent = key.substr(0, sep);
        if (keys_.find(parent) == keys_.end()) keys_.emplace(std::string(parent), Key{});
    }
    auto it = keys_.find(key);
    if (it == keys_.end()) it = keys_.emplace(std::string(key), Key{}).first;
    return it->second;
}

const ProfileValue* RegDocument::FindValue(std::string_view key, std::string_view name) const {
    const Key* k = FindKey(key);
    return k ? k->Find(name) : nullptr;
}

// Creates the key when it is missing, and does not validate the path or name; that is up to the
// caller.
void RegDocument::SetValue(std::string_view key, ProfileValue value) { AddKey(key).Put(std::move(value), true); }

bool RegDocument::DeleteValue(std::string_view key, std::string_view name) {
    Key* k = FindKey(key);
    return k != nullptr && k->Erase(name);
}

bool RegDocument::DeleteKey(std::string_view key) {
    const auto first = keys_.find(key);
    if (first == keys_.end()) return false;
    // Sub keys follow their key directly in the map's order.
    auto last = std::next(first);
    while (last != keys_.end() && IsSubKeyOf(last->first, key)) ++last;
    // Erases the key and its subtree as one range; its parents stay, even when they are left
    // empty.
    keys_.erase(first, last);
    return true;
}

bool RegDocument::HasKey(std::string_view key) const { return FindKey(key) != nullptr; }

std::vector<ProfileValue> RegDocument::Values(std::string_view key) const {
    const Key* k = FindKey(key);
    return k ? k->values : std::vector<ProfileValue>{};
}

std::vector<std::string> RegDocument::SubKeys(std::string_view key) const {
    std::vector<std::string> names;
    // Starts just after the key and stops at the first entry outside its subtree. Deeper entries
    // are passed over: for "A", "A\B" gives "B" while "A\B\C" has a further separator.
    for (auto it = keys_.upper_bound(key); it != keys_.end() && IsSubKeyOf(it->first, key); ++it) {
        if (it->first.find('\\', key.size() + 1) == std::string::npos) names.push_back(it->first.substr(key.size() + 1));
    }
    return names;
}

}  // namespace platform
