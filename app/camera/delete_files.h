#pragma once
#include <vector>

#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Deletes camera files by DCF index (DEL_FILE, 216-byte element: the indexes, -1, zeros); at most
// 49 indexes, more send nothing and fail to start (the link then reports kWiFiResultDropped).
// Code 0 on ACK_SUCCESS, else -1.
class CDeleteFiles : public CWiFiSingleCmd {
public:
    static constexpr size_t kMaxIndexes = 49;

    CDeleteFiles(CSocketWrapper* socket, std::vector<int32_t> indexes, WiFiCmdCB_t fn, void* user);
    bool Start() override;

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;

private:
    std::vector<int32_t> indexes_;
    WiFiCmdCB_t fn_;
    void* user_;
};
