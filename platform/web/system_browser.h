#pragma once
// The user's own web browser, for pages the programs do not show themselves (the video service's
// sign-in: RFC 8252 asks native apps to use the system browser, never an embedded one).
#include <functional>
#include <string>

namespace platform::web {

// Opens `url` (an absolute http or https address, sent as it stands) in the desktop's default
// browser through xdg-open. UI thread, with the window layer's application running. False when
// no browser could be started (no desktop, no browser installed).
bool OpenInSystemBrowser(const std::string& url);

// Test hook: while one is set, OpenInSystemBrowser hands the address to `opener` and returns its
// result instead (an empty one removes it). UI thread.
using BrowserOpener = std::function<bool(const std::string& url)>;
void SetBrowserOpenerForTesting(BrowserOpener opener);

}  // namespace platform::web
