#include "app/playback/trim_prog_dlg.h"

#include <cstring>

#include "ui/buffered_paint.h"
#include "ui/dialog_placement.h"
#include "app/playback/trim_progress_face.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "resources/string_table.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBody = RGB(0x3C, 0x3C, 0x3C);

}  // namespace

CTrimProgDlg::CTrimProgDlg(platform::ui::Window* parent)
    : CBaseDlg(parent), m_accessor("TrimProg", &CTrimProgDlg::TrimProgReplyCallback, this) {
    m_accessor.SetNotifyCallback(&CTrimProgDlg::TrimProgReplyCallback, this);
    m_accessor.Subscribe(CPipeAccessor::RM_TRIM_NOTIFY);
}

CTrimProgDlg::~CTrimProgDlg() {
    {
        std::lock_guard<std::mutex> lock(m_postedLock);
        m_phase = Phase::Gone;
    }
    m_accessor.Unsubscribe(CPipeAccessor::RM_TRIM_NOTIFY);
    if (IsWindow()) DestroyWindow();
    std::lock_guard<std::mutex> lock(m_postedLock);
    for (void* object : m_posted) FreeReplyObject(object);
    for (void* object : m_early) FreeReplyObject(object);
    m_posted.clear();
    m_early.clear();
}

bool CTrimProgDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    MoveWindow(CentredOver(GetParent(), trim_progress::kWidth, trim_progress::kHeight, Unparented::Origin));
    const std::string close = resources::LoadResString(1065);
    const std::string share = resources::LoadResString(1240);
    struct Spec { CBmpButton* button; const std::string* caption; Rect rect; int id; };
    for (const Spec& s : {Spec{&m_btnClose, &close, trim_progress::kCloseRect, IDOK}, Spec{&m_btnShare, &share, Rect{168, 81, 234, 105}, IDC_SHARE}}) {
        if (!s.button->Create({s.caption->c_str(), 276, 277, 277}, WS_CHILD | WS_VISIBLE | WS_DISABLED, s.rect, this, s.id)) continue;
        s.button->SetTextColors(kWhite, kWhite, kWhite);
        s.button->SetBkColor(true, kBody);
    }
    std::lock_guard<std::mutex> lock(m_postedLock);
    m_phase = Phase::Live;
    m_postTarget = GetSafeHwnd();
    for (void* object : m_early) {
        m_posted.insert(object);
        if (!platform::ui::PostMessage(m_postTarget, WM_TRIM_NOTIFY, reinterpret_cast<WPARAM>(object), 0)) {
            m_posted.erase(object);
            FreeReplyObject(object);
        }
    }
    m_early.clear();
    return true;
}

int CTrimProgDlg::TrimProgReplyCallback(int replyMsg, void* object, void* context) {
    auto* dialog = static_cast<CTrimProgDlg*>(context);
    if (dialog == nullptr || replyMsg != CPipeAccessor::RM_TRIM_NOTIFY || object == nullptr) return 0;
    std::lock_guard<std::mutex> lock(dialog->m_postedLock);
    switch (dialog->m_phase) {
    case Phase::BeforeWindow:
        dialog->m_early.push_back(object);
        return 1;
    case Phase::Live:
        // Registered first: the handler may run before PostMessage returns (it waits for the lock).
        dialog->m_posted.insert(object);
        if (platform::ui::PostMessage(dialog->m_postTarget, WM_TRIM_NOTIFY, reinterpret_cast<WPARAM>(object), 0)) return 1;
        dialog->m_posted.erase(object);
        return 0;
    case Phase::Gone:
        break;
    }
    return 0;
}

void CTrimProgDlg::invalidateProgress() {
    InvalidateRect(trim_progress::kBarRect, false);
    InvalidateRect(trim_progress::kPercentBox, false);
}

intptr_t CTrimProgDlg::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

void CTrimProgDlg::OnTrimNotify(WPARAM wParam) {
    void* object = reinterpret_cast<void*>(wParam);
    if (object == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(m_postedLock);
        if (m_posted.erase(object) == 0) return;  // not one of ours
    }
    TrimNotify_t notice{};
    std::memcpy(&notice, object, sizeof notice);
    FreeReplyObject(object);

    if (notice.error != 0) {
        WarningParam_t param;
        param.icon = 545;
        param.caption = resources::LoadResString(1225);
        param.message = resources::LoadResString(1164);
        param.size_kind = 1;
        param.button_count = 1;
        param.buttons[0] = resources::LoadResString(1062);
        showWarning(param);
        EndDialog(IDCANCEL);
        return;
    }
    int percent = m_percent;
    if (notice.finished != 0) {
        m_btnClose.EnableWindow(true);
        m_btnShare.EnableWindow(true);
        percent = 100;
    } else if (notice.maximum > 0) {
        percent = static_cast<int>(static_cast<int64_t>(notice.percent) * 100 / notice.maximum);
        if (percent < 0 || percent > 99) percent = 99;
    } else {
        // No scale to read the progress against: the shown value stays.
        LogPrint(1, "CTrimProgDlg::OnTrimNotify", __LINE__, "progress %d of maximum %d ignored\n", notice.percent, notice.maximum);
    }
    if (percent != m_percent) {
        m_percent = percent;
        invalidateProgress();
    }
}

void CTrimProgDlg::OnPaint() {
    PaintBuffered(*this, [&](CDC& mem, const Rect&) { trim_progress::Paint(mem, m_percent); });
}

LRESULT CTrimProgDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_TRIM_NOTIFY:
        OnTrimNotify(wParam);
        return 0;
    case WM_DESTROY: {
        std::lock_guard<std::mutex> lock(m_postedLock);
        m_phase = Phase::Gone;
        break;
    }
    case WM_COMMAND:
        // Close and Enter end with IDOK, Escape with IDCANCEL, Share with 2114.
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case IDC_SHARE:
            EndDialog(LOWORD(wParam));
            return 0;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
