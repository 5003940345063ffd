/*
 * Adapts the handshake to a generation that watches for time-outs and splits the device-name step
 * in two. postDeviceName sends only the name and posts INIT_GET_DSC_STAT to the link; when that
 * message reaches HookMsg, the status request goes out and the stage advances. Other messages take
 * the base path.
 */
#include "app/camera/connect_to_server_mk3.h"

#include "app/camera/camera_protocol.h"
#include "app/camera/wifi_messages.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

bool CConnectToServerMk3::Start() {
    if (!CConnectToServer::Start()) return false;
    awaited_ = CameraCmd::SEND_APP_STATUS;
    return true;
}

bool CConnectToServerMk3::isProfileSuccess(uint32_t type) const {
    return type == SynAck::ACK_SUCCESS || type == SynAck::ACK_NOT_SUPORT;
}

bool CConnectToServerMk3::postDeviceName(int* result) {
    const int32_t sent = sendDeviceName();
    if (sent != 0) {
        LogException(SetException(QIV_HERE, sent));
        *result = sent;
        return true;
    }
    // The status request goes out once the link hands this back, after what its queue holds.
    if (post_ != nullptr) post_(link_, WiFiMsg::INIT_GET_DSC_STAT, 0);
    return false;
}

bool CConnectToServerMk3::HookMsg(uint32_t message, uintptr_t wParam, HookEndCB_t end, void* context) {
    if (message != WiFiMsg::INIT_GET_DSC_STAT) return CConnectToServer::HookMsg(message, wParam, end, context);
    const int32_t sent = sendRequest(CameraCmd::GET_DSC_STATUS, SynAck::SYN_REQUEST, nullptr, 0);
    if (sent != 0) {
        LogException(SetException(QIV_HERE, sent));
        // The base HookMsg isn't involved for this message, so the end must be reported here.
        finish(sent, end, context);
        return true;
    }
    setWaitStage(WaitDscStatusACK);
    return false;
}
