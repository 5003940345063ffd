#pragma once
// The addresses of the video service's sign-in pages (OAuth 2.0 for installed applications with
// the out-of-band redirect), built from the service settings (yt_service_settings.h): the sign-in
// host is YTAuthURL, the API host YTApiURL and the client YTClientId. The sign-in provider's name
// is the profile value YTProviderName; without it, the name within the sign-in host (the label
// before the last one: "google" in accounts.google.com). Header-only: both programs' sign-in
// views use it.
#include <cctype>
#include <string>
#include <string_view>

#include "platform/profile/profile.h"
#include "uploader/yt_service_settings.h"

struct SignInAddresses {
    std::string authorization;  // the authorization page and its query
    std::string approval;       // the page the service shows once the user approved
    std::string signOut;        // the service's sign-out page
    std::string providerName;

    static SignInAddresses From(const YtServiceSettings& settings, std::string provider_name) {
        SignInAddresses addresses;
        addresses.authorization = settings.authUrl + "/o/oauth2/auth?client_id=" + PercentEncoded(settings.clientId) +
                                  "&redirect_uri=urn:ietf:wg:oauth:2.0:oob&scope=" +
                                  PercentEncoded(settings.apiUrl + "/auth/youtube") +
                                  "&response_type=code&access_type=offline";
        addresses.approval = settings.authUrl + "/o/oauth2/approval";
        addresses.signOut = settings.authUrl + "/logout";
        addresses.providerName = provider_name.empty() ? ProviderOf(settings.authUrl) : std::move(provider_name);
        return addresses;
    }

    static SignInAddresses Load() {
        platform::Profile profile;
        return From(YtServiceSettings::Load(), profile.GetString(kUploaderSettingsKey, "YTProviderName").value_or(""));
    }

    // Everything but the unreserved characters of RFC 3986 as %XX.
    static std::string PercentEncoded(std::string_view text) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string out;
        for (const unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += kDigits[c >> 4];
                out += kDigits[c & 15];
            }
        }
        return out;
    }

    // The label before the last one of the URL's host; the whole host when it has one label.
    static std::string ProviderOf(std::string_view url) {
        const size_t scheme = url.find("://");
        std::string_view host = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
        host = host.substr(0, host.find_first_of(":/?#"));
        const size_t last = host.rfind('.');
        if (last == std::string_view::npos || last == 0) return std::string(host);
        const size_t before = host.rfind('.', last - 1);
        const size_t start = before == std::string_view::npos ? 0 : before + 1;
        return std::string(host.substr(start, last - start));
    }
};
