#pragma once
#include <cstdint>
#include <memory>

#include "app/camera/dsc_params.h"
#include "app/camera/dsc_status.h"

// The result of a camera connection as the Wi-Fi manager hands it to its subscribers: the
// handshake's result with owned copies of the records read, or {-1, none, none, none, -1} when the
// computer left the camera's network. A subscriber that keeps it beyond its callback makes its own
// copy with Assign.
struct ServerConnected_t {
    int32_t errCode = 0;                   // 0 success, the handshake's failure, -1 Wi-Fi lost
    std::unique_ptr<DscParams_t> params;   // null when none
    std::unique_ptr<DscStatus_t> status;   // null when none
    std::unique_ptr<char[]> dscKey;        // zero-terminated camera key text, null when none
    int32_t product = -1;                  // 0, 1, 2 for the camera's generation; -1 none

    ServerConnected_t() = default;
    // Copies each record that is given; product -1.
    ServerConnected_t(int32_t errCode, const DscParams_t* params, const DscStatus_t* status, const char* key);
    ServerConnected_t(const ServerConnected_t&) = delete;
    ServerConnected_t& operator=(const ServerConnected_t&) = delete;
    virtual ~ServerConnected_t() = default;

    // Takes errCode and product and replaces each owned block by a copy of the source's (or none).
    virtual ServerConnected_t& Assign(const ServerConnected_t& source);
};
