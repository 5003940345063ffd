/*
 * Replaces only the reading of the start-recording answer; sending and reporting stay with
 * CStartRec.
 */
#include "app/camera/start_rec_old.h"

#include <cstring>

CStartRecOld::CStartRecOld(CSocketWrapper* socket, WiFiCmdRecCB_t<LVParam_t> fn, void* user)
    : CStartRec(socket, fn, user, "StartRec") {}

LVParam_t CStartRecOld::readRecord(const CPacketRX::ReceiveACK_t& answer) {
    LVParam_t record{};
    if (const uint8_t* element = SecondElement(answer)) std::memcpy(&record, element, sizeof(record));
    // These three are set even when the second element is missing and the rest is zero.
    record.LVSize = -1;
    record.word20 = 0;
    record.word24 = 0xFFFFFFFFu;
    return record;
}
