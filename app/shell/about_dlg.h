#pragma once
// The About box: 420 x 232 over the main window, with the version, the maker's web address and
// the "License" label that opens the licence text of the program folder.
#include <memory>
#include <string>

#include "app/shell/licesnse_static.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/link_static.h"

class CAboutDlg : public CBaseDlg {
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 232;
    static constexpr int kLinkId = 2095;
    static constexpr int kLicenseId = 2207;
    static constexpr const char* kLicenseFileName = "LicenseFile2.rtf";

    explicit CAboutDlg(platform::ui::Window* parent);
    ~CAboutDlg() override;

    // The folder the licence file is read from (with a trailing '/'); the program's own unless
    // set (tests).
    static void SetLicenseFolder(const std::string& folder);

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    const std::string& GetLicensePath() const { return m_strLicensePath; }
    CLicesnseStatic* GetLicenseLabel() { return m_pLicense.get(); }
    CLinkStatic& GetLink() { return m_link; }

private:
    void onPaint();
    std::string m_strLicensePath;
    CImage m_imgBackground;
    CImage m_imgLogo;
    CLinkStatic m_link;
    CBmpButton m_btnClose;
    std::unique_ptr<CLicesnseStatic> m_pLicense;
};
