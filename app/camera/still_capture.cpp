/*
 * Triggers a still capture and reports the outcome as one code. Start sends the request, and
 * onAnswer or reportFailure passes the result to the callback given at construction.
 */
#include "app/camera/still_capture.h"

#include "app/camera/capture_element.h"
#include "app/camera/camera_protocol.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

CStillCapture::CStillCapture(CSocketWrapper* socket, WiFiCmdCB_t fn, void* user)
    : CWiFiSingleCmd("StillCapture", socket, CameraCmd::CAPTURE), fn_(fn), user_(user) {}

bool CStillCapture::Start() {
    const CaptureElement_t element{2, 0};
    return sendRequest(&element, sizeof(element));
}

void CStillCapture::reportFailure(int code) {
    if (fn_ != nullptr) fn_(code, user_);
}

void CStillCapture::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    int code = 0;
    // Either type means the capture was accepted; another one is logged and its negated value
    // becomes the code.
    if (answer.type != SynAck::ACK_ACTION && answer.type != SynAck::ACK_CAP_READY) {
        LogPrint(1, QIV_HERE, "Err:%s\n", synAckName(answer.type).c_str());
        code = NegatedType(answer.type);
    }
    if (fn_ != nullptr) fn_(code, user_);
}
