#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Tells the camera the application leaves (SEND_APP_STATUS {0x800, action 2}); on ACK_SUCCESS the
// socket is closed before the callback.
class CDisconnect : public CWiFiSingleCmd {
public:
    CDisconnect(CSocketWrapper* socket, WiFiCmdCB_t fn, void* user);
    bool Start() override;

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;

private:
    WiFiCmdCB_t fn_;
    void* user_;
};
