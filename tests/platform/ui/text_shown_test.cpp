// The window layer reports the texts it shows: drawn ones and top-level titles, not measured
// texts nor the hidden titles of controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/text_shown.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_environment.h"

using namespace platform::ui;

namespace {

TEST(TextShown, DrawnTextsAndWindowTitlesAreReported) {
    std::vector<std::pair<std::string, TextPlace>> shown;
    // Each view is copied into a string, so the record does not depend on how long the caller's
    // text lives. The lambda refers to a local, so the observer must not stay set once the test
    // has returned.
    SetShownTextObserver([&](std::string_view text, TextPlace place) { shown.emplace_back(std::string(text), place); });
    Bitmap surface;
    ASSERT_TRUE(surface.Create(200, 50, 32));
    {
        DC dc(surface);
        dc.DrawText("drawn", Rect{0, 0, 200, 50}, DT_LEFT | DT_SINGLELINE);
        Rect measured{0, 0, 200, 50};
        dc.DrawText("measured", measured, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
        dc.DrawText("", Rect{0, 0, 200, 50}, DT_LEFT | DT_SINGLELINE);
    }
    Window top;
    CreateParams params;
    params.kind = WindowKind::TopLevel;
    params.rect = Rect::FromSize(0, 0, 100, 100);
    params.text = "title";
    ASSERT_TRUE(top.CreateEx(params));
    Window control;
    CreateParams child;
    // Given a parent and no top-level kind, this window is a control: its text goes unreported
    // both at creation and on SetWindowText.
    child.parent = &top;
    child.rect = Rect{0, 0, 10, 10};
    child.text = "control";
    ASSERT_TRUE(control.CreateEx(child));
    top.SetWindowText("renamed");
    control.SetWindowText("control again");
    SetShownTextObserver(nullptr);
    top.SetWindowText("after");  // no observer, no report
    // Comparing whole vectors checks order and place too, and that the other five of the eight
    // texts used above left no entry.
    const std::vector<std::pair<std::string, TextPlace>> expected = {
        {"drawn", TextPlace::Drawn}, {"title", TextPlace::WindowTitle}, {"renamed", TextPlace::WindowTitle}};
    EXPECT_EQ(shown, expected);
    top.DestroyWindow();
}

}  // namespace
