#pragma once
// What the stitched-export dialogs (video and photo) share: the output file's edit with its Browse
// button, the size list, the close and OK buttons, and the back buffer they paint into. Browse
// opens the save dialog in the folder kept as Settings\InputPath and keeps the folder chosen
// there; OK refuses an output name that is empty or longer than the record's field. UI thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/rich_edit_field.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/custom_cb.h"

class CStchOutputDlg : public CBaseDlg {
public:
    static constexpr int IDC_BROWSE = 2135;
    static constexpr int IDC_SIZE_LIST = 2139;
    static constexpr int IDC_FILE_NAME = 2144;
    // The output path field of the export records holds 259 characters.
    static constexpr size_t kMaxOutputChars = 259;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Puts the text into the edit, the caret to its end and the focus on the edit.
    virtual void SetEditText(CRichEditField& edit, const std::string& text);

    CCustomCB& GetSizeList() { return m_cbSize; }
    CRichEditField& GetFileEdit() { return m_editFile; }
    CBmpButton& GetOkButton() { return m_btnOk; }
    CBmpButton& GetBrowseButton() { return m_btnBrowse; }
    CBmpButton& GetCloseButton() { return m_btnClose; }

protected:
    // width x height: the window's client size; extension: the save dialog's file kind ("mp4").
    CStchOutputDlg(platform::ui::Window* parent, int width, int height, const char* extension);
    // Drops the back buffer and the window; each dialog calls it from its own destructor.
    void destroyDialog();

    // The record's output path, which Browse replaces by the file chosen.
    virtual std::string& outputPath() = 0;
    virtual void OnOK() = 0;
    // Paints the dialog's face into the back buffer.
    virtual void paintFace(CDC& dc) = 0;

    void OnBrowse();
    void OnPaint();
    // The edit's text when it can be the output name; otherwise nothing, and the edit gets the
    // focus back so that the user shortens it.
    std::optional<std::string> typedOutputPath();
    // A button with a resource string on the stitch dialogs' grey face.
    void createTextButton(CBmpButton& button, int stringId, const Rect& rect, int id, uint32_t style);
    // White 12-point text on grey.
    static void formatEdit(CRichEditField& edit);

    // Outside the dialog; tests replace them. The save dialog: the chosen path, empty when cancelled.
    virtual std::string runSaveDialog(const std::string& folder, const std::string& fileName);
    virtual std::string inputPath();
    virtual void setInputPath(const std::string& folder);

    CBmpButton m_btnClose;
    CBmpButton m_btnBrowse;
    CBmpButton m_btnOk;
    CRichEditField m_editFile;
    CCustomCB m_cbSize;

private:
    const int width_;
    const int height_;
    const char* const extension_;
    CImage m_backBitmap;
    std::unique_ptr<CDC> m_backDC;
};
