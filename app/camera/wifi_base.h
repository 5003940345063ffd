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
// its owner and reconnects to the same address when asked or when reading or sending fails.
//
// Public requests may be called from any thread; each returns 0 when queued, else calls its
// callback with code 10 on the calling thread and returns -1. Everything else, callbacks included,
// runs on the link thread; the owner's callbacks must only copy and post. Every request queued
// hears back exactly once: a transaction the link drops (its start failed, the connection failed
// or is renewed, the heartbeat was lost, the link ends) is called back with kWiFiResultDropped.
//
// Connecting (ConnectToServer, and the reconnection after a receive error or on request) makes up
// to kMaxConnectAttempts attempts; an attempt fails when the camera cannot be reached or ends the
// connection before the handshake ended, also when it is the handshake's own send that finds the
// connection gone. Failed attempts are followed by a growing pause (ReconnectDelayMs); when the
// last one failed too, the link closes and tells the requester of its first connection of the
// loss (kWiFiResultLost). A handshake that ends, well or not, on a connection that is still open
// ends the attempts and its result goes to the requester as before. Requests are refused
// meanwhile.
//
// A connection counts as good only once it has lived kStableConnectionMs: one that ends sooner
// (whatever its handshake's result) counts as one more failed attempt, so that a camera that drops
// every connection just after the handshake gets the same pauses and is shown as lost after the
// same number of failures. Only a connection that lived that long makes the next reconnection
// start at once with a fresh count.
//
// A connection the link has let go of (an attempt that failed, a reconnection, the loss) is done
// with: what its reader or a failed send still reports about it is ignored like the events of an
// earlier connection, so that it can neither be counted twice nor start the attempts anew.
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

    static constexpr int kMaxConnectAttempts = 5;
    static constexpr uint32_t kStableConnectionMs = 10000;
    // Test hook: the clock that times how long a connection lived (milliseconds, monotonic);
    // null restores platform::MonotonicMs.
    using ClockFn = uint64_t (*)();
    static void SetClockForTesting(ClockFn clock);
    // The pause after the given number of failed attempts in a row: 1000, 1500, 2000, 2000 ms.
    static uint32_t ReconnectDelayMs(int failed_attempts);
    // Test hook: the unit of those pauses (500 ms; they are 2, 3, 4, 4 units); 0 restores it.
    static void SetReconnectDelayUnitForTesting(uint32_t unit_ms);

    // Callbacks handed to the link's parts.
    // `owner` is the reader's ReaderContext_t.
    static void _packetRxCBR(int event, CPacketRX::ReceiveACK_t* record, void* owner);
    static void _ackTimeoutCBR(int kind, int command, uint32_t connection, void* owner);
    // A failed send lost the connection: handled as a receive error of that connection.
    static void _sendFailedCBR(uint32_t connection, void* owner);
    static void _hookEndCBR(void* link);
    static void _postMsgCBR(void* link, uint32_t message, uintptr_t wParam);
    static void _reconnectCBR(int errCode, const DscParams_t* params, const DscStatus_t* status, const char* key,
                              void* user);
    // The connect callback of every handshake: ends the attempts with the handshake's result.
    static void _handshakeEndCBR(int errCode, const DscParams_t* params, const DscStatus_t* status, const char* key,
                                 void* link);
    // The one-shot timer's callback of a back-off pause: posts RECONNECT_DUE.
    static void _reconnectDueCBR(uint32_t key, void* link);

protected:
    uint32_t threadProc(void* parameter) override;

    // Queues a request; false (logged) when an acknowledgement is awaited or the post failed.
    virtual bool postWiFiCmd(uint32_t message, WiFiRequest_t* record);
    // postWiFiCmd with a request record; a refused request is told so at once (code 10). 0 or -1.
    template <typename Request>
    int postRequest(uint32_t message, std::unique_ptr<Request> request);
    // True when the message was taken before the ordinary dispatch.
    virtual bool preDispatchMsg(uint32_t message, uintptr_t wParam) { return false; }
    virtual int postSimpleCmd(uint32_t message, WiFiCmdCB_t fn, void* user);
    virtual void reconnect();

    // One connection attempt to the stored address: connects, starts the reader and the
    // handshake. False (logged, socket closed, SOCKET_ERR reported) when that failed.
    virtual bool onConnectToServer(uint16_t port, const char* address);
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
    // Deletes the current transaction after telling its requester `code` when it has not heard
    // of its request yet.
    void dropCurrent(int code);
    void notify(int code, int kind, const DscStatus_t* status);
    void clearWaitingACK();
    void answerHeartbeat();

    // Connection attempts (link thread). `failed`: attempts already counted as failed in a row.
    void beginConnecting(WiFiConnectCB_t fn, void* user, int failed = 0);
    void attemptConnection();
    void attemptFailed();
    // The connection of the attempt under way ended before its handshake did: the attempt failed.
    void attemptLost();
    // The pause after connecting_.failed failures, then the next attempt.
    void pauseThenAttempt();
    void giveUp();
    // Closes the current connection for good (see released_connection_).
    void releaseConnection();
    void endConnecting(int result, const DscParams_t* params, const DscStatus_t* status, const char* key);
    // True (logged) for a message of an earlier connection, or of the current one once the link
    // has released it: an acknowledgement notice, or an event its reader or a failed send posted
    // before it was stopped (a stale receive error would end the new connection, or start the
    // attempts again after the loss). A stale record is freed. The time-out of the current
    // connection is left with the command alone in wParam.
    bool isStale(uint32_t message, uintptr_t* wParam);

    CSocketWrapper socket_;
    // What the reader of a connection tells the link with each event: the link and that
    // connection's serial. Replaced only after the reader it served was stopped.
    struct ReaderContext_t {
        CWiFiBase* link;
        uint32_t connection;
    };
    std::unique_ptr<ReaderContext_t> reader_context_;
    std::unique_ptr<CPacketRX> reader_;
    WiFiNotifyCB_t notify_;
    WiFiPrmChgNotifyCB_t prm_chg_notify_;
    void* owner_;

    std::mutex address_lock_;  // guards port_ and address_
    uint16_t port_ = 0;
    std::string address_;

    std::atomic<uint32_t> waiting_ack_{0};
    std::unique_ptr<CWiFiCmd> current_;

    // The connection being made (link thread only).
    struct Connecting_t {
        bool active = false;
        WiFiConnectCB_t fn = nullptr;  // told once: the handshake's result, or the loss
        void* user = nullptr;
        int failed = 0;                // attempts that failed in a row
        bool handshaking = false;      // current_ is this attempt's handshake
        bool connectionGone = false;   // that handshake ended on finding its connection gone
        uint32_t retryKey = 0;         // timer entry of the pause, 0 when none
    } connecting_;
    // The serial of the last connection the link closed itself after it failed or was replaced
    // (link thread): events that its reader or a failed send posted before are stale.
    uint32_t released_connection_ = 0;
    // The requester of the last ConnectToServer: told of the loss when a reconnection gives up.
    WiFiConnectCB_t owner_connect_fn_ = nullptr;
    void* owner_connect_user_ = nullptr;
    // The connection up now (link thread): since when, and how many failures came before it
    // without a connection that lived kStableConnectionMs in between.
    struct Established_t {
        bool up = false;
        uint64_t sinceMs = 0;
        int failedBefore = 0;
    } established_;
};
