#pragma once
// The settings dialog of a stitched-video export: output file, output size and codec, audio
// track, and whether the result goes to the video service with title, description, privacy and
// account. The stitch page fills an Export_t, the dialog edits a copy and returns it. UI thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/stitch/stch_output_dlg.h"
#include "app/stitch/stitch_export_settings.h"
#include "ui/rich_edit_field.h"
#include "ui/bmp_button.h"
#include "ui/custom_cb.h"
#include "ui/radio_button.h"
#include "ui/warning_dlg.h"

class CStchExportDlg : public CStchOutputDlg {
public:
    struct Export_t {
        using Param_t = StchExportSize_t;
        Param_t size;
        int32_t rotationFlag = 0;  // the page's, carried through
        int32_t audioTrack = 0;    // -1 none, 0 input A ("Track1"), 1 input B ("Track2")
        std::string title;
        std::string description;
        int32_t privacy = 0;       // 0 public, 1 private, 2 unlisted
        int32_t account = -1;      // stored account slot 0-4, -1 none
        std::string accountName;   // left empty by the dialog
        int32_t upload = 0;        // 1 when the file goes to the uploader after the export
        std::string outputPath;    // UTF-8, at most kMaxOutputChars UTF-16 units
    };

    static constexpr int kWidth = 415;
    static constexpr int kHeight = 533;

    // Beside the output controls' IDC_BROWSE, IDC_SIZE_LIST and IDC_FILE_NAME.
    enum ControlId : int {
        IDC_ACCOUNTS = 2137,
        IDC_ACCOUNT_LIST = 2138,
        IDC_AUDIO = 2141,
        IDC_UPLOAD = 2142,
        IDC_DESCRIPTION = 2143,
        IDC_TITLE = 2145,
        IDC_TRACK1 = 2146,
        IDC_TRACK2 = 2147,
        IDC_PRIVACY0 = 2148,  // to 2151
    };

    // sourceWidthA/B: pixel widths of the two sources. The default output path is a name of no
    // existing file (see FreeExportOutputPath).
    CStchExportDlg(const Export_t& initial, int sourceWidthA, int sourceWidthB, platform::ui::Window* parent);
    ~CStchExportDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    virtual Export_t GetResult() const { return m_export; }
    virtual void UpdateUploadControls();
    virtual void AddSize(uint32_t packedSize, int32_t codec);

    // For inspection.
    const std::vector<StchExportSize_t>& GetSizes() const { return m_sizes; }
    CCustomCB& GetAccountList() { return m_cbAccount; }
    CRadioButton& GetAudioCheck() { return m_chkAudio; }
    CRadioButton& GetUploadCheck() { return m_chkUpload; }
    CRadioButton& GetTrackRadio(int index) { return m_rdoTrack[static_cast<size_t>(index)]; }
    CRadioButton& GetPrivacyRadio(int index) { return m_rdoPrivacy[static_cast<size_t>(index)]; }
    CRichEditField& GetTitleEdit() { return m_editTitle; }
    CRichEditField& GetDescriptionEdit() { return m_editDescription; }
    CBmpButton& GetAccountsButton() { return m_btnAccounts; }

protected:
    void OnOK() override;
    void OnAccounts();
    void OnSizeChange();
    std::string& outputPath() override { return m_export.outputPath; }
    void paintFace(CDC& dc) override;

    // Outside the dialog; tests replace them.
    virtual intptr_t showWarning(const WarningParam_t& param);
    // The account management dialog; IDOK when the accounts may have changed.
    virtual intptr_t runAccountsDialog();
    // The name of the account stored in a slot; nothing for an empty slot.
    virtual std::optional<std::string> loadAccountName(int slot);
    // Settings\DefaultYT, -1 when absent.
    virtual int defaultAccount();

    void setAudio(bool on);

    Export_t m_export;
    std::vector<StchExportSize_t> m_sizes;
    int m_bUpload = 1;
    int m_bAudio = 1;
    int m_nAudioTrack = 0;
    int m_nPrivacy = 0;
    int m_nMinWidth = 0;

    CBmpButton m_btnAccounts;
    CRichEditField m_editTitle;
    CRichEditField m_editDescription;
    CCustomCB m_cbAccount;
    CRadioButton m_chkAudio;
    CRadioButton m_chkUpload;
    std::array<CRadioButton, 2> m_rdoTrack;
    std::array<CRadioButton, 4> m_rdoPrivacy;
};
