#pragma once
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_cmd.h"

// Changes the camera mode (SEND_APP_STATUS {mode bits, action 3}); for DM_MOVIE and DM_STILL the
// live view is then asked for (LIVE_STREAM) and its answer ends the transaction. Completes with 0,
// kWiFiResultTimeout when the camera did not answer, or the negated type of its refusal (of the
// mode or of the live view).
class CSetMode : public CWiFiCmd {
public:
    CSetMode(CSocketWrapper* socket, int mode, WiFiCmdCB_t fn, void* user);
    bool Start() override;
    bool HookMsg(uint32_t message, uintptr_t wParam, HookEndCB_t end, void* context) override;

    // Mode bits of a mode index, 0 outside 0 to 5.
    static uint32_t ModeBits(int mode);

protected:
    void reportFailure(int code) override;

private:
    void Finish(int code, HookEndCB_t end, void* context);

    int mode_;
    bool live_view_wanted_ = false;
    WiFiCmdCB_t fn_;
    void* user_;
};
