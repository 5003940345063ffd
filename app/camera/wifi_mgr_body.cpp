/*
 * Runs the camera connection as a chain of messages on one worker thread. A report of a joined
 * camera network starts a discovery search, a found camera gets a link of the matching kind, and
 * the link's handshake result, notices and parameter changes are fanned out to subscribers. The
 * static callbacks only copy their arguments into heap records and post them, so the handlers need
 * no lock for the registries or the kept connection. The current link is also used by other
 * threads, so it is swapped under dv_lock_ and stopped after that lock is released.
 */
#include "app/camera/wifi_mgr_body.h"

#include <cstring>

#include "app/camera/notify_kind.h"
#include "app/camera/wifi_mk1.h"
#include "app/camera/wifi_mk2.h"
#include "app/camera/wifi_mk3.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/thread_message_queue.h"

namespace {

// Posts an owned record to the worker; the record is freed when the post fails.
template <typename Record>
void PostRecord(CWiFiMgrBody* body, uint32_t message, std::unique_ptr<Record> record) {
    // The worker may handle and free the record before PostMsg returns. That works because
    // release() only gives up the pointer and does not read the record.
    if (body->PostMsg(message, reinterpret_cast<uintptr_t>(record.get()))) record.release();
}

}  // namespace

CWiFiMgrBody::CWiFiMgrBody() : CThreadBase("WiFiMgr") {
    // Created before the worker runs, because search() reads searcher_ on the worker without a
    // lock.
    searcher_ = std::make_unique<CServerSearcher>();
    searcher_->Start(nullptr);
    // The worker runs before the observer can report, so that no report is lost.
    Start(nullptr);
    observer_ = std::make_unique<CNetworkObserver>();
    auto param = std::make_unique<NetworkObserverParam_t>();
    param->fn = &CWiFiMgrBody::_dvConnectedCBR;
    param->user = this;
    if (observer_->Start(param.get())) param.release();
    observer_->PostMsg(NO_CHECK, 0);
}

CWiFiMgrBody::~CWiFiMgrBody() {
    // The worker stops first, so that no handler can post to searcher_ or install a new link while
    // the rest is taken apart. It must happen in this destructor, while the members that
    // threadProc uses still exist.
    Stop();
    if (searcher_) searcher_->Stop();
    if (observer_) observer_->Stop();
    searcher_.reset();
    observer_.reset();
    DropCurrentDV();
}

std::array<uint8_t, 4> CWiFiMgrBody::DiscoveryTarget(const char* ssid) {
    // strstr matches anywhere in the name, so "QV110_12" and "My-QV110_12" both qualify. A null
    // SSID takes the default below.
    if (ssid != nullptr && (std::strstr(ssid, "QV110_") != nullptr || std::strstr(ssid, "QV110-4K_") != nullptr)) {
        return {172, 16, 0, 255};
    }
    return {192, 168, 0, 10};
}

// ---- current link ------------------------------------------------------------------------------

CWiFiBase* CWiFiMgrBody::GetCurrentDV() {
    // The lock covers only the read, not later use of the pointer. The handlers here just compare
    // the result with null and go through WithCurrentDV when they call into the link.
    std::lock_guard<std::recursive_mutex> guard(dv_lock_);
    return current_dv_.get();
}

void CWiFiMgrBody::SetCurrentDV(std::unique_ptr<CWiFiBase> link) {
    std::unique_ptr<CWiFiBase> previous;
    {
        std::lock_guard<std::recursive_mutex> guard(dv_lock_);
        previous = std::move(current_dv_);
        current_dv_ = std::move(link);
    }
    // Stopped only after the mutex is released: requesters on other threads are not held up while
    // the old link shuts down, and they already see the new one. The old link is destroyed when
    // this function returns.
    if (previous) previous->Stop();
}

void CWiFiMgrBody::DropCurrentDV() {
    std::unique_ptr<CWiFiBase> link;
    {
        std::lock_guard<std::recursive_mutex> guard(dv_lock_);
        link = std::move(current_dv_);
    }
    // By now other threads find no link. Without a current link this does nothing, so handlers may
    // call it without checking first.
    if (link) link->Stop();
}

// ---- callbacks of the parts --------------------------------------------------------------------

void CWiFiMgrBody::_dvConnectedCBR(int connected, const char* ssid, void* body) {
    if (body == nullptr) return;
    auto record = std::make_unique<DVConnected_t>();
    record->connected = connected;
    // The text is copied because the worker reads the record later, when the caller's buffer may
    // be gone.
    if (ssid != nullptr) record->ssid = ssid;
    PostRecord(static_cast<CWiFiMgrBody*>(body), WIFIMGR_DV_CONNECTED, std::move(record));
}

void CWiFiMgrBody::_serverFoundCBR(const char* name, int port, const char* ip, void* body) {
    if (body == nullptr) return;
    auto record = std::make_unique<ServerFound_t>();
    // hasName and hasIp keep a missing string apart from an empty one; onServerFound ignores a
    // record that lacks either.
    record->hasName = name != nullptr;
    if (name != nullptr) record->name = name;
    // A port outside 0 to 65535 becomes 0, which onServerFound rejects. A bare cast would turn
    // 70000 into 4464 and pass it on as a real port.
    record->port = static_cast<uint16_t>(port >= 0 && port <= 65535 ? port : 0);
    record->hasIp = ip != nullptr;
    if (ip != nullptr) record->ip = ip;
    PostRecord(static_cast<CWiFiMgrBody*>(body), WIFIMGR_SERVER_FOUND, std::move(record));
}

void CWiFiMgrBody::_connectSvrCBR(int errCode, const DscParams_t* params, const DscStatus_t* status, const char* key,
                                  void* body) {
    if (body == nullptr) return;
    // The record leaves without a product number; dispatch fills that in from the current link
    // when it handles the message.
    PostRecord(static_cast<CWiFiMgrBody*>(body), WIFIMGR_SERVER_CONNECTED,
               std::make_unique<ServerConnected_t>(errCode, params, status, key));
}

void CWiFiMgrBody::_notifyCBR(int code, int kind, const DscStatus_t* status, void* body) {
    if (body == nullptr) return;
    auto record = std::make_unique<WiFiMgrNotify_t>();
    record->code = code;
    record->kind = kind;
    if (status != nullptr) {
        record->status = *status;
    } else {
        // dispatch passes on the address of this field, so subscribers get a zeroed status, not a
        // null pointer, when the link gave none.
        std::memset(&record->status, 0, sizeof(record->status));
    }
    PostRecord(static_cast<CWiFiMgrBody*>(body), WIFIMGR_NOTIFY, std::move(record));
}

void CWiFiMgrBody::_prmChgNotifyCBR(int code, const DscParams_t* params, void* body) {
    if (body == nullptr) return;
    auto record = std::make_unique<WiFiMgrPrmChg_t>();
    record->code = code;
    // Unlike the status of a notice, missing parameters stay null all the way to the subscribers,
    // and onPrmChgNotify then leaves the kept connection alone.
    if (params != nullptr) record->params = std::make_unique<DscParams_t>(*params);
    PostRecord(static_cast<CWiFiMgrBody*>(body), WIFIMGR_PRM_CHG, std::move(record));
}

// ---- registration ------------------------------------------------------------------------------

uint64_t CWiFiMgrBody::Register(uint32_t message, void* record) {
    if (record == nullptr) return 0;
    // A subscriber's callback runs on this thread: waiting for ourselves would never end.
    if (platform::CurrentThreadId() == GetThreadId()) {
        dispatch(message, reinterpret_cast<uintptr_t>(record));
    } else if (!SendMsg(message, reinterpret_cast<uintptr_t>(record))) {
        return 0;
    }
    // On both paths the handler has run by now and written the handle into result. The record
    // stays the caller's. Its type must match the message, since the casts cannot check it.
    switch (message) {
        case WIFIMGR_REG_CNCT_SRVR: return static_cast<WiFiMgrRegister_t<WiFiCnctSrvrCB_t>*>(record)->result;
        case WIFIMGR_REG_NOTIFY: return static_cast<WiFiMgrRegister_t<WiFiNotifyCB_t>*>(record)->result;
        case WIFIMGR_REG_PRM_CHG: return static_cast<WiFiMgrRegister_t<WiFiPrmChgNotifyCB_t>*>(record)->result;
        default: return 0;
    }
}

bool CWiFiMgrBody::Unregister(uint32_t message, uint64_t handle) {
    // When another thread gets true from here, the worker has finished the removal. Fan-outs run
    // on that same worker, so none is still under way with the old entry. Removing an unknown
    // handle erases nothing and still counts as handled.
    if (platform::CurrentThreadId() == GetThreadId()) {
        dispatch(message, static_cast<uintptr_t>(handle));
        return true;
    }
    return SendMsg(message, static_cast<uintptr_t>(handle));
}

uint64_t CWiFiMgrBody::addConnectSvrCB(WiFiCnctSrvrCB_t fn, void* user) {
    connect_callbacks_[next_handle_] = WiFiCnctSrvrPrm_t{fn, user};
    return next_handle_++;
}

uint64_t CWiFiMgrBody::addNotifyCB(WiFiNotifyCB_t fn, void* user) {
    notify_callbacks_[next_handle_] = WiFiNotifyPrm_t{fn, user};
    return next_handle_++;
}

uint64_t CWiFiMgrBody::addPrmChgNotifyCB(WiFiPrmChgNotifyCB_t fn, void* user) {
    prm_chg_callbacks_[next_handle_] = WiFiPrmChgNotifyPrm_t{fn, user};
    return next_handle_++;
}

void CWiFiMgrBody::removeConnectSvrCB(uint64_t handle) { connect_callbacks_.erase(handle); }

void CWiFiMgrBody::removeNotifyCB(uint64_t handle) { notify_callbacks_.erase(handle); }

void CWiFiMgrBody::removePrmChgNotifyCB(uint64_t handle) { prm_chg_callbacks_.erase(handle); }

// ---- the worker --------------------------------------------------------------------------------

uint32_t CWiFiMgrBody::threadProc(void* parameter) {
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) break;
        if (message != WM_QUIT) dispatch(message, wParam);
        // Signalled only after the handler has run, because a thread waiting in SendMsg reads its
        // record as soon as it wakes. WM_QUIT is signalled too, before the loop ends, so that its
        // sender is not left waiting.
        platform::SignalMessageEvent(lParam);
        if (message == WM_QUIT) break;
    }
    return 0;
}

void CWiFiMgrBody::dispatch(uint32_t message, uintptr_t wParam) {
    switch (message) {
        case WIFIMGR_DV_CONNECTED: {
            // Posted records go into a unique_ptr at once, so every way out of the case frees
            // them. The registration cases below use plain pointers because those records belong
            // to the sender.
            std::unique_ptr<DVConnected_t> record(reinterpret_cast<DVConnected_t*>(wParam));
            if (record) onDVConnected(record->connected, record->connected != 0 ? record->ssid.c_str() : nullptr);
            break;
        }
        case WIFIMGR_SERVER_FOUND: {
            std::unique_ptr<ServerFound_t> record(reinterpret_cast<ServerFound_t*>(wParam));
            if (record) onServerFound(*record);
            break;
        }
        case WIFIMGR_SERVER_CONNECTED: {
            std::unique_ptr<ServerConnected_t> record(reinterpret_cast<ServerConnected_t*>(wParam));
            if (!record) break;
            const int product =
                WithCurrentDV([](CWiFiBase* link) { return link != nullptr ? link->GetProduct() : -1; });
            if (product < 0) {
                // The link that ran this handshake is already gone (the network was left, or a newer
                // camera replaced it): its result would contradict what subscribers were told since.
                LogPrint(1, QIV_HERE, "connect result(%d) of a dropped link ignored\n", record->errCode);
                break;
            }
            record->product = product;
            onServerConnected(record.get());
            break;
        }
        case WIFIMGR_NOTIFY: {
            std::unique_ptr<WiFiMgrNotify_t> record(reinterpret_cast<WiFiMgrNotify_t*>(wParam));
            if (record) onNotify(record->code, record->kind, &record->status);
            break;
        }
        case WIFIMGR_PRM_CHG: {
            std::unique_ptr<WiFiMgrPrmChg_t> record(reinterpret_cast<WiFiMgrPrmChg_t*>(wParam));
            if (record) onPrmChgNotify(record->code, record->params.get());
            break;
        }
        case WIFIMGR_REG_CNCT_SRVR: {
            auto* record = reinterpret_cast<WiFiMgrRegister_t<WiFiCnctSrvrCB_t>*>(wParam);
            if (record == nullptr) break;
            record->result = addConnectSvrCB(record->fn, record->user);
            // The replay runs before the sender is released, so the subscriber's callback can be
            // called before the subscriber knows its handle.
            replayConnection(record->fn, record->user);
            break;
        }
        case WIFIMGR_REG_NOTIFY: {
            auto* record = reinterpret_cast<WiFiMgrRegister_t<WiFiNotifyCB_t>*>(wParam);
            if (record != nullptr) record->result = addNotifyCB(record->fn, record->user);
            break;
        }
        case WIFIMGR_REG_PRM_CHG: {
            auto* record = reinterpret_cast<WiFiMgrRegister_t<WiFiPrmChgNotifyCB_t>*>(wParam);
            if (record != nullptr) record->result = addPrmChgNotifyCB(record->fn, record->user);
            break;
        }
        case WIFIMGR_UNREG_CNCT_SRVR: removeConnectSvrCB(static_cast<uint64_t>(wParam)); break;
        case WIFIMGR_UNREG_NOTIFY: removeNotifyCB(static_cast<uint64_t>(wParam)); break;
        case WIFIMGR_UNREG_PRM_CHG: removePrmChgNotifyCB(static_cast<uint64_t>(wParam)); break;
        case WIFIMGR_SEARCH_AGAIN: onSearchAgain(); break;
        default: break;
    }
}

void CWiFiMgrBody::replayConnection(WiFiCnctSrvrCB_t fn, void* user) {
    // A subscriber added during a handshake finds no kept result and gets nothing here. It is
    // already in the map, so the fan-out of that handshake reaches it.
    if (fn == nullptr || !connection_ || GetCurrentDV() == nullptr) return;
    LogPrint(1, QIV_HERE, "connection handed to a new subscriber\n");
    fn(connection_.get(), user);
}

void CWiFiMgrBody::onDVConnected(int connected, const char* ssid) {
    LogPrint(1, QIV_HERE, "DV connected:%d [%s]\n", connected, ssid != nullptr ? ssid : "(null)");
    on_camera_network_ = connected != 0;
    // Kept for onSearchAgain, whose message carries no SSID of its own.
    camera_ssid_ = connected != 0 && ssid != nullptr ? ssid : "";
    if (connected != 0) {
        // A link that already exists is left alone at this point; onServerFound drops it once the
        // search has reported a usable camera.
        search(ssid);
        return;
    }
    // The link goes first, as after a failed handshake: a subscriber told of the loss must not
    // still find a link when it asks the manager.
    connection_.reset();
    DropCurrentDV();
    // Fanned out directly and not through onServerConnected, which passes on only records that
    // carry parameters.
    const ServerConnected_t lost(-1, nullptr, nullptr, nullptr);
    fanOutServerConnected(&lost);
}

void CWiFiMgrBody::search(const char* ssid) {
    auto request = std::make_unique<SearchRequest_t>();
    request->queryNumber = 1;
    const std::array<uint8_t, 4> target = DiscoveryTarget(ssid);
    std::memcpy(request->address, target.data(), target.size());
    request->fn = &CWiFiMgrBody::_serverFoundCBR;
    request->user = this;
    // The request belongs to the searcher once the post succeeds; otherwise it is freed here. A
    // found camera comes back through _serverFoundCBR as a new message, so the worker does not
    // wait.
    if (searcher_ && searcher_->PostMsg(SS_SEARCH, reinterpret_cast<uintptr_t>(request.get()))) request.release();
}

void CWiFiMgrBody::onSearchAgain() {
    // A link counts from the moment onServerFound installs it, even while its handshake is still
    // running. Another search then could end in that link being dropped and replaced.
    if (!on_camera_network_ || GetCurrentDV() != nullptr) return;
    LogPrint(1, QIV_HERE, "search again [%s]\n", camera_ssid_.c_str());
    search(camera_ssid_.c_str());
}

void CWiFiMgrBody::onServerFound(const ServerFound_t& found) {
    // An incomplete answer is ignored before anything is touched, so a working link survives it.
    if (!found.hasName || !found.hasIp || found.port == 0) return;
    last_name_ = found.name.substr(0, 63);
    last_port_ = found.port;
    // Fifteen characters hold the longest dotted IPv4 address, three digits in each of four groups
    // plus three dots.
    last_ip_ = found.ip.substr(0, 15);
    LogPrint(1, QIV_HERE, "dev[%s] port:%d IP:%s\n", last_name_.c_str(), last_port_, last_ip_.c_str());
    connection_.reset();
    // The old link goes before the name is compared, so a camera with an unknown name leaves no
    // link at all.
    DropCurrentDV();
    std::unique_ptr<CWiFiBase> link;
    if (found.name == "DVMk1") {
        link = std::make_unique<CWiFiMk1>(&CWiFiMgrBody::_notifyCBR, &CWiFiMgrBody::_prmChgNotifyCBR, this);
    } else if (found.name == "DVMk2") {
        link = std::make_unique<CWiFiMk2>(&CWiFiMgrBody::_notifyCBR, &CWiFiMgrBody::_prmChgNotifyCBR, this);
    } else if (found.name == "DVMk3") {
        link = std::make_unique<CWiFiMk3>(&CWiFiMgrBody::_notifyCBR, &CWiFiMgrBody::_prmChgNotifyCBR, this);
    } else {
        return;
    }
    // The handshake result returns as a posted message. This handler occupies the worker until it
    // ends, so even an immediate answer is dispatched after SetCurrentDV and finds its link in
    // place.
    link->ConnectToServer(last_port_, last_ip_.c_str(), &CWiFiMgrBody::_connectSvrCBR, this);
    SetCurrentDV(std::move(link));
}

void CWiFiMgrBody::onServerConnected(ServerConnected_t* rec) {
    connection_.reset();
    if (rec->errCode != 0) {
        DropCurrentDV();
    } else if (rec->params) {
        connection_ = std::make_unique<ServerConnected_t>();
        // Copied because dispatch frees rec after this handler. The copy then takes in later
        // notices and is what replayConnection hands out.
        connection_->Assign(*rec);
    }
    if (rec->params) fanOutServerConnected(rec);
}

void CWiFiMgrBody::fanOutServerConnected(const ServerConnected_t* rec) {
    // A copy: a callback may register or unregister on this thread.
    const auto callbacks = connect_callbacks_;
    for (const auto& [handle, entry] : callbacks) {
        if (entry.fn != nullptr) entry.fn(rec, entry.user);
    }
}

// Updates the kept connection before the fan-out, so a callback that registers a connect
// subscriber from inside it gets the new status replayed. Kinds outside ALL to TIMELAPSE_PROGRESS
// still reach the subscribers but leave the kept status as it was.
void CWiFiMgrBody::onNotify(int code, int kind, const DscStatus_t* status) {
    // The camera's status notices carry its whole status.
    if (connection_ && status != nullptr && kind >= NotifyKind::ALL && kind <= NotifyKind::TIMELAPSE_PROGRESS)
        connection_->status = std::make_unique<DscStatus_t>(*status);
    // A copy: a callback may register or unregister on this thread.
    const auto callbacks = notify_callbacks_;
    for (const auto& [handle, entry] : callbacks) {
        if (entry.fn != nullptr) entry.fn(code, kind, status, entry.user);
    }
}

void CWiFiMgrBody::onPrmChgNotify(int code, const DscParams_t* params) {
    if (connection_ && params != nullptr) {
        if (!connection_->params) connection_->params = std::make_unique<DscParams_t>(MakeDscParams(0));
        // The status is replaced whole, but parameters are merged into the kept record.
        // Subscribers get the change as it arrived, not the merged result.
        MergeDscParams(*connection_->params, *params);
    }
    // A copy: a callback may register or unregister on this thread.
    const auto callbacks = prm_chg_callbacks_;
    for (const auto& [handle, entry] : callbacks) {
        if (entry.fn != nullptr) entry.fn(code, params, entry.user);
    }
}
