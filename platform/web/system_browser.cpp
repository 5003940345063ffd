#include "platform/web/system_browser.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

namespace platform::web {

namespace {

BrowserOpener& Opener() {
    static BrowserOpener opener;
    return opener;
}

}  // namespace

bool OpenInSystemBrowser(const std::string& url) {
    if (const BrowserOpener& opener = Opener()) return opener(url);
    // Strict parsing keeps the address byte for byte: the query is already percent-encoded.
    const QUrl address = QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || (address.scheme() != "https" && address.scheme() != "http")) return false;
    return QDesktopServices::openUrl(address);
}

void SetBrowserOpenerForTesting(BrowserOpener opener) { Opener() = std::move(opener); }

}  // namespace platform::web
