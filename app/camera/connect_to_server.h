#pragma once
#include <cstdint>
#include <ctime>

#include "app/camera/dsc_key.h"
#include "app/camera/dsc_params.h"
#include "app/camera/dsc_status.h"
#include "app/camera/packet_rx.h"
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_cmd.h"

// The connection handshake run as the first transaction of a new connection: application status,
// the camera's device-name request, status, parameters, key, clock and private profile. Its end
// calls the connect callback once with the result and the records read so far (never null).
// The three camera generations differ in the hooks below.
class CConnectToServer : public CWiFiCmd {
public:
    using PostMsgCB_t = void (*)(void* link, uint32_t message, uintptr_t wParam);

    enum Stage : uint32_t {
        FirstState = 0,
        WaitInitAppACK = 1,
        WaitDevNameCmd = 2,
        WaitDscStatusACK = 3,
        WaitDscParamsACK = 4,
        WaitDscKeyACK = 5,
        WaitSetDateTimeACK = 6,
        WaitSetWPO = 7,
        ReadyToComm = 8,
    };
    static constexpr uint32_t kNoCommand = 9999;       // no awaited command
    static constexpr uint32_t kTimeoutType = 9999;     // the type handleACK gets for a time-out
    static constexpr uint32_t kMaxRetries = 3;

    bool Start() override;
    bool HookMsg(uint32_t message, uintptr_t wParam, HookEndCB_t end, void* context) override;

    virtual const char* stageName(uint32_t stage) const;
    uint32_t GetStage() const { return stage_; }

    // The clock value sent with SEND_DATE_TIME: local standard time (no daylight saving) as
    // seconds since 2000-01-01 00:00:00, truncated to 32 bits.
    static uint32_t DateTimeValue(time_t now);
    // Test hook: the clock the handshake reads (null restores time()).
    static void SetClockForTesting(time_t (*now)());

protected:
    CConnectToServer(const char* name, CSocketWrapper* socket, WiFiConnectCB_t fn, void* user, PostMsgCB_t post,
                     void* link);

    virtual void setWaitStage(uint32_t stage);
    // True when the handshake has ended; *result then holds its result.
    virtual bool handleACK(uint32_t command, uint32_t type, const CPacketRX::ReceiveACK_t* packet, int* result);
    // Answers the camera's device-name request; true when a send failed (*result: its value).
    virtual bool postDeviceName(int* result);
    virtual uint32_t getDateTimeValue();

    // Generation hooks.
    virtual const char* stageLogFormat() const { return "setWaitStage(%s>%s)\r\n"; }
    virtual bool tracksAwaitedCommand() const { return false; }  // third generation: time-outs count
    virtual bool isProfileSuccess(uint32_t type) const;
    virtual void trimKey() {}
    virtual void convertStatus(DscStatus_t* status);

    // Sends a request of the handshake; 0 when sent. Tracks the awaited command when the
    // generation does.
    int32_t sendRequest(uint32_t command, uint32_t type, const void* element, uint32_t size);
    int32_t sendAppStatus();
    int32_t sendDateTime(bool with_element);
    int32_t sendPrivateProfile();
    // The answer to the camera's device-name request: "Windows" in a 72-byte element, ACK_SUCCESS.
    int32_t sendDeviceName();

    void finish(int result, HookEndCB_t end, void* context);
    // Calls the connect callback with `result` and the records read so far.
    void reportFailure(int result) override;
    void report(int result);

    WiFiConnectCB_t fn_;
    void* user_;
    PostMsgCB_t post_;
    void* link_;
    uint32_t stage_ = FirstState;
    uint32_t retry_ = 0;
    DscParams_t params_{};
    DscStatusElement_t status_element_{};
    DscKey_t key_{};
    uint32_t awaited_ = kNoCommand;
};
