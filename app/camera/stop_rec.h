/*
 * Declares the stop-recording command, which keeps the callback and its user pointer until an
 * answer or a failure is reported.
 */
#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Stops recording (MOVIE_RECORD {3, 0}); success on ACK_ACTION only.
class CStopRec : public CWiFiSingleCmd {
public:
    CStopRec(CSocketWrapper* socket, WiFiCmdCB_t fn, void* user);
    bool Start() override;

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;

private:
    WiFiCmdCB_t fn_;
    void* user_;
};
