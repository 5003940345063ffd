/*
 * Reads the licence file, converts it to plain text and shows it in a child view that does its own
 * wrapping and scrolling. The path given to the constructor is used in OnInitDialog, which places
 * the window, fills the view and creates the close button. The dialog itself paints only the
 * frame, the title and the panel behind the view. Closing goes through WM_COMMAND to EndDialog.
 */
#include "app/shell/license_dlg.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/shell/rtf_text.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/ui/screen.h"
#include "resources/string_table.h"
#include "ui/ui_text.h"

namespace {
// Size of the read buffer and upper bound of a single read.
constexpr size_t kChunkBytes = 64 * 1024;

// The top-level window a child belongs to (the window a dialog owned by it centres over).
const platform::ui::Window* TopLevelOf(const platform::ui::Window* window) {
    while (window && window->GetKind() == platform::ui::WindowKind::Child) window = window->GetParent();
    // Null when the chain of parents runs out; the caller then centres on the primary monitor.
    return window;
}
}  // namespace

CLicenseDlg::CLicenseDlg(std::string path, platform::ui::Window* parent) : CBaseDlg(parent), m_strPath(std::move(path)) {}

CLicenseDlg::~CLicenseDlg() {
    // Destroyed here, while the text view and the button, which are members, still exist.
    if (IsWindow()) DestroyWindow();
}

std::string CLicenseDlg::LoadLicenseText(const std::string& path) {
    // Binary mode keeps the bytes unchanged for the converter, and the deleter closes the file on
    // every way out.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return {};
    LogPrint(1, QIV_HERE, "before\n");
    std::string data;
    std::vector<char> chunk(kChunkBytes);
    while (data.size() < kMaxFileBytes) {
        LogPrint(1, QIV_HERE, "streamInCBR\n");
        // The request shrinks near the limit, so data never grows beyond kMaxFileBytes. A file of
        // 100 KiB arrives as 64 KiB and 36 KiB, and a third read of 0 bytes ends the loop.
        const size_t read = std::fread(chunk.data(), 1, std::min(kChunkBytes, kMaxFileBytes - data.size()), file.get());
        // fread returns 0 at the end of the file and on an error alike, so after a read error the
        // part already read is still shown.
        if (read == 0) break;
        data.append(chunk.data(), read);
    }
    LogPrint(1, QIV_HERE, "after\n");
    return RtfToPlainText(data);
}

bool CLicenseDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    const platform::ui::Window* owner = TopLevelOf(GetParent());
    const Rect over = owner && owner->IsWindow() ? owner->GetWindowRect() : platform::ui::GetPrimaryMonitorRect();
    // Over an owner of 1200 x 800 at (0, 0) the dialog lands at (280, 160). An owner smaller than
    // the dialog gives a negative offset, so the dialog overhangs it evenly.
    MoveWindow(Rect::FromSize(over.left + (over.Width() - kWidth) / 2, over.top + (over.Height() - kHeight) / 2, kWidth, kHeight));
    // This rectangle lies 5 pixels inside the panel that onPaint fills; the two must be changed
    // together.
    m_textView.Create(this, Rect{10, 35, kWidth - 10, kHeight - 10}, kTextId);
    m_textView.SetText(LoadLicenseText(m_strPath));
    // Posted rather than called, so the scroll runs from the message queue after this function has
    // finished setting up.
    PostMessage(WM_LICENSE_SCROLL_TOP);
    m_btnClose.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, Rect{kWidth - 51, 5, kWidth - 5, 23}, this, IDCANCEL);
    m_btnClose.SetBkColor(true, RGB(0x18, 0x18, 0x18));
    // The text takes the keys at once (Page Down, End), as the first control of a dialog does.
    m_textView.SetFocus();
    // By the dialog convention, false says that the focus has been set here and is not to be moved
    // to a default control.
    return false;
}

void CLicenseDlg::ScrollToTop() { m_textView.ScrollToTop(); }

void CLicenseDlg::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    CImage buffer;
    // Without a buffer nothing is drawn in this pass.
    if (!buffer.Create(client.Width(), client.Height(), 32)) return;
    {
        CDC back(buffer);
        back.FillSolidRect(client, RGB(0x18, 0x18, 0x18));
        // The same grey as the text view's own background, so view and panel look like one area.
        back.FillSolidRect(Rect{5, 30, client.Width() - 5, client.Height() - 5}, RGB(0x3C, 0x3C, 0x3C));
        back.SetBkMode(TRANSPARENT);
        back.SetTextColor(RGB(0xFF, 0xFF, 0xFF));
        DrawUIText(back, resources::LoadResString(1951), Rect{10, 0, client.Width() - 10, 30},
                   DT_CENTER | DT_VCENTER | DT_SINGLELINE, 9, 0);
    }
    dc->BitBlt(0, 0, client.Width(), client.Height(), buffer, 0, 0);
}

LRESULT CLicenseDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_COMMAND:
        // The close button carries the cancel identifier.
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(IDCANCEL);
            return 0;
        }
        break;
    case WM_LICENSE_SCROLL_TOP:
        // Goes through the virtual method, so a derived class can replace the scroll.
        ScrollToTop();
        return 0;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
