#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Reads the camera status (GET_DSC_STATUS); the callback always gets a record (zero on failure).
class CGetStatus : public CWiFiSingleCmd {
public:
    CGetStatus(CSocketWrapper* socket, WiFiCmdRecCB_t<DscStatus_t> fn, void* user);
    bool Start() override;

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;

private:
    WiFiCmdRecCB_t<DscStatus_t> fn_;
    void* user_;
};
