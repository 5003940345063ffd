/*
 * Adds a two-step parameter change to the shared camera link. A change with infoId 10 or 11 is
 * saved while an unfold mode derived from it is sent first; the answer starts a timer, and the
 * timer posts the saved change back to the link, which sends it through the base. The saved record
 * passes from step to step as a raw pointer, and each step takes ownership before handing it on.
 */
#include "app/camera/wifi_mk2.h"

#include <atomic>

#include "app/camera/connect_to_server_mk2.h"
#include "app/camera/get_old_lv_param.h"
#include "app/camera/get_old_parameters.h"
#include "app/camera/one_shot_timer.h"
#include "app/camera/start_rec_old.h"
#include "app/camera/wifi_messages.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {

constexpr uint32_t kDelayMs = 2000;
std::atomic<uint32_t> g_delay_ms{kDelayMs};

bool IsInDomeSize(uint64_t value) {
    // Compares for equality with four neighbouring single bits, 39 to 42, so a value with two of
    // them set does not match.
    return value == 0x8000000000ull || value == 0x10000000000ull || value == 0x20000000000ull ||
           value == 0x40000000000ull;
}

}  // namespace

CWiFiMk2::CWiFiMk2(WiFiNotifyCB_t notify, WiFiPrmChgNotifyCB_t prmChgNotify, void* owner)
    : CWiFiBase("WiFiMk2", notify, prmChgNotify, owner) {}

CWiFiMk2::~CWiFiMk2() { Stop(); }

// Zero restores the 2000 ms default. The value is shared by all links of this class and is read
// when a timer is scheduled.
void CWiFiMk2::SetDelayForTesting(uint32_t delay_ms) { g_delay_ms.store(delay_ms != 0 ? delay_ms : kDelayMs); }

uint32_t CWiFiMk2::UnfoldModeFor(const DscParams_t& params) {
    if (params.infoId == 11) {
        const bool in_dome = IsInDomeSize(params.Word64(DscParamOffset::kInfo11Current));
        LogPrint(1, QIV_HERE, in_dome ? "UNFOLD_MODE_INDOME\n" : "UNFOLD_MODE_FRONT\n");
        return in_dome ? UNFOLD_MODE_INDOME : UNFOLD_MODE_FRONT;
    }
    // Any infoId other than 11 is read as the 10 layout. There 256 gives UNFOLD_MODE_INDOME, while
    // 512, say, gives UNFOLD_MODE_FRONT.
    return params.Word(DscParamOffset::kInfo10Current) == 256 ? UNFOLD_MODE_INDOME : UNFOLD_MODE_FRONT;
}

int CWiFiMk2::SetParameter(const DscParams_t* params, WiFiCmdRecCB_t<DscParams_t> fn, void* user) {
    if (params == nullptr || (params->infoId != 10 && params->infoId != 11)) {
        return CWiFiBase::SetParameter(params, fn, user);
    }
    auto saved = std::make_unique<DelayedSetParam_t>();
    saved->kind = params->infoId == 11 ? 1 : 2;
    saved->link = this;
    // Copied because the change is sent long after this call has returned to the caller.
    saved->params = *params;
    saved->fn = fn;
    saved->user = user;

    auto request = std::make_unique<ParamsRequest_t>();
    request->params = MakeDscParams(28);
    request->params.SetWord(DscParamOffset::kInfo28UnfoldMode, UnfoldModeFor(*params));
    request->fn = &CWiFiMk2::_setUnfoldModeCBR;
    request->user = saved.get();
    if (!postWiFiCmd(WiFiMsg::SET_PARAMETER, request.get())) {
        request.reset();
        _setUnfoldModeCBR(kWiFiResultNotQueued, nullptr, saved.release());
        return -1;
    }
    request.release();
    saved.release();  // comes back through _setUnfoldModeCBR
    return 0;
}

void CWiFiMk2::_setUnfoldModeCBR(int code, const DscParams_t* info, void* user) {
    LogPrint(1, QIV_HERE, "errCode:%d pInfo:%X\n", code, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info)));
    std::unique_ptr<DelayedSetParam_t> saved(static_cast<DelayedSetParam_t*>(user));
    if (!saved || saved->link == nullptr) return;
    // A non-zero key means the timer now holds the record, and _delayedPostCBR takes it back.
    if (TimerSchedule(g_delay_ms.load(), &CWiFiMk2::_delayedPostCBR, saved.get()) != 0) saved.release();
}

void CWiFiMk2::_delayedPostCBR(uint32_t key, void* param) {
    std::unique_ptr<DelayedSetParam_t> saved(static_cast<DelayedSetParam_t*>(param));
    if (saved->link->PostMsg(WiFiMsg::DELAYED_SET_PARAM, reinterpret_cast<uintptr_t>(saved.get()))) saved.release();
}

bool CWiFiMk2::preDispatchMsg(uint32_t message, uintptr_t wParam) {
    if (message != WiFiMsg::DELAYED_SET_PARAM) return false;
    std::unique_ptr<DelayedSetParam_t> saved(reinterpret_cast<DelayedSetParam_t*>(wParam));
    // Names the base version on purpose: the override would see infoId 10 or 11 again and start
    // another unfold-mode round without end.
    if (saved) CWiFiBase::SetParameter(&saved->params, saved->fn, saved->user);
    return true;
}

std::unique_ptr<CWiFiCmd> CWiFiMk2::newHandshake(WiFiConnectCB_t fn, void* user) {
    return std::make_unique<CConnectToServerMk2>(&socket_, fn, user, &CWiFiBase::_postMsgCBR, this);
}

// This handler and the two below start the same command classes as CWiFiMk1; the handshake is a
// different one.
void CWiFiMk2::onGetLVParam(const RecordRequest_t<LVParam_t>& request) {
    startTransaction(std::make_unique<CGetOldLVParam>(&socket_, request.fn, request.user));
}

void CWiFiMk2::onStartRec(const RecordRequest_t<LVParam_t>& request) {
    startTransaction(std::make_unique<CStartRecOld>(&socket_, request.fn, request.user));
}

void CWiFiMk2::onGetParameters(const ParamsRequest_t& request) {
    startTransaction(std::make_unique<CGetOldParameters>(&socket_, request.fn, request.user));
}
