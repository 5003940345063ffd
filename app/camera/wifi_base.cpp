/*
 * Runs a camera connection on a link thread that takes its work from a message queue. Public calls
 * put their arguments and callback in a record, claim waiting_ack_ and post it; threadProc owns
 * the record from then on and turns it into a transaction in current_, which later messages drive
 * through HookMsg until it ends. Reader, ack timeout and send failure callbacks post messages
 * tagged with the connection's serial, so that events of a released connection can be dropped. A
 * lost connection starts a series of attempts kept in connecting_, with pauses between them, which
 * ends with a handshake's result or in giveUp.
 */
#include "app/camera/wifi_base.h"

#include <cstring>

#include "app/camera/camera_protocol.h"
#include "app/camera/connect_to_server_mk3.h"
#include "app/camera/delete_files.h"
#include "app/camera/disconnect.h"
#include "app/camera/get_dsc_key.h"
#include "app/camera/get_lv_param.h"
#include "app/camera/get_parameters.h"
#include "app/camera/get_profile.h"
#include "app/camera/get_status.h"
#include "app/camera/notify_kind.h"
#include "app/camera/one_shot_timer.h"
#include "app/camera/set_mode.h"
#include "app/camera/set_parameter.h"
#include "app/camera/set_profile.h"
#include "app/camera/start_rec.h"
#include "app/camera/still_capture.h"
#include "app/camera/stop_rec.h"
#include "app/camera/wifi_ino_parser_base.h"
#include "app/camera/wifi_messages.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/clock.h"

namespace {

template <typename Request>
Request* RequestOf(uintptr_t wParam) {
    return static_cast<Request*>(reinterpret_cast<WiFiRequest_t*>(wParam));
}

// Copies the four bytes because the pointer comes from packet data and need not be aligned; the
// value is read in the host's byte order.
uint32_t ReadWord(const uint8_t* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

}  // namespace

CWiFiBase::CWiFiBase(const char* name, WiFiNotifyCB_t notify, WiFiPrmChgNotifyCB_t prmChgNotify, void* owner)
    : CThreadBase(name), notify_(notify), prm_chg_notify_(prmChgNotify), owner_(owner) {
    CAckTimeout::CreateInstance();
    // Started last, when the members exist and the timeout instance has been created, since the
    // link thread may use them at once.
    Start(nullptr);
}

CWiFiBase::~CWiFiBase() {
    // The link thread uses current_ and reader_, so it has to stop before they are destroyed. Both
    // were given a pointer to socket_, so they go while it still exists.
    Stop();
    current_.reset();
    reader_.reset();
    // socket_ goes with the members: it ends the acknowledgement and timer threads and closes.
}

// ---- public requests -------------------------------------------------------------------------

namespace {

constexpr uint32_t kReconnectDelayUnitMs = 500;
// Atomic, like the clock below, because a test may set it from its own thread while the link
// thread reads it.
std::atomic<uint32_t> g_reconnect_delay_unit_ms{kReconnectDelayUnitMs};
std::atomic<CWiFiBase::ClockFn> g_clock{nullptr};

uint64_t NowMs() {
    // Loaded once, so that a change between the null check and the call cannot lead to calling
    // null.
    const CWiFiBase::ClockFn clock = g_clock.load();
    return clock != nullptr ? clock() : platform::MonotonicMs();
}

}  // namespace

void CWiFiBase::SetClockForTesting(ClockFn clock) { g_clock.store(clock); }

// Pauses of 2, 3 and then 4 units: with the default unit of 500 ms that is 1000 ms after one
// failure, 1500 ms after two and 2000 ms after three or more.
uint32_t CWiFiBase::ReconnectDelayMs(int failed_attempts) {
    const uint32_t units = failed_attempts <= 1 ? 2u : failed_attempts == 2 ? 3u : 4u;
    return units * g_reconnect_delay_unit_ms.load();
}

// Zero brings back the default unit, so a test can undo its setting.
void CWiFiBase::SetReconnectDelayUnitForTesting(uint32_t unit_ms) {
    g_reconnect_delay_unit_ms.store(unit_ms != 0 ? unit_ms : kReconnectDelayUnitMs);
}

bool CWiFiBase::isWaitingACK() {
    const bool waiting = waiting_ack_.load() != 0;
    if (waiting) LogPrint(2, QIV_HERE, "ACK Waiting!!\n");
    return waiting;
}

void CWiFiBase::clearWaitingACK() { waiting_ack_.store(0); }

// Claims the link for one request and queues it. True means that the record now belongs to the
// link thread and waiting_ack_ stays set until the transaction ends or is dropped; false means
// that the caller still owns the record.
bool CWiFiBase::postWiFiCmd(uint32_t message, WiFiRequest_t* record) {
    if (message >= WiFiMsg::CONNECT_TO_SERVER && message <= WiFiMsg::DELETE_FILE) {
        LogPrint(1, QIV_HERE, "%s\n", wifiMsgName(message));
    }
    // Test and set in one step, so that two requesters on different threads cannot both pass.
    uint32_t expected = 0;
    // Claimed before posting: the link thread could finish the request before PostMsg returns, and
    // a flag set afterwards would then stay set with nothing left to clear it.
    if (!waiting_ack_.compare_exchange_strong(expected, 1)) {
        // Called for its log line; the result is not needed, as the claim has already failed.
        isWaitingACK();
        LogPrint(1, QIV_HERE, "Ack waiting\n");
        return false;
    }
    // The record travels as a WiFiRequest_t pointer. threadProc has to cast back to that same type
    // before it casts down to the concrete request.
    if (!PostMsg(message, reinterpret_cast<uintptr_t>(record))) {
        // Nothing was queued that could end the wait, so it is given back here.
        waiting_ack_.store(0);
        LogPrint(1, QIV_HERE, "Post failed\n");
        return false;
    }
    LogPrint(1, QIV_HERE, "Start ACK waiting\n");
    return true;
}

// Posts a request and settles who owns it. If it cannot be queued, the requester is told through
// Refuse on the calling thread, the record is freed on return and the result is -1. With 0, the
// answer comes later from the link thread.
template <typename Request>
int CWiFiBase::postRequest(uint32_t message, std::unique_ptr<Request> request) {
    if (!postWiFiCmd(message, request.get())) {
        request->Refuse(kWiFiResultNotQueued);
        return -1;
    }
    // release only forgets the pointer. The link thread may have freed the record by now, so it
    // must not be read after a successful post.
    request.release();  // the link thread's now
    return 0;
}

int CWiFiBase::ConnectToServer(uint16_t port, const char* address, WiFiConnectCB_t fn, void* user) {
    auto request = std::make_unique<ConnectRequest_t>();
    request->port = port;
    // Copies at most one byte less than the field holds, so a longer address is cut and the last
    // byte, zero in a fresh record, ends the string. A null address leaves it empty.
    if (address != nullptr) std::strncpy(request->address, address, sizeof(request->address) - 1);
    request->fn = fn;
    request->user = user;
    {
        // The link thread takes port and address from these members and not from the record, for
        // this connection and for later reconnections, so they are stored before the request is
        // posted. The lock keeps it from reading a half-written pair.
        std::lock_guard<std::mutex> guard(address_lock_);
        port_ = port;
        address_ = request->address;
    }
    return postRequest(WiFiMsg::CONNECT_TO_SERVER, std::move(request));
}

// Shared by the requests that carry nothing but a callback; the message alone tells them apart.
int CWiFiBase::postSimpleCmd(uint32_t message, WiFiCmdCB_t fn, void* user) {
    auto request = std::make_unique<PlainRequest_t>();
    request->fn = fn;
    request->user = user;
    return postRequest(message, std::move(request));
}

namespace {

template <typename Record>
std::unique_ptr<RecordRequest_t<Record>> MakeRecordRequest(WiFiCmdRecCB_t<Record> fn, void* user,
                                                           bool refusedWithRecord) {
    auto request = std::make_unique<RecordRequest_t<Record>>();
    request->fn = fn;
    request->user = user;
    request->refusedWithRecord = refusedWithRecord;
    return request;
}

}  // namespace

int CWiFiBase::Disconnect(WiFiCmdCB_t fn, void* user) { return postSimpleCmd(WiFiMsg::DISCONNECT, fn, user); }

// Does not claim waiting_ack_, so it gets through while a request is running; threadProc then
// drops that transaction before it reconnects.
bool CWiFiBase::RequestReconnect() { return PostMsg(WiFiMsg::RECONNECT_REQ, 0); }

int CWiFiBase::GetDscKey(WiFiCmdRecCB_t<DscKey_t> fn, void* user) {
    auto request = MakeRecordRequest<DscKey_t>(fn, user, false);
    return postRequest(WiFiMsg::GET_DSC_KEY, std::move(request));
}

int CWiFiBase::SetMode(int mode, WiFiCmdCB_t fn, void* user) {
    auto request = std::make_unique<ModeRequest_t>();
    request->mode = mode;
    request->fn = fn;
    request->user = user;
    // Checked before waiting_ack_ is claimed, so a bad mode does not disturb a running request.
    // The record is filled first because Refuse needs the callback.
    if (mode < 0 || mode > 5) {
        request->Refuse(kWiFiResultNotQueued);
        return -1;
    }
    return postRequest(WiFiMsg::SET_MODE, std::move(request));
}

int CWiFiBase::GetLiveViewParam(WiFiCmdRecCB_t<LVParam_t> fn, void* user) {
    auto request = MakeRecordRequest<LVParam_t>(fn, user, true);
    return postRequest(WiFiMsg::GET_LV_PARAM, std::move(request));
}

int CWiFiBase::StillCapture(WiFiCmdCB_t fn, void* user) { return postSimpleCmd(WiFiMsg::STILL_CAPTURE, fn, user); }

int CWiFiBase::StartRec(WiFiCmdRecCB_t<LVParam_t> fn, void* user) {
    auto request = MakeRecordRequest<LVParam_t>(fn, user, true);
    return postRequest(WiFiMsg::START_REC, std::move(request));
}

int CWiFiBase::StopRec(WiFiCmdCB_t fn, void* user) { return postSimpleCmd(WiFiMsg::STOP_REC, fn, user); }

int CWiFiBase::SetParameter(const DscParams_t* params, WiFiCmdRecCB_t<DscParams_t> fn, void* user) {
    auto request = std::make_unique<ParamsRequest_t>();
    request->fn = fn;
    request->user = user;
    if (params == nullptr) {
        request->Refuse(kWiFiResultNotQueued);
        return -1;
    }
    // Copied into the record, so the caller's structure need not outlive this call.
    request->params = *params;
    return postRequest(WiFiMsg::SET_PARAMETER, std::move(request));
}

int CWiFiBase::GetParameters(WiFiCmdRecCB_t<DscParams_t> fn, void* user) {
    auto request = std::make_unique<ParamsRequest_t>();
    request->params = MakeDscParams(kDscParamsAll);
    request->fn = fn;
    request->user = user;
    return postRequest(WiFiMsg::GET_PARAMETERS, std::move(request));
}

int CWiFiBase::GetStatus(WiFiCmdRecCB_t<DscStatus_t> fn, void* user) {
    auto request = MakeRecordRequest<DscStatus_t>(fn, user, true);
    return postRequest(WiFiMsg::GET_STATUS, std::move(request));
}

int CWiFiBase::GetProfile(WiFiCmdRecCB_t<Profile_t> fn, void* user) {
    auto request = MakeRecordRequest<Profile_t>(fn, user, true);
    return postRequest(WiFiMsg::GET_PROFILE, std::move(request));
}

int CWiFiBase::SetProfile(const Profile_t* profile, WiFiCmdCB_t fn, void* user) {
    auto request = std::make_unique<ProfileRequest_t>();
    request->fn = fn;
    request->user = user;
    if (profile == nullptr) {
        request->Refuse(kWiFiResultNotQueued);
        return -1;
    }
    // As in SetParameter, the record holds its own copy and the caller may reuse the profile at
    // once.
    request->profile = *profile;
    return postRequest(WiFiMsg::SET_PROFILE, std::move(request));
}

int CWiFiBase::DeleteFiles(const int* indexes, int count, WiFiCmdCB_t fn, void* user) {
    auto request = std::make_unique<DeleteRequest_t>();
    // The list is copied. A null pointer or a count of 0 or less leaves it empty, and the request
    // is posted all the same.
    if (indexes != nullptr && count > 0) request->indexes.assign(indexes, indexes + count);
    request->fn = fn;
    request->user = user;
    return postRequest(WiFiMsg::DELETE_FILE, std::move(request));
}

// ---- callbacks of the parts ------------------------------------------------------------------

void CWiFiBase::_packetRxCBR(int event, CPacketRX::ReceiveACK_t* record, void* owner) {
    // The reader's events are handed to the link thread rather than handled here. Each carries the
    // serial from the context that was made along with this reader, not the socket's present one,
    // so that isStale can recognise events of an earlier connection.
    const auto* context = static_cast<const ReaderContext_t*>(owner);
    CWiFiBase* link = context->link;
    const uint32_t connection = context->connection;
    switch (event) {
        case CPacketRX::kPacket: {
            std::unique_ptr<CPacketRX::ReceiveACK_t> owned(record);
            if (!owned) return;
            owned->connection = connection;
            // Reported here and not on the link thread, so that the ack timeout learns of the
            // answer before the message waits its turn in the queue.
            CAckTimeout::Received(connection, owned->command);
            // Ownership moves with the message. If posting fails, owned still holds the record and
            // frees it.
            if (link->PostMsg(WiFiMsg::ACK_RECEIVED, reinterpret_cast<uintptr_t>(owned.get()))) owned.release();
            break;
        }
        case CPacketRX::kHeartbeat: link->PostMsg(WiFiMsg::RECV_HB, connection); break;
        case CPacketRX::kHeartbeatLost: link->PostMsg(WiFiMsg::LOST_HB, connection); break;
        case CPacketRX::kDeviceNameRequest: link->PostMsg(WiFiMsg::GET_DEV_NAME_REQ, connection); break;
        case CPacketRX::kReceiveError: link->PostMsg(WiFiMsg::RECV_ERR, connection); break;
        default: break;
    }
}

void CWiFiBase::_ackTimeoutCBR(int kind, int command, uint32_t connection, void* owner) {
    auto* link = static_cast<CWiFiBase*>(owner);
    // Kind 0 carries the connection alone. For the others the connection and the command share one
    // value: isStale reads the connection from the upper 32 bits and the command from the lower
    // 32, so connection 3 with command 5 arrives as 0x300000005. This needs a 64-bit uintptr_t.
    if (kind == 0) {
        link->PostMsg(WiFiMsg::ACK_PROCESSING, connection);
    } else {
        link->PostMsg(WiFiMsg::ACK_TIME_OUT, static_cast<uintptr_t>(AckKey(connection, static_cast<uint32_t>(command))));
    }
}

// A failed send is posted as a receive error, so both take the same way to a reconnection.
void CWiFiBase::_sendFailedCBR(uint32_t connection, void* owner) {
    static_cast<CWiFiBase*>(owner)->PostMsg(WiFiMsg::RECV_ERR, connection);
}

// Handed to HookMsg as its end callback; once it has run, the next request can claim the link.
void CWiFiBase::_hookEndCBR(void* link) {
    static_cast<CWiFiBase*>(link)->clearWaitingACK();
    LogPrint(1, QIV_HERE, "release Ack waiting\n");
}

void CWiFiBase::_postMsgCBR(void* link, uint32_t message, uintptr_t wParam) {
    static_cast<CWiFiBase*>(link)->PostMsg(message, wParam);
}

void CWiFiBase::_reconnectCBR(int errCode, const DscParams_t* params, const DscStatus_t* status, const char* key,
                              void* user) {
    // Stands in for the owner's callback when the link reconnects by itself. The code passes
    // through uint32_t, so -1 travels as 0xFFFFFFFF without sign extension and threadProc turns it
    // back into -1.
    static_cast<CWiFiBase*>(user)->PostMsg(WiFiMsg::RECONNECTED, static_cast<uint32_t>(errCode));
}

void CWiFiBase::_handshakeEndCBR(int errCode, const DscParams_t* params, const DscStatus_t* status, const char* key,
                                 void* link) {
    // Sorts the two ways a handshake can end. An error with the socket closed is a lost attempt
    // and may be retried; success, or an error on a socket that is still open, is a result and
    // goes to the requester through endConnecting.
    auto* self = static_cast<CWiFiBase*>(link);
    if (errCode != 0 && self->socket_.GetSocket() < 0) {
        // A send of the handshake found the connection gone (the socket is closed by then): the
        // camera ended it before the handshake ended, which is a failed attempt, not a result.
        // It is counted once the handshake has let go; the attempts still hold the link.
        self->connecting_.connectionGone = true;
        // Taken again in case the wait has been released already, so that no request slips in
        // before the next attempt. threadProc calls attemptLost once HookMsg has returned and
        // current_ is gone.
        self->waiting_ack_.store(1);
        return;
    }
    self->endConnecting(errCode, params, status, key);
}

// The key is the timer's own; threadProc compares it with retryKey, so a timer left over from an
// earlier series does nothing.
void CWiFiBase::_reconnectDueCBR(uint32_t key, void* link) {
    static_cast<CWiFiBase*>(link)->PostMsg(WiFiMsg::RECONNECT_DUE, key);
}

// ---- link thread -------------------------------------------------------------------------------

void CWiFiBase::notify(int code, int kind, const DscStatus_t* status) {
    if (notify_ != nullptr) notify_(code, kind, status, owner_);
}

void CWiFiBase::answerHeartbeat() {
    socket_.SendCommand(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::ACK_RESPONSE, 0);
}

void CWiFiBase::dropCurrent(int code) {
    // Moved out first, so that current_ is already empty when Abandon reaches the requester. The
    // transaction is destroyed on return.
    std::unique_ptr<CWiFiCmd> dropped = std::move(current_);
    if (!dropped) return;
    if (connecting_.handshaking) {
        // The handshake's requester is the attempts': told when they end.
        connecting_.handshaking = false;
        return;
    }
    if (!dropped->IsCompleted()) LogPrint(1, QIV_HERE, "%s dropped\n", dropped->GetName());
    dropped->Abandon(code);
}

// Expects current_ to be empty; threadProc sees to that by refusing requests while a transaction
// or a connection series is active. If Start fails, the requester is told at once through
// dropCurrent.
void CWiFiBase::startTransaction(std::unique_ptr<CWiFiCmd> command) {
    current_ = std::move(command);
    if (!current_->Start()) {
        // The wait goes first, so that the requester may ask again from its callback.
        clearWaitingACK();
        dropCurrent(kWiFiResultDropped);
    }
}

// Tells whether a message belongs to a connection that no longer counts; if so, it has been fully
// dealt with and the caller just skips it. For a timeout that does count, wParam is cut down to
// the bare command, which is what the later handlers get.
bool CWiFiBase::isStale(uint32_t message, uintptr_t* wParam) {
    // The connection whose events still count; none once the link has released the last one.
    const uint32_t current = socket_.ConnectionSerial() != released_connection_ ? socket_.ConnectionSerial() : 0;
    switch (message) {
        case WiFiMsg::ACK_TIME_OUT:
        case WiFiMsg::ACK_PROCESSING: {
            const auto value = static_cast<uint64_t>(*wParam);
            const auto connection = static_cast<uint32_t>(message == WiFiMsg::ACK_TIME_OUT ? value >> 32 : value);
            if (connection == current) {
                if (message == WiFiMsg::ACK_TIME_OUT) *wParam = static_cast<uint32_t>(value);
                return false;
            }
            LogPrint(1, QIV_HERE, "%s(%s) of connection %u ignored\n", wifiMsgName(message),
                     message == WiFiMsg::ACK_TIME_OUT ? commandName(static_cast<uint32_t>(value)).c_str() : "",
                     connection);
            return true;
        }
        case WiFiMsg::RECV_HB:
        case WiFiMsg::LOST_HB:
        case WiFiMsg::GET_DEV_NAME_REQ:
        case WiFiMsg::RECV_ERR:
            if (static_cast<uint32_t>(*wParam) == current) return false;
            LogPrint(1, QIV_HERE, "%s of connection %u ignored\n", wifiMsgName(message), static_cast<uint32_t>(*wParam));
            return true;
        case WiFiMsg::ACK_RECEIVED: {
            auto* record = reinterpret_cast<CPacketRX::ReceiveACK_t*>(*wParam);
            // A null record is let through; the handlers in threadProc check for it.
            if (record == nullptr || record->connection == current) return false;
            LogPrint(1, QIV_HERE, "%s of connection %u ignored\n", commandName(record->command).c_str(), record->connection);
            // The message owned the record and goes no further, so it is freed here.
            delete record;
            return true;
        }
        default:
            return false;
    }
}

// The link thread's loop. Messages are sorted in a fixed order: stale ones, a reconnection's
// result, requests that cannot run now, messages for the running transaction, and last the idle
// link. current_ and connecting_ are changed on this thread, so they need no lock.
uint32_t CWiFiBase::threadProc(void* parameter) {
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) break;

        // Skipped messages still signal their event, as whoever posted them may be waiting on it.
        if (preDispatchMsg(message, wParam) || isStale(message, &wParam)) {
            platform::SignalMessageEvent(lParam);
            if (message == WM_QUIT) break;
            continue;
        }

        const bool is_request = message >= WiFiMsg::CONNECT_TO_SERVER && message <= WiFiMsg::DELETE_FILE;
        // Owns a request's record for the rest of this pass, whichever branch is taken, so it is
        // freed when the message is done. What a transaction needs longer has to be copied or
        // moved out of it.
        std::unique_ptr<WiFiRequest_t> request(is_request ? reinterpret_cast<WiFiRequest_t*>(wParam) : nullptr);

        if (message == WiFiMsg::RECONNECTED) {
            // The link's own report of a reconnection's result: told also when a transaction or
            // the next connection's handshake runs by the time it is taken.
            const int code = static_cast<int>(static_cast<uint32_t>(wParam));
            LogPrint(1, QIV_HERE, "reconnected(%d)\n", code);
            notify(code, NotifyKind::RECONNECTED, nullptr);
        } else if (request && (current_ || connecting_.active)) {
            // Queued before a reconnection took the link over: it cannot run now.
            LogPrint(1, QIV_HERE, "%s refused: link busy\n", wifiMsgName(message));
            // waiting_ack_ is left set, because it now stands for the running transaction or the
            // connection attempts and not for this request. Clearing it would let another request
            // in too early.
            request->Refuse(kWiFiResultNotQueued);
        } else if (current_) {
            // During a transaction a lost heartbeat drops that transaction but leaves the
            // connection open. During a handshake it counts as a failed attempt, and the
            // connection is released.
            if (message == WiFiMsg::LOST_HB) {
                notify(-1, NotifyKind::NONE_HB, nullptr);
                if (connecting_.handshaking) {
                    // Close to attemptLost, but without its SOCKET_ERR notice, as the owner has
                    // just been told NONE_HB.
                    dropCurrent(kWiFiResultDropped);
                    releaseConnection();
                    attemptFailed();
                } else {
                    // Cleared before the drop for the same reason as in startTransaction: the
                    // requester may ask again from its callback.
                    clearWaitingACK();
                    dropCurrent(kWiFiResultDropped);
                }
            } else if (message == WiFiMsg::RECV_ERR && connecting_.handshaking) {
                // The handshake is taken down before attemptLost, which may start the next attempt
                // and fill current_ anew.
                dropCurrent(kWiFiResultDropped);
                attemptLost();
            } else if (message == WiFiMsg::RECONNECT_REQ && connecting_.handshaking) {
                LogPrint(1, QIV_HERE, "reconnecting already\n");
            } else if (message == WiFiMsg::RECV_ERR || message == WiFiMsg::RECONNECT_REQ) {
                // A request made from the dropped requester's callback is queued behind this
                // message. If the reconnection is still going on when that request is taken, it is
                // refused as link busy.
                clearWaitingACK();
                dropCurrent(kWiFiResultDropped);
                reconnect();
            } else {
                // A camera notice is served even while a transaction runs. The record is not freed
                // here, because HookMsg gets the same pointer just below.
                if (message == WiFiMsg::ACK_RECEIVED && wParam != 0) {
                    onAckReceived(reinterpret_cast<CPacketRX::ReceiveACK_t*>(wParam));
                } else if (message == WiFiMsg::RECV_HB) {
                    answerHeartbeat();
                }
                LogPrint(1, QIV_HERE, "hook:%s(%s)\n", current_->GetName(), wifiMsgName(message));
                // True means that the transaction is over. current_ is emptied before attemptLost,
                // since that may put a new handshake into it.
                if (current_->HookMsg(message, wParam, &CWiFiBase::_hookEndCBR, this)) {
                    connecting_.handshaking = false;
                    current_.reset();
                    if (connecting_.connectionGone) attemptLost();
                }
            }
        } else {
            switch (message) {
                case WiFiMsg::CONNECT_TO_SERVER: {
                    // The owner's callback is also kept apart from the series, because giveUp
                    // reports to it even when a later reconnection fails. Clearing established_
                    // keeps the life of an earlier connection from counting against this one.
                    const auto& connect = *static_cast<ConnectRequest_t*>(request.get());
                    owner_connect_fn_ = connect.fn;
                    owner_connect_user_ = connect.user;
                    established_ = Established_t{};
                    beginConnecting(connect.fn, connect.user);
                    break;
                }
                case WiFiMsg::DISCONNECT: onDisconnect(*static_cast<PlainRequest_t*>(request.get())); break;
                case WiFiMsg::GET_DSC_KEY:
                    onGetDscKey(*static_cast<RecordRequest_t<DscKey_t>*>(request.get()));
                    break;
                case WiFiMsg::GET_LV_PARAM:
                    onGetLVParam(*static_cast<RecordRequest_t<LVParam_t>*>(request.get()));
                    break;
                case WiFiMsg::SET_MODE: onSetMode(*static_cast<ModeRequest_t*>(request.get())); break;
                case WiFiMsg::STILL_CAPTURE: onStillCapture(*static_cast<PlainRequest_t*>(request.get())); break;
                case WiFiMsg::START_REC:
                    onStartRec(*static_cast<RecordRequest_t<LVParam_t>*>(request.get()));
                    break;
                case WiFiMsg::STOP_REC: onStopRec(*static_cast<PlainRequest_t*>(request.get())); break;
                case WiFiMsg::SET_PARAMETER: onSetParameter(*static_cast<ParamsRequest_t*>(request.get())); break;
                case WiFiMsg::GET_PARAMETERS: onGetParameters(*static_cast<ParamsRequest_t*>(request.get())); break;
                case WiFiMsg::GET_STATUS:
                    onGetStatus(*static_cast<RecordRequest_t<DscStatus_t>*>(request.get()));
                    break;
                case WiFiMsg::GET_PROFILE:
                    onGetProfile(*static_cast<RecordRequest_t<Profile_t>*>(request.get()));
                    break;
                case WiFiMsg::SET_PROFILE: onSetProfile(*static_cast<ProfileRequest_t*>(request.get())); break;
                case WiFiMsg::DELETE_FILE: onDeleteFiles(*static_cast<DeleteRequest_t*>(request.get())); break;
                case WiFiMsg::ACK_RECEIVED: {
                    // Without a transaction nobody else takes the record, so it is owned and freed
                    // here.
                    std::unique_ptr<CPacketRX::ReceiveACK_t> record(reinterpret_cast<CPacketRX::ReceiveACK_t*>(wParam));
                    if (record) onAckReceived(record.get());
                    break;
                }
                case WiFiMsg::RECV_HB: answerHeartbeat(); break;
                case WiFiMsg::LOST_HB: notify(-1, NotifyKind::NONE_HB, nullptr); break;
                case WiFiMsg::RECV_ERR:
                case WiFiMsg::RECONNECT_REQ:
                    // Reached in the pause between two attempts. The next attempt is already
                    // scheduled, so the event neither adds a failure nor starts a second series.
                    if (connecting_.active) {
                        LogPrint(1, QIV_HERE, "reconnecting already\n");
                    } else {
                        reconnect();
                    }
                    break;
                case WiFiMsg::RECONNECT_DUE:
                    // Only the timer of the present pause may start an attempt. The key is cleared
                    // first, so the same message cannot start it twice.
                    if (connecting_.active && connecting_.retryKey != 0 &&
                        connecting_.retryKey == static_cast<uint32_t>(wParam)) {
                        connecting_.retryKey = 0;
                        attemptConnection();
                    }
                    break;
                default: break;
            }
        }
        if (message == WM_QUIT) {
            // Nobody is left waiting for an answer that can no longer come.
            dropCurrent(kWiFiResultDropped);
            // A handshake dropped just above told nobody, so the series' requester gets its answer
            // here, with blank records and an empty key.
            if (connecting_.active) {
                const DscParams_t params{};
                const DscStatus_t status{};
                endConnecting(kWiFiResultDropped, &params, &status, "");
            }
        }
        // Signalled after the handling, so that whoever waits on the event finds the message dealt
        // with.
        platform::SignalMessageEvent(lParam);
        if (message == WM_QUIT) break;
    }
    return 0;
}

// ---- connecting --------------------------------------------------------------------------------

void CWiFiBase::beginConnecting(WiFiConnectCB_t fn, void* user, int failed) {
    // Starts a new series and forgets the old one, including its retryKey, so a timer still
    // running from before no longer matches.
    connecting_ = Connecting_t{};
    connecting_.active = true;
    connecting_.fn = fn;
    connecting_.user = user;
    connecting_.failed = failed;
    // With no failures the first attempt runs at once. A count carried over by reconnect first
    // costs a pause, or ends the series without an attempt if it has already reached the limit.
    if (failed == 0) {
        attemptConnection();
    } else if (failed >= kMaxConnectAttempts) {
        giveUp();
    } else {
        pauseThenAttempt();
    }
}

void CWiFiBase::attemptConnection() {
    uint16_t port = 0;
    std::string address;
    {
        // Copied under the lock and used after it, so a caller of ConnectToServer is not held up
        // while the socket connects.
        std::lock_guard<std::mutex> guard(address_lock_);
        port = port_;
        address = address_;
    }
    notify(1, NotifyKind::SOCKET_STATUS, nullptr);
    // True means that the handshake is under way, not that it has succeeded; its end arrives later
    // through _handshakeEndCBR. The two notices bracket the connecting itself.
    const bool started = onConnectToServer(port, address.c_str());
    notify(0, NotifyKind::SOCKET_STATUS, nullptr);
    if (!started) attemptFailed();
}

void CWiFiBase::attemptLost() {
    // Cleared first, or the end of the next handshake would be taken for another lost connection.
    connecting_.connectionGone = false;
    releaseConnection();
    notify(-1, NotifyKind::SOCKET_ERR, nullptr);
    attemptFailed();
}

// Counts one failure and either ends the series or schedules the next attempt. Failures at
// connecting, in the handshake and by lost heartbeat all end up here.
void CWiFiBase::attemptFailed() {
    ++connecting_.failed;
    if (connecting_.failed >= kMaxConnectAttempts) {
        giveUp();
        return;
    }
    pauseThenAttempt();
}

void CWiFiBase::pauseThenAttempt() {
    const uint32_t delay_ms = ReconnectDelayMs(connecting_.failed);
    LogPrint(1, QIV_HERE, "next connection attempt in %u ms (%d/%d failed)\n", delay_ms, connecting_.failed,
             kMaxConnectAttempts);
    // The timer may fire before the key is stored, but it merely posts a message, which this same
    // thread takes after returning to its loop. By then retryKey is set.
    connecting_.retryKey = TimerSchedule(delay_ms, &CWiFiBase::_reconnectDueCBR, this);
    // Without a timer the pause cannot be kept: try again at once rather than never.
    if (connecting_.retryKey == 0) attemptConnection();
}

void CWiFiBase::giveUp() {
    LogPrint(1, QIV_HERE, "connection lost: %d attempts failed\n", connecting_.failed);
    // After the log line, which still needs the count. From here on requests are no longer refused
    // as link busy.
    connecting_ = Connecting_t{};
    // Its ticker would go on reporting heartbeat losses of a connection that is gone.
    reader_.reset();
    releaseConnection();
    // Reader, socket and wait are let go before the owner hears of the loss, so it may call
    // ConnectToServer from its callback.
    clearWaitingACK();
    const DscParams_t params{};
    const DscStatus_t status{};
    // Goes to the owner's connect callback and not to the series' own, which for a reconnection is
    // _reconnectCBR. A series that is given up therefore ends with kWiFiResultLost here and posts
    // no RECONNECTED.
    if (owner_connect_fn_ != nullptr) owner_connect_fn_(kWiFiResultLost, &params, &status, "", owner_connect_user_);
}

void CWiFiBase::endConnecting(int result, const DscParams_t* params, const DscStatus_t* status, const char* key) {
    // Copied and reset before the callback, so that the callback finds no series active.
    const Connecting_t ended = connecting_;
    connecting_ = Connecting_t{};
    // The failures so far stay counted until this connection has shown that it lasts, also after a
    // handshake the camera refused or left unanswered: the connection is open either way.
    established_ = Established_t{true, NowMs(), ended.failed};
    if (ended.fn != nullptr) ended.fn(result, params, status, key, ended.user);
}

// Replaces a broken connection. One that lasted less than kStableConnectionMs counts as a failure:
// with failedBefore at 1, failed becomes 2, and if that is under the limit the next attempt waits
// 1500 ms at the default unit. One that lasted longer, or none at all, starts at 0 and is tried at
// once. Without this, a camera that accepts and then drops connections would be retried endlessly
// without a pause.
void CWiFiBase::reconnect() {
    LogPrint(1, QIV_HERE, "reconnect\r\n");
    int failed = 0;
    if (established_.up) {
        const uint64_t lived_ms = NowMs() - established_.sinceMs;
        if (lived_ms < kStableConnectionMs) {
            failed = established_.failedBefore + 1;
            LogPrint(1, QIV_HERE, "connection ended after %llu ms: counted as failed (%d/%d)\n",
                     static_cast<unsigned long long>(lived_ms), failed, kMaxConnectAttempts);
        }
    }
    // Cleared after use, so the same connection cannot be counted twice.
    established_ = Established_t{};
    releaseConnection();
    notify(-1, NotifyKind::SOCKET_ERR, nullptr);
    // The reconnection holds the link as a queued request does, until its handshake ends.
    waiting_ack_.store(1);
    // The link is its own requester here, so the result comes back as a RECONNECTED notice rather
    // than through the owner's connect callback.
    beginConnecting(&CWiFiBase::_reconnectCBR, this, failed);
}

void CWiFiBase::releaseConnection() {
    // Noted before closing: from now on isStale ignores what this connection's reader, timeouts or
    // failed sends have queued or still post.
    released_connection_ = socket_.ConnectionSerial();
    socket_.Close();
}

// ---- request handlers --------------------------------------------------------------------------

std::unique_ptr<CWiFiCmd> CWiFiBase::newHandshake(WiFiConnectCB_t fn, void* user) {
    return std::make_unique<CConnectToServerMk3>(&socket_, fn, user, &CWiFiBase::_postMsgCBR, this);
}

bool CWiFiBase::onConnectToServer(uint16_t port, const char* address) {
    // Opens the socket, starts a reader for it and then the handshake. The callbacks are set
    // before Connect, so they are in place for the first command sent.
    socket_.SetAckCallback(&CWiFiBase::_ackTimeoutCBR, this);
    socket_.SetSendFailedCallback(&CWiFiBase::_sendFailedCBR, this);
    // No reader of an earlier connection may touch the new socket.
    reader_.reset();
    try {
        if (!socket_.Connect(port, address)) throw SetException(QIV_HERE, -1);
        // Made after Connect, because it has to hold the new connection's serial. The reader using
        // the previous context was destroyed above, so replacing it leaves no dangling pointer.
        reader_context_ = std::make_unique<ReaderContext_t>(ReaderContext_t{this, socket_.ConnectionSerial()});
        reader_ = std::make_unique<CPacketRX>(&socket_, &CWiFiBase::_packetRxCBR, reader_context_.get());
        current_ = newHandshake(&CWiFiBase::_handshakeEndCBR, this);
        // Set before Start, so the transaction is marked as the series' handshake from its first
        // step. A null handshake leaves it false and is treated as a failed start.
        connecting_.handshaking = current_ != nullptr;
        if (!current_ || !current_->Start()) throw SetException(QIV_HERE, -1);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        // A failed connect, a missing handshake and a failed start share this cleanup. A reader
        // already made stays until the next attempt or giveUp resets it; its events no longer
        // count, because the serial has been released.
        releaseConnection();
        notify(-1, NotifyKind::SOCKET_ERR, nullptr);
        connecting_.handshaking = false;
        // Reset without Abandon, since the requester belongs to the series and is told when that
        // ends.
        current_.reset();
        return false;
    }
}

void CWiFiBase::onDisconnect(const PlainRequest_t& request) {
    // As in the handlers below, callback and user pointer are handed over by value, because the
    // request record is freed as soon as this message is done.
    startTransaction(std::make_unique<CDisconnect>(&socket_, request.fn, request.user));
}

void CWiFiBase::onGetDscKey(const RecordRequest_t<DscKey_t>& request) {
    startTransaction(std::make_unique<CGetDscKey>(&socket_, request.fn, request.user));
}

void CWiFiBase::onGetLVParam(const RecordRequest_t<LVParam_t>& request) {
    startTransaction(std::make_unique<CGetLVParam>(&socket_, request.fn, request.user));
}

void CWiFiBase::onSetMode(const ModeRequest_t& request) {
    startTransaction(std::make_unique<CSetMode>(&socket_, request.mode, request.fn, request.user));
}

void CWiFiBase::onStillCapture(const PlainRequest_t& request) {
    startTransaction(std::make_unique<CStillCapture>(&socket_, request.fn, request.user));
}

void CWiFiBase::onStartRec(const RecordRequest_t<LVParam_t>& request) {
    startTransaction(std::make_unique<CStartRec>(&socket_, request.fn, request.user));
}

void CWiFiBase::onStopRec(const PlainRequest_t& request) {
    startTransaction(std::make_unique<CStopRec>(&socket_, request.fn, request.user));
}

void CWiFiBase::onSetParameter(const ParamsRequest_t& request) {
    // The pointer leads into the request record, which lives only until this message is done, so
    // the transaction must not rely on it afterwards.
    startTransaction(std::make_unique<CSetParameter>(&socket_, &request.params, request.fn, request.user));
}

void CWiFiBase::onGetParameters(const ParamsRequest_t& request) {
    startTransaction(std::make_unique<CGetParameters>(&socket_, request.fn, request.user));
}

void CWiFiBase::onGetStatus(const RecordRequest_t<DscStatus_t>& request) {
    startTransaction(std::make_unique<CGetStatus>(&socket_, request.fn, request.user));
}

void CWiFiBase::onGetProfile(const RecordRequest_t<Profile_t>& request) {
    startTransaction(std::make_unique<CGetProfile>(&socket_, request.fn, request.user));
}

void CWiFiBase::onSetProfile(const ProfileRequest_t& request) {
    // The same limit applies as for the parameters above: the profile is gone once this message is
    // done.
    startTransaction(std::make_unique<CSetProfile>(&socket_, &request.profile, request.fn, request.user));
}

// Takes the request as non-const because the index list is moved into the transaction instead of
// copied.
void CWiFiBase::onDeleteFiles(DeleteRequest_t& request) {
    startTransaction(std::make_unique<CDeleteFiles>(&socket_, std::move(request.indexes), request.fn, request.user));
}

// ---- notices and mappings ----------------------------------------------------------------------

void CWiFiBase::copyStatus(const DscStatusElement_t& element, DscStatus_t* status) { CopyDscStatus(element, status); }

// Maps a status code to a notice kind: 0 means ALL, and 2 to 20 become 1 to 19, so 2 gives 1 and
// 20 gives 19. Code 1, codes above 20 and a null pointer give -1.
int CWiFiBase::toNotifyKind(const uint32_t* statusCode) {
    if (statusCode == nullptr) return -1;
    const uint32_t code = *statusCode;
    if (code == 0) return NotifyKind::ALL;
    if (code >= 2 && code <= 20) return static_cast<int>(code) - 1;
    return -1;
}

// Expects 8 readable bytes and takes the code from the second word. The 41 codes from 0x90000001
// to 0x90000029 map in order from DISK_FAIL up, so 0x90000003 gives DISK_FAIL + 2. The kinds in
// NotifyKind have to keep that order without gaps.
int CWiFiBase::sysMsgToNotifyKind(const uint8_t* element8) {
    if (element8 == nullptr) return -1;
    const uint32_t code = ReadWord(element8 + 4);
    if (code >= 0x90000001u && code <= 0x90000029u) return static_cast<int>(code - 0x90000001u) + NotifyKind::DISK_FAIL;
    switch (code) {
        case 0x90001001u: return NotifyKind::CARD_IS_NOT_FORMAT;
        case 0x90002001u: return NotifyKind::LENS_PARKING;
        case 0x90002002u: return NotifyKind::LENS_UNSUPPORT;
        case 0x90002003u: return NotifyKind::LENS_REINSTALL;
        case 0x90003001u: return NotifyKind::BATTERY_TEMPER;
        case 0x90003002u: return NotifyKind::POWER_SAVING;
        default: return -1;
    }
}

// Folds the camera's answer types into a few result numbers, so that session, capture and
// recording variants of one outcome share a result. Success and the ready and final steps give 0,
// an unknown type gives -1, and no type gives 8.
int CWiFiBase::ackToResult(uint32_t type) {
    switch (type) {
        case SynAck::ACK_SUCCESS:
        case SynAck::ACK_ACTION:
        case SynAck::ACK_SESSION_OK:
        case SynAck::ACK_CAP_READY:
        case SynAck::ACK_CAP_FINAL:
        case SynAck::ACK_REC_READY:
        case SynAck::ACK_REC_FINAL: return 0;
        case SynAck::ACK_FAIL:
        case SynAck::ACK_SESSION_FAIL:
        case SynAck::ACK_CAP_FAIL:
        case SynAck::ACK_REC_FAIL: return 1;
        case SynAck::ACK_BUSY:
        case SynAck::ACK_CAP_BUSY:
        case SynAck::ACK_REC_BUSY: return 2;
        case SynAck::ACK_NOT_SUPORT: return 3;
        case SynAck::ACK_CAP_DISKFULL:
        case SynAck::ACK_REC_DISKFULL:
        case SynAck::ACK_DISK_FULL:
        case SynAck::ACK_NAND_FULL: return 4;
        case SynAck::ACK_DISK_PROTECT: return 5;
        case SynAck::ACK_MAX_FOLDER: return 6;
        case SynAck::ACK_BATTERY_END_LEVEL: return 7;
        case SynAck::ACK_MAX: return 9;
        default: return -1;
    }
}

// Serves notices that the camera sends by itself: checks the packet, tells the owner and answers.
// True means that an answer was sent; other packet types and unknown commands give false. The
// record is only read and stays with the caller.
bool CWiFiBase::onAckReceived(const CPacketRX::ReceiveACK_t* record) {
    if (record == nullptr) return false;
    if (record->type != SynAck::SYN_NOTIFY) {
        LogPrint(1, QIV_HERE, "%s\n", synAckName(record->type).c_str());
        return false;
    }
    const ReceivedPacket packet = record->Packet();
    const uint32_t count = packet.ElementCount();
    // Stays 0 when the packet does not have the expected form; the notice is then answered without
    // the owner being told.
    uint32_t answer_info_id = 0;
    switch (record->command) {
        case CameraCmd::NOTIFY_DSC_PARA_CHANGE: {
            const uint8_t* first = packet.DataAt(0, 4);
            // The first element is one word that sets up the parameter record; the elements after
            // it are parsed into that record one by one.
            if (packet.Command() == CameraCmd::NOTIFY_DSC_PARA_CHANGE && count >= 3 && first != nullptr) {
                DscParams_t params = MakeDscParams(ReadWord(first));
                for (uint32_t i = 1; i < count; ++i) {
                    ElementDescriptor_t descriptor{};
                    // Stops at the first element that cannot be described; what was parsed up to
                    // there is still reported.
                    if (!packet.Descriptor(i, &descriptor)) break;
                    CWiFiInoParserBase::ParseInfo(packet, &params, descriptor);
                }
                if (prm_chg_notify_ != nullptr) prm_chg_notify_(0, &params, owner_);
                answer_info_id = params.infoId;
            }
            break;
        }
        case CameraCmd::NOTIFY_DSC_STATUS: {
            const uint8_t* first = packet.DataAt(0, 8);
            // The second element follows directly on the 8 bytes of the first, hence offset 8.
            const uint8_t* second = packet.DataAt(8, kDscStatusElementSize);
            if (packet.Command() == CameraCmd::NOTIFY_DSC_STATUS && count == 2 && first != nullptr &&
                second != nullptr) {
                const uint32_t status_code = ReadWord(first);
                DscStatusElement_t element{};
                std::memcpy(element.bytes, second, sizeof(element.bytes));
                DscStatus_t status{};
                copyStatus(element, &status);
                notify(0, toNotifyKind(&status_code), &status);
                answer_info_id = status_code;
            }
            break;
        }
        case CameraCmd::NOTIFY_DSC_SYSTEM_MSG: {
            const uint8_t* element = packet.DataAt(0, 8);
            if (packet.Command() == CameraCmd::NOTIFY_DSC_SYSTEM_MSG && count == 1 && element != nullptr) {
                // An unknown code is still passed on, with kind -1, and answered with the code
                // itself.
                notify(0, sysMsgToNotifyKind(element), nullptr);
                answer_info_id = ReadWord(element + 4);
            }
            break;
        }
        default:
            return false;
    }
    // Sent after the owner's callback has returned, so a slow callback delays the answer to the
    // camera.
    socket_.SendCommand(record->command, SynAck::ACK_RESPONSE, answer_info_id);
    return true;
}
