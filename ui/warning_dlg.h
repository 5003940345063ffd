#pragma once
// The program's message box: a modal, borderless, draggable dialog with a caption band, an
// optional icon, a wrapped message, up to three picture buttons sized by their text and an
// optional check box. DoModal returns 0 for the first (rightmost) button, IDOK for the second,
// IDCANCEL for the third; Enter and Escape end it with IDOK and IDCANCEL.
#include <array>
#include <string>

#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/radio_button.h"

struct WarningParam_t {
    int icon = 0;             // PNG identifier; 0 or less for no icon
    std::string caption;
    std::string message;
    int size_kind = 0;        // 0: 416 x 172, 1: 284 x 172
    int button_count = 0;     // 0 to 3
    std::array<std::string, 3> buttons;  // the first is the rightmost
    std::string check_text;   // empty for no check box
};

class CWarningDlg : public CBaseDlg {
public:
    static constexpr int kFirstButtonId = 2050;
    static constexpr int kSecondButtonId = 2051;
    static constexpr int kThirdButtonId = 2052;
    static constexpr int kCheckBoxId = 2179;
    static constexpr int kHeight = 172;

    CWarningDlg(const WarningParam_t& param, platform::ui::Window* parent);
    ~CWarningDlg() override;

    // The check box's state; read after DoModal returned.
    virtual bool IsChecked() const { return m_bChecked; }
    // Width of a text in UI style 0 in pixels; -1 when no DC is available.
    virtual int GetTextWidth(const std::string& text);

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // For inspection while the dialog runs.
    CBmpButton& GetButton(int index) { return m_btn[static_cast<size_t>(index)]; }
    CRadioButton& GetCheckBox() { return m_chkBox; }
    const WarningParam_t& GetParam() const { return m_param; }

protected:
    void onPaint();

    WarningParam_t m_param;
    std::array<CBmpButton, 3> m_btn;
    CRadioButton m_chkBox;
    CImage m_imgIcon;
    bool m_bChecked = false;
};
