#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Reads the live-view parameters of a first- or second-generation camera; record version 1.
class CGetOldLVParam : public CWiFiSingleCmd {
public:
    CGetOldLVParam(CSocketWrapper* socket, WiFiCmdRecCB_t<LVParam_t> fn, void* user);
    bool Start() override;

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;

private:
    WiFiCmdRecCB_t<LVParam_t> fn_;
    void* user_;
};
