#pragma once
// The settings dialog of a stitched-photo export: the output file and one of three output
// sizes. UI thread.
#include <cstdint>
#include <string>

#include "app/stitch/jpg_export.h"
#include "app/stitch/stch_output_dlg.h"

static_assert(kMaxOutputPathChars == CStchOutputDlg::kMaxOutputChars);

class CStchJpgExportDlg : public CStchOutputDlg {
public:
    static constexpr int kWidth = 415;
    static constexpr int kHeight = 240;

    // The default output path is the record's, or InputPath + "NewPhoto", made into a name of
    // no existing file (DefaultJpgOutputPath).
    CStchJpgExportDlg(const JpgExport_t& initial, platform::ui::Window* parent);
    ~CStchJpgExportDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    virtual JpgExport_t GetResult() const { return m_export; }

protected:
    void OnOK() override;
    std::string& outputPath() override { return m_export.outputPath; }
    void paintFace(CDC& dc) override;

    JpgExport_t m_export;
};
