#pragma once
// The settings dialog of a stitched-photo export: the output file and one of three output
// sizes. UI thread.
#include <cstdint>
#include <memory>
#include <string>

#include "app/stitch/jpg_export.h"
#include "ui/rich_edit_field.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/custom_cb.h"

class CStchJpgExportDlg : public CBaseDlg {
public:
    static constexpr int kWidth = 415;
    static constexpr int kHeight = 240;
    static constexpr int IDC_BROWSE = 2135;
    static constexpr int IDC_SIZE_LIST = 2139;
    static constexpr int IDC_FILE_NAME = 2144;

    // The default output path is the record's, or InputPath + "NewPhoto", made into a name of
    // no existing file (DefaultJpgOutputPath).
    CStchJpgExportDlg(const JpgExport_t& initial, platform::ui::Window* parent);
    ~CStchJpgExportDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    virtual JpgExport_t GetResult() const { return m_export; }
    // Puts the text into the edit, the caret to its end and the focus on the edit.
    virtual void SetEditText(CRichEditField& edit, const std::string& text);

    CCustomCB& GetSizeList() { return m_cbSize; }
    CRichEditField& GetFileEdit() { return m_editFile; }
    CBmpButton& GetOkButton() { return m_btnOk; }
    CBmpButton& GetBrowseButton() { return m_btnBrowse; }
    CBmpButton& GetCloseButton() { return m_btnClose; }

protected:
    void OnOK();
    void OnBrowse();
    void OnPaint();

    // The save dialog; the chosen path, empty when cancelled. Tests replace it.
    virtual std::string runSaveDialog(const std::string& folder, const std::string& fileName);
    virtual std::string inputPath();
    virtual void setInputPath(const std::string& folder);

    JpgExport_t m_export;
    CBmpButton m_btnClose;
    CBmpButton m_btnBrowse;
    CBmpButton m_btnOk;
    CRichEditField m_editFile;
    CCustomCB m_cbSize;
    CImage m_backBitmap;
    std::unique_ptr<CDC> m_backDC;
};
