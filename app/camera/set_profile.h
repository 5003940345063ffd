#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Writes the camera's access-point profile (SET_PRIVATE_PROFILE); code 0 on ACK_SUCCESS, else -1.
class CSetProfile : public CWiFiSingleCmd {
public:
    // `profile` is read only during Start.
    CSetProfile(CSocketWrapper* socket, const Profile_t* profile, WiFiCmdCB_t fn, void* user);
    bool Start() override;

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;

private:
    const Profile_t* profile_;
    WiFiCmdCB_t fn_;
    void* user_;
};
