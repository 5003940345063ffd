#pragma once
// The viewer of the licence text (LicenseFile2.rtf next to the program): 640 x 480, its plain
// text in a scrolling view, scrolled to the top. A missing or unreadable file leaves the view
// empty; a damaged one shows what could be read.
#include <string>

#include "app/shell/license_text_view.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"

// Posted to itself after loading: scroll to the top.
inline constexpr uint32_t WM_LICENSE_SCROLL_TOP = 0x8010;  // WM_APP + 0x10

class CLicenseDlg : public CBaseDlg {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kTextId = 2206;
    // Files are read whole up to this size; the rest of a larger file is left out.
    static constexpr size_t kMaxFileBytes = 64u * 1024 * 1024;

    CLicenseDlg(std::string path, platform::ui::Window* parent);
    ~CLicenseDlg() override;

    virtual void ScrollToTop();
    // Reads a licence file as plain text; empty when it cannot be opened. Logs each chunk read.
    static std::string LoadLicenseText(const std::string& path);

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    const std::string& GetPath() const { return m_strPath; }
    CLicenseTextView& GetTextView() { return m_textView; }

private:
    void onPaint();
    std::string m_strPath;
    CLicenseTextView m_textView;
    CBmpButton m_btnClose;
};
