#pragma once
#include "app/camera/connect_to_server.h"

// First generation: "SetWaitStage" log text, no time-outs, key text cut after 17 characters.
class CConnectToServerMk1 : public CConnectToServer {
public:
    CConnectToServerMk1(CSocketWrapper* socket, WiFiConnectCB_t fn, void* user, PostMsgCB_t post, void* link)
        : CConnectToServer("CTSMk1", socket, fn, user, post, link) {}

protected:
    const char* stageLogFormat() const override { return "SetWaitStage(%s>%s)\r\n"; }
    void trimKey() override { key_.text[17] = '\0'; }
};
