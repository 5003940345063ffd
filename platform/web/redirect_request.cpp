/*
 * Splits the first line of an HTTP request head into method, path and a map of decoded parameters.
 * The parser cuts views of the caller's text and copies only what it returns. FormDecode runs on
 * names and values after the split, so an escaped '&' or '=' stays part of its text.
 */
#include "platform/web/redirect_request.h"

namespace platform::web {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string FormDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" becomes 'A', while "%4" is kept as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::optional<RedirectRequest> ParseRedirectRequest(std::string_view head) {
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? std::string_view::npos : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.substr(second + 1, 7) != "HTTP/1.") return std::nullopt;
    RedirectRequest request;
    request.method = std::string(line.substr(0, first));
    const std::string_view target = line.substr(first + 1, second - first - 1);
    if (target.empty() || target[0] != '/') return std::nullopt;
    const size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question == std::string_view::npos) return request;
    std::string_view query = target.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            // Only the first '=' separates: "a=b=c" gives the value "b=c".
            const size_t eq = pair.find('=');
            const std::string name = FormDecode(pair.substr(0, eq));
            const std::string value = eq == std::string_view::npos ? std::string() : FormDecode(pair.substr(eq + 1));
            // Names are compared after decoding, so "state" and "st%61te" count as the same
            // parameter given twice.
            if (!request.query.emplace(name, value).second) return std::nullopt;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return request;
}

}  // namespace platform::web
