// Where the stitch tool's dialogs open: each one centred on the window it is given as owner,
// whether it places itself or only sizes itself and leaves the placing to the dialog base.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/stitch/jpg_export.h"
#include "app/stitch/stch_calib_dlg.h"
#include "app/stitch/stch_export_dlg.h"
#include "app/stitch/stch_jpg_export_dlg.h"
#include "app/stitch/stch_photo_export_prog_dlg.h"
#include "app/stitch/stitch_effect_dlg.h"
#include "app/stitch/stitch_open_video_dlg.h"
#include "resources/string_table.h"
#include "tests/app/stitch/render_recorder.h"
#include "tests/app/stitch/stitch_export_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

// Opens one dialog over the owner; returns it as a window, or null when it could not be made.
// Dialogs that delete themselves are released through DestroyWindow, the others by the holder.
struct Case {
    const char* name;
    Size size;
    std::function<Window*(Window& owner, std::unique_ptr<Window>& holder)> open;
};

}  // namespace

TEST(StitchDialogPlacement, EveryDialogOpensCentredOnItsOwner) {
    resources::SetStringLanguage("en");
    stitch_export_test::UseOwnFolders();
    stitch_test::RenderRecorder render;
    Window owner;
    CreateParams params;
    params.kind = WindowKind::TopLevel;
    params.rect = Rect::FromSize(37, 23, 1001, 703);  // odd sizes: the halves are rounded down
    ASSERT_TRUE(owner.CreateEx(params));

    const StchLensCalib_t calib[2] = {{{0, 10}, {0, 1000}, {0, 1000}, {100, 100}}, {{0, 10}, {0, 1000}, {0, 1000}, {100, 100}}};
    CStchExportDlg::Export_t exportRecord;
    exportRecord.size = {PackExportSize(1920, 960), -1};
    JpgExport_t jpgRecord;
    jpgRecord.outputPath = "/media/out/NewPhoto.jpg";

    const Case cases[] = {
        {"Open Files", {415, 495},
         [](Window& o, std::unique_ptr<Window>& holder) {
             auto* dialog = new CStitchOpenVideoDlg(&o);
             holder.reset(dialog);
             return dialog->Create() ? dialog : nullptr;
         }},
        {"Calibration", {418, 488},
         [&](Window& o, std::unique_ptr<Window>&) -> Window* {
             return new CStchCalibDlg({"/m/A.MP4", "/m/B.MP4"}, calib, [](StchLensCalib_t* r, void*) { delete[] r; }, nullptr, &o);
         }},
        {"Effect", {354, 394},
         [](Window& o, std::unique_ptr<Window>&) -> Window* {
             return new CStitchEffectDlg(StitchEffectParam_t{}, &o, [](const StitchEffectParam_t*, void*) {}, nullptr);
         }},
        {"video export settings", {415, 533},
         [&](Window& o, std::unique_ptr<Window>& holder) {
             auto* dialog = new CStchExportDlg(exportRecord, 3008, 3008, &o);
             holder.reset(dialog);
             return dialog->Create() ? dialog : nullptr;
         }},
        {"photo export settings", {415, 240},
         [&](Window& o, std::unique_ptr<Window>& holder) {
             auto* dialog = new CStchJpgExportDlg(jpgRecord, &o);
             holder.reset(dialog);
             return dialog->Create() ? dialog : nullptr;
         }},
        {"photo export done", {420, 210},
         [](Window& o, std::unique_ptr<Window>& holder) {
             auto* dialog = new CStchPhotoExportProgDlg(&o);
             holder.reset(dialog);
             return dialog->Create() ? dialog : nullptr;
         }},
        // The video export's progress dialog runs an export as it opens: its placement is checked
        // where it runs against the engine.
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Window> holder;
        Window* dialog = c.open(owner, holder);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->IsWindow());
        EXPECT_TRUE(dialog->IsWindowVisible());
        EXPECT_EQ(dialog->GetWindowRect(), orvika_test::CentredOn(owner.GetWindowRect(), c.size));
        dialog->DestroyWindow();
        orvika_test::Pump();
    }
    owner.DestroyWindow();
    orvika_test::Pump();
}
