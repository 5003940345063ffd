/*
 * Forwards calls from any number of CWiFiManager objects to one shared CWiFiMgrBody, which lives
 * from the first object's construction to the last one's destruction. Camera requests go through
 * request(), which runs them on the body's current link and reports whether they were queued.
 * Registrations and messages go to the body itself. Each call loads the body pointer afresh and
 * returns a failure value or does nothing when there is none.
 */
#include "app/camera/wifi_manager.h"

#include <atomic>

namespace {

// Created and destroyed on the user-interface thread only; read from any thread.
std::atomic<CWiFiMgrBody*> g_body{nullptr};
// A plain int, unlike the pointer above, because it is meant for the user-interface thread alone.
int g_use_count = 0;

}  // namespace

CWiFiManager::CWiFiManager() {
    // Only the step from 0 to 1 creates the body. With three managers alive the count is 3 and
    // they share one body; destroying them gives 2, 1 and 0, and only the last step ends it.
    if (g_use_count++ == 0) g_body.store(new CWiFiMgrBody());
}

CWiFiManager::~CWiFiManager() {
    if (--g_use_count > 0) return;
    // The pointer is cleared before the body stops, so a call that begins during the shutdown
    // finds null.
    CWiFiMgrBody* body = g_body.exchange(nullptr);
    if (body == nullptr) return;
    body->Stop();
    delete body;
}

int CWiFiManager::UseCount() { return g_use_count; }

// Turns the link's 0 or -1 into true or false. False has two meanings for the requester: without a
// body or link its callback is not called, while a request the link refuses has already been
// called back with code 10. The lambdas may capture their arguments by reference because
// WithCurrentDV returns fn's result, so fn has run by then.
template <typename Fn>
bool CWiFiManager::request(Fn fn) {
    CWiFiMgrBody* body = g_body.load();
    if (body == nullptr) return false;
    return body->WithCurrentDV([&](CWiFiBase* link) { return link != nullptr && fn(link) == 0; });
}

uint64_t CWiFiManager::RegisterConnectSvrCB(WiFiCnctSrvrCB_t fn, void* user) {
    CWiFiMgrBody* body = g_body.load();
    if (body == nullptr) return 0;
    // The message id tells Register which callback type the record holds, so the two must be
    // changed together. The same pairing holds in the two functions below.
    WiFiMgrRegister_t<WiFiCnctSrvrCB_t> record{fn, user, 0};
    return body->Register(WIFIMGR_REG_CNCT_SRVR, &record);
}

uint64_t CWiFiManager::RegisterNotifyCB(WiFiNotifyCB_t fn, void* user) {
    CWiFiMgrBody* body = g_body.load();
    if (body == nullptr) return 0;
    WiFiMgrRegister_t<WiFiNotifyCB_t> record{fn, user, 0};
    return body->Register(WIFIMGR_REG_NOTIFY, &record);
}

uint64_t CWiFiManager::RegisterPrmChgNotifyCB(WiFiPrmChgNotifyCB_t fn, void* user) {
    CWiFiMgrBody* body = g_body.load();
    if (body == nullptr) return 0;
    WiFiMgrRegister_t<WiFiPrmChgNotifyCB_t> record{fn, user, 0};
    return body->Register(WIFIMGR_REG_PRM_CHG, &record);
}

bool CWiFiManager::UnregisterConnectSvrCB(uint64_t handle) {
    CWiFiMgrBody* body = g_body.load();
    return body != nullptr && body->Unregister(WIFIMGR_UNREG_CNCT_SRVR, handle);
}

bool CWiFiManager::UnregisterNotifyCB(uint64_t handle) {
    CWiFiMgrBody* body = g_body.load();
    return body != nullptr && body->Unregister(WIFIMGR_UNREG_NOTIFY, handle);
}

bool CWiFiManager::UnregisterPrmChgNotifyCB(uint64_t handle) {
    CWiFiMgrBody* body = g_body.load();
    return body != nullptr && body->Unregister(WIFIMGR_UNREG_PRM_CHG, handle);
}

// Tests only whether there is a current link object, at the moment of the call.
bool CWiFiManager::IsConnected() { return GetCurrentDV() != nullptr; }

// Returns without waiting for the search, and does nothing when there is no body.
void CWiFiManager::SearchAgain() { PostMsg(WIFIMGR_SEARCH_AGAIN, 0); }

bool CWiFiManager::Disconnect(WiFiCmdCB_t fn, void* user) {
    return request([&](CWiFiBase* link) { return link->Disconnect(fn, user); });
}

bool CWiFiManager::RequestReconnect() {
    // This request reports success as true, so it is mapped to the 0 or -1 that request() expects.
    return request([](CWiFiBase* link) { return link->RequestReconnect() ? 0 : -1; });
}

bool CWiFiManager::GetDscKey(WiFiCmdRecCB_t<DscKey_t> fn, void* user) {
    return request([&](CWiFiBase* link) { return link->GetDscKey(fn, user); });
}

bool CWiFiManager::SetMode(int mode, WiFiCmdCB_t fn, void* user) {
    return request([&](CWiFiBase* link) { return link->SetMode(mode, fn, user); });
}

bool CWiFiManager::GetLiveViewParam(WiFiCmdRecCB_t<LVParam_t> fn, void* user) {
    return request([&](CWiFiBase* link) { return link->GetLiveViewParam(fn, user); });
}

bool CWiFiManager::StillCapture(WiFiCmdCB_t fn, void* user) {
    return request([&](CWiFiBase* link) { return link->StillCapture(fn, user); });
}

bool CWiFiManager::StartRec(WiFiCmdRecCB_t<LVParam_t> fn, void* user) {
    return request([&](CWiFiBase* link) { return link->StartRec(fn, user); });
}

bool CWiFiManager::StopRec(WiFiCmdCB_t fn, void* user) {
    return request([&](CWiFiBase* link) { return link->StopRec(fn, user); });
}

bool CWiFiManager::SetParameter(const DscParams_t* params, WiFiCmdRecCB_t<DscParams_t> fn, void* user) {
    return request([&](CWiFiBase* link) { return link->SetParameter(params, fn, user); });
}

bool CWiFiManager::GetParameters(WiFiCmdRecCB_t<DscParams_t> fn, void* user) {
    return request([&](CWiFiBase* link) { return link->GetParameters(fn, user); });
}

bool CWiFiManager::GetStatus(WiFiCmdRecCB_t<DscStatus_t> fn, void* user) {
    return request([&](CWiFiBase* link) { return link->GetStatus(fn, user); });
}

bool CWiFiManager::GetProfile(WiFiCmdRecCB_t<Profile_t> fn, void* user) {
    return request([&](CWiFiBase* link) { return link->GetProfile(fn, user); });
}

bool CWiFiManager::SetProfile(const Profile_t* profile, WiFiCmdCB_t fn, void* user) {
    return request([&](CWiFiBase* link) { return link->SetProfile(profile, fn, user); });
}

bool CWiFiManager::DeleteFiles(const int* dcfIndexes, int count, WiFiCmdCB_t fn, void* user) {
    return request([&](CWiFiBase* link) { return link->DeleteFiles(dcfIndexes, count, fn, user); });
}

int CWiFiManager::GetProduct() {
    CWiFiMgrBody* body = g_body.load();
    if (body == nullptr) return -1;
    // Does not use request(), which would turn product 0 into true and product 1 into false. Here
    // -1 means no link, since 0 is a valid product.
    return body->WithCurrentDV([](CWiFiBase* link) { return link != nullptr ? link->GetProduct() : -1; });
}

bool CWiFiManager::SendMsg(uint32_t message, uintptr_t wParam) {
    CWiFiMgrBody* body = g_body.load();
    return body != nullptr && body->SendMsg(message, wParam);
}

int CWiFiManager::PostMsg(uint32_t message, uintptr_t wParam) {
    CWiFiMgrBody* body = g_body.load();
    if (body != nullptr) body->PostMsg(message, wParam);
    // The result is 0 whether or not a body took the message, so callers cannot learn from it that
    // one was missing.
    return 0;
}

// Hands out the bare pointer, whereas the requests above use the link only inside WithCurrentDV.
CWiFiBase* CWiFiManager::GetCurrentDV() {
    CWiFiMgrBody* body = g_body.load();
    return body != nullptr ? body->GetCurrentDV() : nullptr;
}
