/*
 * Fits the shared camera link with its own handshake and with older command classes for live-view
 * parameters, recording start and camera parameters. Each command works on the link's socket and
 * carries the requester's callback.
 */
#include "app/camera/wifi_mk1.h"

#include "app/camera/connect_to_server_mk1.h"
#include "app/camera/get_old_lv_param.h"
#include "app/camera/get_old_parameters.h"
#include "app/camera/start_rec_old.h"

CWiFiMk1::CWiFiMk1(WiFiNotifyCB_t notify, WiFiPrmChgNotifyCB_t prmChgNotify, void* owner)
    : CWiFiBase("WiFiMk1", notify, prmChgNotify, owner) {}

// Stopped here because, once the base destructor runs, virtual calls no longer reach this class's
// overrides.
CWiFiMk1::~CWiFiMk1() { Stop(); }

std::unique_ptr<CWiFiCmd> CWiFiMk1::newHandshake(WiFiConnectCB_t fn, void* user) {
    return std::make_unique<CConnectToServerMk1>(&socket_, fn, user, &CWiFiBase::_postMsgCBR, this);
}

void CWiFiMk1::onGetLVParam(const RecordRequest_t<LVParam_t>& request) {
    startTransaction(std::make_unique<CGetOldLVParam>(&socket_, request.fn, request.user));
}

void CWiFiMk1::onStartRec(const RecordRequest_t<LVParam_t>& request) {
    startTransaction(std::make_unique<CStartRecOld>(&socket_, request.fn, request.user));
}

void CWiFiMk1::onGetParameters(const ParamsRequest_t& request) {
    startTransaction(std::make_unique<CGetOldParameters>(&socket_, request.fn, request.user));
}
