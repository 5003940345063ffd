#pragma once
// The user's own web browser, for pages the programs do not show themselves (the video service's
// sign-in: RFC 8252 asks native apps to use the system browser, never an embedded one).
#include <functional>
#include <string>

namespace platform::web {

// Opens `url` in the desktop's default browser: starts xdg-open (the first on $PATH) with the
// address as its one argument, no shell between, and does not wait for it. The address must be an
// absolute http or https one made only of the characters an address may hold (escapes as %XX); it
// is handed on byte for byte. False when the address is not such, or xdg-open is missing or could
// not be started. Any thread.
bool OpenInSystemBrowser(const std::string& url);

// Test hook: while one is set, OpenInSystemBrowser hands the address to `opener` and returns its
// result instead (an empty one removes it). UI thread.
using BrowserOpener = std::function<bool(const std::string& url)>;
void SetBrowserOpenerForTesting(BrowserOpener opener);

}  // namespace platform::web
