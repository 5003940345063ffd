#include "platform/web/system_browser.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/base/process.h"

namespace platform::web {

namespace {

BrowserOpener& Opener() {
    static BrowserOpener opener;
    return opener;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// An absolute http or https address with a host, every byte one that RFC 3986 allows in an address
// (an escape is '%' and two hex digits): the address is handed on byte for byte, never re-encoded.
bool IsWebAddress(std::string_view url) {
    size_t rest = 0;
    if (StartsWithNoCase(url, "https://")) rest = 8;
    else if (StartsWithNoCase(url, "http://")) rest = 7;
    else return false;
    if (rest == url.size() || url[rest] == '/' || url[rest] == '?' || url[rest] == '#') return false;
    static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
    for (size_t i = rest; i < url.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (std::isalnum(c) || kAllowed.find(static_cast<char>(c)) != std::string_view::npos) continue;
        if (c == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// The first executable `name` in the folders of $PATH; empty when there is none.
std::string FindInPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t end = folders.find(':');
        const std::string_view folder = folders.substr(0, end);
        // An empty entry means the current folder, which never holds our opener.
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate(folder);
            candidate += '/';
            candidate += name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (end == std::string_view::npos) return {};
        folders.remove_prefix(end + 1);
    }
}

}  // namespace

bool OpenInSystemBrowser(const std::string& url) {
    if (const BrowserOpener& opener = Opener()) return opener(url);
    if (!IsWebAddress(url)) return false;
    // xdg-open picks the desktop's default browser; it gets the address as its one argument, with
    // no shell between.
    const std::string xdg_open = FindInPath("xdg-open");
    if (xdg_open.empty()) return false;
    return StartProcess(xdg_open, {url}).has_value();
}

void SetBrowserOpenerForTesting(BrowserOpener opener) { Opener() = std::move(opener); }

}  // namespace platform::web
