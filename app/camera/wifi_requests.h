#pragma once
#include <cstdint>
#include <vector>

#include "app/camera/wifi_callbacks.h"

// Heap records that the link's public requests post to the link thread.
struct WiFiRequest_t {
    virtual ~WiFiRequest_t() = default;
};

struct ConnectRequest_t : WiFiRequest_t {
    uint16_t port = 0;
    char address[16] = {};  // up to 15 characters
    WiFiConnectCB_t fn = nullptr;
    void* user = nullptr;
};

struct PlainRequest_t : WiFiRequest_t {
    WiFiCmdCB_t fn = nullptr;
    void* user = nullptr;
};

template <typename Record>
struct RecordRequest_t : WiFiRequest_t {
    WiFiCmdRecCB_t<Record> fn = nullptr;
    void* user = nullptr;
};

struct ModeRequest_t : WiFiRequest_t {
    int32_t mode = 0;
    WiFiCmdCB_t fn = nullptr;
    void* user = nullptr;
};

struct ParamsRequest_t : WiFiRequest_t {
    DscParams_t params{};
    WiFiCmdRecCB_t<DscParams_t> fn = nullptr;
    void* user = nullptr;
};

struct ProfileRequest_t : WiFiRequest_t {
    Profile_t profile{};
    WiFiCmdCB_t fn = nullptr;
    void* user = nullptr;
};

struct DeleteRequest_t : WiFiRequest_t {
    std::vector<int32_t> indexes;  // DCF indexes
    WiFiCmdCB_t fn = nullptr;
    void* user = nullptr;
};
