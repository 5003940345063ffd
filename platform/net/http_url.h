#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An absolute http or https URL cut into the parts a request needs (the role of WinHttpCrackUrl).
struct HttpUrl {
    std::string scheme;          // "http" or "https", lower case
    std::string host;            // without brackets for an IPv6 address
    uint16_t port = 0;           // the URL's port, else 80 / 443
    std::string path_and_query;  // from the first '/' on ("/" when the URL has none); no fragment

    // Nothing for another scheme, a missing host, user information, a bad port or a control
    // character or blank anywhere in the URL.
    static std::optional<HttpUrl> Parse(std::string_view url);

    bool IsSecure() const { return scheme == "https"; }
    // 127.0.0.0/8, ::1 or "localhost".
    bool IsLoopback() const;
    std::string ToString() const;
};

}  // namespace platform
