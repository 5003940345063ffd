// The program's popup menus (the drop-down menu and the balloon chooser) go away as a user expects
// with or without a window manager: a press anywhere outside, Escape, or their owner hiding. The
// input goes to the owner's top-level window through the toolkit's window-system input, as a
// user's pointer and keyboard do.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/testing/window_system_input.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/balloon.h"
#include "ui/flat_popup_menu.h"

namespace input = platform::ui::window_system_input;
using orvika_test::Pump;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

const char* const kTexts[] = {"Open Files", "Open Project", "Save", "Save As", "Exit"};

std::vector<CBalloon::Item_t> BalloonItems() {
    std::vector<CBalloon::Item_t> items;
    for (int i = 0; i < 3; ++i) items.push_back({{537, 620, 620, 620}, 100 + i, 0});
    items.push_back({});
    return items;
}

// One kind of menu under test: made over an owner, shown at a screen point.
struct Menu {
    std::string name;
    std::function<Window*(Window& owner)> make;
    std::function<void(Point screen)> show;
    std::function<Point()> firstItem;  // on the screen
};

class PopupMenuDismissTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 500, 400);
        ASSERT_TRUE(owner_.CreateEx(params));
        params.kind = WindowKind::Child;
        params.parent = &owner_;
        params.rect = Rect::FromSize(0, 0, 500, 400);
        ASSERT_TRUE(pane_.CreateEx(params));  // the menus' owner, as a viewer pane owns its balloons
        Pump();
    }
    void TearDown() override {
        menus_.clear();
        pane_.DestroyWindow();
        owner_.DestroyWindow();
        Pump();
    }
    static void Chosen(int row, void* context) { static_cast<PopupMenuDismissTest*>(context)->chosen_.push_back(row); }
    static void BalloonChosen(int index, int, void* context) { static_cast<PopupMenuDismissTest*>(context)->chosen_.push_back(index); }

    std::vector<Menu> Menus() {
        return {
            {"drop-down menu",
             [this](Window& owner) -> Window* {
                 auto menu = std::make_unique<CFlatPopupMenu>(&PopupMenuDismissTest::Chosen, this);
                 if (!menu->Create(kTexts, 5, &owner)) return nullptr;
                 menus_.push_back(std::move(menu));
                 return menus_.back().get();
             },
             [this](Point at) { static_cast<CFlatPopupMenu*>(menus_.back().get())->ShowAt(at); },
             [this] { return menus_.back()->ClientToScreen(Point{90, 13}); }},
            {"balloon",
             [this](Window& owner) -> Window* {
                 auto balloon = std::make_unique<CBalloon>(&PopupMenuDismissTest::BalloonChosen, this);
                 if (!balloon->Create(&owner)) return nullptr;
                 const std::vector<CBalloon::Item_t> items = BalloonItems();
                 if (!balloon->SetItems(items.data())) return nullptr;
                 menus_.push_back(std::move(balloon));
                 return menus_.back().get();
             },
             [this](Point at) { static_cast<CBalloon*>(menus_.back().get())->ShowAt(at); },
             [this] {
                 Rect cell;
                 static_cast<CBalloon*>(menus_.back().get())->GetItemRect(0, &cell);
                 return menus_.back()->ClientToScreen(Point{cell.left + cell.Width() / 2, cell.top + cell.Height() / 2});
             }},
        };
    }

    Window owner_;
    Window pane_;
    std::vector<std::unique_ptr<Window>> menus_;
    std::vector<int> chosen_;
};

TEST_F(PopupMenuDismissTest, APressOutsideEscapeOrTheOwnerHidingDismissesTheMenu) {
    for (Menu& kind : Menus()) {
        SCOPED_TRACE(kind.name);
        Window* menu = kind.make(pane_);
        ASSERT_NE(menu, nullptr);
        const Point at{200, 160};

        // A press on the owner's window, beside the menu.
        kind.show(at);
        ASSERT_TRUE(menu->IsWindowVisible());
        const Rect shown = menu->GetWindowRect();
        input::Click(owner_, Point{shown.right + 40, shown.top + 5});
        Pump();
        EXPECT_FALSE(menu->IsWindowVisible()) << "a press outside";
        EXPECT_TRUE(chosen_.empty()) << "and no choice";

        // Escape, wherever the keyboard focus was.
        kind.show(at);
        ASSERT_TRUE(menu->IsWindowVisible());
        input::KeyPress(owner_, VK_ESCAPE);
        Pump();
        EXPECT_FALSE(menu->IsWindowVisible()) << "Escape";

        // The owner goes (the viewer going back to the browser hides its pane).
        kind.show(at);
        ASSERT_TRUE(menu->IsWindowVisible());
        pane_.ShowWindow(false);
        Pump();
        EXPECT_FALSE(menu->IsWindowVisible()) << "the owner hid";
        pane_.ShowWindow(true);
        EXPECT_FALSE(menu->IsWindowVisible()) << "and it does not come back with the owner";

        // A press inside still chooses.
        kind.show(at);
        EXPECT_TRUE(chosen_.empty());
        input::Click(*menu, kind.firstItem());
        Pump();
        EXPECT_FALSE(menu->IsWindowVisible());
        EXPECT_EQ(chosen_, std::vector<int>{0});
        chosen_.clear();
        menu->DestroyWindow();
    }
}

TEST_F(PopupMenuDismissTest, OpeningASecondMenuAfterEscapeLeavesOneOnScreen) {
    std::vector<Menu> kinds = Menus();
    Window* first = kinds[1].make(pane_);
    kinds[1].show(Point{150, 150});
    Window* second = kinds[1].make(pane_);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->IsWindowVisible());
    input::KeyPress(owner_, VK_ESCAPE);
    kinds[1].show(Point{350, 150});
    Pump();
    EXPECT_FALSE(first->IsWindowVisible());
    EXPECT_TRUE(second->IsWindowVisible());
    // A press on the owner away from both leaves none.
    input::Click(owner_, Point{120, 460});
    Pump();
    EXPECT_FALSE(second->IsWindowVisible());
}

}  // namespace
