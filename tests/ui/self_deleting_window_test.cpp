#include "ui/self_deleting_window.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/ui_test_environment.h"

using platform::ui::CreateParams;
using platform::ui::Rect;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

int g_alive = 0;

// A popup that deletes itself once its window is gone, as the option dialogs do.
class Panel : public Window {
public:
    explicit Panel(Window* owner, bool make = true) {
        ++g_alive;
        if (!make) return;
        CreateParams params;
        params.kind = WindowKind::Popup;
        params.parent = owner;
        params.rect = Rect::FromSize(10, 10, 80, 60);
        CreateEx(params);
    }
    ~Panel() override { --g_alive; }
    void PostNcDestroy() override { delete this; }
};

class SelfDeletingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_alive = 0;
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 400, 300);
        ASSERT_TRUE(owner_.CreateEx(params));
    }
    void TearDown() override {
        if (owner_.IsWindow()) owner_.DestroyWindow();
    }
    Window owner_;
};

// The owner's end takes the panel with it (owned windows go first); the holder then finds it gone
// and leaves it alone, where a plain pointer would be left dangling.
TEST_F(SelfDeletingWindowTest, APanelTakenWithItsOwnerIsGoneForItsHolder) {
    SelfDeletingWindow<Panel> held;
    held.Adopt(new Panel(&owner_));
    ASSERT_TRUE(held);
    ASSERT_EQ(g_alive, 1);
    owner_.DestroyWindow();
    EXPECT_EQ(g_alive, 0);
    EXPECT_FALSE(held);
    EXPECT_EQ(held.Get(), nullptr);
    held.Close();  // nothing to close, nothing touched
    EXPECT_EQ(g_alive, 0);
}

// A panel that closed itself, before its notice reached the holder, is gone too; a new one made
// at once is the holder's.
TEST_F(SelfDeletingWindowTest, APanelThatClosedItselfIsGoneBeforeItsNoticeArrives) {
    SelfDeletingWindow<Panel> held;
    held.Adopt(new Panel(&owner_));
    held.Get()->DestroyWindow();
    EXPECT_FALSE(held);
    held.Adopt(new Panel(&owner_));
    ASSERT_TRUE(held);
    EXPECT_EQ(g_alive, 1);
    held.Close();
    EXPECT_FALSE(held);
    EXPECT_EQ(g_alive, 0);
}

// A panel whose window was never made is the holder's to delete; one that was forgotten (it is
// ending by itself) is not touched by Close.
TEST_F(SelfDeletingWindowTest, AWindowlessPanelIsDeletedAndAForgottenOneLeftAlone) {
    SelfDeletingWindow<Panel> held;
    held.Adopt(new Panel(&owner_, false));
    ASSERT_TRUE(held);
    held.Close();
    EXPECT_EQ(g_alive, 0);

    auto* ending = new Panel(&owner_);
    held.Adopt(ending);
    held.Forget();
    held.Close();
    EXPECT_EQ(g_alive, 1);
    ending->DestroyWindow();
    EXPECT_EQ(g_alive, 0);
}

}  // namespace
