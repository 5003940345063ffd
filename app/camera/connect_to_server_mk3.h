#pragma once
#include "app/camera/connect_to_server.h"

// Third generation: follows the awaited command (a time-out counts as a failed answer, retries are
// logged), requests the status through the link queue after the device name, accepts
// ACK_NOT_SUPORT for the private profile, and converts the status with the ordinary conversion.
class CConnectToServerMk3 : public CConnectToServer {
public:
    CConnectToServerMk3(CSocketWrapper* socket, WiFiConnectCB_t fn, void* user, PostMsgCB_t post, void* link)
        : CConnectToServer("CTSMk3", socket, fn, user, post, link) {}

    bool Start() override;
    bool HookMsg(uint32_t message, uintptr_t wParam, HookEndCB_t end, void* context) override;

protected:
    bool postDeviceName(int* result) override;
    bool tracksAwaitedCommand() const override { return true; }
    bool isProfileSuccess(uint32_t type) const override;
    void convertStatus(DscStatus_t* status) override { copyStatus(status_element_, status); }
};
