/*
 * Writes an access-point profile to the camera: Start converts the caller's profile into the wire
 * element and sends it, and onAnswer reduces the reply to 0 or -1.
 */
#include "app/camera/set_profile.h"

#include "app/camera/camera_protocol.h"
#include "app/camera/private_profile_element.h"

CSetProfile::CSetProfile(CSocketWrapper* socket, const Profile_t* profile, WiFiCmdCB_t fn, void* user)
    : CWiFiSingleCmd("SetProfile", socket, CameraCmd::SET_PRIVATE_PROFILE), profile_(profile), fn_(fn), user_(user) {}

bool CSetProfile::Start() {
    if (profile_ == nullptr) return false;
    // The element is a local built from the profile, so the pointer can be dropped before sending.
    const PrivateProfileElement_t element = PrivateProfileElement_t::FromProfile(*profile_, 2);
    profile_ = nullptr;  // the request record is gone after Start
    return sendRequest(&element, sizeof(element));
}

void CSetProfile::reportFailure(int code) {
    if (fn_ != nullptr) fn_(code, user_);
}

void CSetProfile::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    if (fn_ != nullptr) fn_(answer.type == SynAck::ACK_SUCCESS ? 0 : -1, user_);
}
