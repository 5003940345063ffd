// The stitch source dialog: the pair rules and their messages, the information lines, presets,
// Browse with the remembered folder, and dropped files. Media information is given per path.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/stitch/stitch_open_video_dlg.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/stitch/stitch_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

using platform::ui::CreateParams;
using platform::ui::WindowKind;
using Dlg = CStitchOpenVideoDlg;

// Describes a video source that the dialog accepts by default: 30 fps, EIS off, lens mode 0. A
// case changes only the argument it is about. Lens mode 1 is what the dialog words as "VR Mode"
// and refuses, and a nonzero eis reads as "EIS ON".
qivutil::ImageInfo_t Video(int width, int height, float rate = 30.0f, uint16_t eis = 0, int lensMode = 0) {
    qivutil::ImageInfo_t info;
    info.product = qivutil::kProductQV330;
    info.modelKnown = 1;
    info.codecKind = 2;
    info.viewKind = lensMode;
    info.width = width;
    info.height = height;
    info.frameRate = rate;
    info.eis[0] = eis;
    return info;
}

// A photo is told from a video by codecKind 0. Its information line carries neither a rate nor
// EIS, only the size and the lens mode.
qivutil::ImageInfo_t Photo(int width, int height) {
    qivutil::ImageInfo_t info = Video(width, height, 0.0f);
    info.codecKind = 0;
    return info;
}

// The real dialog with its outside contacts scripted: media information comes from a map, the file
// chooser from browseAnswer, and the remembered folder from a string. The pair rules, texts and
// button states under test remain those of the base class.
class ScriptedSourceDlg : public CStitchOpenVideoDlg {
public:
    using CStitchOpenVideoDlg::CStitchOpenVideoDlg;
    std::map<std::string, qivutil::ImageInfo_t> infos;  // paths missing here cannot be read
    std::string browseAnswer;
    std::string folder = "/media/in/";
    std::vector<std::string> browsedFrom;

    using CStitchOpenVideoDlg::OnDropFiles;

protected:
    // The lookup is by exact path, case included. On false, *info is left unwritten.
    bool readImageInfo(const std::string& path, qivutil::ImageInfo_t* info) override {
        const auto it = infos.find(path);
        if (it == infos.end()) return false;
        *info = it->second;
        return true;
    }
    // Notes the folder the chooser would have opened in. An empty browseAnswer plays a cancelled
    // chooser.
    std::string runOpenDialog(const std::string& start) override {
        browsedFrom.push_back(start);
        return browseAnswer;
    }
    std::string inputPath() override { return folder; }
    void setInputPath(const std::string& value) override { folder = value; }
};

constexpr uint32_t WM_TEST_STEP = WM_APP + 0x31;

// The dialog run modally as the page runs it, with a step that acts once it is up.
class ModalSourceDlg : public ScriptedSourceDlg {
public:
    using ScriptedSourceDlg::ScriptedSourceDlg;
    std::function<void(ModalSourceDlg&)> step;
    CBmpButton& CloseButton() { return m_btnClose; }

    // The step is posted, not called, so it runs from the modal loop after initialisation is
    // finished. Called from here, its clicks and EndDialog would come before the dialog is up.
    bool OnInitDialog() override {
        const bool result = ScriptedSourceDlg::OnInitDialog();
        PostMessage(WM_TEST_STEP);
        return result;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TEST_STEP) {
            if (step) step(*this);
            return 0;
        }
        return ScriptedSourceDlg::WindowProc(message, wParam, lParam);
    }
};

// A click with the pointer in the middle of a button.
void ClickMiddleOf(platform::ui::Window& button) {
    const Rect r = button.GetClientRect();
    platform::ui::synthetic::Click(button, {r.Width() / 2, r.Height() / 2});
}

// Gives each test a parent window and a dialog object whose window does not exist yet. Tests can
// therefore set presets or add media information before Open() creates it.
class StitchOpenVideoDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(0, 0, 1000, 700);
        ASSERT_TRUE(parent_.CreateEx(params));
        Fresh();
    }
    // Replaces the dialog and its media table. The entries are variations on a.mp4, so a pair with
    // a.mp4 breaks a chosen rule: ntsc.mp4 differs only in rate, small.mp4 only in size, vr.mp4
    // only in lens mode.
    void Fresh() {
        dialog_ = std::make_unique<ScriptedSourceDlg>(&parent_);
        dialog_->infos = {
            {"/m/a.mp4", Video(1920, 1920)},          {"/m/b.mp4", Video(1920, 1920)},
            {"/m/eis.mp4", Video(1920, 1920, 30.0f, 1)}, {"/m/ntsc.mp4", Video(1920, 1920, 29.97f)},
            {"/m/wide.mp4", Video(1920, 1080)},       {"/m/small.mp4", Video(960, 960)},
            {"/m/vr.mp4", Video(1920, 1920, 30.0f, 0, 1)}, {"/m/vr_small.mp4", Video(960, 960, 30.0f, 0, 1)},
            {"/m/a.jpg", Photo(1920, 1920)},          {"/m/b.jpg", Photo(1920, 1920)},
            {"/m/c.jpg", Photo(1920, 1920)},
        };
        qivutil::ImageInfo_t other = Video(1920, 1920);
        // The product alone makes this source foreign, since modelKnown, size and rate stay those
        // of an accepted video.
        other.product = -1;
        dialog_->infos["/m/other_camera.mp4"] = other;
    }
    // The dialog goes before the parent it was constructed with, and the pump then delivers what
    // closing the windows left in the queue.
    void TearDown() override {
        dialog_.reset();
        parent_.DestroyWindow();
        orvika_test::Pump();
    }
    void Open() {
        ASSERT_TRUE(dialog_->Create());
        orvika_test::Pump();
    }
    int Result() const {
        int result = -1;
        dialog_->CheckPair(&result);
        return result;
    }
    // Sent rather than posted: the drop has been handled when this returns, so callers can check
    // the sources without pumping.
    void Drop(const std::vector<std::string>& paths) {
        dialog_->SendMessage(WM_DROPFILES, platform::ui::MakeDrop(paths, Point{10, 10}), 0);
    }

    platform::ui::Window parent_;
    std::unique_ptr<ScriptedSourceDlg> dialog_;
};

// Sets each pair on a new dialog and checks that the result code, the acceptance, the status
// picture and the OK button agree. Picture 546 goes with a valid pair, 547 with a valid pair using
// EIS, 545 with an unusable source, and 548 with the other refusals.
TEST_F(StitchOpenVideoDlgTest, PairRulesDecideTheMessageAndOk) {
    struct Case {
        const char* a;  // "" no file
        const char* b;
        int result;
        bool accepted;
        int image;
    };
    // Rates must match closely: 30 against 29.97 fps is already kRatesDiffer. One EIS source is
    // enough for kValidEis, which is still accepted.
    const Case cases[] = {
        {"", "", Dlg::kMissing, false, 548},
        {"/m/a.mp4", "", Dlg::kMissing, false, 548},
        {"/m/a.mp4", "/m/b.mp4", Dlg::kValid, true, 546},
        {"/m/a.jpg", "/m/b.jpg", Dlg::kValid, true, 546},
        {"/m/a.jpg", "/m/a.mp4", Dlg::kMixed, false, 548},
        {"/m/a.mp4", "/m/ntsc.mp4", Dlg::kRatesDiffer, false, 548},
        {"/m/a.mp4", "/m/eis.mp4", Dlg::kValidEis, true, 547},
        // Not square wins, even with the other source missing.
        {"", "/m/wide.mp4", Dlg::kNotSquare, false, 548},
        {"/m/wide.mp4", "/m/a.mp4", Dlg::kNotSquare, false, 548},
        {"/m/a.mp4", "/m/small.mp4", Dlg::kSizesDiffer, false, 548},
        // Sizes are compared before usability.
        {"/m/vr_small.mp4", "/m/a.mp4", Dlg::kSizesDiffer, false, 548},
        {"/m/vr.mp4", "/m/a.mp4", Dlg::kInvalid, false, 545},
        {"/m/other_camera.mp4", "/m/a.mp4", Dlg::kInvalid, false, 545},
        {"/m/unreadable.mp4", "", Dlg::kInvalid, false, 545},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " + " + c.b);
        // A new dialog for each case is needed because OK can stay enabled from an earlier valid
        // pair, which would spoil the check of the button for a later refused one.
        Fresh();
        Open();
        // For "" SetSource is not called at all, so the source stays as a new dialog has it.
        if (*c.a) dialog_->SetSource(0, c.a);
        if (*c.b) dialog_->SetSource(1, c.b);
        int result = -1;
        EXPECT_EQ(dialog_->CheckPair(&result), c.accepted);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Dlg::StatusImage(result), c.image);
        // Only the presence of a text for the result is checked, not its wording.
        EXPECT_FALSE(resources::LoadResString(static_cast<uint32_t>(Dlg::MessageString(result))).empty());
        EXPECT_EQ(dialog_->GetOkButton().IsWindowEnabled(), c.accepted);
        dialog_->DestroyWindow();
    }
}

// Follows one dialog through changing sources. The line is built from size, rate with two
// decimals, lens mode and EIS; a photo leaves out rate and EIS, and an unrecognised camera
// replaces the whole line.
TEST_F(StitchOpenVideoDlgTest, InformationLinesDescribeEachSource) {
    Open();
    EXPECT_FALSE(dialog_->GetOkButton().IsWindowEnabled());
    dialog_->SetSource(0, "/m/eis.mp4");
    dialog_->SetSource(1, "/m/b.jpg");
    EXPECT_EQ(dialog_->GetSource(0).description, "1920x1920/30.00fps/Round/EIS ON");
    EXPECT_EQ(dialog_->GetSource(0).status, Dlg::kVideo);
    EXPECT_EQ(dialog_->GetSource(1).description, "1920x1920/Round");
    EXPECT_EQ(dialog_->GetSource(1).status, Dlg::kPhoto);
    dialog_->SetSource(1, "/m/vr.mp4");
    EXPECT_EQ(dialog_->GetSource(1).description, "1920x1920/30.00fps/VR Mode/EIS OFF");
    EXPECT_EQ(dialog_->GetSource(1).status, Dlg::kUnusable);
    dialog_->SetSource(1, "/m/other_camera.mp4");
    EXPECT_EQ(dialog_->GetSource(1).description, "Unable to recognize files!");
    // The path stays visible although the file was not recognised.
    EXPECT_EQ(dialog_->GetPathBoxText(1), "/m/other_camera.mp4");
    // Typing into a path box changes nothing.
    platform::ui::Window* box = dialog_->GetDlgItem(Dlg::IDC_PATH_A);
    ASSERT_NE(box, nullptr);
    platform::ui::synthetic::TypeText(*box, "xyz");
    orvika_test::Pump();
    EXPECT_EQ(dialog_->GetPathBoxText(0), "/m/eis.mp4");
    EXPECT_TRUE(dialog_->Snapshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_open_files_unusable.png").string()));
}

// OK is not a mirror of the latest check: after a valid pair, a source that makes the result
// kInvalid leaves the button as it was. Code that handles OK cannot take the enabled button as
// proof of a valid pair.
TEST_F(StitchOpenVideoDlgTest, AnUnusableSourceAfterAValidPairLeavesOkEnabled) {
    Open();
    dialog_->SetSource(0, "/m/a.mp4");
    dialog_->SetSource(1, "/m/b.mp4");
    ASSERT_TRUE(dialog_->GetOkButton().IsWindowEnabled());
    EXPECT_TRUE(dialog_->Snapshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_open_files_valid.png").string()));
    dialog_->SetSource(1, "/m/vr.mp4");
    EXPECT_EQ(Result(), Dlg::kInvalid);
    EXPECT_TRUE(dialog_->GetOkButton().IsWindowEnabled());
}

TEST_F(StitchOpenVideoDlgTest, PresetPathsAreReadAtStartAndOkEndsWithThem) {
    const std::string a = "/m/a.mp4";
    // Presets go in before the window exists and are read when it is created. A null pointer means
    // no preset, which leaves B at kNoFile.
    dialog_->SetSources(&a, nullptr);
    Open();
    EXPECT_EQ(dialog_->GetSource(0).path, a);
    EXPECT_EQ(dialog_->GetPathBoxText(0), a);
    EXPECT_EQ(dialog_->GetSource(1).status, Dlg::kNoFile);
    dialog_->SetSource(1, "/m/b.mp4");
    EXPECT_TRUE(dialog_->GetOkButton().IsWindowEnabled());
    std::string pathA, pathB;
    dialog_->GetSources(&pathA, &pathB);
    EXPECT_EQ(pathA, a);
    EXPECT_EQ(pathB, "/m/b.mp4");
}

// Runs the dialog in its real modal loop. The posted step sets the sources and clicks, and
// DoModal's return value tells which button ended it.
TEST_F(StitchOpenVideoDlgTest, ClickingOkOrTheCloseButtonEndsTheModalDialog) {
    struct Case {
        const char* name;
        bool validPair;
        bool clickOk;
        intptr_t result;
    };
    const Case cases[] = {
        {"OK on a valid pair", true, true, IDOK},
        {"close", true, false, IDCANCEL},
        {"close with no sources", false, false, IDCANCEL},
        {"a disabled OK does nothing", false, true, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalSourceDlg dialog(&parent_);
        dialog.infos = {{"/m/a.mp4", Video(1920, 1920)}, {"/m/b.mp4", Video(1920, 1920)}};
        dialog.step = [&](ModalSourceDlg& self) {
            if (c.validPair) {
                self.SetSource(0, "/m/a.mp4");
                self.SetSource(1, "/m/b.mp4");
            }
            ClickMiddleOf(c.clickOk ? self.GetOkButton() : self.CloseButton());
            // Without this a click that does nothing would leave DoModal running forever. The -2
            // differs from IDOK and IDCANCEL, so the disabled OK case can be told from a real end.
            if (self.IsWindowVisible()) self.EndDialog(-2);  // the click did not end it
        };
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_FALSE(dialog.IsWindow());
        if (c.result == IDOK) {
            // The chosen paths must outlive the window, because the caller fetches them after
            // DoModal has returned.
            std::string pathA, pathB;
            dialog.GetSources(&pathA, &pathB);
            EXPECT_EQ(pathA, "/m/a.mp4");
            EXPECT_EQ(pathB, "/m/b.mp4");
        }
    }
    orvika_test::Pump();
}

TEST_F(StitchOpenVideoDlgTest, BrowseRemembersTheFolderEvenForAnUnusableFile) {
    Open();
    dialog_->browseAnswer = "/elsewhere/clips/vr.mp4";
    // Lens mode 1 makes the chosen file unusable, yet its folder must still be remembered.
    dialog_->infos[dialog_->browseAnswer] = Video(1920, 1920, 30.0f, 0, 1);
    platform::ui::synthetic::Click(dialog_->GetBrowseButton(1), {5, 5});
    orvika_test::Pump();
    EXPECT_EQ(dialog_->browsedFrom, std::vector<std::string>{"/media/in/"});
    // The remembered folder is the path up to and including its last slash:
    // "/elsewhere/clips/vr.mp4" gives "/elsewhere/clips/".
    EXPECT_EQ(dialog_->folder, "/elsewhere/clips/");
    EXPECT_EQ(dialog_->GetSource(1).path, "/elsewhere/clips/vr.mp4");
    EXPECT_EQ(dialog_->GetSource(1).status, Dlg::kUnusable);
    // Cancelling the chooser changes nothing.
    dialog_->browseAnswer.clear();
    platform::ui::synthetic::Click(dialog_->GetBrowseButton(0), {5, 5});
    orvika_test::Pump();
    EXPECT_EQ(dialog_->GetSource(0).status, Dlg::kNoFile);
}

// The four drops build on one another, so their order matters: each one starts from the sources
// that the drop before it left.
TEST_F(StitchOpenVideoDlgTest, DroppedFilesFillTheSources) {
    Open();
    // The ".txt" in the middle is skipped: A and B are the first and third.
    Drop({"/m/a.jpg", "/m/notes.txt", "/m/b.jpg", "/m/c.jpg"});
    EXPECT_EQ(dialog_->GetSource(0).path, "/m/a.jpg");
    // There are only two places to fill, so the fourth file, c.jpg, is not used.
    EXPECT_EQ(dialog_->GetSource(1).path, "/m/b.jpg");
    EXPECT_EQ(Result(), Dlg::kValid);
    // One file while both are set: it becomes A and B empties.
    Drop({"/m/a.mp4"});
    EXPECT_EQ(dialog_->GetSource(0).path, "/m/a.mp4");
    EXPECT_EQ(dialog_->GetSource(1).status, Dlg::kNoFile);
    EXPECT_EQ(dialog_->GetPathBoxText(1), "");
    // With A alone set, a second single file fills B.
    Drop({"/m/B.MP4"});
    EXPECT_EQ(dialog_->GetSource(0).path, "/m/a.mp4");
    // The extension is accepted in capitals. This path is not in the media table, so the file
    // cannot be read, and it takes place B all the same.
    EXPECT_EQ(dialog_->GetSource(1).path, "/m/B.MP4");
    // Nothing usable dropped: nothing changes.
    Drop({"/m/readme.txt", "/m/noextension"});
    EXPECT_EQ(dialog_->GetSource(1).path, "/m/B.MP4");
}

// The counterpart to a single file filling B: with A empty, the file goes to A.
TEST_F(StitchOpenVideoDlgTest, OneFileOnAnEmptyDialogBecomesA) {
    Open();
    Drop({"/m/a.mp4"});
    EXPECT_EQ(dialog_->GetSource(0).path, "/m/a.mp4");
    EXPECT_EQ(dialog_->GetSource(1).status, Dlg::kNoFile);
}

}  // namespace
