#pragma once
// The uploader's sign-in dialog: 640 x 480, hosting the uploader's CLoginHtmlView on the service's
// authorization page. DoModal returns IDOK once the sign-out has ended; m_strCode then holds the
// text from "code=" on (empty when the success title carried none). IDCANCEL: denied, or closed by
// the user or by a page.
#include <string>

#include "ui/base_dlg.h"

class CLoginDlg : public CBaseDlg {
public:
    static constexpr int IDD = 129;
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    explicit CLoginDlg(platform::ui::Window* parent = nullptr);

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    std::string m_strCode;

protected:
    LRESULT OnLoginResult(WPARAM wParam, LPARAM lParam);
    void OnPaint();
};
