// The snapshot dialog: the proposed JPEG name, the resolutions by picture kind and source width,
// Browse with its refusal of the source file, and the result it ends with.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/playback/snap_shot_dlg.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using playback_test::ControlRect;

namespace {

using SnapDlg = playback_test::Scripted<playback_test::SaveAnswers<CSnapShotDlg>>;
using playback_test::ComboTexts;

// Drives the snapshot dialog without a user and checks what it shows and what it leaves behind.
// Source builds a picture description twice as wide as high, so a test varies only the width. Some
// tests just construct the dialog and read the proposed path, while the others hand a script to
// Run, which goes through DoModal over the fixture's owner window. The dialog object outlives
// DoModal, so the path, the size and the recorded warnings and questions are read from it
// afterwards.
qivutil::ImageInfo_t Source(int width) {
    qivutil::ImageInfo_t info;
    info.width = width;
    info.height = width / 2;
    info.codecKind = 2;
    return info;
}

// Gives each test its own scratch folder and a live owner window, over which the dialogs are
// centred.
class SnapShotDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The captions and the warning are compared with English text further down, so the
        // language is fixed before a dialog exists.
        resources::SetStringLanguage("en");
        // The folder carries the running test's name, so files touched by one test cannot push
        // another test's proposed name on to "(1)".
        folder_ = playback_test::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(owner_.Make());
    }
    void TearDown() override {
        owner_.DestroyWindow();
        Pump();
    }
    // Opens the dialog, lets `act` work on it and returns DoModal's result.
    intptr_t Run(SnapDlg& dlg, std::function<void(SnapDlg&)> act) {
        // DoModal returns only when the dialog has ended, so each script must finish with OK,
        // Cancel or Escape, or the test would hang here.
        dlg.script = std::move(act);
        return dlg.DoModal();
    }

    // File names are appended to this directly, without adding a separator.
    std::string folder_;
    playback_test::OwnerWindow owner_;
};

}  // namespace

TEST_F(SnapShotDlgTest, ProposesAJpegBesideTheSource) {
    const std::string movie = folder_ + "movie.MP4";
    playback_test::Touch(movie);
    const qivutil::ImageInfo_t info = Source(1920);
    // No DoModal is needed: the constructor already works out the name. It replaces the extension
    // whatever its case, so movie.MP4 gives movie.jpg.
    EXPECT_EQ(CSnapShotDlg(1, &info, movie, &owner_).GetTargetPath(), folder_ + "movie.jpg");
    playback_test::Touch(folder_ + "movie.jpg");
    // The same source now meets an existing movie.jpg, so a new dialog moves on to the first
    // number in brackets.
    EXPECT_EQ(CSnapShotDlg(1, &info, movie, &owner_).GetTargetPath(), folder_ + "movie(1).jpg");
    // A JPEG source exists itself: its name gets the first free number.
    const std::string photo = folder_ + "photo.jpg";
    playback_test::Touch(photo);
    EXPECT_EQ(CSnapShotDlg(1, &info, photo, &owner_).GetTargetPath(), folder_ + "photo(1).jpg");
    EXPECT_EQ(CSnapShotDlg(1, &info, "", &owner_).GetTargetPath(), "");
}

TEST_F(SnapShotDlgTest, ResolutionsFollowKindAndWidth) {
    struct Case { int kind; int width; std::vector<std::string> items; };
    // Neighbouring widths pin the limits. For kind 2, width 1440 still offers 1440x1440 while 1439
    // leaves only 1072x1072. An offer may exceed the source: kind 3 at 3839 starts with 3840x1920.
    const std::vector<Case> cases{
        {3, 5760, {"7360x3680", "3840x1920", "1920x960"}},
        {3, 3839, {"3840x1920", "1920x960"}},
        {3, 1920, {"1920x960"}},
        {2, 3000, {"2880x2880", "1920x1920", "1072x1072"}},
        {2, 3680, {"3680x3680", "2048x2048", "1072x1072"}},
        {2, 3200, {"3200x3200", "2048x2048", "1072x1072"}},
        {2, 2048, {"2048x2048", "1440x1440", "1072x1072"}},
        {2, 1920, {"1920x1920", "1440x1440", "1072x1072"}},
        {2, 1440, {"1440x1440", "1072x1072"}},
        {2, 1439, {"1072x1072"}},
        {0, 1280, {"1280x960"}},
        {0, 2048, {"3840x2880", "1920x1440", "1280x960"}},
        {1, 1440, {"1920x1080", "1280x720"}},
        {5, 2048, {"3840x2160", "1920x1080", "1280x720"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " width " << c.width);
        const qivutil::ImageInfo_t info = Source(c.width);
        SnapDlg dlg(c.kind, &info, folder_ + "v.mp4", &owner_);
        EXPECT_EQ(Run(dlg, [&](SnapDlg& d) {
                      EXPECT_EQ(ComboTexts(d.GetResolutionBox()), c.items);
                      EXPECT_EQ(d.GetResolutionBox().GetCurSel(), 0);
                      // Choosing the last item instead of the preselected first one shows that the
                      // result follows the selection, wherever the list has more than one entry.
                      d.GetResolutionBox().SetCurSel(d.GetResolutionBox().GetCount() - 1);
                      // This is the message a click on OK sends to its dialog, with notification
                      // code 0 in the high word.
                      d.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(IDOK), 0u), 0);
                  }),
                  IDOK);
        // The last item's size comes back from its item data.
        const std::string& last = c.items.back();
        // For kind 3 at width 5760 the last text is "1920x960", so the result must hold 1920 and
        // 960, which join to the same text.
        EXPECT_EQ(std::to_string(dlg.GetResult()->width) + "x" + std::to_string(dlg.GetResult()->height), last);
    }
}

TEST_F(SnapShotDlgTest, OKReturnsTheChosenPathAndSize) {
    const std::string movie = folder_ + "clip.mp4";
    playback_test::Touch(movie);
    const qivutil::ImageInfo_t info = Source(3840);
    SnapDlg dlg(3, &info, movie, &owner_);
    // One answer for each of the three Browse clicks below, used in this order. The first is the
    // source path in another case, so the refusal must compare names without regard to case.
    dlg.answers = {folder_ + "CLIP.mp4", "", folder_ + "still"};
    const intptr_t result = Run(dlg, [&](SnapDlg& d) {
        const Rect over = owner_.GetWindowRect();
        // The dialog is 400 by 248 and centred over its owner: an owner 1000 wide with its left
        // edge at 100 puts the dialog's left edge at 100 + 600 / 2 = 400.
        EXPECT_EQ(d.GetWindowRect(), Rect::FromSize(over.left + (over.Width() - 400) / 2, over.top + (over.Height() - 248) / 2, 400, 248));
        struct Control { int id; Rect rect; const char* caption; };
        for (const Control& c : {Control{IDCANCEL, {349, 5, 395, 23}, ""}, Control{IDOK, {319, 209, 385, 233}, "OK"},
                                 Control{2066, {20, 77, 269, 105}, nullptr}, Control{2176, {279, 75, 380, 104}, "Browse"},
                                 Control{2060, {20, 165, 220, 197}, nullptr}}) {
            SCOPED_TRACE(c.id);
            EXPECT_EQ(ControlRect(d, c.id), c.rect);
            // A null caption means the text is not compared, whereas the empty one for IDCANCEL
            // is.
            if (c.caption) {
                EXPECT_EQ(d.GetDlgItem(c.id)->GetWindowText(), c.caption);
            }
        }
        EXPECT_EQ(d.GetPathEdit().GetText(), folder_ + "clip.jpg");
        EXPECT_FALSE(d.GetPathEdit().IsCaretAtEnd());
        EXPECT_TRUE(d.Snapshot().SavePng(playback_test::OutputDir() + "/snapshot_dialog.png"));
        for (int i = 0; i < 3; ++i) synthetic::Click(*d.GetDlgItem(2176), {5, 5});
        // The last answer was "still" without an extension, so the dialog has added .jpg itself.
        EXPECT_EQ(d.GetPathEdit().GetText(), folder_ + "still.jpg");
        // At width 3840 the list starts with 7360x3680, which makes index 1 3840x1920. One pixel
        // less would drop that first entry and index 1 would be 1920x960, so the size checked
        // below also pins this limit.
        d.GetResolutionBox().SetCurSel(1);
        synthetic::Click(*d.GetDlgItem(IDOK), {5, 5});
    });
    EXPECT_EQ(result, IDOK);
    // An assertion, not an expectation, because the lines below index the first warning and must
    // not run on an empty list.
    ASSERT_EQ(dlg.warnings.size(), 1u) << "the source itself is refused";
    EXPECT_EQ(dlg.warnings[0].message, "You can't overwrite the source file.");
    EXPECT_EQ(dlg.warnings[0].caption, "Error");
    EXPECT_EQ(dlg.warnings[0].icon, 545);
    ASSERT_EQ(dlg.asked.size(), 3u);
    // The first question opens in the source's folder with the name the constructor proposed.
    EXPECT_EQ(dlg.asked[0].folder, folder_);
    EXPECT_EQ(dlg.asked[0].file_name, "clip.jpg");
    EXPECT_EQ(dlg.GetResultPath(), folder_ + "still.jpg");
    EXPECT_EQ(dlg.GetResult()->width, 3840);
    EXPECT_EQ(dlg.GetResult()->height, 1920);
}

TEST_F(SnapShotDlgTest, CancelAndOKWithoutSelectionClearTheResult) {
    const qivutil::ImageInfo_t info = Source(1920);
    // Three ways to end without a usable choice. The first presses OK with no resolution selected,
    // which must count as a cancel.
    const std::vector<std::function<void(SnapDlg&)>> endings{
        [](SnapDlg& d) { d.GetResolutionBox().SetCurSel(-1); synthetic::Click(*d.GetDlgItem(IDOK), {5, 5}); },
        [](SnapDlg& d) { synthetic::KeyPress(d, VK_ESCAPE); },
        [](SnapDlg& d) { synthetic::Click(*d.GetDlgItem(IDCANCEL), {3, 3}); },
    };
    for (size_t i = 0; i < endings.size(); ++i) {
        SCOPED_TRACE(i);
        SnapDlg dlg(1, &info, folder_ + "v.mp4", &owner_);
        EXPECT_EQ(Run(dlg, endings[i]), IDCANCEL);
        // The constructor had proposed v.jpg, yet a cancelled dialog must not hand that name on.
        // GetResult still gives a record to read, with both sizes zero.
        EXPECT_EQ(dlg.GetResultPath(), "");
        EXPECT_EQ(dlg.GetResult()->width, 0);
        EXPECT_EQ(dlg.GetResult()->height, 0);
    }
}
