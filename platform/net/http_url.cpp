/*
 * Cuts a URL into scheme, host, port and path, and joins such parts into text again. Parse first
 * refuses blanks and control characters, then splits off the scheme, the authority and the tail,
 * each step working on what the last one left. The host keeps the case it was given, so IsLoopback
 * compares a lowered copy, and ToString puts back the brackets that Parse took off.
 */
#include "platform/net/http_url.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 0x7F can give as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::optional<HttpUrl> HttpUrl::Parse(std::string_view url) {
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    }
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    HttpUrl out;
    out.scheme = Lower(url.substr(0, scheme_end));
    if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
    std::string_view rest = url.substr(scheme_end + 3);
    const size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view port_text;
    if (authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port_text = after.substr(1);
        }
    } else {
        const size_t colon = authority.rfind(':');
        // Without a colon, npos makes substr take the whole authority. For "host:" the port text
        // stays empty and the scheme's default applies.
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    }
    if (out.host.empty()) return std::nullopt;
    out.port = out.IsSecure() ? 443 : 80;
    if (!port_text.empty()) {
        uint32_t port = 0;
        for (char c : port_text) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + static_cast<uint32_t>(c - '0');
            // Checking after each digit keeps the value at or below 655359 (65535 * 10 + 9), so a
            // long digit string cannot overflow.
            if (port > 65535) return std::nullopt;
        }
        if (port == 0) return std::nullopt;
        out.port = static_cast<uint16_t>(port);
    }
    const size_t fragment = tail.find('#');
    if (fragment != std::string_view::npos) tail = tail.substr(0, fragment);
    // A tail of "?a=1" becomes "/?a=1"; "#top" was cut to nothing above and becomes "/".
    out.path_and_query = tail.empty() || tail.front() != '/' ? "/" + std::string(tail) : std::string(tail);
    return out;
}

bool HttpUrl::IsLoopback() const {
    const std::string host_lower = Lower(host);
    return host_lower == "localhost" || host_lower == "::1" || host_lower.starts_with("127.");
}

std::string HttpUrl::ToString() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    std::string out = scheme + "://" + (ipv6 ? "[" + host + "]" : host);
    if (port != (IsSecure() ? 443 : 80)) out += ":" + std::to_string(port);
    return out + path_and_query;
}

}  // namespace platform
