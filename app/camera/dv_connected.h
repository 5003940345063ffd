#pragma once
#include <cstdint>
#include <string>

// The observer's report as posted to the Wi-Fi manager's worker: joined (1) or left (0) a camera
// network, with the network's SSID when joined.
struct DVConnected_t {
    int32_t connected = 0;
    std::string ssid;  // empty when none

    virtual ~DVConnected_t() = default;
};
