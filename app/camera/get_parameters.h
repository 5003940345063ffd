#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Reads every parameter (GET_DSC_PARAM). The callback gets the parsed record (empty with info id
// 39 on failure), null on time-out.
class CGetParameters : public CWiFiSingleCmd {
public:
    CGetParameters(CSocketWrapper* socket, WiFiCmdRecCB_t<DscParams_t> fn, void* user,
                   const char* name = "GetParameters");
    bool Start() override;

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;
    // After a successful parse (the older cameras derive a parameter here).
    virtual void completeRecord(DscParams_t* record) {}

    WiFiCmdRecCB_t<DscParams_t> fn_;
    void* user_;
};
