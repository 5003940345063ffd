#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Reads the live-view parameters of a third-generation camera (LIVE_STREAM); record version 2.
class CGetLVParam : public CWiFiSingleCmd {
public:
    CGetLVParam(CSocketWrapper* socket, WiFiCmdRecCB_t<LVParam_t> fn, void* user);
    bool Start() override;

    // The record from the element of a LIVE_STREAM-form packet: bytes 0-3, 8-27 taken over, 4-7
    // zero; false (record zero) when the element is missing. Version left to the caller.
    static bool ReadLVParam(const uint8_t* element, LVParam_t* record);

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;

private:
    WiFiCmdRecCB_t<LVParam_t> fn_;
    void* user_;
};
