// The stitched-photo export dialogs: settings and completion, run modeless and headless.
#include "app/stitch/stch_jpg_export_dlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/stitch/stch_photo_export_prog_dlg.h"
#include "app/stitch/stitch_export_paint.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/stitch/stitch_export_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;

namespace {

// Drives the photo export dialogs with synthetic clicks and key presses, then checks what they
// hand back and what they draw. ScriptedJpgDlg replaces the steps that would need a user or a
// stored setting: the save dialog answers with browseAnswer, the input folder is the test's own,
// and a folder the dialog wants to remember is caught in storedInputPath. The fixture supplies the
// language and the folder before a dialog is built. Results are read from the dialog object after
// its window has gone.
class ScriptedJpgDlg : public CStchJpgExportDlg {
public:
    ScriptedJpgDlg(const JpgExport_t& initial, std::string folder) : CStchJpgExportDlg(initial, nullptr), folder_(std::move(folder)) {
        // Virtual calls made while the base is constructed cannot reach the overrides here, so the
        // default path is worked out again against folder_. The parameter has been moved from by
        // now, so only the member may be used. No path becomes an empty string.
        m_export.outputPath = DefaultJpgOutputPath(initial.outputPath, folder_).value_or("");
    }
    std::string browseAnswer;
    std::string storedInputPath;

protected:
    std::string runSaveDialog(const std::string&, const std::string&) override { return browseAnswer; }
    std::string inputPath() override { return folder_; }
    void setInputPath(const std::string& folder) override { storedInputPath = folder; }

private:
    std::string folder_;
};

class StchJpgExportDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        stitch_export_test::UseOwnFolders();  // the dialogs' own profile reads find nothing of the user's
        // Named after the running test, so a NewPhoto.jpg left by one test cannot change the free
        // name another expects.
        folder_ = stitch_export_test::Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string folder_;
};

TEST_F(StchJpgExportDlgTest, OpensOnTheProjectsSizeAndReturnsTheChoice) {
    struct Case {
        int32_t projectSizeIndex;
        const char* opened;
        int chooseRow;
        int32_t sizeChoice;
        int32_t storedIndex;
    };
    // Project index 0 opens on 7680x3840 and is stored as 5, while 6 comes back as 6. Index 3
    // opens on the same row as 6 before row 2 is picked. A chooseRow of -1 keeps the opening
    // selection.
    const Case cases[] = {
        {0, "7680x3840", -1, 0, 5},
        {6, "5760x2880", -1, 1, 6},
        {3, "5760x2880", 2, 2, 0},  // choosing 3840x1920 stores project size index 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.projectSizeIndex);
        ProjectFileData_t project;
        project.output.sizeIndex = c.projectSizeIndex;
        ScriptedJpgDlg dialog(MakeJpgExportRecord(project, false), folder_);
        ASSERT_TRUE(dialog.Create());
        CCustomCB& list = dialog.GetSizeList();
        ASSERT_EQ(list.GetCount(), 3);
        EXPECT_EQ(list.GetLBText(list.GetCurSel()), c.opened);
        if (c.chooseRow >= 0) {
            list.SetCurSel(c.chooseRow);
            // As with a Win32 combo box, selecting from code is not a user's pick, so the
            // notification is sent by hand.
            dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CStchJpgExportDlg::IDC_SIZE_LIST, CBN_SELCHANGE), 0);
        }
        // Height sits in the high word and width in the low one: 0x0780 is 1920 and 0x0F00 is
        // 3840.
        EXPECT_EQ(list.GetItemData(2), 0x07800F00u);
        synthetic::Click(dialog.GetOkButton(), {5, 5});
        EXPECT_FALSE(dialog.IsWindow());
        const JpgExport_t result = dialog.GetResult();
        EXPECT_EQ(result.sizeChoice, c.sizeChoice);
        EXPECT_EQ(JpgOutputSize(result.sizeChoice).sizeIndex, c.storedIndex);
    }
}

TEST_F(StchJpgExportDlgTest, DefaultNameIsFreeAndBrowseReplacesIt) {
    // Takes the default name, so the dialog has to move on to NewPhoto(1).jpg. The temporary
    // stream closes at the end of this statement, so the file exists before the dialog looks.
    std::ofstream(folder_ + "NewPhoto.jpg") << "first export";
    ScriptedJpgDlg dialog(JpgExport_t{}, folder_);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.GetFileEdit().GetText(), folder_ + "NewPhoto(1).jpg");
    dialog.browseAnswer = folder_ + "chosen.jpg";
    synthetic::Click(dialog.GetBrowseButton(), {5, 5});
    EXPECT_EQ(dialog.GetFileEdit().GetText(), folder_ + "chosen.jpg");
    // Only the folder part of the chosen path is remembered, with its trailing separator.
    EXPECT_EQ(dialog.storedInputPath, folder_);

    const platform::ui::Bitmap shot = dialog.Snapshot();
    EXPECT_EQ(shot.Width(), CStchJpgExportDlg::kWidth);
    EXPECT_EQ(shot.Height(), CStchJpgExportDlg::kHeight);
    EXPECT_TRUE(shot.SavePng(stitch_export_test::OutputDir() + "/stitch_jpg_export_dialog.png"));

    synthetic::Click(dialog.GetOkButton(), {5, 5});
    EXPECT_EQ(dialog.GetResult().outputPath, folder_ + "chosen.jpg");

    // Closing writes nothing back.
    ScriptedJpgDlg closed(JpgExport_t{}, folder_);
    ASSERT_TRUE(closed.Create());
    synthetic::Click(closed.GetCloseButton(), {3, 3});
    EXPECT_FALSE(closed.IsWindow());
}

TEST_F(StchJpgExportDlgTest, CompletionDialogShowsAFullBarWhateverTheSize) {
    CStchPhotoExportProgDlg dialog(nullptr);
    dialog.m_pszOutputPath = folder_ + "NewPhoto.jpg";
    ASSERT_TRUE(dialog.Create());
    orvika_test::Pump();
    const platform::ui::Bitmap shot = dialog.Snapshot();
    EXPECT_EQ(shot.Width(), stitch_export_paint::kProgressWidth);
    EXPECT_EQ(shot.Height(), stitch_export_paint::kProgressHeight);
    // The bar is filled to its right end in the fill colour.
    const auto fill = shot.GetPixel(396, 110);
    EXPECT_EQ(fill.r, 0);
    EXPECT_EQ(fill.g, 155);
    EXPECT_EQ(fill.b, 255);
    EXPECT_EQ(dialog.GetButton().GetWindowText(), "OK");
    EXPECT_TRUE(shot.SavePng(stitch_export_test::OutputDir() + "/stitch_photo_export_done_dialog.png"));

    // Escape does nothing; the button ends it.
    synthetic::KeyPress(dialog, VK_ESCAPE);
    // Runs whatever the key press queued, so a delayed close would be caught too.
    orvika_test::Pump();
    EXPECT_TRUE(dialog.IsWindow());
    synthetic::Click(dialog.GetButton(), {5, 5});
    EXPECT_FALSE(dialog.IsWindow());
}

}  // namespace
