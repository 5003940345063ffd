#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Reads the camera's access-point profile (GET_PRIVATE_PROFILE); the callback always gets a
// record (zero on failure and time-out).
class CGetProfile : public CWiFiSingleCmd {
public:
    CGetProfile(CSocketWrapper* socket, WiFiCmdRecCB_t<Profile_t> fn, void* user);
    bool Start() override;

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;

private:
    WiFiCmdRecCB_t<Profile_t> fn_;
    void* user_;
};
