#pragma once
#include "app/camera/wifi_base.h"

// The link of a third-generation camera ("WiFiMk3"): the base behaviour throughout.
class CWiFiMk3 : public CWiFiBase {
public:
    CWiFiMk3(WiFiNotifyCB_t notify, WiFiPrmChgNotifyCB_t prmChgNotify, void* owner)
        : CWiFiBase("WiFiMk3", notify, prmChgNotify, owner) {}
    ~CWiFiMk3() override { Stop(); }
    int GetProduct() const override { return 2; }
};
