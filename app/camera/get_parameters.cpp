/*
 * Requests all parameters and hands the parsed record to the callback. Derived classes can adjust
 * the record through completeRecord before it is delivered.
 */
#include "app/camera/get_parameters.h"

#include "app/camera/camera_protocol.h"
#include "app/camera/wifi_ino_parser_base.h"

CGetParameters::CGetParameters(CSocketWrapper* socket, WiFiCmdRecCB_t<DscParams_t> fn, void* user, const char* name)
    : CWiFiSingleCmd(name, socket, CameraCmd::GET_DSC_PARAM), fn_(fn), user_(user) {}

bool CGetParameters::Start() { return sendRequest(); }

void CGetParameters::reportFailure(int code) {
    // Null here, unlike a refused answer, which delivers a zeroed record with info id 39.
    if (fn_ != nullptr) fn_(code, nullptr, user_);
}

void CGetParameters::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    DscParams_t record = MakeDscParams(kDscParamsAll);
    int code = 0;
    if (answer.type == SynAck::ACK_SUCCESS) {
        const ReceivedPacket packet = answer.Packet();
        // The hook runs only after a successful parse, so it never derives values from an unfilled
        // record.
        if (parseDscParams(&packet, &record)) completeRecord(&record);
    } else {
        code = NegatedType(answer.type);
    }
    if (fn_ != nullptr) fn_(code, &record, user_);
}
