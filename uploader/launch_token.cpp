/*
 * Computes a repeatable token from the volume serial number and a pass phrase, keeping no state
 * between calls. The built-in phrase applies only when the profile has no value; a stored empty
 * one gives no token.
 */
#include "uploader/launch_token.h"

#include <cstdio>
#include <vector>

#include "platform/base/known_folders.h"
#include "platform/crypto/rc4.h"
#include "platform/profile/profile.h"
#include "uploader/yt_service_settings.h"

namespace {

constexpr const char* kDefaultLaunchPassPhrase = "Hq6Yr3Cc7Jv9Vk3J";

}  // namespace

std::optional<std::string> MakeLaunchToken() {
    platform::Profile profile;
    const std::string phrase = profile.GetString(kUploaderSettingsKey, "LaunchKey").value_or(kDefaultLaunchPassPhrase);
    if (phrase.empty()) return std::nullopt;
    const std::vector<uint8_t> key = platform::Rc4::DeriveKeyFromPassPhrase(phrase);
    if (key.empty()) return std::nullopt;

    // Eight digits and the terminator. Only the digits are enciphered, and two characters per byte
    // make 16.
    char serial[9];
    std::snprintf(serial, sizeof(serial), "%08X", platform::VolumeSerialNumber());
    std::vector<uint8_t> data(serial, serial + 8);
    platform::Rc4 rc4(key);
    if (!rc4.Process(data)) return std::nullopt;
    std::string token;
    for (uint8_t byte : data) {
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02X", byte);
        token += hex;
    }
    return token;
}
