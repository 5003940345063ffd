#pragma once
// What the re-recording (with its export variant) and snapshot dialogs share: the output file's
// edit with its Browse button, the resolution list, the close and OK buttons, and behind Browse
// the save-file dialog and the warning that refuses the source file itself (tests replace both).
// UI thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/file_dialog.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/custom_cb.h"
#include "ui/output_edit.h"
#include "ui/warning_dlg.h"

class CSaveOutputDlg : public CBaseDlg {
public:
    enum : int { IDC_RESOLUTION = 2060, IDC_OUTPUT_PATH = 2066 };

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    CCustomCB& GetResolutionBox() { return m_cbResolution; }
    COutputEdit& GetPathEdit() { return m_edPath; }

protected:
    // Where the dialogs differ.
    struct Variant_t {
        const char* extension;  // the output file's, without the dot
        int browseId;           // the Browse button's command
        int top;                // how much lower than the re-recording dialog's the controls sit
        bool caretToEnd;        // the edit shows a path with the caret at its end
    };

    CSaveOutputDlg(const Variant_t& variant, const std::string& sourcePath, platform::ui::Window* parent);
    ~CSaveOutputDlg() override;

    // Creates the close, OK, output path and Browse controls and the resolution list; the edit
    // shows m_outputPath and has the focus. False when the list could not be made.
    bool createOutputControls();

    virtual void OnOK() = 0;
    virtual void OnCancel() = 0;
    virtual void OnPaint() = 0;
    // Browse: a file other than the source becomes the output path and the edit shows it.
    virtual void OnBrowse();

    // Copies the output path (the edit's text, or m_outputPath once the edit is gone) into a
    // result field. False when it does not fit: a cut path would name another file.
    bool copyOutputPath(char16_t* field, size_t size) const;

    // Runs the save-file dialog; the chosen path, or empty when cancelled.
    virtual std::string runSaveDialog(const platform::ui::FileDialogOptions& options);
    virtual intptr_t showWarning(const WarningParam_t& param);

    CBmpButton m_btnClose;
    CBmpButton m_btnOK;
    COutputEdit m_edPath;
    CBmpButton m_btnBrowse;
    CCustomCB m_cbResolution;
    std::string m_sourcePath;
    std::string m_outputPath;  // proposed beside the source, or chosen with Browse

private:
    const Variant_t variant_;
};
