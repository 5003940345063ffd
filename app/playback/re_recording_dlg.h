#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/output_edit.h"
#include "common/media/image_info.h"
#include "platform/ui/file_dialog.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/custom_cb.h"
#include "ui/warning_dlg.h"

// The modal "Re-record" / "Export" settings dialog: the output file (proposed next to the source,
// or chosen with Browse) and one output resolution from a list that depends on the view's shape
// and the source's width. It starts nothing: the owner reads GetResult after IDOK. UI thread.
class CReRecordingDlg : public CBaseDlg {
public:
    struct Result_t {
        struct Param_t {
            int32_t width = 0;
            int32_t height = 0;
            int32_t codec = -1;  // 2 movie source, 0 still source, 1 "MPEG4 Part2"; -1 cleared
            friend bool operator==(const Param_t&, const Param_t&) = default;
        };
        char16_t path[260] = {};  // UTF-16, zero-terminated
        Param_t param;
    };
    static_assert(sizeof(Result_t::Param_t) == 12);
    static_assert(sizeof(Result_t) == 532);
    static_assert(offsetof(Result_t, param) == 520);

    enum : int { IDC_BROWSE = 2029, IDC_RESOLUTION = 2060, IDC_OUTPUT_PATH = 2066 };
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 245;

    // listKind: 0 4:3, 1 16:9, 2 square, 3 2:1 (others as 1). reRecord non-zero: title
    // "Re-record", else "Export". The proposed output is the source path made unique.
    CReRecordingDlg(int listKind, const qivutil::ImageInfo_t& source, const std::string& sourcePath, int reRecord,
                    platform::ui::Window* parent);
    ~CReRecordingDlg() override;

    virtual const Result_t& GetResult() const { return m_result; }
    virtual void AddResolution(int width, int height, int codec);
    // Empties the list and fills it for the kind, the source's codec kind and width.
    virtual void BuildResolutionList(int listKind, int codecKindZero, int sourceWidth);
    virtual void CreateControls();
    virtual void DrawFrame(const Rect& rect, CDC& dc);

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    const std::vector<Result_t::Param_t>& GetResolutionList() const { return m_resolutions; }
    const std::string& GetProposedPath() const { return m_proposedPath; }
    // The result's path as UTF-8.
    std::string GetResultPath() const;
    CCustomCB& GetResolutionBox() { return m_cbResolution; }
    COutputEdit& GetPathEdit() { return m_edPath; }
    CBmpButton& GetOKButton() { return m_btnOK; }

    // The combo item text of a list entry.
    static std::string ItemText(const Result_t::Param_t& entry);

protected:
    virtual void OnOK();
    virtual void OnCancel();
    void OnBrowse();
    void OnPaint();
    void clearResult();
    // Fills the combo from the list and selects the first item.
    void fillCombo();

    // Runs the save-file dialog; the chosen path, or empty when cancelled.
    virtual std::string runSaveDialog(const platform::ui::FileDialogOptions& options);
    virtual intptr_t showWarning(const WarningParam_t& param);

    CBmpButton m_btnClose;
    CBmpButton m_btnOK;
    COutputEdit m_edPath;
    CBmpButton m_btnBrowse;
    CCustomCB m_cbResolution;
    std::string m_sourcePath;
    int m_nReRecord;
    std::string m_proposedPath;
    Result_t m_result;
    std::vector<Result_t::Param_t> m_resolutions;
};
