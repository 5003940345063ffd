// The stitched-video export settings dialog, run modeless and headless with its outside calls
// (accounts, profile, file and warning dialogs) replaced.
#include "app/stitch/stch_export_dlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/stitch/stitch_export_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;

namespace {

// The real dialog with its calls to the outside answered from members a test can set. The
// overrides return at once, so no second window opens and a test runs through without a user.
class ScriptedExportDlg : public CStchExportDlg {
public:
    // While the base constructor runs, calls to virtual methods do not reach this class yet and
    // its members do not exist, so the output name made there cannot come from folder_. It is
    // therefore worked out once more in the body, and is empty when FreeExportOutputPath gives
    // none.
    ScriptedExportDlg(const Export_t& initial, int widthA, int widthB, std::map<int, std::string> accounts, int defaultSlot,
                      std::string folder)
        : CStchExportDlg(initial, widthA, widthB, nullptr), accounts_(std::move(accounts)), default_(defaultSlot),
          folder_(std::move(folder)) {
        // The base constructor asked the profile; the proposal is made again from this folder.
        m_export.outputPath = FreeExportOutputPath(initial.outputPath, folder_, "NewVideo", "mp4", kMaxOutputChars).value_or("");
    }

    std::vector<WarningParam_t> warnings;
    // Left empty, it stands for a file dialog the user cancelled.
    std::string browseAnswer;
    std::string storedInputPath;
    int accountsDialogRuns = 0;
    std::map<int, std::string> accountsAfterDialog;

    std::string Proposed() const { return m_export.outputPath; }

protected:
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        return 0;
    }
    std::string runSaveDialog(const std::string&, const std::string&) override { return browseAnswer; }
    // Replaces the whole set of accounts, as a user might while the export dialog is open, so
    // later loadAccountName calls answer from the new set.
    intptr_t runAccountsDialog() override {
        ++accountsDialogRuns;
        accounts_ = accountsAfterDialog;
        return IDOK;
    }
    // A slot without an account gives an empty optional; the slots in use may have gaps, as with 1
    // and 3.
    std::optional<std::string> loadAccountName(int slot) override {
        const auto found = accounts_.find(slot);
        if (found == accounts_.end()) return std::nullopt;
        return found->second;
    }
    int defaultAccount() override { return default_; }
    std::string inputPath() override { return folder_; }
    // Kept apart from folder_, so inputPath() goes on answering with the test's folder and a test
    // can see whether the dialog stored anything.
    void setInputPath(const std::string& folder) override { storedInputPath = folder; }

private:
    std::map<int, std::string> accounts_;
    int default_;
    std::string folder_;
};

class StchExportDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        stitch_export_test::UseOwnFolders();  // the dialogs' own profile reads find nothing of the user's
        // Named after the running test, so files one test writes do not change the names proposed
        // in another. It ends with a slash, since tests append file names to it directly.
        folder_ = stitch_export_test::Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The starting record asks for an upload by account 0 with privacy 2. A test that needs
        // other values changes it before calling Open, which passes the record as it is at that
        // moment.
        record_.size = {PackExportSize(1920, 960), -1};
        record_.audioTrack = 1;
        record_.upload = 1;
        record_.privacy = 2;
        record_.account = 0;
        record_.title = "Lake";
        record_.description = "Morning";
    }

    // Creates the dialog modeless, so the test itself handles the messages and goes on using the
    // object. The map goes from slot numbers to names, and a defaultSlot of -1 means no default.
    std::unique_ptr<ScriptedExportDlg> Open(std::map<int, std::string> accounts, int defaultSlot = -1, int widthA = 3008,
                                            int widthB = 3008) {
        auto dialog = std::make_unique<ScriptedExportDlg>(record_, widthA, widthB, std::move(accounts), defaultSlot, folder_);
        EXPECT_TRUE(dialog->Create());
        orvika_test::Pump();
        return dialog;
    }

    // Closes through the OK button as a user would. The result is read after the window is gone,
    // which works because the caller still owns the dialog object.
    static CStchExportDlg::Export_t Finish(ScriptedExportDlg& dialog) {
        synthetic::Click(dialog.GetOkButton(), {5, 5});
        EXPECT_FALSE(dialog.IsWindow());
        return dialog.GetResult();
    }

    std::string folder_;
    CStchExportDlg::Export_t record_;
};

TEST_F(StchExportDlgTest, AccountSentFollowsTheListAndTheDefault) {
    struct Case {
        const char* what;
        std::map<int, std::string> accounts;
        int defaultSlot;
        int chooseRow;  // -1: leave the selection alone
        bool listVisible;
        int account;
    };
    // Rows and slots are different numbers: with slots 1 and 3, row 1 is slot 3. With two accounts
    // and neither a default nor a choice, the answer is -1 and the first row is not assumed. The
    // record's own account 0 is in none of these lists, so the expected slots cannot come from it.
    const Case cases[] = {
        {"slots 1 and 3, the second chosen", {{1, "first"}, {3, "third"}}, -1, 1, true, 3},
        {"slots 1 and 3, the default kept", {{1, "first"}, {3, "third"}}, 1, -1, true, 1},
        {"slots 1 and 3, none chosen", {{1, "first"}, {3, "third"}}, -1, -1, true, -1},
        {"one account, the default", {{2, "only"}}, 2, -1, false, 2},
        // Its name is drawn as the chosen account, so it is the one sent.
        {"one account, not the default", {{2, "only"}}, -1, -1, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dialog = Open(c.accounts, c.defaultSlot);
        EXPECT_EQ(dialog->GetAccountList().IsWindowVisible(), c.listVisible);
        EXPECT_FALSE(dialog->GetAccountsButton().IsWindowVisible());
        EXPECT_TRUE(dialog->GetUploadCheck().IsWindowEnabled());
        if (c.chooseRow >= 0) dialog->GetAccountList().SetCurSel(c.chooseRow);
        const CStchExportDlg::Export_t result = Finish(*dialog);
        EXPECT_EQ(result.upload, 1);
        EXPECT_EQ(result.account, c.account);
        EXPECT_EQ(result.privacy, 2);
        EXPECT_EQ(result.title, "Lake");
    }
}

TEST_F(StchExportDlgTest, WithoutAStoredAccountTheUploadCannotBeChosen) {
    auto dialog = Open({});
    EXPECT_EQ(dialog->GetUploadCheck().GetCheck(), 0);
    EXPECT_FALSE(dialog->GetUploadCheck().IsWindowEnabled());
    EXPECT_FALSE(dialog->GetAccountList().IsWindowVisible());
    EXPECT_TRUE(dialog->GetAccountsButton().IsWindowVisible());
    EXPECT_FALSE(dialog->GetTitleEdit().IsWindowVisible());
    // A click on its header does not turn it on either.
    synthetic::Click(*dialog, {27, 280});
    orvika_test::Pump();
    EXPECT_EQ(dialog->GetUploadCheck().GetCheck(), 0);

    // The accounts dialog adds one: the upload can now be chosen.
    dialog->accountsAfterDialog = {{0, "new"}};
    synthetic::Click(dialog->GetAccountsButton(), {5, 5});
    EXPECT_EQ(dialog->accountsDialogRuns, 1);
    // The accounts are looked up again once the accounts dialog returns, so the upload becomes
    // available without opening the export dialog anew.
    EXPECT_TRUE(dialog->GetUploadCheck().IsWindowEnabled());
    EXPECT_FALSE(dialog->GetAccountsButton().IsWindowVisible());
    const CStchExportDlg::Export_t result = Finish(*dialog);
    EXPECT_EQ(result.upload, 0);  // cleared when it could not be chosen, and not ticked since
    // With the upload off, the record's account 0 and privacy 2 are not handed back: the result
    // has -1 and 0 instead.
    EXPECT_EQ(result.account, -1);
    EXPECT_EQ(result.privacy, 0);
}

TEST_F(StchExportDlgTest, UncheckingTheUploadDisablesAndHidesItsFields) {
    auto dialog = Open({{0, "me"}}, 0);
    EXPECT_TRUE(dialog->GetTitleEdit().IsWindowVisible());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(dialog->GetPrivacyRadio(i).IsWindowVisible());
    // Of the four radios the last stays hidden whether the upload is on or off; the loop further
    // down still expects it to be disabled together with the others.
    EXPECT_FALSE(dialog->GetPrivacyRadio(3).IsWindowVisible());
    EXPECT_EQ(dialog->GetPrivacyRadio(2).GetCheck(), 1);
    EXPECT_EQ(dialog->GetPrivacyRadio(2).GetWindowText(), "Unlisted");

    // A click in the header beside the check toggles it.
    synthetic::Click(*dialog, {27, 280});
    orvika_test::Pump();
    EXPECT_EQ(dialog->GetUploadCheck().GetCheck(), 0);
    EXPECT_FALSE(dialog->GetTitleEdit().IsWindowVisible());
    EXPECT_FALSE(dialog->GetDescriptionEdit().IsWindowVisible());
    EXPECT_FALSE(dialog->GetTitleEdit().IsWindowEnabled());
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(dialog->GetPrivacyRadio(i).IsWindowEnabled());
    EXPECT_FALSE(dialog->GetPrivacyRadio(3).IsWindowVisible());
    // The hidden edits' places are painted black.
    const platform::ui::Bitmap shot = dialog->Snapshot();
    const auto pixel = shot.GetPixel(200, 390);
    EXPECT_EQ(pixel.r + pixel.g + pixel.b, 0);

    // Typed text survives switching the upload off and on.
    synthetic::Click(dialog->GetUploadCheck(), {5, 5});
    EXPECT_TRUE(dialog->GetTitleEdit().IsWindowVisible());
    // The character goes in at the caret, which stands after the loaded text, so "Lake" becomes
    // "Lake!". The two clicks that follow switch the upload off and on again, hiding and showing
    // the edit in between.
    dialog->GetTitleEdit().SendMessage(WM_CHAR, '!', 0);
    synthetic::Click(dialog->GetUploadCheck(), {5, 5});
    synthetic::Click(dialog->GetUploadCheck(), {5, 5});
    EXPECT_EQ(dialog->GetTitleEdit().GetText(), "Lake!");
    synthetic::Click(dialog->GetPrivacyRadio(1), {5, 5});
    const CStchExportDlg::Export_t result = Finish(*dialog);
    EXPECT_EQ(result.upload, 1);
    EXPECT_EQ(result.title, "Lake!");
    EXPECT_EQ(result.privacy, 1);
}

TEST_F(StchExportDlgTest, AudioTrackAndSize) {
    // An export without sound opens with the box clear; ticking it picks Track1.
    record_.audioTrack = -1;
    auto dialog = Open({}, -1, 1920, 2880);
    EXPECT_EQ(dialog->GetAudioCheck().GetCheck(), 0);
    EXPECT_FALSE(dialog->GetTrackRadio(0).IsWindowEnabled());
    EXPECT_EQ(dialog->GetSizeList().GetCount(), 4);
    EXPECT_EQ(dialog->GetSizeList().GetLBText(dialog->GetSizeList().GetCurSel()), "1920x960");
    EXPECT_EQ(Finish(*dialog).audioTrack, -1);

    dialog = Open({}, -1, 1920, 2880);
    synthetic::Click(dialog->GetAudioCheck(), {5, 5});
    EXPECT_TRUE(dialog->GetTrackRadio(1).IsWindowEnabled());
    EXPECT_EQ(dialog->GetTrackRadio(0).GetCheck(), 1);
    EXPECT_EQ(Finish(*dialog).audioTrack, 0);

    record_.audioTrack = 1;
    dialog = Open({}, -1, 1920, 2880);
    EXPECT_EQ(dialog->GetAudioCheck().GetCheck(), 1);
    EXPECT_EQ(dialog->GetTrackRadio(1).GetCheck(), 1);
    synthetic::Click(dialog->GetTrackRadio(0), {5, 5});
    EXPECT_EQ(dialog->GetTrackRadio(1).GetCheck(), 0);
    // The result takes the size from the row selected when OK is pressed; row 3, the last of the
    // four, is 720x360. The record came in with codec -1, and the result names the codec that goes
    // with the row.
    dialog->GetSizeList().SetCurSel(3);
    const CStchExportDlg::Export_t result = Finish(*dialog);
    EXPECT_EQ(result.audioTrack, 0);
    EXPECT_EQ(result.size.size, PackExportSize(720, 360));
    EXPECT_EQ(result.size.codec, kExportCodecH264);
}

TEST_F(StchExportDlgTest, SizesWiderThan3840WarnWhenChosen) {
    auto dialog = Open({}, -1, 3008, 3008);
    CCustomCB& list = dialog->GetSizeList();
    ASSERT_EQ(list.GetLBText(0), "5760x2880(MPEG4 Part2)");
    // Selecting a row from code does not stand for a user's choice, so the CBN_SELCHANGE
    // notification is sent by hand; the warning depends on it.
    auto choose = [&](int row) {
        list.SetCurSel(row);
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CStchExportDlg::IDC_SIZE_LIST, CBN_SELCHANGE), 0);
    };
    choose(1);
    EXPECT_TRUE(dialog->warnings.empty());
    choose(0);
    ASSERT_EQ(dialog->warnings.size(), 1u);
    EXPECT_EQ(dialog->warnings[0].icon, 548);
    EXPECT_EQ(dialog->warnings[0].caption, "Warning!");
    EXPECT_EQ(dialog->warnings[0].message, resources::LoadResString(1293));
    EXPECT_EQ(dialog->warnings[0].buttons[0], "Close");
    // The warning only informs.
    const CStchExportDlg::Export_t result = Finish(*dialog);
    EXPECT_EQ(result.size.size, PackExportSize(5760, 2880));
    EXPECT_EQ(result.size.codec, kExportCodecMpeg4Part2);
}

TEST_F(StchExportDlgTest, OutputNameProposedBrowsedAndTyped) {
    // Written before Open, because the name is proposed in the dialog's constructor. The temporary
    // stream is closed at the end of the statement, so the file exists by then.
    std::ofstream(folder_ + "NewVideo.mp4") << "earlier export";
    auto dialog = Open({});
    // The proposal steps over the existing file.
    EXPECT_EQ(dialog->GetFileEdit().GetText(), folder_ + "NewVideo(1).mp4");

    // Browse cancelled: nothing changes; chosen: the edit and InputPath follow.
    synthetic::Click(dialog->GetBrowseButton(), {5, 5});
    EXPECT_EQ(dialog->GetFileEdit().GetText(), folder_ + "NewVideo(1).mp4");
    EXPECT_TRUE(dialog->storedInputPath.empty());
    dialog->browseAnswer = "/data/videos/lake.mp4";
    synthetic::Click(dialog->GetBrowseButton(), {5, 5});
    EXPECT_EQ(dialog->GetFileEdit().GetText(), "/data/videos/lake.mp4");
    // Only the folder part is stored, with its closing slash: "/data/videos/lake.mp4" leaves
    // "/data/videos/".
    EXPECT_EQ(dialog->storedInputPath, "/data/videos/");

    // Typing at the caret (the end), Backspace and Home.
    CRichEditField& edit = dialog->GetFileEdit();
    // Backspace takes the final 4 and the typed 4 puts it back, which shows that the caret was at
    // the end. Home then moves to the start, Delete removes the leading slash and ~ takes its
    // place.
    edit.SendMessage(WM_KEYDOWN, VK_BACK, 0);
    edit.SendMessage(WM_CHAR, '4', 0);
    edit.SendMessage(WM_KEYDOWN, VK_HOME, 0);
    edit.SendMessage(WM_KEYDOWN, VK_DELETE, 0);
    edit.SendMessage(WM_CHAR, '~', 0);
    EXPECT_EQ(edit.GetText(), "~data/videos/lake.mp4");

    // A name longer than the field holds is not taken: the dialog stays.
    edit.SetText("/" + std::string(300, 'n') + ".mp4");
    // The name has 1 + 300 + 4 = 305 characters. Finish cannot be used for this click, as it
    // expects the window to close.
    synthetic::Click(dialog->GetOkButton(), {5, 5});
    EXPECT_TRUE(dialog->IsWindow());
    edit.SetText("/data/videos/lake2.mp4");
    EXPECT_EQ(Finish(*dialog).outputPath, "/data/videos/lake2.mp4");

    // The close button cancels.
    dialog = Open({});
    synthetic::Click(dialog->GetCloseButton(), {3, 3});
    EXPECT_FALSE(dialog->IsWindow());
}

TEST_F(StchExportDlgTest, Screenshot) {
    auto dialog = Open({{0, "Mountain Club"}, {3, "Family"}}, 0, 3008, 3008);
    // Two accounts and an upload that is switched on make the account list and the upload fields
    // part of the picture.
    const platform::ui::Bitmap shot = dialog->Snapshot();
    EXPECT_EQ(shot.Width(), CStchExportDlg::kWidth);
    EXPECT_EQ(shot.Height(), CStchExportDlg::kHeight);
    // The title band and the panel.
    EXPECT_EQ(shot.GetPixel(2, 2).r, 0x18);
    EXPECT_EQ(shot.GetPixel(8, 500).r, 0x3C);
    EXPECT_TRUE(shot.SavePng(stitch_export_test::OutputDir() + "/stitch_export_dialog.png"));
}

}  // namespace
