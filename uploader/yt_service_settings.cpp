#include "uploader/yt_service_settings.h"

#include "platform/profile/profile.h"

namespace {

// The client registration of the installed application. The values must match the registration
// at the service; a deployment replaces them through the profile.
constexpr const char* kDefaultAuthUrl = "https://accounts.google.com";
constexpr const char* kDefaultApiUrl = "https://www.googleapis.com";
constexpr const char* kDefaultClientId = "000000000000-0000000000000000000000000000000a.apps.googleusercontent.com";
constexpr const char* kDefaultClientSecret = "000000000000000000000000";

std::string WithoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

YtServiceSettings YtServiceSettings::Load() {
    platform::Profile profile;
    YtServiceSettings settings;
    settings.authUrl = WithoutTrailingSlash(profile.GetString(kUploaderSettingsKey, "YTAuthURL").value_or(kDefaultAuthUrl));
    settings.apiUrl = WithoutTrailingSlash(profile.GetString(kUploaderSettingsKey, "YTApiURL").value_or(kDefaultApiUrl));
    settings.clientId = profile.GetString(kUploaderSettingsKey, "YTClientId").value_or(kDefaultClientId);
    settings.clientSecret = profile.GetString(kUploaderSettingsKey, "YTClientSecret").value_or(kDefaultClientSecret);
    return settings;
}
