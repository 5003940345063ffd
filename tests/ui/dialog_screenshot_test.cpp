/*
 * Builds a complete dialog from the real string, picture, button and text helpers, samples a few
 * pixels of it and saves it as a PNG for viewing. SampleDlg places its child buttons in
 * OnInitDialog and paints everything else in WM_PAINT, with coordinates the test's sample points
 * depend on. The string language must be chosen before the dialog is constructed, because its
 * captions are loaded by member initialisers.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "resources/string_table.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

using orvika_test::Pump;
using platform::ui::Bgra;

namespace {

// A message box laid out like the programs' warnings: caption band, panel, icon, wrapped message
// and two picture buttons.
class SampleDlg : public CBaseDlg {
public:
    bool OnInitDialog() override {
        // The test expects a snapshot of exactly this size, and the rectangles below are laid out
        // for it.
        MoveWindow(Rect::FromSize(100, 100, 416, 172));
        LoadPngResource(545, icon_, true);
        // The rectangle is 66 x 24, the size of picture 276, so button and picture pixels match
        // one to one.
        ok_.Create({ok_text_.c_str(), 276, 277, 277}, WS_CHILD | WS_VISIBLE, Rect{340, 135, 406, 159}, this, 2050);
        cancel_.Create({cancel_text_.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, Rect{229, 132, 330, 161}, this, 2051);
        for (CBmpButton* button : {&ok_, &cancel_}) button->SetTextColors(RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF));
        return true;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT) {
            auto dc = BeginPaint();
            const Rect client = GetClientRect();
            dc->FillSolidRect(client, RGB(0x18, 0x18, 0x18));
            dc->FillSolidRect(Rect{5, 30, client.right - 5, client.bottom - 5}, RGB(0x3C, 0x3C, 0x3C));
            dc->SetTextColor(RGB(0xFF, 0xFF, 0xFF));
            // The background colour is kept equal to the fill under the text: the band's here, the
            // panel's before the message.
            dc->SetBkColor(RGB(0x18, 0x18, 0x18));
            DrawUIText(*dc, resources::LoadResString(1157), Rect{5, 0, client.right - 10, 30}, 0x40025, 10, 0);
            // In the 416 x 172 dialog this is {15, 40, 401, 119}, which ends above the buttons,
            // the higher of which starts at 132.
            Rect message_area{15, 40, client.right - 15, client.bottom - 53};
            DrawImage(*dc, icon_, Rect::FromSize(message_area.left, message_area.top + (message_area.Height() - icon_.Height()) / 2, icon_.Width(), icon_.Height()), true);
            // Moved only after the icon is drawn, since the icon is placed by the same left edge.
            // The text then starts 10 pixels to its right.
            message_area.left += icon_.Width() + 10;
            dc->SetBkColor(RGB(0x3C, 0x3C, 0x3C));
            DrawUIText(*dc, resources::LoadResString(1215) + " " + resources::LoadResString(1216), message_area, DT_LEFT | DT_TOP, 0, 0);
            return 0;
        }
        return CBaseDlg::WindowProc(message, wParam, lParam);
    }

private:
    CImage icon_;
    // Members, so the pointers from c_str() given to the buttons stay valid as long as the dialog.
    std::string ok_text_ = resources::LoadResString(1062);
    std::string cancel_text_ = resources::LoadResString(1064);
    CBmpButton ok_, cancel_;
};

}  // namespace

TEST(DialogScreenshotTest, SavesADialogWithButtonsAndText) {
    resources::SetStringLanguage("en");
    SampleDlg dialog;
    ASSERT_TRUE(dialog.Create());
    Pump();
    const platform::ui::Bitmap shot = dialog.Snapshot();
    ASSERT_EQ(shot.GetSize(), (Size{416, 172}));
    EXPECT_EQ(shot.GetPixel(2, 2), (Bgra{0x18, 0x18, 0x18, 0xFF}));      // caption band
    EXPECT_EQ(shot.GetPixel(8, 120), (Bgra{0x3C, 0x3C, 0x3C, 0xFF}));    // panel
    CImage button;
    ASSERT_TRUE(LoadPngResource(276, button, true));
    // The button starts at (340, 135), so (342, 147) in the dialog is (2, 12) in its picture.
    EXPECT_EQ(shot.GetPixel(342, 147), button.GetPixel(2, 12));          // the OK button's body
    // Counts bright pixels around the middle of the band. The threshold lets in slightly softened
    // glyph edges but not the band's 0x18.
    int caption_ink = 0;
    for (int x = 150; x < 270; ++x)
        for (int y = 5; y < 25; ++y) caption_ink += shot.GetPixel(x, y).r > 0xC0;
    EXPECT_GT(caption_ink, 20);  // "Warning!" in white

    const std::filesystem::path folder = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "ui";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "dialog_screenshot.png").string();
    EXPECT_TRUE(shot.SavePng(path));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    dialog.DestroyWindow();
}
