#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/synthetic_input.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/base_dlg.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;

namespace {

constexpr uint32_t WM_TEST_STEP = WM_APP + 0x30;

// A dialog that runs a scripted step once it is up, then ends with a result.
class ScriptedDlg : public CBaseDlg {
public:
    using CBaseDlg::CBaseDlg;
    std::function<void(ScriptedDlg&)> step;

    bool OnInitDialog() override {
        MoveWindow(Rect::FromSize(200, 150, 300, 120));
        PostMessage(WM_TEST_STEP);
        return true;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TEST_STEP) {
            if (step) step(*this);
            return 0;
        }
        return CBaseDlg::WindowProc(message, wParam, lParam);
    }
};

}  // namespace

TEST(CBaseDlgTest, ModalDialogEndsWithItsResult) {
    ScriptedDlg dialog;
    dialog.step = [](ScriptedDlg& self) { self.EndDialog(1234); };
    EXPECT_EQ(dialog.DoModal(), 1234);
    EXPECT_FALSE(dialog.IsWindow());
}

TEST(CBaseDlgTest, DraggingTheTopBandMovesTheDialog) {
    struct Case {
        int press_y;
        bool moves;
    };
    for (const Case c : {Case{10, true}, Case{0, true}, Case{29, true}, Case{30, false}, Case{80, false}}) {
        SCOPED_TRACE(c.press_y);
        ScriptedDlg dialog;
        Rect before, after;
        dialog.step = [&](ScriptedDlg& self) {
            before = self.GetWindowRect();
            // Pointer positions on screen, relative to the press.
            const Point press{before.left + 50, before.top + c.press_y};
            auto at = [&](int dx, int dy) { return self.ScreenToClient(Point{press.x + dx, press.y + dy}); };
            synthetic::MouseDown(self, at(0, 0));
            synthetic::MouseMove(self, at(40, 25), true);
            synthetic::MouseMove(self, at(50, 45), true);  // the move loop follows on
            synthetic::MouseUp(self, at(50, 45));
            after = self.GetWindowRect();
            self.EndDialog(0);
        };
        EXPECT_EQ(dialog.DoModal(), 0);
        if (c.moves) {
            EXPECT_EQ(after.TopLeft(), (Point{before.left + 50, before.top + 45}));
        } else {
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(platform::ui::Window::GetCapture(), nullptr);
    }
}

TEST(CBaseDlgTest, EnterAndEscapeEndTheDialog) {
    for (const auto& [key, expected] : {std::pair{VK_RETURN, IDOK}, std::pair{VK_ESCAPE, IDCANCEL}}) {
        ScriptedDlg dialog;
        dialog.step = [key = key](ScriptedDlg& self) { synthetic::KeyPress(self, key); };
        EXPECT_EQ(dialog.DoModal(), expected);
    }
    Pump();
}
