#pragma once
// The upload dialog for several files: asks only for privacy and account. After IDOK the caller
// builds one UploadItem_t per file with no title and no description and privacy m_nPrivacy, and
// calls LaunchUploader with kind 1 and the account. UI thread.
#include "app/share/upload_dlg_base.h"

class CMultiUploadDlg : public CUploadDlgBase {
public:
    static constexpr int kWidth = 415;
    static constexpr int kHeight = 215;

    explicit CMultiUploadDlg(platform::ui::Window* parent);
};
