#pragma once
// The upload dialog for one file: shows the file's path and asks for title, description, privacy
// and account. After IDOK the caller builds one UploadItem_t {path, m_strTitle,
// m_strDescription, m_nPrivacy} and calls LaunchUploader with kind m_nService and the account.
// Empty edits hand over empty texts, not none. UI thread.
#include <string>

#include "app/share/upload_dlg_base.h"

class CUploadDlg : public CUploadDlgBase {
public:
    static constexpr int kWidth = 415;
    static constexpr int kHeight = 335;
    static constexpr int IDC_DESCRIPTION = 2072;
    static constexpr int IDC_TITLE = 2073;
    static constexpr Rect kTitleRect{130, 175, 385, 205};
    static constexpr Rect kDescriptionRect{130, 215, 385, 245};
    static constexpr Rect kFileBox{25, 52, 390, 82};

    // flag: kept, plays no part. path: the file to upload (shown, not edited).
    CUploadDlg(int flag, const std::string& path, platform::ui::Window* parent);

    std::string m_strPath;
    std::string m_strTitle;
    std::string m_strDescription;
    int32_t m_nService = 0;  // 1 (the video service) once the dialog initialised

    bool OnInitDialog() override;
    void SetupPrivacyButtons() override;
    void FillAccountList() override;
    void OnOK() override;

    CRichEditField& GetTitleEdit() { return m_edTitle; }
    CRichEditField& GetDescriptionEdit() { return m_edDescription; }

protected:
    void paintExtra(CDC& dc) override;

    int m_nFlag = 0;
    CRichEditField m_edTitle;
    CRichEditField m_edDescription;
};
