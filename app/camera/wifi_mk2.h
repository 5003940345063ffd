#pragma once
#include "app/camera/wifi_base.h"

// The link of a second-generation camera ("WiFiMk2"). A change of info id 10 or 11 goes out in two
// steps: first info id 28 with the unfold mode the new value needs, then, 2000 ms after that step
// ended, the caller's own record, whose result the caller's callback reports.
class CWiFiMk2 : public CWiFiBase {
public:
    CWiFiMk2(WiFiNotifyCB_t notify, WiFiPrmChgNotifyCB_t prmChgNotify, void* owner);
    ~CWiFiMk2() override;
    int GetProduct() const override { return 1; }

    int SetParameter(const DscParams_t* params, WiFiCmdRecCB_t<DscParams_t> fn, void* user) override;

    // The saved caller's request while the unfold step runs.
    struct DelayedSetParam_t {
        uint32_t kind = 0;  // 1 for info id 11, 2 for info id 10
        CWiFiMk2* link = nullptr;
        DscParams_t params{};
        WiFiCmdRecCB_t<DscParams_t> fn = nullptr;
        void* user = nullptr;
    };

    // The unfold mode a record of info id 10 or 11 needs (UNFOLD_MODE_INDOME or UNFOLD_MODE_FRONT).
    static uint32_t UnfoldModeFor(const DscParams_t& params);

    static void _setUnfoldModeCBR(int code, const DscParams_t* info, void* user);
    // Test hook: the delay before the caller's own record (2000 ms); 0 restores it.
    static void SetDelayForTesting(uint32_t delay_ms);

protected:
    std::unique_ptr<CWiFiCmd> newHandshake(WiFiConnectCB_t fn, void* user) override;
    bool preDispatchMsg(uint32_t message, uintptr_t wParam) override;
    void onGetLVParam(const RecordRequest_t<LVParam_t>& request) override;
    void onStartRec(const RecordRequest_t<LVParam_t>& request) override;
    void onGetParameters(const ParamsRequest_t& request) override;

private:
    static void _delayedPostCBR(uint32_t key, void* param);
};
