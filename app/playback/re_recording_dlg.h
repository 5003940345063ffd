#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/playback/save_output_dlg.h"
#include "common/media/image_info.h"

// The modal "Re-record" / "Export" settings dialog: the output file (proposed next to the source,
// or chosen with Browse) and one output resolution from a list that depends on the view's shape
// and the source's width. It starts nothing: the owner reads GetResult after IDOK. UI thread.
class CReRecordingDlg : public CSaveOutputDlg {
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

    enum : int { IDC_BROWSE = 2029 };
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

    const std::vector<Result_t::Param_t>& GetResolutionList() const { return m_resolutions; }
    const std::string& GetProposedPath() const { return m_outputPath; }
    // The result's path as UTF-8.
    std::string GetResultPath() const;
    CBmpButton& GetOKButton() { return m_btnOK; }

    // The combo item text of a list entry.
    static std::string ItemText(const Result_t::Param_t& entry);

protected:
    void OnOK() override;
    void OnCancel() override;
    void OnPaint() override;
    void clearResult();
    // Fills the combo from the list and selects the first item.
    void fillCombo();

    int m_nReRecord;
    Result_t m_result;
    std::vector<Result_t::Param_t> m_resolutions;
};
