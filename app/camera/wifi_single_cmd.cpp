/*
 * Matches time-outs and acknowledgements to the one command the transaction sent; whatever belongs
 * to another command returns false and leaves the transaction waiting.
 */
#include "app/camera/wifi_single_cmd.h"

#include <memory>

#include "app/camera/camera_protocol.h"
#include "app/camera/packet_packer.h"
#include "app/camera/socket_wrapper.h"
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_messages.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

bool CWiFiSingleCmd::HookMsg(uint32_t message, uintptr_t wParam, HookEndCB_t end, void* context) {
    if (message == WiFiMsg::ACK_TIME_OUT) {
        if (static_cast<uint32_t>(wParam) != command_) return false;
        LogPrint(1, QIV_HERE, "timeout\n");
        hookEnd(end, context);
        Abandon(kWiFiResultTimeout);
        return true;
    }
    if (message != WiFiMsg::ACK_RECEIVED) return false;
    // This takes ownership of the record carried in wParam, so it is freed on every path below,
    // also when false is returned.
    std::unique_ptr<CPacketRX::ReceiveACK_t> answer(reinterpret_cast<CPacketRX::ReceiveACK_t*>(wParam));
    if (!answer) {
        onNullAnswer();
        return false;
    }
    if (answer->command != command_) {
        onOtherCommand(answer->command);
        return false;
    }
    hookEnd(end, context);
    markCompleted();
    onAnswer(*answer);
    return true;
}

bool CWiFiSingleCmd::sendRequest(const void* element, uint32_t size) {
    CPacketPacker packet(command_, SynAck::SYN_REQUEST, 0);
    // With a null element the packet goes out without one, and size is ignored.
    if (element != nullptr) packet.AddElement(element, size, 0);
    return socket_->SendPacket(&packet) == 0;
}
