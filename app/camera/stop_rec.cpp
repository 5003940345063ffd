/*
 * Ends a recording with the same MOVIE_RECORD command that starts one; the first value of the
 * element, 3 here against 2 in CStartRec, tells them apart.
 */
#include "app/camera/stop_rec.h"

#include "app/camera/capture_element.h"
#include "app/camera/camera_protocol.h"

CStopRec::CStopRec(CSocketWrapper* socket, WiFiCmdCB_t fn, void* user)
    : CWiFiSingleCmd("StopRec", socket, CameraCmd::MOVIE_RECORD), fn_(fn), user_(user) {}

bool CStopRec::Start() {
    const CaptureElement_t element{3, 0};
    return sendRequest(&element, sizeof(element));
}

void CStopRec::reportFailure(int code) {
    if (fn_ != nullptr) fn_(code, user_);
}

void CStopRec::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    const int code = answer.type == SynAck::ACK_ACTION ? 0 : NegatedType(answer.type);
    if (fn_ != nullptr) fn_(code, user_);
}
