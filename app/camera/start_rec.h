#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_single_cmd.h"

// Starts recording on a third-generation camera (MOVIE_RECORD {2, 0}); the answer's second element
// carries the recording's live-view parameters (record version 2).
class CStartRec : public CWiFiSingleCmd {
public:
    CStartRec(CSocketWrapper* socket, WiFiCmdRecCB_t<LVParam_t> fn, void* user, const char* name = "StartRec");
    bool Start() override;

protected:
    void reportFailure(int code) override;
    void onAnswer(const CPacketRX::ReceiveACK_t& answer) override;
    // The record of an answer; the older cameras' form overrides it.
    virtual LVParam_t readRecord(const CPacketRX::ReceiveACK_t& answer);
    // The second element (the recording's parameters, 32 bytes at data offset 8), or null.
    static const uint8_t* SecondElement(const CPacketRX::ReceiveACK_t& answer);

    WiFiCmdRecCB_t<LVParam_t> fn_;
    void* user_;
};
