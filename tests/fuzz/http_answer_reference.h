#pragma once
// A reading of an HTTP/1.1 answer written from RFC 9112 alone, for camera_http_fuzz to hold the
// camera link's reader against. It is strict and judges only answers that are well-formed, or
// well-formed as far as they go when cut off inside the body; every other answer is left alone
// (the camera link may read those leniently).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace http_reference {

struct Answer {
    int status = 0;
    std::optional<uint64_t> content_length;
    bool chunked = false;
    std::string body;       // the body's bytes, as far as the answer holds them
    bool complete = false;  // the body ended where its framing says
};

namespace detail {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// tchar (RFC 9110 5.6.2).
inline bool IsTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return false;
    if (std::isalnum(u)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// SP, HTAB, VCHAR or obs-text: what a field value and a reason phrase hold.
inline bool IsTextChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7F);
}

inline bool AllText(std::string_view text) {
    for (const char c : text)
        if (!IsTextChar(c)) return false;
    return true;
}

inline std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

enum class Chunks { kComplete, kCut, kMalformed };

// Decodes a chunked body (RFC 9112 7.1) into `body`. kCut: the input ends before the last chunk,
// every byte up to there well-formed. Chunk lines longer than kMaxChunkLine are not judged.
constexpr size_t kMaxChunkLine = 1024;

inline Chunks DecodeChunks(std::string_view rest, std::string& body) {
    size_t at = 0;
    for (;;) {
        const size_t line_end = rest.find('\n', at);
        if ((line_end == std::string_view::npos ? rest.size() : line_end) - at > kMaxChunkLine) return Chunks::kMalformed;
        // chunk-size [ chunk-ext ] CRLF; the extension is not examined beyond its bytes.
        uint64_t size = 0;
        size_t digits = 0;
        while (at < rest.size() && HexValue(rest[at]) >= 0) {
            if (++digits > 15) return Chunks::kMalformed;
            size = size * 16 + static_cast<uint64_t>(HexValue(rest[at]));
            ++at;
        }
        if (at == rest.size()) return Chunks::kCut;
        if (digits == 0) return Chunks::kMalformed;
        if (rest[at] == ';') {
            while (at < rest.size() && rest[at] != '\r' && rest[at] != '\n') {
                if (!IsTextChar(rest[at])) return Chunks::kMalformed;
                ++at;
            }
        }
        if (at == rest.size()) return Chunks::kCut;
        if (rest[at] != '\r') return Chunks::kMalformed;
        if (++at == rest.size()) return Chunks::kCut;
        if (rest[at++] != '\n') return Chunks::kMalformed;
        if (size == 0) return Chunks::kComplete;  // the trailer section is not the body's
        const size_t available = rest.size() - at;
        if (size > available) {
            body.append(rest.substr(at));
            return Chunks::kCut;
        }
        body.append(rest.substr(at, size));
        at += size;
        // CRLF after the chunk's data.
        if (at == rest.size()) return Chunks::kCut;
        if (rest[at] != '\r') return Chunks::kMalformed;
        if (++at == rest.size()) return Chunks::kCut;
        if (rest[at++] != '\n') return Chunks::kMalformed;
    }
}

}  // namespace detail

// The answer as RFC 9112 reads it; nothing when it is not judged: no whole head, a head longer
// than max_head, a malformed head, an interim (1xx) answer, more than one framing header or an
// unknown transfer coding, or a malformed chunked body.
inline std::optional<Answer> Read(std::string_view answer, size_t max_head) {
    using namespace detail;
    const size_t blank = answer.find("\r\n\r\n");
    if (blank == std::string_view::npos || blank + 4 > max_head) return std::nullopt;
    const std::string_view head = answer.substr(0, blank + 2);  // every line with its CR LF
    const std::string_view rest = answer.substr(blank + 4);

    Answer result;
    bool first = true;
    int lengths = 0;
    int codings = 0;
    for (size_t at = 0; at < head.size();) {
        const size_t end = head.find("\r\n", at);
        const std::string_view line = head.substr(at, end - at);
        at = end + 2;
        if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;  // bare CR or LF
        if (first) {
            // HTTP-version SP status-code [ SP reason-phrase ]
            first = false;
            if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || !IsDigit(line[5]) || line[6] != '.' ||
                !IsDigit(line[7]) || line[8] != ' ' || !IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11]))
                return std::nullopt;
            if (line.size() > 12 && (line[12] != ' ' || !AllText(line.substr(13)))) return std::nullopt;
            result.status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
            if (result.status >= 100 && result.status < 200) return std::nullopt;
            continue;
        }
        // field-name ":" OWS field-value OWS
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        const std::string_view name = line.substr(0, colon);
        for (const char c : name)
            if (!IsTokenChar(c)) return std::nullopt;
        const std::string_view value = TrimBlanks(line.substr(colon + 1));
        if (!AllText(value)) return std::nullopt;
        if (EqualsNoCase(name, "Content-Length")) {
            if (++lengths > 1 || value.empty() || value.size() > 18) return std::nullopt;
            uint64_t length = 0;
            for (const char c : value) {
                if (!IsDigit(c)) return std::nullopt;
                length = length * 10 + static_cast<uint64_t>(c - '0');
            }
            result.content_length = length;
        } else if (EqualsNoCase(name, "Transfer-Encoding")) {
            if (++codings > 1 || !EqualsNoCase(value, "chunked")) return std::nullopt;
            result.chunked = true;
        }
    }
    // A sender never sends both (RFC 9112 6.1).
    if (lengths > 0 && codings > 0) return std::nullopt;

    // The body's length (RFC 9112 6.3).
    if (result.status == 204 || result.status == 304) {
        result.complete = true;
    } else if (result.chunked) {
        const detail::Chunks chunks = detail::DecodeChunks(rest, result.body);
        if (chunks == detail::Chunks::kMalformed) return std::nullopt;
        result.complete = chunks == detail::Chunks::kComplete;
    } else if (result.content_length) {
        result.body = std::string(rest.substr(0, static_cast<size_t>(std::min<uint64_t>(*result.content_length, rest.size()))));
        result.complete = rest.size() >= *result.content_length;
    } else {
        result.body = std::string(rest);  // up to the end of the connection
        result.complete = true;
    }
    return result;
}

}  // namespace http_reference
