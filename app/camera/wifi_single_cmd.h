#pragma once
#include <cstdint>

#include "app/camera/packet_rx.h"
#include "app/camera/wifi_cmd.h"

// The common skeleton of the transactions that send one request and await one answer of the same
// command: the time-out of that command ends it with reportFailure(kWiFiResultTimeout), an answer
// of that command with onAnswer (after hookEnd, so the link is free again when the requester hears
// of it); answers of other commands are dropped and the transaction keeps waiting.
class CWiFiSingleCmd : public CWiFiCmd {
public:
    bool HookMsg(uint32_t message, uintptr_t wParam, HookEndCB_t end, void* context) override;

    // The negated SYN/ACK type as a 32-bit value: the result code of a failed answer.
    static int NegatedType(uint32_t type) { return static_cast<int>(0u - type); }

protected:
    CWiFiSingleCmd(const char* name, CSocketWrapper* socket, uint32_t command)
        : CWiFiCmd(name, socket), command_(command) {}

    virtual void onAnswer(const CPacketRX::ReceiveACK_t& answer) = 0;
    virtual void onOtherCommand(uint32_t command) {}
    virtual void onNullAnswer() {}

    // Sends the transaction's command as SYN_REQUEST, info id 0, with one element or none.
    bool sendRequest(const void* element = nullptr, uint32_t size = 0);

    const uint32_t command_;
};
