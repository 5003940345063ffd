#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/camera/dv_connected.h"
#include "app/camera/network_observer.h"
#include "app/camera/server_connected.h"
#include "app/camera/server_found.h"
#include "app/camera/server_searcher.h"
#include "app/camera/wifi_base.h"
#include "app/camera/wifi_callbacks.h"
#include "common/base/thread_base.h"

// The result of a camera connection for the manager's subscribers; the record lives only during
// the call.
using WiFiCnctSrvrCB_t = void (*)(const ServerConnected_t* rec, void* user);

// Registrations, kept under a 64-bit handle.
struct WiFiCnctSrvrPrm_t {
    WiFiCnctSrvrCB_t fn = nullptr;
    void* user = nullptr;
};
struct WiFiNotifyPrm_t {
    WiFiNotifyCB_t fn = nullptr;
    void* user = nullptr;
};
struct WiFiPrmChgNotifyPrm_t {
    WiFiPrmChgNotifyCB_t fn = nullptr;
    void* user = nullptr;
};

// Thread messages of "WiFiMgr". Posted records are the handler's to free; sent ones the sender's.
inline constexpr uint32_t WIFIMGR_DV_CONNECTED = 0x8010;      // DVConnected_t*
inline constexpr uint32_t WIFIMGR_SERVER_FOUND = 0x8011;      // ServerFound_t*
inline constexpr uint32_t WIFIMGR_SERVER_CONNECTED = 0x8012;  // ServerConnected_t*
inline constexpr uint32_t WIFIMGR_NOTIFY = 0x8013;            // WiFiMgrNotify_t*
inline constexpr uint32_t WIFIMGR_PRM_CHG = 0x8014;           // WiFiMgrPrmChg_t*
inline constexpr uint32_t WIFIMGR_REG_CNCT_SRVR = 0x8015;     // WiFiMgrRegister_t<WiFiCnctSrvrCB_t>* (sent)
inline constexpr uint32_t WIFIMGR_REG_NOTIFY = 0x8016;        // WiFiMgrRegister_t<WiFiNotifyCB_t>* (sent)
inline constexpr uint32_t WIFIMGR_REG_PRM_CHG = 0x8017;       // WiFiMgrRegister_t<WiFiPrmChgNotifyCB_t>* (sent)
inline constexpr uint32_t WIFIMGR_UNREG_CNCT_SRVR = 0x8018;   // handle (sent)
inline constexpr uint32_t WIFIMGR_UNREG_NOTIFY = 0x8019;      // handle (sent)
inline constexpr uint32_t WIFIMGR_UNREG_PRM_CHG = 0x801A;     // handle (sent)
inline constexpr uint32_t WIFIMGR_SEARCH_AGAIN = 0x801B;      // none

// A link notice on its way to "WiFiMgr".
struct WiFiMgrNotify_t {
    int32_t code;
    int32_t kind;
    DscStatus_t status;  // zero when the link gave none
};
static_assert(sizeof(WiFiMgrNotify_t) == 128);
static_assert(offsetof(WiFiMgrNotify_t, status) == 8);

// A parameter change on its way to "WiFiMgr".
struct WiFiMgrPrmChg_t {
    int32_t code = 0;
    std::unique_ptr<DscParams_t> params;  // null when the link gave none
};

// A registration sent to "WiFiMgr"; result is the new handle.
template <typename Fn>
struct WiFiMgrRegister_t {
    Fn fn = nullptr;
    void* user = nullptr;
    uint64_t result = 0;
};

// The process-wide worker of the Wi-Fi manager ("WiFiMgr"): owns the network observer, the camera
// discovery and the link of the connected camera, and hands the connection's results, notices and
// parameter changes to the registered callbacks. A connect callback registered while a camera is
// connected gets that connection's result at once, with the camera's status and parameters as its
// notices have changed them since: a window made after the camera was found (at start-up, on the
// camera's network already) starts from the camera's state. Registries, the last discovery result
// and the kept connection are touched only on its thread; the current link is guarded by its own
// mutex.
class CWiFiMgrBody : public CThreadBase {
public:
    // Creates and starts, in this order, the searcher, the "WiFiMgr" thread and the observer, which
    // is then told to begin watching.
    CWiFiMgrBody();
    // Stops the thread, the searcher and the observer, then drops the current link.
    ~CWiFiMgrBody() override;

    virtual CWiFiBase* GetCurrentDV();
    virtual void SetCurrentDV(std::unique_ptr<CWiFiBase> link);
    virtual void DropCurrentDV();

    // Calls fn(link or null) while holding the link's mutex, so that the link cannot be dropped
    // meanwhile; fn must not block.
    template <typename Fn>
    auto WithCurrentDV(Fn fn) {
        std::lock_guard<std::recursive_mutex> guard(dv_lock_);
        return fn(current_dv_.get());
    }

    // The discovery target for a joined network: 172.16.0.255 where the SSID names a first-generation
    // camera ("QV110_", "QV110-4K_"), else 192.168.0.10.
    static std::array<uint8_t, 4> DiscoveryTarget(const char* ssid);

    // Callbacks given to the observer, the searcher and the links; each posts to the worker named
    // by its context and does nothing without one.
    static void _dvConnectedCBR(int connected, const char* ssid, void* body);
    static void _serverFoundCBR(const char* name, int port, const char* ip, void* body);
    static void _connectSvrCBR(int errCode, const DscParams_t* params, const DscStatus_t* status, const char* key,
                               void* body);
    static void _notifyCBR(int code, int kind, const DscStatus_t* status, void* body);
    static void _prmChgNotifyCBR(int code, const DscParams_t* params, void* body);

    // Registration through "WiFiMgr" (sent; handled at once when called on that thread). The handle,
    // or 0 when the message was not handled; removal true when it was handled.
    uint64_t Register(uint32_t message, void* record);
    bool Unregister(uint32_t message, uint64_t handle);

protected:
    uint32_t threadProc(void* parameter) override;

    virtual void fanOutServerConnected(const ServerConnected_t* rec);
    virtual void onDVConnected(int connected, const char* ssid);
    virtual void onServerFound(const ServerFound_t& found);
    virtual void onServerConnected(ServerConnected_t* rec);
    // Looks for the camera again when the computer is on a camera network and no link exists (a
    // link that lost its camera is gone, and joining the network again is not signalled).
    virtual void onSearchAgain();
    void search(const char* ssid);
    virtual void onNotify(int code, int kind, const DscStatus_t* status);
    virtual void onPrmChgNotify(int code, const DscParams_t* params);
    virtual uint64_t addConnectSvrCB(WiFiCnctSrvrCB_t fn, void* user);
    virtual uint64_t addNotifyCB(WiFiNotifyCB_t fn, void* user);
    virtual uint64_t addPrmChgNotifyCB(WiFiPrmChgNotifyCB_t fn, void* user);
    virtual void removeConnectSvrCB(uint64_t handle);
    virtual void removeNotifyCB(uint64_t handle);
    virtual void removePrmChgNotifyCB(uint64_t handle);

private:
    // Handles one message; false for messages it does not know.
    void dispatch(uint32_t message, uintptr_t wParam);
    // Hands the kept connection to a connect callback just registered, while its link lasts.
    void replayConnection(WiFiCnctSrvrCB_t fn, void* user);

    std::unique_ptr<CNetworkObserver> observer_;
    std::unique_ptr<CServerSearcher> searcher_;

    std::recursive_mutex dv_lock_;  // recursive: a refusal calls back on the requester's thread under it
    std::unique_ptr<CWiFiBase> current_dv_;

    bool on_camera_network_ = false;
    std::string camera_ssid_;  // of the camera network joined last
    std::string last_name_;  // at most 63 characters
    uint16_t last_port_ = 0;
    std::string last_ip_;  // at most 15 characters
    // The current link's successful connection as its subscribers were told of it, with the
    // camera's status and parameters updated by its notices; null while no camera is connected.
    std::unique_ptr<ServerConnected_t> connection_;

    uint64_t next_handle_ = 0;
    std::map<uint64_t, WiFiCnctSrvrPrm_t> connect_callbacks_;
    std::map<uint64_t, WiFiNotifyPrm_t> notify_callbacks_;
    std::map<uint64_t, WiFiPrmChgNotifyPrm_t> prm_chg_callbacks_;
};
