/*
 * Carries a mode change through as an exchange of one or two requests. Start looks the mode index
 * up in a fixed table, sends its bits and keeps whether live view must follow. HookMsg then takes
 * answers and time-outs: a mode without live view ends on the first good answer, one with it sends
 * LIVE_STREAM and ends on the second. Endings in HookMsg go through Finish, which reports one code
 * to the callback.
 */
#include "app/camera/set_mode.h"

#include <memory>

#include "app/camera/app_status_element.h"
#include "app/camera/camera_protocol.h"
#include "app/camera/packet_packer.h"
#include "app/camera/packet_rx.h"
#include "app/camera/socket_wrapper.h"
#include "app/camera/wifi_messages.h"
#include "app/camera/wifi_single_cmd.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {

struct ModeEntry {
    uint32_t bits;
    bool liveView;
    const char* log;
};

// The position in the table is the mode index, so the order matters, and the limit 5 written in
// ModeBits and Start has to move with the number of entries.
constexpr ModeEntry kModes[] = {
    {0x10, true, "DM_MOVIE\n"},
    {0x8, true, "DM_STILL\n"},
    {0x500, false, "DM_PLAYBACK_DV\n"},
    {0x600, false, "DM_PLAYBACK_DEVICE\n"},
    {0x4400, false, "DM_PLAYBACK_DV_VIDEO\n"},
    {0x2400, false, "DM_PLAYBACK_DV_STILL\n"},
};

}  // namespace

CSetMode::CSetMode(CSocketWrapper* socket, int mode, WiFiCmdCB_t fn, void* user)
    : CWiFiCmd("SetMode", socket), mode_(mode), fn_(fn), user_(user) {}

// Mode 2 gives 0x500; modes -1 and 6 give 0 without touching the table.
uint32_t CSetMode::ModeBits(int mode) { return mode >= 0 && mode <= 5 ? kModes[mode].bits : 0; }

bool CSetMode::Start() {
    if (mode_ < 0 || mode_ > 5) {
        LogPrint(1, QIV_HERE, "UnknownMode(%X)\n", static_cast<uint32_t>(mode_));
        LogPrint(1, QIV_HERE, "SetUnknownMode\n");
        Abandon(kWiFiResultBadMode);
        return false;
    }
    const ModeEntry& entry = kModes[mode_];
    LogPrint(1, QIV_HERE, "%s", entry.log);
    live_view_wanted_ = entry.liveView;
    const AppStatusElement_t element = MakeAppStatus(entry.bits, 3);
    CPacketPacker packet(CameraCmd::SEND_APP_STATUS, SynAck::SYN_REQUEST, 0);
    packet.AddElement(&element, sizeof(element), 0);
    return socket_->SendPacket(&packet) == 0;
}

void CSetMode::Finish(int code, HookEndCB_t end, void* context) {
    hookEnd(end, context);
    // The callback comes last, so the command is already marked completed when the caller's code
    // runs.
    markCompleted();
    if (fn_ != nullptr) fn_(code, user_);
}

void CSetMode::reportFailure(int code) {
    if (fn_ != nullptr) fn_(code, user_);
}

bool CSetMode::HookMsg(uint32_t message, uintptr_t wParam, HookEndCB_t end, void* context) {
    if (message == WiFiMsg::ACK_TIME_OUT) {
        LogPrint(1, QIV_HERE, "timeout\n");
        // For a time-out wParam is the command number itself, while for ACK_RECEIVED it is a
        // pointer to the answer.
        const auto command = static_cast<uint32_t>(wParam);
        if (command != CameraCmd::SEND_APP_STATUS && command != CameraCmd::LIVE_STREAM) return false;
        Finish(kWiFiResultTimeout, end, context);
        return true;
    }
    if (message != WiFiMsg::ACK_RECEIVED || wParam == 0) return false;
    // Takes ownership: the answer is deleted on return, also when the result is false, so wParam
    // is dead afterwards.
    std::unique_ptr<CPacketRX::ReceiveACK_t> answer(reinterpret_cast<CPacketRX::ReceiveACK_t*>(wParam));
    if (answer->command == CameraCmd::SEND_APP_STATUS) {
        if (answer->type != SynAck::ACK_SESSION_OK) {
            // The camera answered: its refusal (busy, say) is told apart from no answer at all.
            Finish(CWiFiSingleCmd::NegatedType(answer->type), end, context);
            return true;
        }
        if (!live_view_wanted_) {
            Finish(0, end, context);
            return true;
        }
        // The result of this send is not looked at: a lost request ends by time-out.
        socket_->SendCommand(CameraCmd::LIVE_STREAM, SynAck::SYN_REQUEST, 0);
        // Finish has not run, so the transaction stays open for the LIVE_STREAM answer or its
        // time-out.
        return false;
    }
    if (answer->command == CameraCmd::LIVE_STREAM) {
        Finish(answer->type == SynAck::ACK_SUCCESS ? 0 : CWiFiSingleCmd::NegatedType(answer->type), end, context);
        return true;
    }
    LogPrint(1, QIV_HERE, "UnknownCmd(%s)\n", commandName(answer->command).c_str());
    return false;
}
