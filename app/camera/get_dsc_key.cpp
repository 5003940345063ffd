/*
 * Sends one request for the camera key and passes the parsed answer, or a code for its failure, to
 * the callback.
 */
#include "app/camera/get_dsc_key.h"

#include "app/camera/camera_protocol.h"
#include "app/camera/wifi_ino_parser_base.h"

CGetDscKey::CGetDscKey(CSocketWrapper* socket, WiFiCmdRecCB_t<DscKey_t> fn, void* user)
    : CWiFiSingleCmd("GetDscKey", socket, CameraCmd::GET_DSC_KEY), fn_(fn), user_(user) {}

bool CGetDscKey::Start() { return sendRequest(); }

void CGetDscKey::reportFailure(int code) {
    if (fn_ != nullptr) fn_(code, nullptr, user_);
}

void CGetDscKey::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    DscKey_t key{};
    int code = 0;
    if (answer.type == SynAck::ACK_SUCCESS) {
        const ReceivedPacket packet = answer.Packet();
        parseDscKey(&packet, &key);
    } else {
        code = NegatedType(answer.type);
    }
    // The key is a local, so the pointer holds only during the call; a callback must copy what it
    // keeps.
    if (fn_ != nullptr) fn_(code, &key, user_);
}
