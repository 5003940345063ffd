#pragma once
#include "app/playback/re_recording_dlg.h"
#include "ui/radio_button.h"

// The export settings of a two-lens or equirectangular source: the re-recording dialog with a
// choice between the current projection and "VR360" (2:1 equirectangular), each with its own
// resolution list. "VR360" is chosen at the start. UI thread.
class CExportDlg : public CReRecordingDlg {
public:
    enum : int { IDC_CURRENT_VIEW = 2208, IDC_VR360 = 2209 };
    static constexpr int kHeight = 390;
    static constexpr Rect kCurrentPictureRect{32, 240, 178, 321};
    static constexpr Rect kVR360PictureRect{222, 240, 368, 321};

    // currentMode: the renderer's VRExpMode; mode 0 (Eq) disables the current-projection choice.
    CExportDlg(int listKind, const qivutil::ImageInfo_t& source, const std::string& sourcePath, int currentMode,
               platform::ui::Window* parent);
    ~CExportDlg() override;

    // True when "VR360" is selected.
    virtual bool IsVR360Chosen() const;
    // Empties the combo and fills it from the list; the first item is selected.
    virtual void RefillResolutions();
    virtual void PaintDialog();

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    CRadioButton& GetCurrentChoice() { return m_rbCurrent; }
    CRadioButton& GetVR360Choice() { return m_rbVR360; }
    // Caption string and picture of a current mode.
    static uint32_t ModeCaption(int mode);
    static int ModePicture(int mode);

protected:
    void OnCurrentView();
    void OnVR360();

    int m_nListKind;
    int m_nCodecKindZero;
    int m_nSourceWidth;
    int m_bCurrentEnabled;
    int m_nCurrentMode;
    CRadioButton m_rbCurrent;
    CRadioButton m_rbVR360;
    CImage m_imgCurrent;
    CImage m_imgVR360;
};
