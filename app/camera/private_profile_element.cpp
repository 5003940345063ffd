/*
 * Converts between the profile record and the element exchanged with the camera. Both directions
 * start from a zeroed record, copy the two texts through one bounded helper and translate the
 * time-out. Unlisted time-outs do not survive a round trip: 200 seconds becomes index -1, which
 * goes back as 0 seconds.
 */
#include "app/camera/private_profile_element.h"

#include <cstring>

namespace {

// Copies a text up to its zero byte, never more than capacity - 1 characters, always terminated.
void CopyText(char* to, size_t capacity, const char* from, size_t from_capacity) {
    // The source need not be terminated: an ssid filling all 32 bytes is cut to 31 characters. The
    // capacity must be at least 1, or capacity - 1 wraps around.
    const size_t length = strnlen(from, from_capacity);
    const size_t taken = length < capacity - 1 ? length : capacity - 1;
    std::memset(to, 0, capacity);
    std::memcpy(to, from, taken);
}

}  // namespace

PrivateProfileElement_t PrivateProfileElement_t::FromProfile(const Profile_t& profile, uint32_t word160) {
    PrivateProfileElement_t element{};
    CopyText(element.ssid, sizeof(element.ssid), profile.ssid, sizeof(profile.ssid));
    CopyText(element.passPhrase, sizeof(element.passPhrase), profile.passPhrase, sizeof(profile.passPhrase));
    static constexpr uint32_t kSeconds[] = {0, 180, 300, 600};
    // The range test also keeps index -1 from reading outside the table.
    element.timeoutSeconds =
        profile.timeoutIndex >= 1 && profile.timeoutIndex <= 3 ? kSeconds[profile.timeoutIndex] : 0;
    element.word160 = word160;
    return element;
}

Profile_t PrivateProfileElement_t::ToProfile() const {
    Profile_t profile{};
    CopyText(profile.ssid, sizeof(profile.ssid), ssid, sizeof(ssid));
    CopyText(profile.passPhrase, sizeof(profile.passPhrase), passPhrase, sizeof(passPhrase));
    switch (timeoutSeconds) {
        case 0: profile.timeoutIndex = 0; break;
        case 180: profile.timeoutIndex = 1; break;
        case 300: profile.timeoutIndex = 2; break;
        case 600: profile.timeoutIndex = 3; break;
        default: profile.timeoutIndex = -1; break;
    }
    return profile;
}
