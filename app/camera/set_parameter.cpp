/*
 * Sends one parameter and hands back the record the camera answers with. Start passes the caller's
 * record to sendParameter, which picks the slot by info id, and then drops the pointer; onAnswer
 * parses the reply into a record of its own, and reportFailure reports a code with no record.
 */
#include "app/camera/set_parameter.h"

#include "app/camera/camera_protocol.h"
#include "app/camera/packet_packer.h"
#include "app/camera/socket_wrapper.h"
#include "app/camera/wifi_ino_parser_base.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

CSetParameter::CSetParameter(CSocketWrapper* socket, const DscParams_t* params, WiFiCmdRecCB_t<DscParams_t> fn,
                             void* user)
    : CWiFiSingleCmd("SetParameter", socket, CameraCmd::SET_DSC_PARAM), params_(params), fn_(fn), user_(user) {}

bool CSetParameter::sendParameter(const DscParams_t* params) {
    if (params == nullptr) return false;
    const DscParamSlot slot = DscParamSlotOf(params->infoId);
    CPacketPacker packet(CameraCmd::SET_DSC_PARAM, SynAck::SYN_REQUEST, params->infoId);
    // An info id without a slot has size 0, and the null pointer goes with it so that no offset
    // into the record is formed.
    packet.AddElement(slot.size != 0 ? params->At(slot.offset) : nullptr, slot.size, params->infoId);
    return socket_->SendPacket(&packet) == 0;
}

bool CSetParameter::Start() {
    const bool sent = sendParameter(params_);
    params_ = nullptr;  // the request record is gone after Start
    if (!sent) Abandon(-1);
    return sent;
}

void CSetParameter::reportFailure(int code) {
    if (fn_ != nullptr) fn_(code, nullptr, user_);
}

void CSetParameter::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    LogPrint(1, QIV_HERE, "[%08X]%s\n", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&answer)),
             synAckName(answer.type).c_str());
    // Made before the type is checked, so a refusal also gives the callback a non-null record; it
    // is local and valid only during the call.
    DscParams_t record = MakeDscParams(kDscParamsAll);
    int code = 0;
    if (answer.type == SynAck::ACK_SUCCESS) {
        const ReceivedPacket packet = answer.Packet();
        parseDscParams(&packet, &record);
    } else {
        code = NegatedType(answer.type);
    }
    if (fn_ != nullptr) fn_(code, &record, user_);
}

void CSetParameter::onOtherCommand(uint32_t command) { LogPrint(1, QIV_HERE, "%s\n", commandName(command).c_str()); }

void CSetParameter::onNullAnswer() { LogPrint(1, QIV_HERE, "param is null\n"); }
