/*
 * Requests the live-view parameters and reports them through the callback. Answers and failures
 * both deliver a record with version 2, so the code, not a null pointer, tells them apart.
 */
#include "app/camera/get_lv_param.h"

#include <cstring>

#include "app/camera/camera_protocol.h"

CGetLVParam::CGetLVParam(CSocketWrapper* socket, WiFiCmdRecCB_t<LVParam_t> fn, void* user)
    : CWiFiSingleCmd("GetLVParam", socket, CameraCmd::LIVE_STREAM), fn_(fn), user_(user) {}

bool CGetLVParam::Start() { return sendRequest(); }

bool CGetLVParam::ReadLVParam(const uint8_t* element, LVParam_t* record) {
    *record = LVParam_t{};
    // The record is already cleared, so a missing element leaves no old values behind.
    if (element == nullptr) return false;
    std::memcpy(&record->word0, element + 0, 4);
    std::memcpy(&record->value8, element + 8, 8);
    std::memcpy(&record->LVSize, element + 16, 4);
    std::memcpy(&record->word20, element + 20, 4);
    std::memcpy(&record->word24, element + 24, 4);
    return true;
}

void CGetLVParam::reportFailure(int code) {
    LVParam_t record{};
    record.version = 2;
    if (fn_ != nullptr) fn_(code, &record, user_);
}

void CGetLVParam::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    LVParam_t record{};
    int code = 0;
    if (answer.type == SynAck::ACK_SUCCESS) {
        const ReceivedPacket packet = answer.Packet();
        if (packet.Command() == CameraCmd::LIVE_STREAM && packet.ElementCount() == 1) {
            // 28 bytes reach just past the last field read, word24 at 24 to 27.
            ReadLVParam(packet.DataAt(0, 28), &record);
        }
    } else {
        code = NegatedType(answer.type);
    }
    // Set after the parse, because ReadLVParam resets the whole record, version included.
    record.version = 2;
    if (fn_ != nullptr) fn_(code, &record, user_);
}
