// The re-recording and export settings dialogs: their resolution lists, the proposed output,
// Browse with its refusal of the source file, and the result they end with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/playback/export_dlg.h"
#include "app/playback/re_recording_dlg.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using playback_test::ControlRect;
using playback_test::Scripted;
using Entry = CReRecordingDlg::Result_t::Param_t;

namespace {

// The height is half the width by integer division, so a width of 1071 gives 535. Only the width
// and the codec kind vary between the tests.
qivutil::ImageInfo_t Source(int width, int codecKind) {
    qivutil::ImageInfo_t info;
    info.width = width;
    info.height = width / 2;
    info.codecKind = codecKind;
    return info;
}

using ReRecDlg = Scripted<playback_test::SaveAnswers<CReRecordingDlg>>;
using ExpDlg = Scripted<playback_test::SaveAnswers<CExportDlg>>;
using playback_test::ComboTexts;

// Sends what a control would send, with notification code 0, straight to the dialog. No mouse is
// involved, so the command arrives even when the control is disabled, which the Eq test below
// relies on.
void Command(platform::ui::Window& dlg, int id) { dlg.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(id), 0u), 0); }

// Each test gets a scratch folder of its own with the source a.mp4 in it, and an owner window for
// the dialogs to be centred on. Numbered names and links made by one test therefore cannot change
// what another is offered.
class ReRecordingDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests compare captions and warning texts with English literals, so the language has
        // to be set before a dialog is built.
        resources::SetStringLanguage("en");
        // Paths are made by plain concatenation, so the folder name has to come with its trailing
        // separator.
        folder_ = playback_test::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        source_ = folder_ + "a.mp4";
        playback_test::Touch(source_);
        // A fatal failure here keeps the test body from running; the dialogs would otherwise be
        // given an owner without a window.
        ASSERT_TRUE(owner_.Make());
    }
    void TearDown() override {
        owner_.DestroyWindow();
        Pump();
    }

    std::string folder_;
    std::string source_;
    playback_test::OwnerWindow owner_;
};

}  // namespace

TEST_F(ReRecordingDlgTest, ResolutionListsFollowKindWidthAndCodec) {
    struct Case {
        int kind, width, codecKind;
        std::vector<Entry> list;
    };
    // Many rows sit on both sides of a threshold: 3680 puts 3680x3680 on top of the square list,
    // 3679 falls back to 3200x3200. The third number of an entry is its codec: 2 for a movie, 1
    // for the "MPEG4 Part2" entry, 0 for a still. That extra entry shows only in the rows of kinds
    // 1, 3 and 7; kind 0 at 2048 goes without it. Kind 7 gets the same list as kind 1.
    const std::vector<Case> cases{
        // A source 1071 wide gets the smallest entry of each kind; 1072 adds the middle entries,
        // except in the square list.
        {0, 1071, 2, {{1280, 960, 2}}},
        {1, 1071, 2, {{1280, 720, 2}}},
        {2, 1071, 2, {{1072, 1072, 2}}},
        {3, 1071, 2, {{1280, 640, 2}}},
        {0, 1072, 2, {{1440, 1080, 2}, {1280, 960, 2}}},
        {1, 1072, 2, {{1920, 1080, 2}, {1280, 720, 2}}},
        {2, 1072, 2, {{1072, 1072, 2}}},
        {3, 1072, 2, {{1920, 960, 2}, {1280, 640, 2}}},
        // From 2048 a movie source gets the "MPEG4 Part2" entry after the largest; any codec kind
        // but 0 counts as a movie.
        {1, 2048, 2, {{3840, 2160, 2}, {3840, 1920, 1}, {1920, 1080, 2}, {1280, 720, 2}}},
        {7, 2048, -1, {{3840, 2160, 2}, {3840, 1920, 1}, {1920, 1080, 2}, {1280, 720, 2}}},
        {3, 3840, 3, {{3840, 1920, 2}, {3840, 1920, 1}, {1920, 960, 2}, {1280, 640, 2}}},
        {0, 2048, 1, {{2880, 2160, 2}, {1440, 1080, 2}, {1280, 960, 2}}},
        // A still source: codec 0 everywhere and no "MPEG4 Part2" entry.
        {1, 5000, 0, {{3840, 2160, 0}, {1920, 1080, 0}, {1280, 720, 0}}},
        {3, 5000, 0, {{3840, 1920, 0}, {1920, 960, 0}, {1280, 640, 0}}},
        // The square list by the largest threshold reached.
        {2, 3680, 2, {{3680, 3680, 2}, {2048, 2048, 2}, {1072, 1072, 2}}},
        {2, 3679, 2, {{3200, 3200, 2}, {2048, 2048, 2}, {1072, 1072, 2}}},
        {2, 3000, 0, {{2880, 2880, 0}, {1920, 1920, 0}, {1072, 1072, 0}}},
        {2, 2879, 2, {{2048, 2048, 2}, {1440, 1440, 2}, {1072, 1072, 2}}},
        {2, 1920, 2, {{1920, 1920, 2}, {1440, 1440, 2}, {1072, 1072, 2}}},
        {2, 1440, 2, {{1440, 1440, 2}, {1072, 1072, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " width " << c.width << " codec kind " << c.codecKind);
        // The list is ready once the constructor has run, so no dialog has to be shown. Whole
        // vectors are compared, which makes the order part of the check: the first entry is the
        // one preselected later.
        CReRecordingDlg dlg(c.kind, Source(c.width, c.codecKind), source_, 1, &owner_);
        EXPECT_EQ(dlg.GetResolutionList(), c.list);
    }
    // The suffix depends on the codec alone. Codec 1 is spelled out; codec 0 gives the bare size,
    // and so does codec 2 in the combo box checked below.
    EXPECT_EQ(CReRecordingDlg::ItemText({3840, 1920, 1}), "3840x1920(MPEG4 Part2)");
    EXPECT_EQ(CReRecordingDlg::ItemText({1280, 720, 0}), "1280x720");
}

TEST_F(ReRecordingDlgTest, ProposesTheFirstFreeNumberedNameBesideTheSource) {
    // A new dialog is built for each question because the name is looked for at construction.
    // Proposing a name does not create the file: a(1).mp4 has to be touched by the test before
    // a(2).mp4 is offered.
    EXPECT_EQ(CReRecordingDlg(1, Source(1920, 2), source_, 1, &owner_).GetProposedPath(), folder_ + "a(1).mp4");
    playback_test::Touch(folder_ + "a(1).mp4");
    EXPECT_EQ(CReRecordingDlg(1, Source(1920, 2), source_, 1, &owner_).GetProposedPath(), folder_ + "a(2).mp4");
    // The cleared result before anything was chosen.
    CReRecordingDlg fresh(1, Source(1920, 2), source_, 1, &owner_);
    EXPECT_EQ(fresh.GetResultPath(), "");
    // The codec tells an empty result from a chosen one. It has to be -1, since 0 is the codec of
    // a still.
    EXPECT_EQ(fresh.GetResult().param.codec, -1);
}

TEST_F(ReRecordingDlgTest, OKReturnsThePathAndTheChosenEntry) {
    ReRecDlg dlg(1, Source(3840, 2), source_, 1, &owner_);
    // The script runs inside DoModal while the dialog is open, and it has to end the dialog
    // itself, here with the click on OK. The result is read after DoModal has returned.
    dlg.script = [&](ReRecDlg& d) {
        const Rect rect = d.GetWindowRect();
        const Rect over = owner_.GetWindowRect();
        // The dialog is centred on its owner: over an owner 1000 wide, its left edge lies (1000 -
        // 400) / 2 = 300 to the right of the owner's.
        EXPECT_EQ(rect, Rect::FromSize(over.left + (over.Width() - 400) / 2, over.top + (over.Height() - 245) / 2, 400, 245));
        struct Control { int id; Rect rect; const char* caption; };
        // Rectangles are relative to the dialog and given as left, top, right, bottom. A null
        // caption skips the text check, while an empty one demands that the control has no text.
        for (const Control& c : {Control{IDCANCEL, {349, 5, 395, 23}, ""}, Control{IDOK, {319, 206, 385, 230}, "OK"},
                                 Control{2066, {20, 74, 269, 102}, nullptr}, Control{2029, {279, 72, 380, 101}, "Browse"},
                                 Control{2060, {20, 162, 220, 194}, nullptr}}) {
            SCOPED_TRACE(c.id);
            EXPECT_EQ(ControlRect(d, c.id), c.rect);
            if (c.caption) {
                EXPECT_EQ(d.GetDlgItem(c.id)->GetWindowText(), c.caption);
            }
        }
        EXPECT_EQ(d.GetPathEdit().GetText(), folder_ + "a(1).mp4");
        EXPECT_TRUE(d.GetPathEdit().IsCaretAtEnd());
        EXPECT_EQ(ComboTexts(d.GetResolutionBox()),
                  (std::vector<std::string>{"3840x2160", "3840x1920(MPEG4 Part2)", "1920x1080", "1280x720"}));
        EXPECT_EQ(d.GetResolutionBox().GetCurSel(), 0);
        EXPECT_TRUE(d.Snapshot().SavePng(playback_test::OutputDir() + "/re_recording_dialog.png"));
        // Choosing the second entry shows that OK reads the selection and not simply the first
        // entry. Index 1 is 3840x1920 with codec 1, as expected after DoModal.
        d.GetResolutionBox().SetCurSel(1);
        synthetic::Click(d.GetOKButton(), {5, 5});
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetResultPath(), folder_ + "a(1).mp4");
    EXPECT_EQ(dlg.GetResult().param, (Entry{3840, 1920, 1}));
}

TEST_F(ReRecordingDlgTest, BrowseRefusesTheSourceFileAndTakesAnotherName) {
    const std::string link = folder_ + "link.mp4";
    // The link has another name but leads to the source, so comparing the path texts would not be
    // enough to recognise it.
    std::filesystem::create_symlink(source_, link);
    ReRecDlg dlg(3, Source(1920, 2), source_, 0, &owner_);
    // One answer is used up by each Browse, in this order. The first differs from the source only
    // in case, and the empty string stands for a cancelled save dialog.
    dlg.answers = {folder_ + "A.MP4", link, "", folder_ + "out", folder_ + "b.mp4"};
    dlg.script = [&](ReRecDlg& d) {
        for (int i = 0; i < 3; ++i) Command(d, 2029);  // the source in other case, through a link, cancelled
        EXPECT_EQ(d.GetPathEdit().GetText(), folder_ + "a(1).mp4");
        Command(d, 2029);  // a name without extension gets ".mp4"
        EXPECT_EQ(d.GetPathEdit().GetText(), folder_ + "out.mp4");
        Command(d, 2029);
        EXPECT_EQ(d.GetPathEdit().GetText(), folder_ + "b.mp4");
        EXPECT_TRUE(d.GetPathEdit().IsCaretAtEnd());
        Command(d, IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Five Browse calls give two warnings, one for the other case and one for the link. Cancelling
    // is silent.
    ASSERT_EQ(dlg.warnings.size(), 2u);
    for (const WarningParam_t& w : dlg.warnings) {
        EXPECT_EQ(w.icon, 545);
        EXPECT_EQ(w.caption, "Error");
        EXPECT_EQ(w.message, "You can't overwrite the source file.");
        EXPECT_EQ(w.size_kind, 1);
        EXPECT_EQ(w.button_count, 1);
        EXPECT_EQ(w.buttons[0], "OK");
    }
    ASSERT_EQ(dlg.asked.size(), 5u);
    // The save-file dialog itself refuses the source, before it would ask to replace it.
    ASSERT_TRUE(dlg.asked[0].refuse);
    // The check handed to the save dialog is called directly here, while dlg is still alive. It
    // follows the link to the source and lets a different name pass.
    EXPECT_TRUE(dlg.asked[0].refuse(link));
    EXPECT_FALSE(dlg.asked[0].refuse(folder_ + "b.mp4"));
    EXPECT_EQ(dlg.asked[0].refusal_text, "You can't overwrite the source file.");
    EXPECT_EQ(dlg.asked[0].default_extension, "mp4");
    EXPECT_EQ(dlg.asked[0].folder, folder_);
    EXPECT_EQ(dlg.asked[0].file_name, "a(1).mp4");
    // The save dialog starts from the name now in the edit: the fifth call offers out.mp4, which
    // the fourth had put there.
    EXPECT_EQ(dlg.asked[4].file_name, "out.mp4");
    EXPECT_EQ(dlg.GetResultPath(), folder_ + "b.mp4");
    EXPECT_EQ(dlg.GetResult().param, (Entry{1920, 960, 2}));
}

TEST_F(ReRecordingDlgTest, WithoutAChoiceOrWithEscapeTheResultIsCleared) {
    struct Ending { const char* name; std::function<void(ReRecDlg&)> act; };
    // OK with nothing selected counts as a cancel: the dialog closes with IDCANCEL and a cleared
    // result, just as Escape and the close button do.
    const std::vector<Ending> endings{
        {"OK without selection", [](ReRecDlg& d) { d.GetResolutionBox().SetCurSel(-1); Command(d, IDOK); }},
        {"Escape", [](ReRecDlg& d) { synthetic::KeyPress(d, VK_ESCAPE); }},
        {"close button", [](ReRecDlg& d) { synthetic::Click(*d.GetDlgItem(IDCANCEL), {3, 3}); }},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        ReRecDlg dlg(0, Source(1920, 2), source_, 1, &owner_);
        dlg.script = e.act;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.GetResultPath(), "");
        EXPECT_EQ(dlg.GetResult().param, (Entry{0, 0, -1}));
    }
}

TEST_F(ReRecordingDlgTest, ExportSwitchesBetweenTheCurrentViewAndVR360) {
    ExpDlg dlg(1, Source(3840, 2), source_, 1, &owner_);
    dlg.script = [&](ExpDlg& d) {
        EXPECT_EQ(d.GetWindowRect(), orvika_test::CentredOn(owner_.GetWindowRect(), {400, 390}));
        EXPECT_EQ(ControlRect(d, IDOK), (Rect{319, 346, 385, 370}));
        EXPECT_EQ(ControlRect(d, 2208), (Rect{25, 210, 185, 230}));
        EXPECT_EQ(ControlRect(d, 2209), (Rect{215, 210, 375, 230}));
        EXPECT_EQ(d.GetCurrentChoice().GetWindowText(), "Magic Flat");
        EXPECT_TRUE(d.GetCurrentChoice().IsWindowEnabled());
        EXPECT_TRUE(d.IsVR360Chosen());
        // This is the list that kind 3 gives for a width of 3840, although the dialog was built
        // with kind 1. The kind passed in serves the current view only.
        const std::vector<std::string> vr360{"3840x1920", "3840x1920(MPEG4 Part2)", "1920x960", "1280x640"};
        EXPECT_EQ(ComboTexts(d.GetResolutionBox()), vr360);
        EXPECT_TRUE(d.Snapshot().SavePng(playback_test::OutputDir() + "/export_dialog.png"));
        // The second round shows that each switch replaces the entries; if they were appended, the
        // lists would grow.
        for (int round = 0; round < 2; ++round) {
            synthetic::Click(d.GetCurrentChoice(), {5, 5});
            EXPECT_FALSE(d.IsVR360Chosen());
            EXPECT_EQ(d.GetCurrentChoice().GetCheck(), 1);
            EXPECT_EQ(ComboTexts(d.GetResolutionBox()),
                      (std::vector<std::string>{"3840x2160", "3840x1920(MPEG4 Part2)", "1920x1080", "1280x720"}));
            EXPECT_EQ(d.GetResolutionBox().GetCurSel(), 0);
            // Moving the selection off the first entry makes the later check for index 0
            // meaningful: switching has to reset it.
            d.GetResolutionBox().SetCurSel(2);
            synthetic::Click(d.GetVR360Choice(), {5, 5});
            EXPECT_TRUE(d.IsVR360Chosen());
            EXPECT_EQ(d.GetCurrentChoice().GetCheck(), 0);
            EXPECT_EQ(ComboTexts(d.GetResolutionBox()), vr360);
            EXPECT_EQ(d.GetResolutionBox().GetCurSel(), 0);
        }
        Command(d, 2208);
        // Index 2 is 1920x1080 in the current view's list but 1920x960 in the VR360 list, so the
        // result shows which list was in use.
        d.GetResolutionBox().SetCurSel(2);
        Command(d, IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(dlg.IsVR360Chosen());
    EXPECT_EQ(dlg.GetResult().param, (Entry{1920, 1080, 2}));
}

TEST_F(ReRecordingDlgTest, ExportFromTheEqModeOffersOnlyVR360) {
    struct Mode { int mode; const char* caption; bool enabled; };
    // The mode picks the caption, and only mode 0 disables the choice. An unknown mode such as 9
    // still leaves it enabled.
    for (const Mode& m : {Mode{0, "Eq", false}, Mode{2, "Fish-Eye", true}, Mode{3, "Little Planet", true}, Mode{9, "Unknown", true}}) {
        SCOPED_TRACE(m.mode);
        ExpDlg dlg(2, Source(1920, 0), source_, m.mode, &owner_);
        dlg.script = [&](ExpDlg& d) {
            EXPECT_EQ(d.GetCurrentChoice().GetWindowText(), m.caption);
            EXPECT_EQ(d.GetCurrentChoice().IsWindowEnabled(), m.enabled);
            if (!m.enabled) {
                // The command reaches the dialog although the control is disabled, so the handler
                // itself has to ignore it and keep the VR360 list.
                Command(d, 2208);
                EXPECT_TRUE(d.IsVR360Chosen());
                EXPECT_EQ(ComboTexts(d.GetResolutionBox()), (std::vector<std::string>{"1920x960", "1280x640"}));
            }
            Command(d, IDOK);
        };
        EXPECT_EQ(dlg.DoModal(), IDOK);
        // VR360 is chosen from the start in every mode, so plain OK gives its first entry for a
        // width of 1920, with codec 0 because the source is a still.
        EXPECT_EQ(dlg.GetResult().param, (Entry{1920, 960, 0}));
    }
}
