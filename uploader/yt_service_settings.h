#pragma once
#include <string>

// Where the video service is and who this program is to it. Read from the profile key
// "Software\Corvane\OrvikaPCTool\Settings" on every call, each value with its built-in default
// when the profile lacks it:
//   YTAuthURL      base URL of the authorisation server (code exchange)
//   YTApiURL       base URL of the API host (refresh, token check, uploads)
//   YTClientId     the OAuth client identifier
//   YTClientSecret the OAuth client secret (never logged or shown)
// Base URLs have no trailing '/'.
struct YtServiceSettings {
    std::string authUrl;
    std::string apiUrl;
    std::string clientId;
    std::string clientSecret;

    static YtServiceSettings Load();
};

// The profile key all uploader settings and the account slots live under.
inline constexpr const char* kUploaderSettingsKey = "Software\\Corvane\\OrvikaPCTool\\Settings";
