#pragma once
// The request line of a request to the loopback redirect listener, as the listener reads it: the
// method, the path and the query's parameters, percent-decoded as a browser's form encoding
// (application/x-www-form-urlencoded) makes them.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::web {

struct RedirectRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
};

// The request line of a request head; nothing when it is not "METHOD /target HTTP/1.x", or when a
// parameter is given twice (the first one would be ambiguous). A fragment is left out.
std::optional<RedirectRequest> ParseRedirectRequest(std::string_view head);

// %XX and '+' for a blank; a broken escape is kept as it stands.
std::string FormDecode(std::string_view text);

}  // namespace platform::web
