#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Sets one parameter (SET_DSC_PARAM with the slot of the record's info id). The callback gets the
// camera's answer parsed into a fresh record (empty on failure), null on time-out. A failed start
// calls back (-1, null).
class CSetParameter : public CWiFiSingleCmd {
public:
    // `params` is read only during Start.
    CSetParameter(CSocketWrapper* socket, const DscParams_t* params, WiFiCmdRecCB_t<DscParams_t> fn, void* user);
    bool Start() override;

    // Sends the record's slot for its info id (an empty element outside 1 to 38); true when sent.
    bool sendParameter(const DscParams_t* params);

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;
    void onOtherCommand(uint32_t command) override;
    void onNullAnswer() override;

private:
    const DscParams_t* params_;
    WiFiCmdRecCB_t<DscParams_t> fn_;
    void* user_;
};
