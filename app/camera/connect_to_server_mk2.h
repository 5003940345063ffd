#pragma once
#include "app/camera/connect_to_server.h"

// Second generation: as the first, but with the whole key text and the other stage log text.
class CConnectToServerMk2 : public CConnectToServer {
public:
    CConnectToServerMk2(CSocketWrapper* socket, WiFiConnectCB_t fn, void* user, PostMsgCB_t post, void* link)
        : CConnectToServer("CTSMk2", socket, fn, user, post, link) {}
};
