// Every interface language's texts fit the controls that show them: the main window with its
// three pages, the viewer with its menus and its Control Area panel, the Merge dialog and the
// program's warnings are drawn in each language while every text drawn wider than its rectangle
// (or wrapped onto more lines than it holds) is recorded; none may be. Pictures of some languages
// stay in tests/output/languages for a person to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/camera/page/wifi_warn_dlg.h"
#include "app/playback/control_dlg.h"
#include "app/playback/save_dialog_face.h"
#include "app/playback/single_review_wnd.h"
#include "app/share/join_video_dlg.h"
#include "app/share/merge_warning.h"
#include "app/shell/main_wnd.h"
#include "app/shell/render_thread_hook.h"
#include "common/media/image_info.h"
#include "platform/ui/dc.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/text_overflow.h"
#include "resources/string_table.h"
#include "resources/ui_language.h"
#include "tests/app/shell/window/shell_test_support.h"
#include "ui/ui_text.h"
#include "ui/warning_dlg.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;

namespace {

// Languages whose pictures stay in the output folder.
const std::set<std::string> kPictureLanguages = {"en", "ja", "zh_TW", "zh_CN", "ko", "ru", "th", "de"};

std::string OutputDir() {
    const std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/tests/output/languages";
    std::filesystem::create_directories(path);
    return path;
}

std::string ProgramDir() { return std::string(ORVIKA_PROGRAM_DIR) + "/"; }

// Collects the texts that do not fit while it lives.
class OverflowRecorder {
public:
    OverflowRecorder() {
        platform::ui::SetTextOverflowObserver([this](const platform::ui::TextOverflow& overflow) {
            std::ostringstream line;
            line << where_ << ": \"" << overflow.text << "\" needs " << overflow.needed.cx << " x " << overflow.needed.cy
                 << " in " << overflow.rect.Width() << " x " << overflow.rect.Height();
            if (seen_.insert(line.str()).second) lines_.push_back(line.str());
        });
    }
    ~OverflowRecorder() { platform::ui::SetTextOverflowObserver(nullptr); }
    // Names what is being drawn, for the report.
    void At(std::string where) { where_ = std::move(where); }
    std::string Report() const {
        std::string report;
        for (const std::string& line : lines_) report += "\n  " + line;
        return report;
    }
    bool Empty() const { return lines_.empty(); }

private:
    std::string where_;
    std::set<std::string> seen_;
    std::vector<std::string> lines_;
};

class LanguagesFit : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        SetRenderThreadHook(nullptr);
        resources::SetStringLanguage(GetParam());
        ASSERT_EQ(resources::StringLanguage(), GetParam());
    }
    void TearDown() override {
        Pump();
        resources::SetStringLanguage("en");
    }
    // Repaints a window and its children now.
    static void Repaint(platform::ui::Window& window) {
        window.Invalidate(false);
        Pump();
        window.UpdateWindow();
        Pump();
    }
    void Picture(platform::ui::Window& window, const std::string& name) {
        if (!kPictureLanguages.count(GetParam())) return;
        const platform::ui::Bitmap shot = window.Snapshot();
        ASSERT_FALSE(shot.IsNull()) << name;
        EXPECT_TRUE(shot.SavePng(OutputDir() + "/" + GetParam() + "_" + name + ".png")) << name;
    }

    shell_test::PrivateUserFolders folders_;
    OverflowRecorder overflows_;
};

TEST_P(LanguagesFit, MainWindowAndItsPages) {
    ASSERT_EQ(access((ProgramDir() + "OrvikaServer").c_str(), X_OK), 0) << "OrvikaServer must be built next to the tests";
    CMainWnd main;
    main.SetEngineFolder(ProgramDir());
    ASSERT_TRUE(main.Create());
    ASSERT_TRUE(shell_test::PumpUntil([&] { return main.IsWindowVisible(); }));
    CTabWnd& tabs = main.GetTabWnd();
    ASSERT_EQ(tabs.GetTabCount(), 3);
    EXPECT_EQ(tabs.GetCaption(0), resources::LoadResString(1001));
    const char* const pages[] = {"main_playback", "main_wifi", "main_stitch"};
    for (int page = 0; page < 3; ++page) {
        overflows_.At(pages[page]);
        tabs.Select(page);
        Repaint(main);
        Picture(main, pages[page]);
    }
    tabs.Select(0);
    main.DestroyWindow();
    Pump();
    EXPECT_TRUE(overflows_.Empty()) << GetParam() << ":" << overflows_.Report();
}

// The Wi-Fi page's not-connected notice.
TEST_P(LanguagesFit, WiFiNotice) {
    platform::ui::Window owner;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = Rect::FromSize(100, 50, 800, 600);
    ASSERT_TRUE(owner.CreateEx(params));
    overflows_.At("wifi_notice");
    CWiFiWarnDlg notice(&owner);
    ASSERT_TRUE(notice.Create());
    Repaint(notice);
    Picture(notice, "wifi_notice");
    notice.DestroyWindow();
    owner.DestroyWindow();
    EXPECT_TRUE(overflows_.Empty()) << GetParam() << ":" << overflows_.Report();
}

// A viewer with no engine behind it, showing a source of a chosen kind: its menus are filled
// from its own tables.
class MenuViewer : public CSingleReviewWnd {
public:
    using CSingleReviewWnd::CSingleReviewWnd;
    int kind = 0;
    int GetSourceKind() const override { return kind; }

protected:
    bool UseCameraLink() const override { return false; }
    int ShowWarning(const WarningParam_t&, bool*) override { return 0; }
};

// A balloon's labels are centred under their icons and may be wider than a cell: neighbours in
// a row must not run into each other (2 pixels apart at least).
void ExpectLabelsApart(CBalloon& balloon, const CBalloon::Item_t* items, const std::string& name) {
    constexpr int kLabelStyle = 4;  // the balloon's label font
    const auto dc = platform::ui::DC::ForMeasuring();
    struct Label {
        int top, left, right;
        std::string text;
    };
    std::vector<Label> labels;
    for (int i = 0; i < balloon.GetItemCount(); ++i) {
        Rect cell;
        balloon.GetItemRect(i, &cell);
        const std::string text = resources::LoadResString(static_cast<uint32_t>(items[i].text_id));
        const int width = GetUITextExtent(*dc, text, kLabelStyle).cx;
        const int centre = (cell.left + cell.right) / 2;
        labels.push_back({cell.top, centre - width / 2, centre + (width + 1) / 2, text});
    }
    for (size_t i = 0; i + 1 < labels.size(); ++i) {
        const Label& a = labels[i];
        const Label& b = labels[i + 1];
        if (a.top == b.top)
            EXPECT_LE(a.right + 2, b.left) << name << ": \"" << a.text << "\" runs into \"" << b.text << "\"";
    }
}

TEST_P(LanguagesFit, ViewerWithItsMenusAndControlPanel) {
    platform::ui::Window page;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = Rect::FromSize(100, 50, 800, 600);
    ASSERT_TRUE(page.CreateEx(params));
    MenuViewer viewer(&page);
    platform::ui::CreateParams child;
    child.parent = &page;
    child.rect = Rect{0, 0, 800, 600};
    child.control_id = 2100;
    ASSERT_TRUE(viewer.CreateEx(child));
    page.ShowWindow(true);
    overflows_.At("viewer");
    Repaint(page);
    Picture(page, "viewer");

    // Source kinds 0 (one lens) and 1 (two lenses) have different projection and direction
    // menus. The one-lens direction menu depends on the projection the renderer reports; without
    // a renderer its rows are listed here.
    const CBalloon::Item_t single_lens_directions[] = {{{423, 425, 425, 422}, 0, 1100}, {{431, 433, 433, 430}, 2, 1102},
                                                      {{609, 611, 611, 608}, 4, 1290}, {{419, 421, 421, 418}, 1, 1101},
                                                      {{427, 429, 429, 426}, 3, 1103}, {{605, 607, 607, 604}, 5, 1291},
                                                      {{0, 0, 0, 0}, -1, 0}};
    for (const int kind : {0, 1}) {
        viewer.kind = kind;
        struct Menu {
            const char* name;
            CBalloon& balloon;
            const CBalloon::Item_t* items;
        };
        const Menu menus[] = {{"projections", viewer.GetExpModeBalloon(), viewer.GetExpModeMenu()},
                              {"directions", viewer.GetViewDirBalloon(), kind == 0 ? single_lens_directions : viewer.GetViewDirMenu()}};
        for (const Menu& menu : menus) {
            ASSERT_NE(menu.items, nullptr) << menu.name << " " << kind;
            const std::string name = std::string("viewer_menu_") + menu.name + "_" + std::to_string(kind);
            overflows_.At(name);
            ASSERT_TRUE(menu.balloon.SetItems(menu.items));
            menu.balloon.ShowAt(page.ClientToScreen(Point{400, 60}));
            Pump();
            ExpectLabelsApart(menu.balloon, menu.items, name);
            Picture(menu.balloon, name);
            menu.balloon.ShowWindow(false);
        }
    }
    viewer.kind = 0;
    overflows_.At("viewer_menu_colours");
    synthetic::Click(viewer.GetButton(CSingleReviewWnd::kColor), {5, 5});
    Pump();
    ASSERT_TRUE(viewer.GetColorBalloon().IsWindowVisible());
    Picture(viewer.GetColorBalloon(), "viewer_menu_colours");
    viewer.GetColorBalloon().ShowWindow(false);

    overflows_.At("control_area");
    auto* panel = new CControlDlg(1, 0, [](int, int, platform::ui::Window*) {}, &page);  // deletes itself
    ASSERT_TRUE(panel->IsWindow());
    Repaint(*panel);
    Picture(*panel, "control_area");
    panel->SendMessage(WM_COMMAND, IDCANCEL, 0);
    Pump();
    viewer.DestroyWindow();
    page.DestroyWindow();
    EXPECT_TRUE(overflows_.Empty()) << GetParam() << ":" << overflows_.Report();
}

// The Merge dialog with unreadable files listed, so that its error column shows.
class FitJoinVideoDlg : public CJoinVideoDlg {
public:
    using CJoinVideoDlg::CJoinVideoDlg;
    void Preload(const std::string& path, int count) {
        qivutil::GetImageInfo(path.c_str(), &m_infoCache[path], false);
        for (int i = 0; i < count; ++i) AddItem(path);
        CheckFiles();
    }

protected:
    intptr_t showWarning(const WarningParam_t&) override { return 0; }
    void showMessageBox(const std::string&) override {}
};

TEST_P(LanguagesFit, MergeDialog) {
    shell_test::TempFolder input("merge_input");
    const std::string broken = input.str() + "/broken.mp4";
    std::ofstream(broken) << "this is not a movie";
    platform::ui::Window parent;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = Rect::FromSize(100, 100, 800, 600);
    ASSERT_TRUE(parent.CreateEx(params));
    {
        FitJoinVideoDlg dialog(&parent);
        ASSERT_TRUE(dialog.Create());
        overflows_.At("merge_join");
        dialog.Preload(broken, 2);
        Repaint(dialog);
        Picture(dialog, "merge_join");
        overflows_.At("merge_create");
        synthetic::Click(dialog, {250, 50});  // the Create Video tab
        Repaint(dialog);
        Picture(dialog, "merge_create");
        dialog.DestroyWindow();
    }
    parent.DestroyWindow();
    EXPECT_TRUE(overflows_.Empty()) << GetParam() << ":" << overflows_.Report();
}

// The program's warnings as its windows build them.
TEST_P(LanguagesFit, Warnings) {
    platform::ui::Window parent;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = Rect::FromSize(200, 100, 800, 600);
    ASSERT_TRUE(parent.CreateEx(params));
    auto text = [](uint32_t id) { return resources::LoadResString(id); };
    struct Case {
        const char* name;
        WarningParam_t param;
    };
    auto make = [&](int icon, uint32_t caption, std::string message, int size_kind, std::vector<uint32_t> buttons,
                    uint32_t check) {
        WarningParam_t param;
        param.icon = icon;
        param.caption = text(caption);
        param.message = std::move(message);
        param.size_kind = size_kind;
        param.button_count = static_cast<int>(buttons.size());
        for (size_t i = 0; i < buttons.size(); ++i) param.buttons[i] = text(buttons[i]);
        if (check) param.check_text = text(check);
        return param;
    };
    const Case cases[] = {
        {"warning_resolution", make(547, 1157, text(1293), 0, {1062}, 1230)},
        {"warning_unsaved_project", make(548, 1157, text(1215) + text(1216), 0, {1063, 1199}, 0)},
        {"warning_locked", make(548, 1157, text(1206), 0, {1065}, 0)},
        {"warning_delete", make(548, 1070, text(1276), 1, {1062, 1064}, 0)},
        {"warning_engine_missing", make(0, 1225, text(1950), 0, {1062}, 0)},
        {"warning_too_many_files", MergeWarning(1225, 1289)},
        {"warning_output_is_input", MergeWarning(1225, 1244)},
        {"warning_overwrite_source", playback::OverwriteSourceWarning()},
        {"warning_unrecognised", make(545, 1225, text(1155), 1, {1062}, 0)},
        {"warning_sd_full", make(545, 1225, text(1169), 1, {1062}, 0)},
    };
    for (const Case& c : cases) {
        overflows_.At(c.name);
        CWarningDlg dialog(c.param, &parent);
        ASSERT_TRUE(dialog.Create()) << c.name;
        Repaint(dialog);
        Picture(dialog, c.name);
        dialog.DestroyWindow();
        Pump();
    }
    parent.DestroyWindow();
    EXPECT_TRUE(overflows_.Empty()) << GetParam() << ":" << overflows_.Report();
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, LanguagesFit, ::testing::ValuesIn(resources::LanguageCodes()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
