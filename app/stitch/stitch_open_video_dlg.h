#pragma once
// The stitch page's modal "Open Files" dialog: the user picks source A and source B, the two lens
// recordings of one stitch (two MP4 videos or two JPEG photos of a known camera). Each source's
// media information is read and summed up in one line; the pair is judged with fixed rules and
// only a pair that passes enables OK. Paths come in through Browse, through files dropped on the
// dialog, or preset by the page (SetSources before the dialog runs). UI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/media/image_info.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"

class CRichEditField;

class CStitchOpenVideoDlg : public CBaseDlg {
public:
    enum : int { IDC_PATH_A = 2117, IDC_PATH_B = 2118, IDC_BROWSE_A = 2119, IDC_BROWSE_B = 2120 };
    enum Status : int32_t { kNoFile = -999, kUnusable = -1000, kVideo = 0, kPhoto = 1 };
    // CheckPair's results.
    enum Result : int {
        kValid = 0, kMissing = 2, kInvalid = 3, kMixed = 4, kNotSquare = 5, kSizesDiffer = 6, kRatesDiffer = 7,
        kValidEis = 9,
    };
    static constexpr int kWidth = 415;
    static constexpr int kHeight = 495;

    struct SourceInfo_t {
        int32_t status = kNoFile;
        qivutil::ImageInfo_t info;
        std::string path;
        std::string description;  // shown after "Information : "
        CBmpButton browse;
    };

    explicit CStitchOpenVideoDlg(platform::ui::Window* parent);
    ~CStitchOpenVideoDlg() override;

    // Before the dialog runs: null empties that path; a non-null one presets it.
    virtual void SetSources(const std::string* pathA, const std::string* pathB);
    // After the dialog: the two paths into the non-null outputs.
    virtual void GetSources(std::string* pathA, std::string* pathB) const;
    // Judges the pair; writes the result code when `result` is given. True for kValid and kValidEis.
    virtual bool CheckPair(int* result) const;
    // Takes a path for source `index` (0 A, 1 B), reads its information and re-judges the pair.
    virtual void SetSource(int index, const std::string& path);
    virtual void OnBrowse(int index);

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // For inspection.
    const SourceInfo_t& GetSource(int index) const { return m_src[static_cast<size_t>(index)]; }
    CBmpButton& GetOkButton() { return m_btnOK; }
    CBmpButton& GetBrowseButton(int index) { return m_src[static_cast<size_t>(index)].browse; }
    std::string GetPathBoxText(int index) const;
    // The message and the status picture (PNG id) that the panel shows for a result code.
    static int MessageString(int result);
    static int StatusImage(int result);

protected:
    // The file-open dialog of Browse; empty when cancelled.
    virtual std::string runOpenDialog(const std::string& folder);
    // The media information of a file; false when it cannot be read.
    virtual bool readImageInfo(const std::string& path, qivutil::ImageInfo_t* info);
    virtual std::string inputPath();
    virtual void setInputPath(const std::string& folder);

    void OnPaint();
    void OnDropFiles(uintptr_t drop);
    void showPath(int index);
    void clearSource(int index);

    std::array<SourceInfo_t, 2> m_src;
    CBmpButton m_btnOK;
    CBmpButton m_btnClose;
    std::array<std::unique_ptr<CRichEditField>, 2> m_pathBox;
    std::array<CImage, 4> m_images;  // green tick, red cross, warning, yellow tick
    int32_t m_bPreset = 0;
    std::array<std::string, 2> m_preset;
};
