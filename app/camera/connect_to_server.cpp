/*
 * Runs the connection handshake as a chain of requests driven by incoming messages. Start sends
 * the application status; after the camera accepts it, the camera's own device-name request
 * triggers the status request, and from there each good answer is stored and sets off the next
 * request. HookMsg receives the messages and passes answers to handleACK, which advances, resends
 * or ends the handshake. On an end, finish reports the result with the records read so far. The
 * stage is kept for logging and GetStage; answers are matched by their command, not by the stage.
 */
#include "app/camera/connect_to_server.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "app/camera/app_status_element.h"
#include "app/camera/camera_protocol.h"
#include "app/camera/packet_packer.h"
#include "app/camera/private_profile_element.h"
#include "app/camera/socket_wrapper.h"
#include "app/camera/wifi_ino_parser_base.h"
#include "app/camera/wifi_messages.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {

// Shared by all handshakes in the process; atomic so that it can be replaced while another thread
// reads it.
std::atomic<time_t (*)()> g_clock{nullptr};

// Loads the pointer once, so the null test and the call see the same value even if the clock is
// replaced in between.
time_t Now() {
    const auto clock = g_clock.load();
    return clock != nullptr ? clock() : std::time(nullptr);
}

// The device-name element answered to the camera (72 bytes).
struct DeviceNameElement_t {
    char name[72];
};
static_assert(sizeof(DeviceNameElement_t) == 72);

// The date-and-time element (8 bytes).
struct DateTimeElement_t {
    uint32_t value;
    uint32_t zero;
};
static_assert(sizeof(DateTimeElement_t) == 8);

}  // namespace

CConnectToServer::CConnectToServer(const char* name, CSocketWrapper* socket, WiFiConnectCB_t fn, void* user,
                                   PostMsgCB_t post, void* link)
    : CWiFiCmd(name, socket), fn_(fn), user_(user), post_(post), link_(link) {}

void CConnectToServer::SetClockForTesting(time_t (*now)()) { g_clock.store(now); }

// The names are indexed by the Stage value, so their order must follow the enum. ReadyToComm (8)
// is the last valid index; 9 and above give "Unknown".
const char* CConnectToServer::stageName(uint32_t stage) const {
    static constexpr const char* kNames[] = {"FirstState",       "WaitInitAppACK",   "WaitDevNameCmd",
                                             "WaitDscStatusACK", "WaitDscParamsACK", "WaitDscKeyACK",
                                             "WaitSetDateTimeACK", "WaitSetWPO",     "ReadyToComm"};
    return stage <= ReadyToComm ? kNames[stage] : "Unknown";
}

// Logs before assigning, so that the line shows both the old and the new stage. Clearing the retry
// count gives each stage its own full set of retries.
void CConnectToServer::setWaitStage(uint32_t stage) {
    LogPrint(3, QIV_HERE, stageLogFormat(), stageName(stage_), stageName(stage));
    stage_ = stage;
    retry_ = 0;
}

// Adds the zone's standard offset without reading it directly. l gives back s, while g reads the
// UTC fields as local standard time and so equals s minus the offset; 2*l - g is therefore s plus
// the offset. In a zone one hour ahead of UTC, s = 3600 gives l = 3600, g = 0 and a result of
// 7200. Setting tm_isdst to 0 keeps daylight saving out of the offset.
uint32_t CConnectToServer::DateTimeValue(time_t now) {
    // Seconds since 2000-01-01 00:00:00 UTC.
    const time_t s = now - 946684800;
    tm local{};
    localtime_r(&s, &local);
    const time_t l = mktime(&local);
    tm utc{};
    gmtime_r(&s, &utc);
    utc.tm_isdst = 0;
    const time_t g = mktime(&utc);
    return static_cast<uint32_t>(static_cast<int64_t>(2) * l - g);
}

uint32_t CConnectToServer::getDateTimeValue() { return DateTimeValue(Now()); }

bool CConnectToServer::isProfileSuccess(uint32_t type) const { return type == SynAck::ACK_SUCCESS; }

void CConnectToServer::convertStatus(DscStatus_t* status) { CopyOldDscStatus(status_element_, status); }

// Builds a packet with at most one element; a null element sends the bare command. A nonzero
// return is the send error, which callers use as the handshake's result.
int32_t CConnectToServer::sendRequest(uint32_t command, uint32_t type, const void* element, uint32_t size) {
    CPacketPacker packet(command, type, 0);
    if (element != nullptr) packet.AddElement(element, size, 0);
    const int32_t result = socket_->SendPacket(&packet);
    // Only requests are tracked, so the device-name answer, sent as ACK_SUCCESS, doesn't replace
    // the command whose time-out is being watched.
    if (tracksAwaitedCommand() && type == SynAck::SYN_REQUEST) awaited_ = command;
    return result;
}

int32_t CConnectToServer::sendAppStatus() {
    const AppStatusElement_t element = MakeAppStatus(2, 1);
    return sendRequest(CameraCmd::SEND_APP_STATUS, SynAck::SYN_REQUEST, &element, sizeof(element));
}

// The first send carries the clock element; a retry from handleACK passes false and sends the
// command alone.
int32_t CConnectToServer::sendDateTime(bool with_element) {
    const DateTimeElement_t element{getDateTimeValue(), 0};
    return sendRequest(CameraCmd::SEND_DATE_TIME, SynAck::SYN_REQUEST, with_element ? &element : nullptr,
                       with_element ? sizeof(element) : 0);
}

int32_t CConnectToServer::sendPrivateProfile() {
    const PrivateProfileElement_t element = PrivateProfileElement_t::FromProfile(Profile_t{}, 3);
    return sendRequest(CameraCmd::SET_PRIVATE_PROFILE, SynAck::SYN_REQUEST, &element, sizeof(element));
}

// The element starts zeroed, so the text and its terminator take 8 bytes and the other 64 go out
// as zeros.
int32_t CConnectToServer::sendDeviceName() {
    DeviceNameElement_t element{};
    std::strcpy(element.name, "Windows");
    return sendRequest(CameraCmd::GET_MOBILE_DEV_NAME, SynAck::ACK_SUCCESS, &element, sizeof(element));
}

// The stage moves only after a successful send; on false it is still FirstState.
bool CConnectToServer::Start() {
    if (sendAppStatus() != 0) return false;
    setWaitStage(WaitInitAppACK);
    return true;
}

// Sends the name first and then the status request. Either failure is thrown and caught locally,
// so both share one path that logs the error and stores it in *result.
bool CConnectToServer::postDeviceName(int* result) {
    try {
        if (const int32_t sent = sendDeviceName(); sent != 0) {
            throw SetException(QIV_HERE, sent);
        }
        if (const int32_t sent = sendRequest(CameraCmd::GET_DSC_STATUS, SynAck::SYN_REQUEST, nullptr, 0); sent != 0) {
            throw SetException(QIV_HERE, sent);
        }
        setWaitStage(WaitDscStatusACK);
        return false;
    } catch (const CQivException& e) {
        LogException(e);
        *result = static_cast<int>(e.value);
        return true;
    }
}

// Works in two parts: the first switch takes a good answer and sends the next request, the code
// below it resends after a bad one. The result is 0 on success, a send error, or the number of the
// command that ran out of retries, for example 1020 for GET_DSC_KEY.
bool CConnectToServer::handleACK(uint32_t command, uint32_t type, const CPacketRX::ReceiveACK_t* answer, int* result) {
    // A time-out comes without an answer and gets an empty packet. Its type matches no success
    // value, so the parsers below don't run on it.
    const ReceivedPacket packet = answer != nullptr ? answer->Packet() : ReceivedPacket();
    // What a step sends next on success, and again on a failed answer.
    int32_t sent = 0;
    bool success = false;
    switch (command) {
        case CameraCmd::SEND_APP_STATUS:
            success = type == SynAck::ACK_SESSION_OK;
            // Nothing is sent here: the next step waits for the camera's device-name request,
            // which arrives as GET_DEV_NAME_REQ.
            if (success) setWaitStage(WaitDevNameCmd);
            break;
        case CameraCmd::GET_DSC_STATUS:
            success = type == SynAck::ACK_SUCCESS;
            if (success) {
                parseDscStatus(&packet, &status_element_);
                sent = sendRequest(CameraCmd::GET_DSC_PARAM, SynAck::SYN_REQUEST, nullptr, 0);
                if (sent == 0) setWaitStage(WaitDscParamsACK);
            }
            break;
        case CameraCmd::GET_DSC_PARAM:
            success = type == SynAck::ACK_SUCCESS;
            if (success) {
                parseDscParams(&packet, &params_);
                sent = sendRequest(CameraCmd::GET_DSC_KEY, SynAck::SYN_REQUEST, nullptr, 0);
                if (sent == 0) setWaitStage(WaitDscKeyACK);
            }
            break;
        case CameraCmd::GET_DSC_KEY:
            success = type == SynAck::ACK_SUCCESS;
            if (success) {
                parseDscKey(&packet, &key_);
                // Must follow the parse, which fills the key, so that the report hands out the
                // shortened text.
                trimKey();
                sent = sendDateTime(true);
                if (sent == 0) setWaitStage(WaitSetDateTimeACK);
            }
            break;
        case CameraCmd::SEND_DATE_TIME:
            success = type == SynAck::ACK_SUCCESS;
            if (success) {
                // The stage moves before the send here, so a failed send ends the handshake in
                // WaitSetWPO.
                setWaitStage(WaitSetWPO);
                sent = sendPrivateProfile();
            }
            break;
        case CameraCmd::SET_PRIVATE_PROFILE:
            success = isProfileSuccess(type);
            if (success) {
                setWaitStage(ReadyToComm);
                *result = 0;
                return true;
            }
            break;
        default:
            return false;  // an answer of another command changes nothing
    }

    if (!success) {
        // Compares the count before the increment: values 0, 1 and 2 resend, 3 gives up. A command
        // is thus sent at most four times within a stage.
        const uint32_t taken = retry_++;
        if (taken >= kMaxRetries) {
            *result = static_cast<int>(command);
            return true;
        }
        if (tracksAwaitedCommand()) LogPrint(1, QIV_HERE, "retry:%d\n", static_cast<int>(retry_));
        // These three commands need their own send functions; the remaining ones are plain queries
        // without an element.
        switch (command) {
            case CameraCmd::SEND_APP_STATUS: sent = sendAppStatus(); break;
            case CameraCmd::SEND_DATE_TIME: sent = sendDateTime(false); break;
            case CameraCmd::SET_PRIVATE_PROFILE: sent = sendPrivateProfile(); break;
            default: sent = sendRequest(command, SynAck::SYN_REQUEST, nullptr, 0); break;
        }
    }
    // Catches a failure of either the next request or a resend.
    if (sent != 0) {
        LogException(SetException(QIV_HERE, sent));
        *result = sent;
        return true;
    }
    return false;
}

// Returns true only when the handshake has ended; false covers both ignored messages and steps
// that leave it running.
bool CConnectToServer::HookMsg(uint32_t message, uintptr_t wParam, HookEndCB_t end, void* context) {
    int result = 0;
    bool ended = false;
    switch (message) {
        case WiFiMsg::ACK_TIME_OUT:
            // Generations that don't track commands keep awaited_ at kNoCommand, so time-outs of
            // their requests are ignored here.
            if (static_cast<uint32_t>(wParam) != awaited_) return false;
            LogPrint(1, QIV_HERE, "timeout\n");
            ended = handleACK(awaited_, kTimeoutType, nullptr, &result);
            break;
        case WiFiMsg::ACK_RECEIVED: {
            // Takes ownership of the heap record in wParam and frees it on leaving this case, even
            // if the answer belongs to another command. The sender must not use it afterwards.
            std::unique_ptr<CPacketRX::ReceiveACK_t> answer(reinterpret_cast<CPacketRX::ReceiveACK_t*>(wParam));
            if (!answer) return false;
            ended = handleACK(answer->command, answer->type, answer.get(), &result);
            break;
        }
        case WiFiMsg::RECV_HB: {
            // Any failed send ends the handshake: the socket is closed by then.
            const int32_t sent = socket_->SendCommand(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::ACK_RESPONSE, 0);
            if (sent != 0) {
                result = sent;
                ended = true;
            }
            break;
        }
        case WiFiMsg::GET_DEV_NAME_REQ:
            ended = postDeviceName(&result);
            break;
        default:
            return false;
    }
    if (ended) finish(result, end, context);
    return ended;
}

// The callback comes last and reads this object's records, so the object must outlive the two
// calls before it.
void CConnectToServer::finish(int result, HookEndCB_t end, void* context) {
    hookEnd(end, context);
    markCompleted();
    report(result);
}

void CConnectToServer::reportFailure(int result) { report(result); }

void CConnectToServer::report(int result) {
    if (fn_ == nullptr) return;
    DscStatus_t status{};
    convertStatus(&status);
    // The key element need not hold a zero byte; receivers get a terminated text.
    char key[sizeof(DscKey_t) + 1] = {};
    std::memcpy(key, key_.text, sizeof(key_.text));
    // The status and key are locals, so the receiver must copy whatever it wants to keep after
    // returning.
    fn_(result, &params_, &status, key, user_);
}
