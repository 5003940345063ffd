#include "app/shell/license_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/shell/about_dlg.h"
#include "app/shell/license_text_view.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/testing/window_system_input.h"
#include "tests/platform/ui/window_ownership.h"
#include "shell_test_support.h"

namespace {

using shell_test::TempFolder;

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

TEST(LicenseText, MissingDamagedAndLargeFiles) {
    TempFolder folder("license_files");
    EXPECT_EQ(CLicenseDlg::LoadLicenseText(folder.str() + "/missing.rtf"), "");
    EXPECT_EQ(CLicenseDlg::LoadLicenseText(folder.str()), "");  // a folder, not a file

    const std::string damaged = folder.str() + "/damaged.rtf";
    WriteFile(damaged, std::string("{\\rtf1{\\fonttbl{\\f0 Arial;}}Terms\\par of use{\\b \x01\x02\xFF\\'"));
    EXPECT_EQ(CLicenseDlg::LoadLicenseText(damaged), "Terms\nof use\x01\x02\xC3\xBF");

    // Several megabytes arrive whole, over many chunks.
    std::string body = "{\\rtf1\\ansi ";
    std::string expected;
    for (int i = 0; i < 70000; ++i) {
        const std::string line = "Clause " + std::to_string(i) + " of the licence agreement, in full.";
        body += line + "\\par\n";
        expected += line + "\n";
    }
    body += "THE END}";
    expected += "THE END";
    ASSERT_GT(body.size(), 3u * 1024 * 1024);
    const std::string large = folder.str() + "/large.rtf";
    WriteFile(large, body);
    EXPECT_EQ(CLicenseDlg::LoadLicenseText(large), expected);
}

// The licence document built next to the program: the suite's licence, the libraries' notices
// and the full texts of the licences named, as Debian ships them.
TEST(LicenseText, TheBuiltDocumentCarriesTheNoticesAndFullTexts) {
    const std::string text = CLicenseDlg::LoadLicenseText(std::string(ORVIKA_PROGRAM_DIR) + "/LicenseFile2.rtf");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("ORVIKA Panoscope\n", 0), 0u) << text.substr(0, 80);
    for (const char* notice : {"GNU General Public License as published by the Free\nSoftware Foundation, either version 3",
                               "FFmpeg", "--enable-gpl", "Qt 6", "The Qt Company", "OpenCV", "Apache License, Version 2.0",
                               "Daniel Stenberg", "Daniel Veillard", "based in part on the work of the Independent JPEG Group",
                               "PNG Reference Library License version 2", "Kazuho Oku", "SIL OPEN FONT LICENSE Version 1.1"}) {
        SCOPED_TRACE(notice);
        EXPECT_NE(text.find(notice), std::string::npos);
    }
    // Each full text arrives word for word, lines as they are.
    for (const char* name : {"GPL-3", "GPL-2", "LGPL-3", "LGPL-2.1", "Apache-2.0"}) {
        SCOPED_TRACE(name);
        std::string full = shell_test::ReadFile(std::string("/usr/share/common-licenses/") + name);
        std::erase(full, '\f');
        ASSERT_FALSE(full.empty());
        EXPECT_NE(text.find(full), std::string::npos);
    }
}

class LicenseViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = Rect::FromSize(0, 0, 400, 300);
        ASSERT_TRUE(frame_.CreateEx(params));
        ASSERT_TRUE(view_.Create(&frame_, Rect{0, 0, 300, 200}, 1));
    }
    platform::ui::Window frame_;
    CLicenseTextView view_;
};

TEST_F(LicenseViewTest, WrapsAtWordsAndScrolls) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
    text += "\n\nlast";
    view_.SetText(text);
    ASSERT_GT(view_.GetLineCount(), 4);
    // Every word stays whole and in order: the wrapped lines give back the words.
    std::vector<std::string> words;
    for (int i = 0; i < view_.GetLineCount(); ++i) {
        std::istringstream line(view_.GetLine(i));
        for (std::string word; line >> word;) words.push_back(word);
    }
    ASSERT_EQ(words.size(), 41u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(words[static_cast<size_t>(i)], "word" + std::to_string(i));
    for (int i = 0; i + 2 < view_.GetLineCount(); ++i) EXPECT_NE(view_.GetLine(i).front(), ' ') << i;
    EXPECT_EQ(view_.GetLine(view_.GetLineCount() - 1), "last");
    EXPECT_EQ(view_.GetLine(view_.GetLineCount() - 2), "");

    // A word wider than the view is cut, never lost.
    view_.SetText(std::string(500, 'x'));
    std::string rebuilt;
    for (int i = 0; i < view_.GetLineCount(); ++i) rebuilt += view_.GetLine(i);
    EXPECT_GT(view_.GetLineCount(), 1);
    EXPECT_EQ(rebuilt, std::string(500, 'x'));

    std::string many;
    for (int i = 0; i < 200; ++i) many += "line " + std::to_string(i) + "\n";
    view_.SetText(many);
    const int last_first = view_.GetLineCount() - view_.GetVisibleLineCount();
    EXPECT_EQ(view_.GetFirstLine(), 0);
    platform::ui::synthetic::Wheel(view_, {50, 50}, -WHEEL_DELTA);
    EXPECT_EQ(view_.GetFirstLine(), 3);
    platform::ui::synthetic::KeyPress(view_, VK_DOWN);
    EXPECT_EQ(view_.GetFirstLine(), 4);
    view_.SendMessage(WM_KEYDOWN, VK_END);
    EXPECT_EQ(view_.GetFirstLine(), last_first);
    platform::ui::synthetic::Wheel(view_, {50, 50}, -WHEEL_DELTA);
    EXPECT_EQ(view_.GetFirstLine(), last_first);  // never past the end
    view_.SendMessage(WM_KEYDOWN, VK_HOME);
    EXPECT_EQ(view_.GetFirstLine(), 0);
    // A click in the scroll bar below the thumb pages down.
    platform::ui::synthetic::Click(view_, {295, 190});
    EXPECT_EQ(view_.GetFirstLine(), view_.GetVisibleLineCount());
    // Empty text: one empty line, nothing to scroll.
    view_.SetText("");
    EXPECT_EQ(view_.GetLineCount(), 1);
    view_.ScrollTo(10);
    EXPECT_EQ(view_.GetFirstLine(), 0);
}

TEST(AboutBox, ShowsTheVersionAndOpensTheLicenceViewer) {
    TempFolder folder("about");
    std::string licence = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}";
    for (int i = 0; i < 100; ++i) licence += "Licence line " + std::to_string(i) + "\\par ";
    licence += "}";
    WriteFile(folder.str() + "/LicenseFile2.rtf", licence);
    CAboutDlg::SetLicenseFolder(folder.str() + "/");

    platform::ui::Window frame;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = Rect::FromSize(100, 100, 800, 600);
    ASSERT_TRUE(frame.CreateEx(params));

    shell_test::ModalStep step;
    CAboutDlg about(&frame);
    EXPECT_EQ(about.GetLicensePath(), folder.str() + "/LicenseFile2.rtf");
    Rect about_rect, viewer_rect;
    std::string first_line;
    int first_visible = -1;
    int line_count = 0;
    int after_page_down = -1, page_lines = 0, after_end = -1;
    std::vector<std::string> unowned{"not looked at"};
    std::vector<const platform::ui::Window*> modal;  // shown windows told modal for their owner
    std::vector<const platform::ui::Window*> active_after_click;  // after the frame, then About, was activated
    const platform::ui::Window* viewer_window = nullptr;
    platform::ui::Bitmap about_shot, viewer_shot;
    step.Post([&](platform::ui::Dialog& dialog) {
        ASSERT_EQ(&dialog, &about);
        orvika_test::Pump();
        about_rect = about.GetWindowRect();
        about_shot = about.Snapshot();
        // The viewer runs modally from the label; its own step closes it again.
        step.Post([&](platform::ui::Dialog& viewer) {
            auto* licence_dlg = dynamic_cast<CLicenseDlg*>(&viewer);
            ASSERT_NE(licence_dlg, nullptr);
            orvika_test::Pump();
            viewer_rect = viewer.GetWindowRect();
            viewer_window = &viewer;
            unowned = orvika_test::WindowsWithoutOwnerOrType(&frame);
            for (const auto& info : platform::ui::window_system_input::ShownTopLevelWindows())
                if (info.modal) modal.push_back(info.window);
            line_count = licence_dlg->GetTextView().GetLineCount();
            first_line = licence_dlg->GetTextView().GetLine(0);
            first_visible = licence_dlg->GetTextView().GetFirstLine();
            viewer_shot = viewer.Snapshot();
            // The text has the keyboard at once: Page Down and End, typed as a user types them,
            // scroll it without a click first.
            platform::ui::window_system_input::KeyPress(viewer, VK_NEXT);
            after_page_down = licence_dlg->GetTextView().GetFirstLine();
            page_lines = licence_dlg->GetTextView().GetVisibleLineCount();
            platform::ui::window_system_input::KeyPress(viewer, VK_END);
            after_end = licence_dlg->GetTextView().GetFirstLine();
            // A window manager that hands the keyboard to the blocked main window on a click (openbox
            // does with two dialogs open): the keyboard goes on to the viewer, the topmost dialog.
            for (platform::ui::Window* clicked : {static_cast<platform::ui::Window*>(&frame), static_cast<platform::ui::Window*>(&about)}) {
                platform::ui::window_system_input::Activate(*clicked);
                orvika_test::Pump();
                active_after_click.push_back(platform::ui::window_system_input::ActiveTopLevel());
            }
            platform::ui::synthetic::Click(*viewer.GetDlgItem(IDCANCEL), {5, 5});
        });
        platform::ui::synthetic::Click(*about.GetLicenseLabel(), {10, 5});
        // Back in the About box once the viewer closed.
        EXPECT_EQ(CurrentShellModal(), &about);
        about.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(RunShellModal(about), IDCANCEL);
    EXPECT_EQ(about_rect, Rect::FromSize(100 + (800 - 420) / 2, 100 + (600 - 232) / 2, 420, 232));
    EXPECT_EQ(viewer_rect.GetSize(), (Size{640, 480}));
    EXPECT_EQ(viewer_rect.TopLeft(), (Point{100 + (800 - 640) / 2, 100 + (600 - 480) / 2}));
    EXPECT_EQ(first_line, "Licence line 0");
    EXPECT_EQ(first_visible, 0);
    EXPECT_GE(line_count, 100);
    EXPECT_TRUE(unowned.empty()) << ::testing::PrintToString(unowned);  // About and the viewer above it
    ASSERT_NE(viewer_window, nullptr);
    EXPECT_EQ(active_after_click, (std::vector<const platform::ui::Window*>{viewer_window, viewer_window}));
    // Both run modally and say so, so that a window manager gives them the keyboard when the user
    // clicks the window they block; the frame is no dialog.
    EXPECT_EQ(modal.size(), 2u);
    EXPECT_NE(std::find(modal.begin(), modal.end(), &about), modal.end());
    EXPECT_EQ(std::find(modal.begin(), modal.end(), &frame), modal.end());
    EXPECT_GT(page_lines, 0);
    EXPECT_EQ(after_page_down, page_lines);
    EXPECT_EQ(after_end, line_count - page_lines);
    ASSERT_FALSE(about_shot.IsNull());
    const std::string out = std::string(ORVIKA_TEST_BINARY_DIR) + "/tests/";
    about_shot.SavePng(out + "shell_about.png");
    viewer_shot.SavePng(out + "shell_license.png");
    CAboutDlg::SetLicenseFolder("");
}

TEST(AboutBox, AMissingLicenceFileShowsAnEmptyViewer) {
    TempFolder folder("about_missing");
    platform::ui::Window frame;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = Rect::FromSize(0, 0, 800, 600);
    ASSERT_TRUE(frame.CreateEx(params));
    CLicenseDlg viewer(folder.str() + "/LicenseFile2.rtf", &frame);
    shell_test::ModalStep step;
    int lines = -1;
    std::string text = "unset";
    step.Post([&](platform::ui::Dialog&) {
        lines = viewer.GetTextView().GetLineCount();
        text = viewer.GetTextView().GetText();
        viewer.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(RunShellModal(viewer), IDCANCEL);
    EXPECT_EQ(text, "");
    EXPECT_EQ(lines, 1);
}

}  // namespace
