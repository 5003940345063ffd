#pragma once
#include <cstdint>
#include <string>

// A discovery answer as posted to the Wi-Fi manager's worker; a search without result has no name.
struct ServerFound_t {
    bool hasName = false;
    std::string name;  // the camera's name ("DVMk1", "DVMk2", "DVMk3")
    uint16_t port = 0;
    bool hasIp = false;
    std::string ip;  // dotted IPv4 address

    virtual ~ServerFound_t() = default;
};
