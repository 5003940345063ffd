/*
 * Declares a link that replaces the handshake and three request handlers of CWiFiBase.
 */
#pragma once
#include "app/camera/wifi_base.h"

// The link of a first-generation camera ("WiFiMk1").
class CWiFiMk1 : public CWiFiBase {
public:
    CWiFiMk1(WiFiNotifyCB_t notify, WiFiPrmChgNotifyCB_t prmChgNotify, void* owner);
    ~CWiFiMk1() override;
    // Must not be negative: CWiFiMgrBody::dispatch takes a negative product as no link and ignores
    // the connect result.
    int GetProduct() const override { return 0; }

protected:
    std::unique_ptr<CWiFiCmd> newHandshake(WiFiConnectCB_t fn, void* user) override;
    void onGetLVParam(const RecordRequest_t<LVParam_t>& request) override;
    void onStartRec(const RecordRequest_t<LVParam_t>& request) override;
    void onGetParameters(const ParamsRequest_t& request) override;
};
