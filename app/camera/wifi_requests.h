#pragma once
#include <cstdint>
#include <vector>

#include "app/camera/wifi_callbacks.h"

// Heap records that the link's public requests post to the link thread. Refuse tells the
// requester that its request was not taken (code 10, or another failure code), with the record its
// callback gets for a refusal.
struct WiFiRequest_t {
    virtual ~WiFiRequest_t() = default;
    virtual void Refuse(int code) = 0;
};

struct ConnectRequest_t : WiFiRequest_t {
    uint16_t port = 0;
    char address[16] = {};  // up to 15 characters
    WiFiConnectCB_t fn = nullptr;
    void* user = nullptr;
    void Refuse(int code) override {
        if (fn != nullptr) fn(code, nullptr, nullptr, nullptr, user);
    }
};

struct PlainRequest_t : WiFiRequest_t {
    WiFiCmdCB_t fn = nullptr;
    void* user = nullptr;
    void Refuse(int code) override {
        if (fn != nullptr) fn(code, user);
    }
};

template <typename Record>
struct RecordRequest_t : WiFiRequest_t {
    WiFiCmdRecCB_t<Record> fn = nullptr;
    void* user = nullptr;
    // A refusal hands out a zeroed record, or none for the records whose refusal has none.
    bool refusedWithRecord = true;
    void Refuse(int code) override {
        const Record zero{};
        if (fn != nullptr) fn(code, refusedWithRecord ? &zero : nullptr, user);
    }
};

struct ModeRequest_t : WiFiRequest_t {
    int32_t mode = 0;
    WiFiCmdCB_t fn = nullptr;
    void* user = nullptr;
    void Refuse(int code) override {
        if (fn != nullptr) fn(code, user);
    }
};

struct ParamsRequest_t : WiFiRequest_t {
    DscParams_t params{};
    WiFiCmdRecCB_t<DscParams_t> fn = nullptr;
    void* user = nullptr;
    void Refuse(int code) override {
        if (fn != nullptr) fn(code, nullptr, user);
    }
};

struct ProfileRequest_t : WiFiRequest_t {
    Profile_t profile{};
    WiFiCmdCB_t fn = nullptr;
    void* user = nullptr;
    void Refuse(int code) override {
        if (fn != nullptr) fn(code, user);
    }
};

struct DeleteRequest_t : WiFiRequest_t {
    std::vector<int32_t> indexes;  // DCF indexes
    WiFiCmdCB_t fn = nullptr;
    void* user = nullptr;
    void Refuse(int code) override {
        if (fn != nullptr) fn(code, user);
    }
};
