// Every interface language's texts fit the controls that show them, and every word shown is in
// the user's language: the main window with its three pages, the browser with its tool tips,
// errors and questions, the viewer with its menus, its Control Area panel and its Auto Move
// window, the Merge dialog, the STITCH page's File menu and dialogs, the program's warnings, the
// progress dialogs waiting for the engine, the splash, the About box and the licence viewer are drawn in each language while every text drawn wider than
// its rectangle (or wrapped onto more lines than it holds) and every shown word the language's
// string table does not have (English left behind) is recorded; none may be. Pictures of some
// languages stay in tests/output/languages for a person to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/camera/cam_http_stream.h"
#include "app/camera/http_protocol_base.h"
#include "app/camera/network_error_box.h"
#include "app/camera/page/wifi_warn_dlg.h"
#include "app/viewer/control_dlg.h"
#include "app/playback/multi_review_wnd.h"
#include "app/playback/save_dialog_face.h"
#include "app/playback/trim_progress_face.h"
#include "app/playback/sequence_dlg.h"
#include "app/playback/single_review_wnd.h"
#include "app/share/join_video_dlg.h"
#include "app/share/merge_progress_view.h"
#include "app/share/merge_warning.h"
#include "app/shell/about_dlg.h"
#include "app/shell/license_dlg.h"
#include "app/shell/main_wnd.h"
#include "app/shell/render_thread_hook.h"
#include "app/shell/splash_dlg.h"
#include "app/shell/start_failure_warning.h"
#include "app/stitch/stch_export_dlg.h"
#include "app/stitch/stitch_open_video_dlg.h"
#include "app/stitch/stitch_wnd.h"
#include "common/base/debug_log_setting.h"
#include "common/media/image_info.h"
#include "platform/profile/profile.h"
#include "platform/ui/dc.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/text_shown.h"
#include "platform/ui/tool_tips.h"
#include "platform/ui/text_overflow.h"
#include "resources/string_table.h"
#include "resources/ui_language.h"
#include "tests/app/shell/window/shell_test_support.h"
#include "ui/flat_popup_menu.h"
#include "ui/named_warning.h"
#include "ui/ui_text.h"
#include "ui/warning_dlg.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;

namespace {

// Languages whose pictures stay in the output folder.
const std::set<std::string> kPictureLanguages = {"en", "ja", "zh_TW", "zh_CN", "ko", "ru", "th", "de", "pl"};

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

// The words of a text: its runs of Latin letters, two letters or more.
std::vector<std::string> LatinWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : std::string(text) + " ") {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            word += c;
            continue;
        }
        if (word.size() >= 2) words.push_back(word);
        word.clear();
    }
    return words;
}

// Collects every text shown while it lives and names those with a word that the language's
// string table does not have: English (or any text) that bypassed the tables. Words of the test's
// own data (file names) are allowed.
class EnglishRecorder {
public:
    EnglishRecorder() {
        platform::ui::SetShownTextObserver([this](std::string_view text, platform::ui::TextPlace) {
            shown_.emplace_back(where_, std::string(text));
        });
    }
    ~EnglishRecorder() { platform::ui::SetShownTextObserver(nullptr); }
    // Names what is being shown, for the report.
    void At(std::string where) { where_ = std::move(where); }
    // The texts left in another language than `code`'s, one line each; empty for English.
    std::string Report(const std::string& code) const {
        if (code == "en") return {};
        // The test's files, the default names of new files, and a codec's name stay as they are.
        std::set<std::string> known = {"broken", "photo", "mp", "jpg", "NewVideo", "NewPhoto", "NewProject",
                                       "JoinVideo", "CreateVideo", "MPEG", "Part",
                                       // the shared object and the folder the start-up warnings name
                                       "orvika", "MBQ", "MtxQueInfo", "stFrame", "ABCD", "run", "user",
                                       // the program that holds shared memory unfinished
                                       "OrvikaPCTool", "pid",
                                       // the thumbnail cache
                                       "OSCMFM"};
        for (const auto& [id, text] : resources::LoadStringTable(code))
            for (std::string& word : LatinWords(text)) known.insert(std::move(word));
        std::set<std::string> seen;
        std::string report;
        for (const auto& [where, text] : shown_) {
            for (const std::string& word : LatinWords(text)) {
                if (known.count(word)) continue;
                const std::string line = where + ": \"" + text + "\"";
                if (seen.insert(line).second) report += "\n  " + line;
                break;
            }
        }
        return report;
    }

private:
    std::string where_;
    std::vector<std::pair<std::string, std::string>> shown_;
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
        const std::string left = english_.Report(GetParam());
        EXPECT_TRUE(left.empty()) << GetParam() << ", words not in its table:" << left;
        resources::SetStringLanguage("en");
    }
    // Names what is drawn next, for both reports.
    void At(const std::string& where) {
        overflows_.At(where);
        english_.At(where);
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

    // Shows a warning the program built as its dialog would, paints it and closes it again.
    void ShowWarningOnce(const WarningParam_t& param, platform::ui::Window& owner, const std::string& name) {
        CWarningDlg dialog(param, &owner);
        ASSERT_TRUE(dialog.Create()) << name;
        Repaint(dialog);
        Picture(dialog, name);
        dialog.DestroyWindow();
        ++warnings_shown_;
    }

    shell_test::PrivateUserFolders folders_;
    OverflowRecorder overflows_;
    EnglishRecorder english_;
    int warnings_shown_ = 0;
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
        At(pages[page]);
        tabs.Select(page);
        Repaint(main);
        Picture(main, pages[page]);
    }
    // The STITCH page's File menu, as its File button opens it once files are loaded.
    At("stitch_file_menu");
    auto* stitch = dynamic_cast<CStitchWnd*>(tabs.GetPage(2));
    ASSERT_NE(stitch, nullptr);
    CFlatPopupMenu& menu = stitch->GetMenu();
    ASSERT_EQ(menu.GetItemCount(), 5);
    menu.ShowAt(main.GetWindowRect().TopLeft());
    Repaint(menu);
    Picture(menu, "stitch_file_menu");
    menu.ShowWindow(false);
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
    At("wifi_notice");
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
    At("viewer");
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
            At(name);
            ASSERT_TRUE(menu.balloon.SetItems(menu.items));
            menu.balloon.ShowAt(page.ClientToScreen(Point{400, 60}));
            Pump();
            ExpectLabelsApart(menu.balloon, menu.items, name);
            Picture(menu.balloon, name);
            menu.balloon.ShowWindow(false);
        }
    }
    viewer.kind = 0;
    At("viewer_menu_colours");
    synthetic::Click(viewer.GetButton(CSingleReviewWnd::kColor), {5, 5});
    Pump();
    ASSERT_TRUE(viewer.GetColorBalloon().IsWindowVisible());
    Picture(viewer.GetColorBalloon(), "viewer_menu_colours");
    viewer.GetColorBalloon().ShowWindow(false);

    At("control_area");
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
    // Shows each of the dialog's warnings and message boxes without a loop of its own.
    std::function<void(const WarningParam_t&)> show;

protected:
    intptr_t showWarning(const WarningParam_t& param) override {
        if (show) show(param);
        return 0;
    }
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
        At("merge_join");
        dialog.Preload(broken, 2);
        Repaint(dialog);
        Picture(dialog, "merge_join");
        At("merge_create");
        synthetic::Click(dialog, {250, 50});  // the Create Video tab
        Repaint(dialog);
        Picture(dialog, "merge_create");
        dialog.DestroyWindow();
    }
    {
        // Enter on the Merge dialog before an output file was chosen.
        FitJoinVideoDlg dialog(&parent);
        dialog.show = [&](const WarningParam_t& param) { ShowWarningOnce(param, dialog, "merge_message"); };
        ASSERT_TRUE(dialog.Create());
        At("merge_message");
        synthetic::KeyPress(dialog, VK_RETURN);
        Pump();
        dialog.DestroyWindow();
    }
    EXPECT_EQ(warnings_shown_, 1);
    parent.DestroyWindow();
    EXPECT_TRUE(overflows_.Empty()) << GetParam() << ":" << overflows_.Report();
}

// The line the progress dialogs show while they wait for the engine's answer to a stop or an
// abort: on the face of the trim and viewer export dialogs, and on that of the join and
// create-video dialogs.
TEST_P(LanguagesFit, ProgressDialogsWaitingForTheEngine) {
    struct Face {
        const char* name;
        Size size;
        std::function<void(CDC&)> paint;
    };
    const Face faces[] = {
        {"trim_progress_waiting", {trim_progress::kWidth, trim_progress::kHeight},
         [](CDC& dc) { trim_progress::Paint(dc, 47, 2090); }},
        {"join_progress_waiting", {merge_progress::kWidth, merge_progress::kHeight},
         [](CDC& dc) { merge_progress::Paint(dc, 1221, "/home/user/Videos/JoinVideo(12).mp4", 47, 1992, 2090); }},
    };
    for (const Face& face : faces) {
        CImage picture;
        ASSERT_TRUE(picture.Create(face.size.cx, face.size.cy, 32)) << face.name;
        At(face.name);
        {
            CDC dc(picture);
            face.paint(dc);
        }
        if (kPictureLanguages.count(GetParam()))
            EXPECT_TRUE(picture.SavePng(OutputDir() + "/" + GetParam() + "_" + face.name + ".png")) << face.name;
    }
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
        {"warning_engine_lock_held", NamedWarning(kEngineLockHeldText, std::vector<std::string>{"OrvikaServer", "4194303"})},
        {"warning_shared_memory_refused",
         NamedWarning(kSharedMemoryRefusedText, "/orvika-100000-MBQ_MtxQueInfo_1stFrame_0000ABCD")},
        {"warning_shared_memory_failed", NamedWarning(kSharedMemoryFailedText, "")},
        {"warning_no_runtime_folder", NamedWarning(kNoRuntimeFolderText, "/run/user/100000/orvika")},
        {"warning_shared_memory_unfinished", NamedWarning(kSharedMemoryUnfinishedText, std::vector<std::string>{"OrvikaPCTool", "4194303"})},
        {"warning_thumbnail_cache_refused", NamedWarning(CStitchWnd::kCacheRefusedText, "/orvika-100000-OSCMFM0000ABCD")},
        {"warning_too_many_files", MergeWarning(1225, 1289)},
        {"warning_output_is_input", MergeWarning(1225, 1244)},
        {"warning_another_join_runs", MergeWarning(1225, 2040)},
        {"warning_picture_unreadable", MergeWarning(1225, 2041, "/home/user/Pictures/photo_0123.jpg")},
        {"warning_video_not_finished", MergeWarning(1225, 2042, "/home/user/Videos/CreateVideo(12).mp4")},
        {"warning_overwrite_source", playback::OverwriteSourceWarning()},
        {"warning_folder_not_kept", CMultiReviewWnd::FolderNotKeptWarning("/run/user/100000/orvika/photo 2026-12-14/")},
        {"warning_file_not_deleted", CMultiReviewWnd::NotDeletedWarning({"/run/user/100000/orvika/photo 2026-12-14 0042.jpg"})},
        {"warning_files_not_deleted",
         CMultiReviewWnd::NotDeletedWarning(std::vector<std::string>(128, "/run/user/100000/orvika/photo 2026-12-14 0042.jpg"))},
        {"warning_unrecognised", make(545, 1225, text(1155), 1, {1062}, 0)},
        {"warning_sd_full", make(545, 1225, text(1169), 1, {1062}, 0)},
        {"warning_rec_with_sequences", make(548, 1225, text(1913), 1, {1065}, 0)},
        {"warning_no_output_file", make(545, 1225, text(1918), 1, {1062}, 0)},
        {"warning_no_source_files", make(545, 1225, text(1919), 1, {1062}, 0)},
        // The camera link's failures, as the network error box shows them.
        {"warning_camera_unreachable", CNetworkErrorBox::BoxFor(text(CCamHttpStream::kConnectTextId) + " (10061)")},
        {"warning_camera_not_sent", CNetworkErrorBox::BoxFor(text(CCamHttpStream::kSendTextId) + " (10054)")},
        {"warning_camera_lost", CNetworkErrorBox::BoxFor(text(CCamHttpStream::kConnectionLostTextId) + " (10053)")},
        {"warning_camera_closed", CNetworkErrorBox::BoxFor(text(CCamHttpStream::kEndedEarlyTextId))},
        {"warning_camera_late", CNetworkErrorBox::BoxFor(text(CCamHttpStream::kDeadlineTextId))},
        {"warning_camera_list_too_large",
         CNetworkErrorBox::BoxFor(resources::LoadResString(CHttpProtocolBase::kListTooLargeTextId, "32"))},
        {"warning_camera_list_too_many",
         CNetworkErrorBox::BoxFor(resources::LoadResString(CHttpProtocolBase::kTooManyFilesTextId, "50000"))},
    };
    for (const Case& c : cases) {
        At(c.name);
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

// The Playback browser as a user meets it: its bar with the tool tips of its controls and the
// lists of its choices, the error on a file it cannot open and the question before deleting.
class FitBrowser : public CMultiReviewWnd {
public:
    std::function<void(const WarningParam_t&)> show;

protected:
    std::unique_ptr<CWiFiManager> createWiFiManager() override { return nullptr; }
    intptr_t showWarning(const WarningParam_t& param) override {
        if (show) show(param);
        return 1;  // the second button: Cancel keeps the files
    }
};

TEST_P(LanguagesFit, BrowserBarErrorsAndQuestions) {
    shell_test::TempFolder input("browser_input");
    std::ofstream(input.str() + "/photo.jpg") << "no camera took this";
    platform::Profile().SetString(kSettingsKey, "InputPath", input.str() + "/");
    platform::ui::Window page;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = Rect::FromSize(100, 50, 800, 600);
    ASSERT_TRUE(page.CreateEx(params));
    page.ShowWindow(true);
    FitBrowser pane;
    pane.show = [&](const WarningParam_t& param) { ShowWarningOnce(param, pane, "browser_" + std::to_string(warnings_shown_)); };
    platform::ui::CreateParams child;
    child.parent = &page;
    child.rect = Rect{0, 0, 800, 600};
    child.control_id = 2098;
    child.visible = true;
    At("browser");
    ASSERT_TRUE(pane.CreateEx(child));
    ASSERT_TRUE(shell_test::PumpUntil([&] { return pane.GetList().GetCount() == 1; }));
    Repaint(pane);
    Picture(page, "browser");
    const auto centre = [&](platform::ui::Window& control) {
        const Rect rect = pane.ScreenToClient(control.GetWindowRect());
        return Point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    };
    At("browser_tool_tips");
    for (platform::ui::Window* control : {static_cast<platform::ui::Window*>(&pane.GetButton(CMultiReviewWnd::kDiskId)),
                                          static_cast<platform::ui::Window*>(&pane.GetButton(CMultiReviewWnd::kDvId)),
                                          static_cast<platform::ui::Window*>(&pane.GetButton(CMultiReviewWnd::kDeleteId)),
                                          static_cast<platform::ui::Window*>(&pane.GetAspectCombo()),
                                          static_cast<platform::ui::Window*>(&pane.GetFormatCombo())}) {
        synthetic::RestMouse(pane, centre(*control));
        EXPECT_FALSE(platform::ui::GetToolTipText().empty()) << control->GetDlgCtrlID();
    }
    for (CCustomCB* combo : {&pane.GetAspectCombo(), &pane.GetFormatCombo()}) {
        At("browser_choices");
        synthetic::Click(*combo, {5, 5});  // opens its list
        Pump();
        Picture(page, "browser_choices_" + std::to_string(combo->GetDlgCtrlID()));
        synthetic::KeyPress(*combo, VK_ESCAPE);
        Pump();
    }
    // A double-click on a photo no camera of ours took, then Delete on it.
    At("browser_error");
    const Rect cell = pane.GetList().GetScrolledRect(0);
    synthetic::DoubleClick(pane.GetList(), Point{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
    Pump();
    EXPECT_EQ(warnings_shown_, 1);
    At("browser_delete");
    synthetic::Click(pane.GetList(), Point{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
    synthetic::Click(pane.GetButton(CMultiReviewWnd::kDeleteId), {5, 5});
    // The question comes once the thumbnail being made has arrived.
    EXPECT_TRUE(shell_test::PumpUntil([&] { return warnings_shown_ == 2; }));
    pane.StopCallbacks();
    pane.DestroyWindow();
    page.DestroyWindow();
    EXPECT_TRUE(overflows_.Empty()) << GetParam() << ":" << overflows_.Report();
}

// The viewer's Auto Move button, as it shows for a movie, and the Auto Move window it opens in
// each of its states.
TEST_P(LanguagesFit, AutoMoveWindow) {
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
    CBmpButton& autoMove = viewer.GetButton(CSingleReviewWnd::kAutoMove);
    autoMove.ShowWindow(true);
    autoMove.EnableWindow(true);
    viewer.LayoutButtons();
    At("viewer_auto_move");
    Repaint(page);
    Picture(page, "viewer_auto_move");
    synthetic::Click(autoMove, {5, 5});
    Pump();
    CSequenceDlg* sequences = viewer.GetSequenceDlg();
    ASSERT_NE(sequences, nullptr);
    const struct {
        int state;
        const char* name;
    } states[] = {{CSequenceDlg::kIdle, "auto_move"}, {CSequenceDlg::kTracking, "auto_move_tracking"},
                  {CSequenceDlg::kPaused, "auto_move_paused"}};
    for (const auto& state : states) {
        At(state.name);
        sequences->SetState(state.state);
        Repaint(*sequences);
        Picture(*sequences, state.name);
    }
    viewer.CloseSequenceDlg();
    Pump();
    viewer.DestroyWindow();
    page.DestroyWindow();
    EXPECT_TRUE(overflows_.Empty()) << GetParam() << ":" << overflows_.Report();
}

// The STITCH page's dialogs: choosing the two recordings, and the export settings.
class FitStitchOpenDlg : public CStitchOpenVideoDlg {
public:
    using CStitchOpenVideoDlg::CStitchOpenVideoDlg;

protected:
    std::string inputPath() override { return {}; }
};

class FitStitchExportDlg : public CStchExportDlg {
public:
    using CStchExportDlg::CStchExportDlg;

protected:
    std::optional<std::string> loadAccountName(int) override { return std::nullopt; }
    std::string inputPath() override { return {}; }
};

TEST_P(LanguagesFit, StitchDialogs) {
    platform::ui::Window parent;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = Rect::FromSize(100, 50, 800, 600);
    ASSERT_TRUE(parent.CreateEx(params));
    {
        At("stitch_open");
        FitStitchOpenDlg dialog(&parent);
        ASSERT_TRUE(dialog.Create());
        Repaint(dialog);
        Picture(dialog, "stitch_open");
        dialog.DestroyWindow();
    }
    {
        At("stitch_export");
        FitStitchExportDlg dialog(CStchExportDlg::Export_t{}, 3008, 3008, &parent);
        ASSERT_TRUE(dialog.Create());
        Repaint(dialog);
        Picture(dialog, "stitch_export");
        dialog.DestroyWindow();
    }
    parent.DestroyWindow();
    EXPECT_TRUE(overflows_.Empty()) << GetParam() << ":" << overflows_.Report();
}

// The splash, the About box with the version, and the licence viewer's frame.
TEST_P(LanguagesFit, SplashAboutAndLicence) {
    platform::ui::Window parent;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = Rect::FromSize(100, 50, 800, 600);
    ASSERT_TRUE(parent.CreateEx(params));
    {
        At("splash");
        CSplashDlg splash;
        ASSERT_TRUE(splash.Create());
        Repaint(splash);
        Picture(splash, "splash");
        splash.DestroyWindow();
    }
    {
        At("about");
        CAboutDlg::SetLicenseFolder(ProgramDir());
        CAboutDlg about(&parent);
        ASSERT_TRUE(about.Create());
        Repaint(about);
        Picture(about, "about");
        // The licence document itself is not the program's text and stays as written: the viewer
        // is shown without one.
        At("licence");
        CLicenseDlg licence(folders_.documents().str() + "/no_licence.rtf", &about);
        ASSERT_TRUE(licence.Create());
        Repaint(licence);
        Picture(licence, "licence");
        licence.DestroyWindow();
        about.DestroyWindow();
        CAboutDlg::SetLicenseFolder("");
    }
    parent.DestroyWindow();
    Pump();
    EXPECT_TRUE(overflows_.Empty()) << GetParam() << ":" << overflows_.Report();
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, LanguagesFit, ::testing::ValuesIn(resources::LanguageCodes()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
