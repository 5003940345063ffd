#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Reads the camera key (GET_DSC_KEY). The callback gets the 80-byte element (zero when missing or
// on failure), null on time-out.
class CGetDscKey : public CWiFiSingleCmd {
public:
    CGetDscKey(CSocketWrapper* socket, WiFiCmdRecCB_t<DscKey_t> fn, void* user);
    bool Start() override;

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;

private:
    WiFiCmdRecCB_t<DscKey_t> fn_;
    void* user_;
};
