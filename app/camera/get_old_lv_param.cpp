/*
 * Requests the live-view parameters in the older form and fits them into the same record type,
 * marked version 1. Only word0 and value8 come from the element; an answer sets the other fields
 * to fixed values.
 */
#include "app/camera/get_old_lv_param.h"

#include <cstring>

#include "app/camera/camera_protocol.h"

CGetOldLVParam::CGetOldLVParam(CSocketWrapper* socket, WiFiCmdRecCB_t<LVParam_t> fn, void* user)
    : CWiFiSingleCmd("GetOldLVParam", socket, CameraCmd::LIVE_STREAM), fn_(fn), user_(user) {}

bool CGetOldLVParam::Start() { return sendRequest(); }

void CGetOldLVParam::reportFailure(int code) {
    LVParam_t record{};
    record.version = 1;
    if (fn_ != nullptr) fn_(code, &record, user_);
}

void CGetOldLVParam::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    LVParam_t record{};
    int code = 0;
    if (answer.type == SynAck::ACK_SUCCESS) {
        const ReceivedPacket packet = answer.Packet();
        // An answer without data has no buffer: its header is the record's.
        const uint32_t count = answer.buffer ? packet.ElementCount() : 0;
        if (answer.command == CameraCmd::LIVE_STREAM) {
            if (count == 1) {
                // 16 bytes cover both fields: word0 at 0 to 3 and value8 at 8 to 15. Bytes 4 to 7
                // are skipped.
                if (const uint8_t* element = packet.DataAt(0, 16)) {
                    std::memcpy(&record.word0, element, 4);
                    std::memcpy(&record.value8, element + 8, 8);
                }
            } else if (count == 0) {
                // A successful answer without elements still yields a usable record, with word0
                // set to 2.
                record.word0 = 2;
                record.value8 = 0;
            }
        }
    } else {
        code = NegatedType(answer.type);
    }
    // Applied to refused answers too, whereas reportFailure leaves these three fields at their
    // initial values.
    record.LVSize = -1;
    record.word20 = 0;
    record.word24 = 0xFFFFFFFFu;
    record.version = 1;
    if (fn_ != nullptr) fn_(code, &record, user_);
}
