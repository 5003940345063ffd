#pragma once
#include <cstddef>
#include <cstdint>

#include "app/camera/profile_record.h"

// The private-profile element of GET_/SET_PRIVATE_PROFILE (228 bytes).
struct PrivateProfileElement_t {
    char ssid[32];
    char passPhrase[64];
    uint32_t timeoutSeconds;  // 0, 180, 300 or 600
    uint8_t reserved1[60];
    uint32_t word160;         // 2 from the profile transaction, 3 from the handshake
    uint8_t reserved2[64];

    // The element for a profile: texts up to their zero byte (31 and 63 characters at most), the
    // time-out index as seconds, word 160 as given.
    static PrivateProfileElement_t FromProfile(const Profile_t& profile, uint32_t word160);
    // The profile of an element: texts up to their zero byte, seconds mapped to the index (-1 for
    // a value other than 0, 180, 300, 600).
    Profile_t ToProfile() const;
};
static_assert(sizeof(PrivateProfileElement_t) == 228);
static_assert(offsetof(PrivateProfileElement_t, passPhrase) == 32);
static_assert(offsetof(PrivateProfileElement_t, timeoutSeconds) == 96);
static_assert(offsetof(PrivateProfileElement_t, word160) == 160);
