/*
 * Sends one profile request and hands the decoded answer to the callback. An answer and a failure
 * both end in that callback, and the record it gets lives on the stack here, so a receiver that
 * wants to keep it must copy it before returning.
 */
#include "app/camera/get_profile.h"

#include <cstring>

#include "app/camera/camera_protocol.h"
#include "app/camera/private_profile_element.h"

CGetProfile::CGetProfile(CSocketWrapper* socket, WiFiCmdRecCB_t<Profile_t> fn, void* user)
    : CWiFiSingleCmd("GetProfile", socket, CameraCmd::GET_PRIVATE_PROFILE), fn_(fn), user_(user) {}

bool CGetProfile::Start() { return sendRequest(); }

void CGetProfile::reportFailure(int code) {
    const Profile_t profile{};
    if (fn_ != nullptr) fn_(code, &profile, user_);
}

void CGetProfile::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    Profile_t profile{};
    int code = 0;
    if (answer.type == SynAck::ACK_SUCCESS) {
        const ReceivedPacket packet = answer.Packet();
        const uint8_t* bytes = packet.DataAt(0, sizeof(PrivateProfileElement_t));
        if (packet.Command() == CameraCmd::GET_PRIVATE_PROFILE && packet.ElementCount() == 1 && bytes != nullptr) {
            PrivateProfileElement_t element{};
            // Copying the bytes avoids reading them through a struct pointer, which would require
            // them to be suitably aligned.
            std::memcpy(&element, bytes, sizeof(element));
            profile = element.ToProfile();
        }
    } else {
        code = NegatedType(answer.type);
    }
    if (fn_ != nullptr) fn_(code, &profile, user_);
}
