/*
 * Sends the camera one application status request and passes the outcome to the caller's callback:
 * 0 on success, otherwise a failure code.
 */
#include "app/camera/disconnect.h"

#include "app/camera/app_status_element.h"
#include "app/camera/camera_protocol.h"
#include "app/camera/socket_wrapper.h"

CDisconnect::CDisconnect(CSocketWrapper* socket, WiFiCmdCB_t fn, void* user)
    : CWiFiSingleCmd("Disconnect", socket, CameraCmd::SEND_APP_STATUS), fn_(fn), user_(user) {}

bool CDisconnect::Start() {
    const AppStatusElement_t element = MakeAppStatus(0x800, 2);
    return sendRequest(&element, sizeof(element));
}

void CDisconnect::reportFailure(int code) {
    if (fn_ != nullptr) fn_(code, user_);
}

void CDisconnect::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    int code = 0;
    if (answer.type == SynAck::ACK_SUCCESS) {
        socket_->Close();
    } else {
        // Any other answer leaves the socket open and reports a code made from its type.
        code = NegatedType(answer.type);
    }
    if (fn_ != nullptr) fn_(code, user_);
}
