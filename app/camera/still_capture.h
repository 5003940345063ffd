#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Takes a still (CAPTURE {2, 0}); success on ACK_ACTION or ACK_CAP_READY.
class CStillCapture : public CWiFiSingleCmd {
public:
    CStillCapture(CSocketWrapper* socket, WiFiCmdCB_t fn, void* user);
    bool Start() override;

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;

private:
    WiFiCmdCB_t fn_;
    void* user_;
};
