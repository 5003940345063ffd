// Every top-level window of the control kit that a window owns tells the window system that owner
// and what it is, so that a window manager keeps it above the owner (a modal dialog above the
// window it blocks) and places it there: dialogs, menus, the balloon chooser, a combo box's list,
// the busy overlay, the mouse veil, notices and tool tips.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/testing/window_system_input.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "tests/platform/ui/window_ownership.h"
#include "ui/balloon.h"
#include "ui/custom_cb.h"
#include "ui/flat_popup_menu.h"
#include "ui/mouse_block_window.h"
#include "ui/processing.h"
#include "ui/toast_wnd.h"
#include "ui/warning_dlg.h"

using orvika_test::Pump;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;
using platform::ui::WindowType;
namespace input = platform::ui::window_system_input;

namespace {

// The menu case passes the length 2 to Create by hand, so a text added here is not shown until
// that number changes too.
const char* const kTexts[] = {"One", "Two"};

// One row of the table: a label for failure traces, the type that each window shown by the row
// must report, and the code that shows it. A false return from the callable stops the whole test.
struct Case {
    const char* name;
    WindowType type;
    // Shows the window over `owner` (a child of the main window); the holder keeps it alive.
    std::function<bool(Window& owner, std::vector<std::unique_ptr<Window>>& holder)> show;
};

}  // namespace

// Runs the rows of a table over one shared main window and child pane. After a row has shown its
// window, the window system's list of shown top-level windows is compared with the expected type
// and owner, then the windows are destroyed before the next row starts.
TEST(OwnedWindows, EachTellsTheWindowSystemItsOwnerAndItsType) {
    CreateParams params;
    params.kind = WindowKind::TopLevel;
    params.rect = Rect::FromSize(50, 40, 800, 600);
    Window main;
    ASSERT_TRUE(main.CreateEx(params));
    Window pane;
    // The same params are reused, so whatever is not overwritten here carries over from the main
    // window. The pane fills main's 800 x 600 area and acts as the owner handed to the cases.
    params.kind = WindowKind::Child;
    params.parent = &main;
    params.rect = Rect::FromSize(0, 0, 800, 600);
    ASSERT_TRUE(pane.CreateEx(params));
    Pump();

    const Case cases[] = {
        {"warning dialog", WindowType::Dialog,
         [](Window& owner, auto& holder) {
             WarningParam_t param;
             param.caption = "Warning!";
             param.message = "Shown over its owner.";
             param.button_count = 1;
             param.buttons[0] = "OK";
             auto dialog = std::make_unique<CWarningDlg>(param, &owner);
             // The result is kept in a local because the dialog is moved into the holder before
             // the return. The holder gets it even when Create failed.
             const bool made = dialog->Create();
             holder.push_back(std::move(dialog));
             return made;
         }},
        {"drop-down menu", WindowType::PopupMenu,
         [](Window& owner, auto& holder) {
             auto menu = std::make_unique<CFlatPopupMenu>(nullptr, nullptr);
             // ShowAt has to return false or zero for the case to count as made, hence the
             // negation. It is not reached when Create fails.
             const bool made = menu->Create(kTexts, 2, &owner) && !menu->ShowAt(owner.ClientToScreen(Point{20, 20}));
             holder.push_back(std::move(menu));
             return made;
         }},
        {"balloon chooser", WindowType::PopupMenu,
         [](Window& owner, auto& holder) {
             auto balloon = std::make_unique<CBalloon>(nullptr, nullptr);
             // SetItems receives no count, so the empty item at the end closes the list.
             const CBalloon::Item_t items[] = {{{537, 620, 620, 620}, 1, 0}, {}};
             const bool made = balloon->Create(&owner) && balloon->SetItems(items);
             balloon->ShowAt(owner.ClientToScreen(Point{100, 100}));
             holder.push_back(std::move(balloon));
             return made;
         }},
        {"combo box list", WindowType::PopupMenu,
         [](Window& owner, auto& holder) {
             auto box = std::make_unique<CCustomCB>();
             const bool made = box->Create(WS_VISIBLE, Rect::FromSize(20, 300, 200, 24), &owner, 2500);
             box->AddString("First");
             box->AddString("Second");
             box->ShowDropDown(true);
             // Creating the box shows only a child control; the top-level window under test is its
             // list. The dropped state is therefore part of the result.
             const bool open = box->GetDroppedState();
             holder.push_back(std::move(box));
             return made && open;
         }},
        {"busy overlay", WindowType::Utility,
         [](Window& owner, auto& holder) {
             auto busy = std::make_unique<CProcessing>();
             const bool made = busy->Show(owner.GetWindowRect(), &owner);
             holder.push_back(std::move(busy));
             return made;
         }},
        {"mouse veil", WindowType::Utility,
         [](Window& owner, auto&) {
             auto* veil = new CMouseBlockWindow;  // deletes itself with its window
             // Once the window exists the veil must not go into the holder, which would delete it
             // a second time. When Create fails there is no window whose end could delete it, so
             // it is deleted here.
             if (veil->Create(&owner)) return true;
             delete veil;
             return false;
         }},
        {"notice", WindowType::Notification,
         [](Window& owner, auto& holder) {
             auto toast = std::make_unique<CToastWnd>();
             const bool made = toast->ShowNotice(&owner, "Saved", owner.ClientToScreen(Rect::FromSize(300, 500, 200, 40)), -1);
             holder.push_back(std::move(toast));
             return made;
         }},
        {"tool tip", WindowType::ToolTip,
         [](Window& owner, auto&) {
             // There is no object to create or hold: the pane's own text and a resting mouse bring
             // up the tip. The true returned proves nothing by itself; the count of shown windows
             // below does.
             owner.SetToolTipText("A tip");
             platform::ui::synthetic::RestMouse(owner, Point{400, 200});
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Window>> holder;
        ASSERT_TRUE(c.show(pane, holder));
        Pump();
        int shown = 0;
        for (const input::TopLevelInfo& info : input::ShownTopLevelWindows()) {
            // The main window is in the list too but has no owner, so it is left out of the checks
            // and the count.
            if (info.window == &main) continue;
            ++shown;
            EXPECT_EQ(info.type, c.type);
            EXPECT_TRUE(info.transient);
            // The cases pass the pane, a child window, as owner. The window system must be told
            // the top-level window above it, so main is expected and not the pane.
            EXPECT_EQ(info.transient_for, &main) << "the owner's top-level window";
        }
        // Without this a case that showed nothing would pass, as the loop above would have checked
        // nothing.
        EXPECT_GE(shown, 1);
        EXPECT_TRUE(orvika_test::WindowsWithoutOwnerOrType(&main).empty());
        // Every window of the case goes before the next one (the veil deletes itself then).
        for (const input::TopLevelInfo& info : input::ShownTopLevelWindows())
            if (info.window && info.window != &main) info.window->DestroyWindow();
        // The held objects are deleted after their windows were destroyed, so the loop above never
        // meets a window whose object is already gone.
        holder.clear();
        // The pane is shared by the cases, so its tip text and the mouse position are reset after
        // each one. The point 790, 590 is near the far corner of the 800 x 600 pane.
        pane.SetToolTipText("");
        platform::ui::synthetic::MouseMove(pane, Point{790, 590});
        Pump();
    }
    pane.DestroyWindow();
    main.DestroyWindow();
    Pump();
}
