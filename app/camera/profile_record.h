#pragma once
#include <cstddef>
#include <cstdint>

// The camera's access-point profile (104 bytes).
struct Profile_t {
    char ssid[32];        // zero-terminated
    char passPhrase[64];  // zero-terminated
    int32_t timeoutIndex; // 0 none, 1 = 180 s, 2 = 300 s, 3 = 600 s; -1 another value
    uint32_t zero100;
};
static_assert(sizeof(Profile_t) == 104);
static_assert(offsetof(Profile_t, passPhrase) == 32);
static_assert(offsetof(Profile_t, timeoutIndex) == 96);
