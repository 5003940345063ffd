/*
 * Requests the camera status and ends in one callback carrying a code and a record: code 0 for an
 * acknowledged answer, the negated answer type for any other. The record is a local, valid only
 * while the callback runs.
 */
#include "app/camera/get_status.h"

#include "app/camera/camera_protocol.h"
#include "app/camera/wifi_ino_parser_base.h"

CGetStatus::CGetStatus(CSocketWrapper* socket, WiFiCmdRecCB_t<DscStatus_t> fn, void* user)
    : CWiFiSingleCmd("GetStatus", socket, CameraCmd::GET_DSC_STATUS), fn_(fn), user_(user) {}

bool CGetStatus::Start() { return sendRequest(); }

void CGetStatus::reportFailure(int code) {
    const DscStatus_t status{};
    if (fn_ != nullptr) fn_(code, &status, user_);
}

void CGetStatus::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    DscStatus_t status{};
    int code = 0;
    if (answer.type == SynAck::ACK_SUCCESS) {
        const ReceivedPacket packet = answer.Packet();
        DscStatusElement_t element{};
        // Parsing goes through the wire element first; copyStatus then fills the record that the
        // callback sees.
        parseDscStatus(&packet, &element);
        copyStatus(element, &status);
    } else {
        code = NegatedType(answer.type);
    }
    if (fn_ != nullptr) fn_(code, &status, user_);
}
