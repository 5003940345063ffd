/*
 * Checks that a click on the link control hands its address to an opener, and that the control
 * paints underlined blue text on dark cells. The opener is set on the class, not on one control:
 * the fixture installs one that only records addresses, and removes it afterwards. Each test
 * creates its link as a child of a host window whose known background colour lets the pixel checks
 * tell the control's own painting from what lies behind it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/testing/synthetic_input.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/link_static.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

// A parent that paints the dark background of the programs' windows.
class Host : public Window {
public:
    // Paints the whole client area itself and returns 0 for handled; other messages take the
    // default path.
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT) {
            auto dc = BeginPaint();
            dc->FillSolidRect(GetClientRect(), RGB(0x18, 0x18, 0x18));
            return 0;
        }
        return DefWindowProc(message, wParam, lParam);
    }
};

class LinkStaticTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The function captures the fixture, so TearDown has to clear it before the fixture is
        // gone.
        CLinkStatic::SetUrlOpener([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(80, 80, 300, 60);
        ASSERT_TRUE(host_.CreateEx(params));
    }
    void TearDown() override {
        host_.DestroyWindow();
        CLinkStatic::SetUrlOpener({});
        Pump();
    }
    Host host_;
    std::vector<std::string> opened_;
};

}  // namespace

TEST_F(LinkStaticTest, ClickOpensTheAddressThroughTheOpener) {
    CLinkStatic link;
    link.m_strUrl = "https://www.example.com/orvika";
    // The text shown and the address differ, which proves that the click uses m_strUrl.
    ASSERT_TRUE(link.Create("www.example.com", WS_CHILD | WS_VISIBLE, Rect::FromSize(20, 15, 260, 24), &host_, 1200));
    synthetic::Click(link, {130, 12});
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://www.example.com/orvika"}));
    // The address may change after creation; an empty one opens nothing.
    link.m_strUrl = "mailto:support@example.com";
    synthetic::Click(link, {5, 5});
    link.m_strUrl.clear();
    // The same click as before, now with no address: the list must stay at two entries.
    synthetic::Click(link, {5, 5});
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://www.example.com/orvika", "mailto:support@example.com"}));
}

TEST_F(LinkStaticTest, DrawsUnderlinedBlueTextOnDarkCells) {
    CLinkStatic link;
    link.m_strUrl = "https://www.example.com";
    ASSERT_TRUE(link.Create("www.example.com", WS_CHILD | WS_VISIBLE, Rect::FromSize(20, 15, 260, 24), &host_, 1200));
    Pump();
    const platform::ui::Bitmap shot = host_.Snapshot();
    int blue = 0, cell = 0;
    // Host coordinates of the control: 20 + 260 = 280 and 15 + 24 = 39, both exclusive.
    for (int y = 15; y < 39; ++y)
        for (int x = 20; x < 280; ++x) {
            const Bgra p = shot.GetPixel(x, y);
            // Bgra lists blue first, so this is RGB(0x00, 0xA6, 0xFB). Only exact matches count;
            // blended glyph edges do not, hence the modest lower limits below.
            blue += p == Bgra{0xFB, 0xA6, 0x00, 0xFF};
            cell += p == Bgra{0x3C, 0x3C, 0x3C, 0xFF};
        }
    EXPECT_GT(blue, 40);  // glyph cores and the underline
    EXPECT_GT(cell, 100);
    // Only the text's cells are filled: the ends of the control keep the window's background.
    EXPECT_EQ(shot.GetPixel(22, 27), (Bgra{0x18, 0x18, 0x18, 0xFF}));

    const std::filesystem::path folder = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "ui";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(shot.SavePng((folder / "link_static.png").string()));
}
