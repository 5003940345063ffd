#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/camera/packet_rx.h"
#include "app/camera/socket_wrapper.h"
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_cmd.h"
#include "app/camera/wifi_requests.h"
#include "common/base/thread_base.h"

// The link to one connected camera: a worker thread ("WiFiMk1", "WiFiMk2" or "WiFiMk3") that owns
// the TCP socket and the packet reader, runs one transaction at a time, refuses requests while an
// acknowledgement is awaited, answers heartbeats and notices, reports notices and link events to
// its owner and reconnects to the same address when asked or when reading fails.
//
// Public requests may be called from any thread; each returns 0 when queued, else calls its
// callback with code 10 on the calling thread and returns -1. Everything else, callbacks included,
// runs on the link thread; the owner's callbacks must only copy and post.
class CWiFiBase : public CThreadBase {
public:
    // Creates the process-wide acknowledgement thread when none exists and starts the link thread.
    CWiFiBase(const char* name, WiFiNotifyCB_t notify, WiFiPrmChgNotifyCB_t prmChgNotify, void* owner);
    // Stops the thread, the reader and its ticker; the socket's end stops the acknowledgement and
    // timer threads.
    ~CWiFiBase() override;

    virtual int ConnectToServer(uint16_t port, const char* address, WiFiConnectCB_t fn, void* user);
    virtual int Disconnect(WiFiCmdCB_t fn, void* user);
    virtual bool RequestReconnect();
    virtual int GetDscKey(WiFiCmdRecCB_t<DscKey_t> fn, void* user);
    // mode: 0 DM_MOVIE, 1 DM_STILL, 2 DM_PLAYBACK_DV, 3 DM_PLAYBACK_DEVICE, 4 DM_PLAYBACK_DV_VIDEO,
    // 5 DM_PLAYBACK_DV_STILL; any other is refused.
    virtual int SetMode(int mode, WiFiCmdCB_t fn, void* user);
    virtual int GetLiveViewParam(WiFiCmdRecCB_t<LVParam_t> fn, void* user);
    virtual int StillCapture(WiFiCmdCB_t fn, void* user);
    virtual int StartRec(WiFiCmdRecCB_t<LVParam_t> fn, void* user);
    virtual int StopRec(WiFiCmdCB_t fn, void* user);
    virtual int SetParameter(const DscParams_t* params, WiFiCmdRecCB_t<DscParams_t> fn, void* user);
    virtual int GetParameters(WiFiCmdRecCB_t<DscParams_t> fn, void* user);
    virtual int GetStatus(WiFiCmdRecCB_t<DscStatus_t> fn, void* user);
    virtual int GetProfile(WiFiCmdRecCB_t<Profile_t> fn, void* user);
    virtual int SetProfile(const Profile_t* profile, WiFiCmdCB_t fn, void* user);
    virtual int DeleteFiles(const int* indexes, int count, WiFiCmdCB_t fn, void* user);
    // Product kind: 0 first, 1 second, 2 third generation.
    virtual int GetProduct() const = 0;

    // Mappings of the camera's notices and answers.
    virtual void copyStatus(const DscStatusElement_t& element, DscStatus_t* status);
    virtual int toNotifyKind(const uint32_t* statusCode);
    virtual int sysMsgToNotifyKind(const uint8_t* element8);
    virtual int ackToResult(uint32_t type);

    virtual bool isWaitingACK();

    // Callbacks handed to the link's parts.
    static void _packetRxCBR(int event, CPacketRX::ReceiveACK_t* record, void* owner);
    static void _ackTimeoutCBR(int kind, int command, void* owner);
    static void _hookEndCBR(void* link);
    static void _postMsgCBR(void* link, uint32_t message, uintptr_t wParam);
    static void _reconnectCBR(int errCode, const DscParams_t* params, const DscStatus_t* status, const char* key,
                              void* user);

protected:
    uint32_t threadProc(void* parameter) override;

    // Queues a request; false (logged) when an acknowledgement is awaited or the post failed.
    virtual bool postWiFiCmd(uint32_t message, WiFiRequest_t* record);
    // True when the message was taken before the ordinary dispatch.
    virtual bool preDispatchMsg(uint32_t message, uintptr_t wParam) { return false; }
    virtual int postSimpleCmd(uint32_t message, WiFiCmdCB_t fn, void* user);
    virtual void reconnect();

    virtual void onConnectToServer(const ConnectRequest_t& request);
    virtual void onDisconnect(const PlainRequest_t& request);
    virtual void onGetDscKey(const RecordRequest_t<DscKey_t>& request);
    virtual void onGetLVParam(const RecordRequest_t<LVParam_t>& request);
    virtual void onSetMode(const ModeRequest_t& request);
    virtual void onStillCapture(const PlainRequest_t& request);
    virtual void onStartRec(const RecordRequest_t<LVParam_t>& request);
    virtual void onStopRec(const PlainRequest_t& request);
    virtual void onSetParameter(const ParamsRequest_t& request);
    virtual void onGetParameters(const ParamsRequest_t& request);
    virtual void onGetStatus(const RecordRequest_t<DscStatus_t>& request);
    virtual void onGetProfile(const RecordRequest_t<Profile_t>& request);
    virtual void onSetProfile(const ProfileRequest_t& request);
    virtual void onDeleteFiles(DeleteRequest_t& request);
    // Answers and reports the camera's notices (parameter change, status, system message); false for
    // anything else, which is left to the current transaction.
    virtual bool onAckReceived(const CPacketRX::ReceiveACK_t* record);

    // The generation's connection handshake for a new connection.
    virtual std::unique_ptr<CWiFiCmd> newHandshake(WiFiConnectCB_t fn, void* user);

    // Makes `command` current and starts it; a failed start drops it and releases the wait.
    void startTransaction(std::unique_ptr<CWiFiCmd> command);
    void notify(int code, int kind, const DscStatus_t* status);
    void clearWaitingACK();
    void answerHeartbeat();

    CSocketWrapper socket_;
    std::unique_ptr<CPacketRX> reader_;
    WiFiNotifyCB_t notify_;
    WiFiPrmChgNotifyCB_t prm_chg_notify_;
    void* owner_;

    std::mutex address_lock_;  // guards port_ and address_
    uint16_t port_ = 0;
    std::string address_;

    std::atomic<uint32_t> waiting_ack_{0};
    std::unique_ptr<CWiFiCmd> current_;
};
