/*
 * Asks the camera to start recording and reports the live-view parameters found in its answer.
 * Start sends the request; onAnswer gets the record through the virtual readRecord, so a subclass
 * can change how it is read without touching the rest.
 */
#include "app/camera/start_rec.h"

#include "app/camera/camera_protocol.h"
#include "app/camera/capture_element.h"
#include "app/camera/get_lv_param.h"

CStartRec::CStartRec(CSocketWrapper* socket, WiFiCmdRecCB_t<LVParam_t> fn, void* user, const char* name)
    : CWiFiSingleCmd(name, socket, CameraCmd::MOVIE_RECORD), fn_(fn), user_(user) {}

bool CStartRec::Start() {
    const CaptureElement_t element{2, 0};
    return sendRequest(&element, sizeof(element));
}

void CStartRec::reportFailure(int code) {
    // A zeroed record rather than null, so the callback can read it on failure too.
    const LVParam_t record{};
    if (fn_ != nullptr) fn_(code, &record, user_);
}

const uint8_t* CStartRec::SecondElement(const CPacketRX::ReceiveACK_t& answer) {
    const ReceivedPacket packet = answer.Packet();
    if (packet.Command() != CameraCmd::MOVIE_RECORD || packet.ElementCount() != 2) return nullptr;
    return packet.DataAt(8, sizeof(LVParam_t));
}

LVParam_t CStartRec::readRecord(const CPacketRX::ReceiveACK_t& answer) {
    LVParam_t record{};
    // The version is set only when the parameters were read.
    if (CGetLVParam::ReadLVParam(SecondElement(answer), &record)) record.version = 2;
    return record;
}

void CStartRec::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    const LVParam_t record = readRecord(answer);
    // Either type counts as success; the record is passed on in both outcomes.
    const bool ok = answer.type == SynAck::ACK_REC_READY || answer.type == SynAck::ACK_REC_FINAL;
    if (fn_ != nullptr) fn_(ok ? 0 : NegatedType(answer.type), &record, user_);
}
