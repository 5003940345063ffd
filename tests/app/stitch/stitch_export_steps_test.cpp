// The stitch page's photo export steps around the two dialogs: the project's fields, the
// completion dialog only for a written photo, an error box otherwise.
#include "app/stitch/stitch_export_steps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/render/render_thread.h"
#include "app/stitch/stch_jpg_export_dlg.h"
#include "app/stitch/stch_photo_export_prog_dlg.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/stitch/stitch_export_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace fs = std::filesystem;
namespace synthetic = platform::ui::synthetic;

namespace {

// Runs the export steps once for a path that can be written and once for one that cannot. The
// dialogs are replaced by callbacks, and the outcome is read from four places: the returned bool,
// the disk, the project's fields, and which of the completion and warning callbacks ran.
TEST(StitchExportSteps, PhotoCompletionOnlyForAWrittenPhoto) {
    resources::SetStringLanguage("en");
    stitch_export_test::UseOwnFolders();
    const std::string folder = stitch_export_test::Folder("photo_steps");
    // No render thread: the picture stays empty, the steps around it are what is looked at.
    DeleteRenderThread();

    struct Case {
        const char* what;
        std::string path;
        bool written;
    };
    // Folder() creates only "photo_steps/", so "missing/" does not exist and the second write has
    // nowhere to go.
    const Case cases[] = {
        {"a folder that exists", folder + "stitched.jpg", true},
        {"a folder that does not", folder + "missing/stitched.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFileData_t project;
        project.output.sizeIndex = 0;
        StitchExportPage_t page;
        page.project = &project;
        page.modelA = "ORVIKA QV330XR";
        page.viewClientSize = {640, 320};
        std::vector<std::string> shown;
        std::vector<WarningParam_t> warnings;
        // Starts from the modal set and replaces photoSettings, photoDone and warning, so none of
        // these three waits for a user.
        StitchExportDialogs_t dialogs = ModalStitchExportDialogs();
        // Stands in for the modal run: Create() makes the controls without a message loop, the
        // fields are filled, OK is clicked as a user would, and IDOK is returned by hand because
        // no loop is there to return it.
        dialogs.photoSettings = [&](CStchJpgExportDlg& dialog) {
            EXPECT_TRUE(dialog.Create());
            dialog.GetFileEdit().SetText(c.path);
            dialog.GetSizeList().SetCurSel(2);  // 3840x1920
            synthetic::Click(dialog.GetOkButton(), {5, 5});
            return IDOK;
        };
        dialogs.photoDone = [&](CStchPhotoExportProgDlg& dialog) {
            shown.push_back(dialog.m_pszOutputPath);
            return IDOK;
        };
        dialogs.warning = [&](const WarningParam_t& param, platform::ui::Window*) {
            warnings.push_back(param);
            return 0;
        };
        EXPECT_EQ(RunStitchedPhotoExportSteps(page, dialogs), c.written);
        EXPECT_EQ(fs::exists(c.path), c.written);
        EXPECT_EQ(project.output.sizeIndex, 0);
        // The chosen path is stored in the project even when the write fails. An unset name
        // becomes "" and so cannot match c.path.
        EXPECT_EQ(project.output.outputFileName.value_or(""), c.path);
        if (c.written) {
            EXPECT_EQ(shown, std::vector<std::string>{c.path});
            EXPECT_TRUE(warnings.empty());
        } else {
            EXPECT_TRUE(shown.empty());
            // Fatal on a wrong count, because warnings[0] is read next.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].caption, "Error");
            EXPECT_EQ(warnings[0].message, "Unable to write the file.");
        }
    }
    ResetRenderThreadShutdownForTesting();
}

TEST(StitchExportSteps, CancelledPhotoDialogWritesNothing) {
    resources::SetStringLanguage("en");
    stitch_export_test::UseOwnFolders();
    DeleteRenderThread();
    ProjectFileData_t project;
    project.output.sizeIndex = 6;
    // Folder() hands back an emptied folder, so kept.jpg is only a name here and finding it at the
    // end would mean that the cancelled run wrote it.
    project.output.outputFileName = stitch_export_test::Folder("photo_cancel") + "kept.jpg";
    StitchExportPage_t page;
    page.project = &project;
    StitchExportDialogs_t dialogs = ModalStitchExportDialogs();
    std::string opened;
    dialogs.photoSettings = [&](CStchJpgExportDlg& dialog) {
        EXPECT_TRUE(dialog.Create());
        // The selection is read before the close click: a project with sizeIndex 6 must open the
        // list on 5760x2880.
        opened = dialog.GetSizeList().GetLBText(dialog.GetSizeList().GetCurSel());
        synthetic::Click(dialog.GetCloseButton(), {3, 3});
        return IDCANCEL;
    };
    // Reached only if the steps go on after IDCANCEL.
    dialogs.photoDone = [&](CStchPhotoExportProgDlg&) -> intptr_t {
        ADD_FAILURE() << "no completion after a cancel";
        return IDOK;
    };
    EXPECT_FALSE(RunStitchedPhotoExportSteps(page, dialogs));
    EXPECT_EQ(opened, "5760x2880");
    // A cancel leaves the project's size index as it was before the dialog opened.
    EXPECT_EQ(project.output.sizeIndex, 6);
    EXPECT_FALSE(fs::exists(*project.output.outputFileName));
    ResetRenderThreadShutdownForTesting();
}

}  // namespace
