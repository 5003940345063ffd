#pragma once
#include <cstdint>

#include "app/camera/wifi_mgr_body.h"

// The camera connection as every window or worker sees it: a small facade over the one
// process-wide "WiFiMgr" worker (CWiFiMgrBody). The first manager creates the worker, later ones
// only count a use; the last one's destruction ends it. Managers are created and destroyed on the
// user-interface thread.
//
// Requests pass to the current camera link under its mutex: TRUE when the link queued it; FALSE
// without a link (nothing is called back) or when the link refused it (its callback has already had
// code 10). Callbacks registered here run on "WiFiMgr" and must only copy and post.
class CWiFiManager {
public:
    CWiFiManager();
    CWiFiManager(const CWiFiManager&) = delete;
    CWiFiManager& operator=(const CWiFiManager&) = delete;
    virtual ~CWiFiManager();

    // The new handle (handles are unique across the three kinds); 0 also when the worker did not
    // handle the registration. While a camera is connected, fn gets that connection's result before
    // the registration returns (on "WiFiMgr"), as it stands now: a window made after the camera was
    // found starts from the camera's state.
    virtual uint64_t RegisterConnectSvrCB(WiFiCnctSrvrCB_t fn, void* user);
    virtual uint64_t RegisterNotifyCB(WiFiNotifyCB_t fn, void* user);
    virtual uint64_t RegisterPrmChgNotifyCB(WiFiPrmChgNotifyCB_t fn, void* user);
    // True when the worker handled the removal.
    virtual bool UnregisterConnectSvrCB(uint64_t handle);
    virtual bool UnregisterNotifyCB(uint64_t handle);
    virtual bool UnregisterPrmChgNotifyCB(uint64_t handle);

    // True while a current link exists (a camera was found and its link created).
    virtual bool IsConnected();

    // Looks for the camera again when the computer is on a camera network and no link exists
    // (after the link lost its camera); its result comes to the connect subscribers as after
    // joining the network. Does not wait.
    virtual void SearchAgain();

    virtual bool Disconnect(WiFiCmdCB_t fn, void* user);
    virtual bool RequestReconnect();
    virtual bool GetDscKey(WiFiCmdRecCB_t<DscKey_t> fn, void* user);
    virtual bool SetMode(int mode, WiFiCmdCB_t fn, void* user);
    virtual bool GetLiveViewParam(WiFiCmdRecCB_t<LVParam_t> fn, void* user);
    virtual bool StillCapture(WiFiCmdCB_t fn, void* user);
    virtual bool StartRec(WiFiCmdRecCB_t<LVParam_t> fn, void* user);
    virtual bool StopRec(WiFiCmdCB_t fn, void* user);
    virtual bool SetParameter(const DscParams_t* params, WiFiCmdRecCB_t<DscParams_t> fn, void* user);
    virtual bool GetParameters(WiFiCmdRecCB_t<DscParams_t> fn, void* user);
    virtual bool GetStatus(WiFiCmdRecCB_t<DscStatus_t> fn, void* user);
    virtual bool GetProfile(WiFiCmdRecCB_t<Profile_t> fn, void* user);
    virtual bool SetProfile(const Profile_t* profile, WiFiCmdCB_t fn, void* user);
    virtual bool DeleteFiles(const int* dcfIndexes, int count, WiFiCmdCB_t fn, void* user);

    // 0, 1 or 2 for the current link's generation; -1 without a link.
    virtual int GetProduct();

    // The worker's SendMsg; false without a worker.
    virtual bool SendMsg(uint32_t message, uintptr_t wParam);
    // Posts to the worker when there is one; always 0.
    virtual int PostMsg(uint32_t message, uintptr_t wParam);

    // The current link or null; valid only until "WiFiMgr" drops it, so use it at once.
    virtual CWiFiBase* GetCurrentDV();

    // Live managers (tests).
    static int UseCount();

private:
    // Runs fn on the current link under its mutex; false without a worker or link.
    template <typename Fn>
    static bool request(Fn fn);
};
