#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/playback/save_output_dlg.h"
#include "common/media/image_info.h"

// Where and how large the viewer's snapshot is written.
struct SnapShotResult_t {
    char16_t path[260] = {};  // UTF-16, zero-terminated
    int32_t width = 0;
    int32_t height = 0;
};
static_assert(sizeof(SnapShotResult_t) == 528);
static_assert(offsetof(SnapShotResult_t, width) == 520);

// The modal snapshot dialog: the JPEG to write (proposed next to the source, or chosen with
// Browse) and its resolution, offered by the picture's aspect and the source's width. The viewer
// reads GetResult after IDOK; after a cancel the result is all zero. UI thread.
class CSnapShotDlg : public CSaveOutputDlg {
public:
    enum : int { IDC_BROWSE = 2176 };
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 248;

    // kind: 0 4:3, 1 (and any other) 16:9, 2 1:1, 3 2:1. The proposal is the source path with a
    // final "mp4" (any case) replaced by "jpg", made unique; empty for an empty source path.
    CSnapShotDlg(int kind, const qivutil::ImageInfo_t* info, const std::string& sourcePath, platform::ui::Window* parent);
    ~CSnapShotDlg() override;

    virtual const SnapShotResult_t* GetResult() const { return &m_result; }
    // Adds "%dx%d" with the item data (height << 16) | width.
    virtual void AddResolution(int width, int height);

    bool OnInitDialog() override;

    const std::string& GetTargetPath() const { return m_outputPath; }
    std::string GetResultPath() const;

    // Browse (IDC_BROWSE): the save-file dialog for a JPEG; the source file itself is refused.
    void OnBtBrowse() { CSaveOutputDlg::OnBrowse(); }

protected:
    void OnBrowse() override { OnBtBrowse(); }
    void OnOK() override;
    void OnCancel() override;
    void OnPaint() override;
    void fillResolutions();

    int32_t m_nKind;
    int32_t m_nCodecKind;
    int32_t m_nSourceWidth;
    SnapShotResult_t m_result;
};
