/*
 * Collects two source files, reads each one's media information and judges whether they make a
 * pair. Browse, dropped files and presets all end in SetSource, which fills one slot of m_src with
 * path, information, status and a one-line description, then asks for a repaint. CheckPair works
 * the verdict out from the two slots each time it is called and stores nothing: SetSource uses it
 * for the OK button, OnDropFiles to choose a slot, OnPaint for the message and picture. SetSources
 * has to be called before OnInitDialog, which applies the presets once the controls exist;
 * GetSources then reads the paths back from the slots.
 */
#include "app/stitch/stitch_open_video_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/rich_edit_field.h"
#include "common/base/path_util.h"
#include "platform/profile/profile.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/screen.h"
#include "resources/string_table.h"
#include "ui/file_filter.h"
#include "ui/font_resource.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Corvane\\OrvikaPCTool\\Settings";
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kYellow = RGB(0xFF, 0xFF, 0);
constexpr COLORREF kBodyFill = RGB(60, 60, 60);
constexpr uint32_t kLine = DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS;
// This table and the next ones with two entries are indexed by source, 0 for A and 1 for B, in the
// same order as m_src.
constexpr Rect kPathBoxes[2] = {Rect{30, 92, 286, 118}, Rect{30, 210, 286, 238}};
constexpr Rect kInfoLines[2] = {Rect{30, 120, 396, 140}, Rect{30, 240, 396, 260}};
constexpr Rect kBrowseRects[2] = {Rect{296, 90, 397, 119}, Rect{296, 210, 397, 239}};
constexpr Rect kHeaders[2] = {Rect{25, 50, 390, 80}, Rect{25, 170, 390, 200}};
constexpr const char* kHeaderMarks[2] = {"(A) ", "(B) "};  // before "Project Name" (1916)
constexpr Rect kPanel{15, 275, 400, 435};
// The text ends at x 310 and the picture starts at 315, so a long message wraps before it can run
// under the picture.
constexpr Rect kPanelText{20, 280, 310, 430};
constexpr Rect kPanelImage{315, 327, 373, 383};
// Status pictures in the order of m_images.
constexpr int kImageIds[4] = {546, 545, 548, 547};

// The path boxes show the path but take no typing; the caret keys still scroll a long path.
class CReadOnlyField : public CRichEditField {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CHAR) return 0;
        // Delete acts on the key-down message and produces no character, so dropping WM_CHAR alone
        // would still let it edit the path.
        if (message == WM_KEYDOWN && wParam != VK_LEFT && wParam != VK_RIGHT && wParam != VK_HOME && wParam != VK_END)
            return 0;
        return CRichEditField::WindowProc(message, wParam, lParam);
    }
};

// Judges by the name alone, without opening the file: "clip.MP4" passes, "clip.jpeg" does not.
// Only dropped files go through this check; SetSource takes any path.
bool HasMediaExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot that belongs to a folder is no extension: in "/a.mp4/clip" the last dot is at 2 and
    // the last slash at 6, so the name is turned down.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    // The unsigned char parameter matters: tolower is undefined for the negative values that bytes
    // above 127 have where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "mp4" || ext == "jpg";
}

}  // namespace

CStitchOpenVideoDlg::CStitchOpenVideoDlg(platform::ui::Window* parent) : CBaseDlg(parent) {}

CStitchOpenVideoDlg::~CStitchOpenVideoDlg() {
    // The window goes while this class's members are still alive, because messages sent during its
    // destruction can still reach this WindowProc.
    if (IsWindow()) DestroyWindow();
}

// Only stores the paths; no file is read until OnInitDialog. Two nulls empty both presets but
// leave m_bPreset as it was, which does no harm since empty presets are skipped there.
void CStitchOpenVideoDlg::SetSources(const std::string* pathA, const std::string* pathB) {
    m_preset[0] = pathA ? *pathA : std::string();
    m_preset[1] = pathB ? *pathB : std::string();
    if (pathA || pathB) m_bPreset = 1;
}

// Copies the slots whatever the verdict is, so the caller also gets the path of a file that was
// found unusable.
void CStitchOpenVideoDlg::GetSources(std::string* pathA, std::string* pathB) const {
    if (pathA) *pathA = m_src[0].path;
    if (pathB) *pathB = m_src[1].path;
}

// String ids for the panel. Each code that CheckPair can produce has a case here, so 0 comes back
// only for a number from elsewhere. A new Result value needs an entry here.
int CStitchOpenVideoDlg::MessageString(int result) {
    switch (result) {
    case kValid: return 1054;
    case kMissing: return 1241;
    case kInvalid: return 1246;
    case kMixed: return 1248;
    case kNotSquare: return 1057;
    case kSizesDiffer: return 1247;
    case kRatesDiffer: return 1059;
    case kValidEis: return 1207;
    default: return 0;
    }
}

// The id returned must also stand in kImageIds, or OnPaint finds no picture to draw. Missing,
// mixed, not square, differing sizes and differing rates all share 548.
int CStitchOpenVideoDlg::StatusImage(int result) {
    switch (result) {
    case kValid: return 546;
    case kInvalid: return 545;
    case kValidEis: return 547;
    default: return 548;
    }
}

// The first rule that matches wins, so the order of the tests decides which message the user sees.
// For example, two videos of 3000x3000 at 30 fps and 2880x2880 at 25 fps give kSizesDiffer; the
// rates are never compared.
bool CStitchOpenVideoDlg::CheckPair(int* result) const {
    const SourceInfo_t& a = m_src[0];
    const SourceInfo_t& b = m_src[1];
    const auto usable = [](int32_t status) { return status == kVideo || status == kPhoto; };
    int code = kValid;
    if (a.status == kNoFile) {
        // With one slot empty the other is judged alone. Its shape is tested before its status, so
        // an unusable file of 3840x1920 gives kNotSquare rather than kInvalid.
        code = b.info.width != b.info.height ? kNotSquare : b.status == kUnusable ? kInvalid : kMissing;
    } else if (b.status == kNoFile) {
        code = a.info.width != a.info.height ? kNotSquare : a.status == kUnusable ? kInvalid : kMissing;
    } else if (usable(a.status) && usable(b.status) && a.status != b.status) {
        // Only two accepted kinds that differ are mixed. If either status is kUnusable the pair
        // falls through to the shape and size rules first.
        code = kMixed;
    } else if (a.info.width != a.info.height || b.info.width != b.info.height) {
        code = kNotSquare;
    } else if (a.info.width != b.info.width || a.info.height != b.info.height) {
        code = kSizesDiffer;
    } else if (a.status == kUnusable || b.status == kUnusable) {
        // Reached only when both pictures are square and equal in size, so an unusable file can be
        // reported under an earlier rule instead.
        code = kInvalid;
    } else if (std::isnan(a.info.frameRate) || std::isnan(b.info.frameRate) || a.info.frameRate != b.info.frameRate) {
        // The rates are compared exactly, so 29.97 against 30 differs, and a rate that is not a
        // number never matches.
        code = kRatesDiffer;
    } else if (a.info.eis[0] != 0 || b.info.eis[0] != 0) {
        // One source with a non-zero eis[0] is enough for this code, which still counts as a pass.
        code = kValidEis;
    }
    if (result) *result = code;
    return code == kValid || code == kValidEis;
}

bool CStitchOpenVideoDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    const platform::ui::Window* parent = GetParent();
    const Rect over = parent && parent->IsWindow() ? parent->GetWindowRect() : platform::ui::GetPrimaryMonitorRect();
    // Centres the dialog on its parent, or on the primary monitor without one. A parent at x 100
    // that is 1000 wide gives 100 + (1000 - 415) / 2 = 392.
    MoveWindow(Rect::FromSize(over.left + (over.Width() - kWidth) / 2, over.top + (over.Height() - kHeight) / 2, kWidth, kHeight));

    const std::string ok = resources::LoadResString(1062);
    if (m_btnOK.Create({ok.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, Rect{300, 455, 401, 484}, this, IDOK))
        m_btnOK.SetTextColors(kWhite, kWhite, kWhite);
    // This has to stand before the presets are applied below, because SetSource may enable the
    // button for a pair that passes.
    m_btnOK.EnableWindow(false);
    for (int i = 0; i < 2; ++i) {
        auto field = std::make_unique<CReadOnlyField>();
        if (field->Create(WS_VISIBLE, kPathBoxes[i], this, i == 0 ? IDC_PATH_A : IDC_PATH_B)) {
            field->SetTextColor(kWhite);
            // Twips are twentieths of a point, so 320 is 16 points.
            field->SetTextHeightTwips(320);
            field->SetBackgroundColour(RGB(160, 160, 160));
        }
        // The box is kept even if its window could not be created; showPath and GetPathBoxText
        // test IsWindow before using it.
        m_pathBox[static_cast<size_t>(i)] = std::move(field);
    }
    m_btnClose.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, Rect{364, 5, 410, 23}, this, IDCANCEL);
    const std::string browse = resources::LoadResString(1251);
    for (int i = 0; i < 2; ++i) {
        CBmpButton& button = m_src[static_cast<size_t>(i)].browse;
        if (button.Create({browse.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, kBrowseRects[i], this,
                          i == 0 ? IDC_BROWSE_A : IDC_BROWSE_B))
            button.SetTextColors(kWhite, kWhite, kWhite);
    }
    // Loaded in kImageIds order, so the same index fits both arrays in OnPaint. A picture that
    // fails to load stays null and is not drawn.
    for (size_t i = 0; i < m_images.size(); ++i) LoadPngResource(static_cast<uint32_t>(kImageIds[i]), m_images[i], true);
    // Runs after the boxes and the OK button exist, since SetSource writes to both. The flag is
    // cleared first so that a preset is applied only once.
    if (m_bPreset) {
        m_bPreset = 0;
        for (int i = 0; i < 2; ++i)
            if (!m_preset[static_cast<size_t>(i)].empty()) SetSource(i, m_preset[static_cast<size_t>(i)]);
    }
    showPath(1);
    showPath(0);
    DragAcceptFiles(true);
    return true;
}

// Does nothing while the box has no window, so a slot may be changed before the dialog is up;
// OnInitDialog then shows both paths.
void CStitchOpenVideoDlg::showPath(int index) {
    CRichEditField* box = m_pathBox[static_cast<size_t>(index)].get();
    if (box && box->IsWindow()) box->SetText(m_src[static_cast<size_t>(index)].path);
}

std::string CStitchOpenVideoDlg::GetPathBoxText(int index) const {
    const CRichEditField* box = m_pathBox[static_cast<size_t>(index)].get();
    return box && box->IsWindow() ? box->GetText() : std::string();
}

bool CStitchOpenVideoDlg::readImageInfo(const std::string& path, qivutil::ImageInfo_t* info) {
    return qivutil::GetImageInfo(path.c_str(), info, false);
}

// Starts from the worst case, kUnusable with string 1155 as description, so each early return
// leaves a complete and rejected slot. Only a readable file of a known product with lens mode 0
// gets kVideo or kPhoto.
void CStitchOpenVideoDlg::SetSource(int index, const std::string& path) {
    SourceInfo_t& source = m_src[static_cast<size_t>(index)];
    source.path = path;
    source.description = resources::LoadResString(1155);
    source.status = kUnusable;
    showPath(index);
    qivutil::ImageInfo_t info;
    if (!readImageInfo(path, &info)) {
        // Drops the previous file's information, which CheckPair would otherwise go on judging
        // under the new path.
        source.info = qivutil::ImageInfo_t();
        Invalidate(false);
        return;
    }
    source.info = info;
    // The information just read is kept although the file is rejected, so CheckPair can still
    // report its shape or size.
    if (info.product == -1) {
        Invalidate(false);
        return;
    }
    // The lens mode is the picture layout the camera recorded.
    const int lensMode = info.viewKind;
    const int lensWord = lensMode == 0 ? 1084 : lensMode == 1 || lensMode == 2 ? 1075 : 1083;
    char text[256];
    if (info.codecKind == 0) {
        std::snprintf(text, sizeof text, "%dx%d/%s", info.width, info.height, resources::LoadResString(static_cast<uint32_t>(lensWord)).c_str());
    } else {
        // A 2880x2880 video at 29.97 fps reads "2880x2880/29.97fps/" followed by the lens word and
        // string 1217 or 1218. The temporary strings live until the call ends, and snprintf cuts
        // the text to fit the buffer.
        std::snprintf(text, sizeof text, "%dx%d/%.2ffps/%s/%s", info.width, info.height, static_cast<double>(info.frameRate),
                      resources::LoadResString(static_cast<uint32_t>(lensWord)).c_str(),
                      resources::LoadResString(info.eis[0] != 0 ? 1217u : 1218u).c_str());
    }
    source.description = text;
    // Other lens modes get the full description but stay kUnusable, so the pair cannot pass.
    if (lensMode == 0) {
        source.status = info.codecKind == 0 ? kPhoto : kVideo;
        m_btnOK.EnableWindow(CheckPair(nullptr));
    }
    Invalidate(false);
}

// Resets the fields one by one because the slot also holds the Browse button, which has to
// survive. It asks for no repaint; OnDropFiles does that at its end.
void CStitchOpenVideoDlg::clearSource(int index) {
    SourceInfo_t& source = m_src[static_cast<size_t>(index)];
    source.path.clear();
    source.description.clear();
    source.status = kNoFile;
    source.info = qivutil::ImageInfo_t();
    showPath(index);
}

std::string CStitchOpenVideoDlg::inputPath() {
    platform::Profile profile;
    return profile.GetString(kSettingsKey, "InputPath").value_or("");
}

void CStitchOpenVideoDlg::setInputPath(const std::string& folder) {
    platform::Profile profile;
    profile.SetString(kSettingsKey, "InputPath", folder);
}

std::string CStitchOpenVideoDlg::runOpenDialog(const std::string& folder) {
    platform::ui::FileDialogOptions options;
    options.folder = folder;
    options.filter = MediaFileFilters();
    const std::vector<std::string> chosen = platform::ui::ShowOpenFileDialog(this, options);
    // Only the first chosen file counts.
    return chosen.empty() ? std::string() : chosen.front();
}

void CStitchOpenVideoDlg::OnBrowse(int index) {
    const std::string chosen = runOpenDialog(inputPath());
    // Cancelling changes neither the slot nor the remembered folder.
    if (chosen.empty()) return;
    // The folder is remembered even when the file proves unusable.
    if (const auto split = SplitPath(chosen)) setInputPath(split->folder);
    SetSource(index, chosen);
}

// Takes the first two media files of a drop and passes over the rest: notes.txt, a.mp4, b.mp4 and
// c.mp4 give a.mp4 as A and b.mp4 as B. A drop without media files changes no source.
void CStitchOpenVideoDlg::OnDropFiles(uintptr_t drop) {
    std::vector<std::string> collected;
    const uint32_t count = platform::ui::DragQueryFileCount(drop);
    for (uint32_t i = 0; i < count && collected.size() < 2; ++i) {
        const std::string path = platform::ui::DragQueryFile(drop, i);
        if (HasMediaExtension(path)) collected.push_back(path);
    }
    // The handle must not be queried after this; the paths needed are already copied.
    platform::ui::DragFinish(drop);
    if (collected.size() == 2) {
        // Both boxes show the new names before the first file is read.
        m_src[0].path = collected[0];
        m_src[1].path = collected[1];
        showPath(0);
        showPath(1);
        SetSource(0, collected[0]);
        SetSource(1, collected[1]);
    } else if (collected.size() == 1) {
        int result = 0;
        CheckPair(&result);
        // kMissing means that a slot is free and nothing is wrong so far, so the file completes
        // the pair: into A if A is empty, otherwise into B. Any other verdict, such as a complete
        // pair or a lone source that was rejected, starts a new pair with this file as A and an
        // empty B.
        if (result != kMissing) {
            SetSource(0, collected[0]);
            clearSource(1);
        } else {
            SetSource(m_src[0].status == kNoFile ? 0 : 1, collected[0]);
        }
    }
    Invalidate(false);
}

// Draws everything on an off-screen picture and copies it in one go, so the half-drawn state is
// never seen. The verdict is worked out again here, which keeps the panel in step with m_src.
void CStitchOpenVideoDlg::OnPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    CImage surface;
    if (!surface.Create(client.Width(), client.Height(), 32)) return;
    {
        // The inner block ends this DC before the finished surface is copied to the window.
        CDC mem(surface);
        mem.FillSolidRect(client, RGB(24, 24, 24));
        mem.FillSolidRect(Rect{5, 30, client.Width() - 5, client.Height() - 5}, kBodyFill);
        mem.SetBkMode(TRANSPARENT);
        mem.SetTextColor(kWhite);
        DrawUIText(mem, resources::LoadResString(1186), Rect{0, 0, kWidth, 30}, kLine | DT_CENTER, 10, 0);
        mem.FillSolidRect(Rect{15, 40, 400, 42}, RGB(120, 120, 120));
        mem.FillSolidRect(Rect{15, 160, 400, 162}, RGB(120, 120, 120));
        const std::string label = resources::LoadResString(1154);
        for (int i = 0; i < 2; ++i) {
            mem.FillRoundRect(kHeaders[i], RGB(40, 40, 40), 10, 10);
            mem.SetTextColor(kWhite);
            const Rect header = kHeaders[i];
            DrawUIText(mem, kHeaderMarks[i] + resources::LoadResString(1916), Rect{header.left + 10, header.top, header.right, header.bottom}, kLine | DT_LEFT, 0, 0);
            const SourceInfo_t& source = m_src[static_cast<size_t>(i)];
            const Rect line = kInfoLines[i];
            mem.FillSolidRect(line, kBodyFill);
            mem.SetTextColor(source.status == kUnusable || source.info.eis[0] != 0 ? kYellow : kWhite);
            // The description starts where the measured label ends, so the label's length may vary
            // with the language.
            const int labelWidth = GetUITextExtent(mem, label, 0).cx;
            DrawUIText(mem, label, line, DT_LEFT | DT_WORDBREAK, 0, 0);
            DrawUIText(mem, source.description, Rect{line.left + labelWidth, line.top, line.right, line.bottom}, DT_LEFT | DT_WORDBREAK, 0, 0);
        }
        int result = 0;
        CheckPair(&result);
        // A white outline: the panel drawn white, then black one pixel inside.
        mem.FillRoundRect(kPanel, kWhite, 10, 10);
        mem.FillRoundRect(Rect{kPanel.left + 1, kPanel.top + 1, kPanel.right - 1, kPanel.bottom - 1}, kBlack, 10, 10);
        const int image = StatusImage(result);
        for (size_t i = 0; i < m_images.size(); ++i)
            if (kImageIds[i] == image && !m_images[i].IsNull()) DrawImage(mem, m_images[i], kPanelImage, true);
        mem.SetTextColor(kWhite);
        const std::string message = resources::LoadResString(static_cast<uint32_t>(MessageString(result)));
        Rect measure = kPanelText;
        // DT_CALCRECT only adjusts the rectangle and draws nothing. The font has to match the 1, 0
        // passed to DrawUIText below, or the measured height would not fit the drawn text.
        if (const std::unique_ptr<CFont> font = CreateUIFont(1, 0)) {
            const CFont* previous = mem.SelectFont(font.get());
            mem.DrawText(message, measure, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
            // The font must be out of the DC before its unique_ptr deletes it.
            mem.SelectFont(previous);
        }
        Rect text = kPanelText;
        const int height = measure.Height();
        // Centres a short message: the area is 150 high, so 40 of text moves the top by 55, from
        // 280 to 335. Text that fills the area or overflows it keeps the top edge.
        if (height > 0 && height < kPanelText.Height()) text.top += (kPanelText.Height() - height) / 2;
        DrawUIText(mem, message, text, DT_LEFT | DT_WORDBREAK, 1, 0);
    }
    dc->BitBlt(0, 0, client.Width(), client.Height(), surface, 0, 0);
}

LRESULT CStitchOpenVideoDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: OnPaint(); return 0;
    // Claims the background as erased, since OnPaint covers the whole client area; erasing first
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_DROPFILES: OnDropFiles(static_cast<uintptr_t>(wParam)); return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_BROWSE_A) {
            OnBrowse(0);
            return 0;
        }
        if (LOWORD(wParam) == IDC_BROWSE_B) {
            OnBrowse(1);
            return 0;
        }
        // Other commands, including those of OK and the close button, go on to the base dialog.
        break;
    default: break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
