// The Playback browser: listing the input folder, thumbnails and filters, opening, Share,
// deleting with progress, choosing the folder, and the camera's files from a fake camera server.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "app/camera/del_file_dlg.h"
#include "app/camera/download_file_dlg.h"
#include "app/playback/camera_answer_target.h"
#include "app/playback/multi_review_wnd.h"
#include "app/playback/review_messages.h"
#include "app/playback/review_wnd.h"
#include "app/camera/cam_http_stream.h"
#include "app/camera/http_protocol_base.h"
#include "app/share/upload_item.h"
#include "common/base/debug_log_setting.h"
#include "platform/profile/profile.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/tool_tips.h"
#include "resources/string_table.h"
#include "resources/ui_language.h"
#include "tests/app/camera/files/fake_camera_http.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using fake_camera::Connection;
using fake_camera::Reply;
using fake_camera::Request;
using orvika_test::Pump;
using reviewfileinfo::FileInfo_t;

namespace {

bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A JPEG whose EXIF names a camera model ("VANTO ORVIKA QV110 4K") when `known`.
std::string Photo(const std::string& path, int width, int height, bool known) {
    std::string jpeg = fake_camera::MakeJpeg(width, height);
    if (known) {
        const std::string model = "VANTO ORVIKA QV110 4K";
        const uint32_t count = static_cast<uint32_t>(model.size() + 1);
        std::string tiff = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4);
        tiff += std::string("\x01\0", 2);                                   // one entry
        tiff += std::string("\x10\x01\x02\0", 4);                           // Model, ASCII
        tiff += std::string(reinterpret_cast<const char*>(&count), 4);      // little-endian host
        tiff += std::string("\x1A\0\0\0", 4);                               // value at 26
        tiff += std::string("\0\0\0\0", 4);                                 // no next IFD
        tiff += model + std::string("\0", 1);
        const std::string body = std::string("Exif\0\0", 6) + tiff;
        const uint16_t length = static_cast<uint16_t>(body.size() + 2);
        std::string app1 = "\xFF\xE1";
        app1 += static_cast<char>(length >> 8);
        app1 += static_cast<char>(length & 0xFF);
        jpeg.insert(2, app1 + body);
    }
    WriteBytes(path, jpeg);
    return path;
}

// The Playback page's stand-in: records what the pane posts to it.
class PageStandIn : public playback_test::OwnerWindow {
public:
    std::vector<std::pair<WPARAM, FileInfo_t>> opened;
    std::vector<WPARAM> sources;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_REVIEW_OPEN) opened.emplace_back(wParam, *reinterpret_cast<const FileInfo_t*>(lParam));
        if (message == WM_REVIEW_SOURCE) sources.push_back(wParam);
        return playback_test::OwnerWindow::WindowProc(message, wParam, lParam);
    }
};

// A connected camera of a fixed generation.
class FakeWiFiManager : public CWiFiManager {
public:
    explicit FakeWiFiManager(int product) : product_(product) {}
    uint64_t RegisterConnectSvrCB(WiFiCnctSrvrCB_t fn, void* user) override {
        connect_fn_ = fn;
        connect_user_ = user;
        return 7;
    }
    // The camera's network is left: the subscribers hear of it on the manager's thread.
    void Lose() {
        product_ = -1;
        std::thread([this] {
            const ServerConnected_t lost(-1, nullptr, nullptr, nullptr);
            if (connect_fn_) connect_fn_(&lost, connect_user_);
        }).join();
    }
    bool UnregisterConnectSvrCB(uint64_t) override { return true; }
    bool IsConnected() override { return product_ >= 0; }
    int GetProduct() override { return product_; }
    bool SetMode(int mode, WiFiCmdCB_t fn, void* user) override {
        modes.push_back(mode);
        if (holdModeAnswers) {
            heldModeAnswers.emplace_back(fn, user);
            return true;
        }
        std::thread([fn, user] { fn(0, user); }).detach();
        return true;
    }
    std::vector<int> modes;
    // The camera has not answered these mode changes yet: the test answers them.
    bool holdModeAnswers = false;
    std::vector<std::pair<WiFiCmdCB_t, void*>> heldModeAnswers;

private:
    int product_;
    WiFiCnctSrvrCB_t connect_fn_ = nullptr;
    void* connect_user_ = nullptr;
};

// Ends a progress dialog once it reached 100 %, with its button.
template <class Dlg>
void CloseAtHundred(Dlg& dialog) {
    PumpUntil([&] { return !dialog.IsWindow() || dialog.GetPercentage() == 100; });
    if (dialog.IsWindow()) synthetic::Click(dialog.GetButton(), {5, 5});
}

class TestPane : public CMultiReviewWnd {
public:
    int product = -1;  // no camera manager when below 0
    FakeWiFiManager* manager = nullptr;
    std::vector<WarningParam_t> warnings;
    intptr_t warningAnswer = 0;  // 0: the first button ("OK")
    int localDeletes = 0;
    bool cancelDeletes = false;  // the delete dialog is cancelled at once, deleting nothing
    std::vector<uint32_t> cameraDeleted;
    std::vector<std::string> downloaded;  // paths of the records handed to the download
    std::string folderAnswer;
    std::vector<std::string> foldersOffered;

protected:
    std::unique_ptr<CWiFiManager> createWiFiManager() override {
        if (product < 0) return nullptr;
        auto fake = std::make_unique<FakeWiFiManager>(product);
        manager = fake.get();
        return fake;
    }
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        return warningAnswer;
    }
    bool runLocalDelete(const std::vector<std::string>& paths) override {
        ++localDeletes;
        if (cancelDeletes) return false;
        playback_test::Scripted<CDelFileDlg> dialog(paths, this);
        // A file that cannot be deleted ends the dialog by itself.
        dialog.script = [](auto& d) {
            PumpUntil([&] { return !d.IsWindow() || d.GetPercentage() == 100 || d.EndedOnFailure(); });
            if (d.IsWindow() && !d.EndedOnFailure()) synthetic::Click(d.GetButton(), {5, 5});
        };
        dialog.DoModal();
        return dialog.EndedOnFailure();
    }
    intptr_t runCameraDelete(const std::vector<uint32_t>& indexes) override {
        cameraDeleted = indexes;
        CHttpDelThread::DeleteFilesFn answer = [](const int*, int, WiFiCmdCB_t fn, void* user) {
            std::thread([fn, user] { fn(0, user); }).detach();
            return true;
        };
        playback_test::Scripted<CDelFileDlg> dialog(indexes, answer, this);
        dialog.script = [](auto& d) { CloseAtHundred(d); };
        return dialog.DoModal();
    }
    intptr_t runDownload(int productKind, const std::string& folder, const std::vector<FileInfo_t>& files,
                         const std::optional<std::string>& keyText) override {
        for (const FileInfo_t& file : files) downloaded.push_back(file.path.value_or(""));
        playback_test::Scripted<CDownloadFileDlg> dialog(productKind, folder, files.data(), static_cast<int>(files.size()), keyText, this);
        // Cancel turns into OK after the last file.
        dialog.script = [](auto& d) {
            PumpUntil([&] { return !d.IsWindow() || d.GetButton().GetWindowText() == "OK"; });
            if (d.IsWindow()) synthetic::Click(d.GetButton(), {5, 5});
        };
        return dialog.DoModal();
    }
    std::string runFolderDialog(const std::string& start) override {
        foldersOffered.push_back(start);
        return folderAnswer;
    }
};

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        SaveEnv("XDG_CONFIG_HOME", config_.Path());
        SaveEnv("XDG_DOCUMENTS_DIR", documents_.Path());
        ASSERT_TRUE(page_.Make());
        page_.ShowWindow(true);
    }
    void TearDown() override {
        if (pane_ && pane_->IsWindow()) pane_->DestroyWindow();
        pane_.reset();
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        CMultiReviewWnd::SetShareHooks({});
    }
    void SaveEnv(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void SetInputPath(const std::string& path) {
        platform::Profile profile;
        profile.SetString(kSettingsKey, "InputPath", path);
    }
    std::string InputPath() {
        platform::Profile profile;
        return profile.GetString(kSettingsKey, "InputPath").value_or("");
    }
    TestPane& MakePane(int product = -1) {
        pane_ = std::make_unique<TestPane>();
        pane_->product = product;
        pane_->GetThumbThread().SetFrameWaitForTesting(300);
        platform::ui::CreateParams params;
        params.parent = &page_;
        params.rect = Rect::FromSize(0, 0, 780, 560);
        params.visible = true;
        params.control_id = 2098;
        EXPECT_TRUE(pane_->CreateEx(params));
        Pump();
        return *pane_;
    }
    // Of the test's pane, or of `pane`.
    std::vector<std::string> Listed(TestPane* pane = nullptr) {
        if (!pane) pane = pane_.get();
        std::vector<std::string> names;
        for (int i = 0; i < pane->GetList().GetCount(); ++i) {
            const CThmListCtrl::Element_t* element = pane->GetList().GetElement(i);
            names.push_back(element->name + "." + element->extension);
        }
        return names;
    }
    bool ThumbnailsDone(TestPane* pane = nullptr) {
        if (!pane) pane = pane_.get();
        for (int i = 0; i < pane->GetList().GetCount(); ++i)
            if (pane->GetList().GetElement(i)->state == 0) return false;
        return pane->GetThumbState() == 0;
    }
    void Select(std::initializer_list<int> indexes) {
        CThmListCtrl& list = pane_->GetList();
        bool first = true;
        for (int index : indexes) {
            const Rect r = list.GetScrolledRect(index);
            const LPARAM at = MAKELPARAM(static_cast<uint32_t>((r.left + r.right) / 2), static_cast<uint32_t>((r.top + r.bottom) / 2));
            const WPARAM flags = first ? MK_LBUTTON : (MK_LBUTTON | MK_CONTROL);
            list.SendMessage(WM_LBUTTONDOWN, flags, at);
            list.SendMessage(WM_LBUTTONUP, first ? 0 : MK_CONTROL, at);
            first = false;
        }
        Pump();
    }
    void Command(int id, int code = 0) { pane_->SendMessage(WM_COMMAND, MAKEWPARAM(id, code), 0); }
    void Screenshot(const std::string& name) { pane_->Snapshot().SavePng(playback_test::OutputDir() + "/" + name + ".png"); }

    fake_camera::TempFolder config_{"browser-config"};
    fake_camera::TempFolder documents_{"browser-documents"};
    fake_camera::TempFolder media_{"browser-media"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    PageStandIn page_;
    std::unique_ptr<TestPane> pane_;
};

}  // namespace

TEST_F(BrowserTest, ListsPhotosAndMoviesOfTheFolderOrOfEveryDcimSubfolder) {
    const std::string root = media_.Path();
    // Made out of name order: the listing is in name order, case aside, folders and files alike.
    std::filesystem::create_directories(root + "DCIM/101B/deeper");
    std::filesystem::create_directories(root + "DCIM/100A");
    std::filesystem::create_directories(root + "plain/sub");
    for (const char* name : {"DCIM/101B/b.JPG", "DCIM/100A/a.jpg", "DCIM/100A/C.jpg", "DCIM/101B/deeper/c.jpg", "DCIM/top.jpg",
                             "plain/.x.mp4", "plain/y.MP4", "plain/z.mov", "plain/p.jpg", "plain/Q.jpg", "plain/b.mp4",
                             "plain/sub/q.jpg"})
        playback_test::Touch(root + name);
    struct Case {
        std::string input;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {root + "DCIM/", {"a.jpg", "C.jpg", "b.JPG"}},
        {root + "DCIM", {"a.jpg", "C.jpg", "b.JPG"}},
        {root + "plain/", {"b.mp4", "p.jpg", "Q.jpg", "y.MP4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        SetInputPath(c.input);
        MakePane();
        EXPECT_EQ(Listed(), c.listed);
        ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
        for (int i = 0; i < pane_->GetList().GetCount(); ++i) {
            void* data = nullptr;
            ASSERT_TRUE(pane_->GetList().GetItemData(i, &data));
            const FileInfo_t* record = static_cast<FileInfo_t*>(data);
            EXPECT_EQ(record->index, i);
            EXPECT_EQ(record->name, record->path);
        }
        pane_->DestroyWindow();
    }

    // A missing folder falls back to the Documents folder's ORVIKA_360_VR, which is created.
    SetInputPath(root + "missing/");
    MakePane();
    EXPECT_EQ(pane_->GetList().GetCount(), 0);
    EXPECT_EQ(InputPath(), documents_.Path() + "ORVIKA_360_VR/");
    EXPECT_TRUE(std::filesystem::is_directory(documents_.Path() + "ORVIKA_360_VR"));
}

// A new file is listed only when it lies in the folder the list shows, as a fresh listing would
// show it: a join or a video written into another folder gains no tile here. The folder shown is
// the one listed, whatever the settings name by the time the file comes (the stitch page's source
// dialog keeps its own folder there).
TEST_F(BrowserTest, ANewFileIsListedOnlyWhenItLiesInTheListedFolder) {
    const std::string root = media_.Path();
    for (const char* folder : {"shown/sub", "other", "DCIM/100A"}) std::filesystem::create_directories(root + folder);
    std::filesystem::create_directory_symlink(root + "shown", root + "link_to_shown");
    Photo(root + "shown/a.jpg", 48, 24, false);
    struct Case {
        std::string input, settingAfterwards, created;  // settingAfterwards: empty leaves it
        bool listed;
    };
    const Case cases[] = {
        {root + "shown/", "", root + "shown/new.jpg", true},
        {root + "shown", "", root + "shown/./new.jpg", true},
        {root + "link_to_shown/", "", root + "shown/new.jpg", true},
        {root + "shown/", "", root + "other/new.jpg", false},
        {root + "shown/", "", root + "shown/sub/new.jpg", false},
        {root + "DCIM/", "", root + "DCIM/100A/new.jpg", true},
        {root + "DCIM/", "", root + "DCIM/new.jpg", false},
        {root + "shown/", root + "other/", root + "shown/new.jpg", true},
        {root + "shown/", root + "other/", root + "other/new.jpg", false},
        {root + "DCIM/", root + "other/", root + "DCIM/100A/new.jpg", true},
        {root + "other/", root + "DCIM/", root + "DCIM/100A/new.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " (then " + c.settingAfterwards + ") + " + c.created);
        std::filesystem::remove(c.created);
        SetInputPath(c.input);
        TestPane& pane = MakePane();
        const int before = pane.GetList().GetCount();
        if (!c.settingAfterwards.empty()) SetInputPath(c.settingAfterwards);
        Photo(c.created, 48, 24, false);  // made after the list was read
        pane.OnFileCreated(c.created);
        EXPECT_EQ(pane.GetList().GetCount(), before + (c.listed ? 1 : 0));
        EXPECT_EQ(pane.GetList().FindPath(c.created) >= 0, c.listed);
        pane.DestroyWindow();
        std::filesystem::remove(c.created);
    }
}

// The settings may name a folder that is gone by the time a file comes (written by another page,
// then removed): the new file of the folder shown is listed and the settings are left alone.
// Only listing again settles them, to the Documents folder's ORVIKA_360_VR.
TEST_F(BrowserTest, ANewFileLeavesTheSettingsAloneAndAFreshListingSettlesThem) {
    const std::string root = media_.Path();
    std::filesystem::create_directories(root + "shown");
    Photo(root + "shown/a.jpg", 48, 24, false);
    SetInputPath(root + "shown/");
    TestPane& pane = MakePane();
    ASSERT_EQ(Listed(), std::vector<std::string>{"a.jpg"});
    SetInputPath(root + "gone/");
    Photo(root + "shown/new.jpg", 48, 24, false);
    pane.OnFileCreated(root + "shown/new.jpg");
    EXPECT_EQ(InputPath(), root + "gone/");
    ASSERT_EQ(Listed(), (std::vector<std::string>{"a.jpg", "new.jpg"}));
    ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
    EXPECT_EQ(pane.GetList().GetElement(pane.GetList().FindPath(root + "shown/new.jpg"))->state, 1);
    EXPECT_FALSE(std::filesystem::exists(documents_.Path() + "ORVIKA_360_VR"));

    pane.Refresh();
    ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
    EXPECT_EQ(InputPath(), documents_.Path() + "ORVIKA_360_VR/");
    EXPECT_TRUE(std::filesystem::is_directory(documents_.Path() + "ORVIKA_360_VR"));
    EXPECT_TRUE(Listed().empty());
    // From now on the list shows that folder.
    Photo(root + "shown/later.jpg", 48, 24, false);
    pane.OnFileCreated(root + "shown/later.jpg");
    Photo(documents_.Path() + "ORVIKA_360_VR/made.jpg", 48, 24, false);
    pane.OnFileCreated(documents_.Path() + "ORVIKA_360_VR/made.jpg");
    EXPECT_EQ(Listed(), std::vector<std::string>{"made.jpg"});
}

TEST_F(BrowserTest, ControlsNameThemselvesInToolTips) {
    SetInputPath(media_.Path());
    TestPane& pane = MakePane();
    const auto rest_on = [&](platform::ui::Window& control) {
        const Rect rect = pane.ScreenToClient(control.GetWindowRect());
        synthetic::RestMouse(pane, Point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
        return platform::ui::GetToolTipText();
    };
    const std::pair<int, const char*> buttons[] = {
        {CMultiReviewWnd::kDeleteId, "Delete"},
        {CMultiReviewWnd::kDiskId, "Disk"},
        {CMultiReviewWnd::kDvId, "DV"},  // disabled, still named
        {CMultiReviewWnd::kShareId, ""},
    };
    for (const auto& [id, text] : buttons) {
        ASSERT_TRUE(pane.GetButton(id).IsWindowVisible()) << id;
        EXPECT_EQ(rest_on(pane.GetButton(id)), text) << id;
    }
    EXPECT_EQ(rest_on(pane.GetAspectCombo()), "Aspect Ratio");
    EXPECT_EQ(rest_on(pane.GetFormatCombo()), "File Format");
    EXPECT_EQ(rest_on(pane.GetSizeBar()), "");
    EXPECT_EQ(rest_on(pane.GetList()), "");
    // Download takes Share's place for camera files.
    pane.GetButton(CMultiReviewWnd::kShareId).ShowWindow(false);
    pane.GetButton(CMultiReviewWnd::kDownloadId).ShowWindow(true);
    EXPECT_EQ(rest_on(pane.GetButton(CMultiReviewWnd::kDownloadId)), "Download");
}

TEST_F(BrowserTest, ThumbnailsFiltersAndOpening) {
    const std::string root = media_.Path();
    Photo(root + "wide.jpg", 64, 32, true);
    Photo(root + "square.jpg", 32, 32, false);
    SetInputPath(root);
    TestPane& pane = MakePane();
    ASSERT_EQ(pane.GetList().GetCount(), 2);
    ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(pane.GetList().GetElement(i)->state, 1) << i;
    Screenshot("browser_local_thumbnails");

    const int wide = pane.GetList().FindPath(root + "wide.jpg");
    const int square = 1 - wide;
    // "2:1" hides the square photo, "1:1" the wide one.
    const struct {
        int selection;
        bool wideHidden, squareHidden;
    } filters[] = {{2, false, true}, {1, true, false}, {3, true, true}, {0, false, false}};
    for (const auto& f : filters) {
        SCOPED_TRACE(f.selection);
        pane.GetAspectCombo().SetCurSel(f.selection);
        Command(CMultiReviewWnd::kAspectId, CBN_SELCHANGE);
        EXPECT_EQ(pane.GetList().GetElement(wide)->hidden != 0, f.wideHidden);
        EXPECT_EQ(pane.GetList().GetElement(square)->hidden != 0, f.squareHidden);
    }

    // A photo of a known camera opens; any other warns.
    auto doubleClick = [&](int index) {
        const Rect r = pane.GetList().GetScrolledRect(index);
        synthetic::DoubleClick(pane.GetList(), Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        Pump();
    };
    doubleClick(square);
    ASSERT_EQ(pane.warnings.size(), 1u);
    EXPECT_EQ(pane.warnings[0].message, "Unable to recognize files!");
    EXPECT_EQ(pane.warnings[0].icon, 545);
    EXPECT_TRUE(page_.opened.empty());
    doubleClick(wide);
    ASSERT_EQ(page_.opened.size(), 1u);
    EXPECT_EQ(page_.opened[0].first, static_cast<WPARAM>(wide));
    EXPECT_EQ(page_.opened[0].second.path, root + "wide.jpg");

    // Neighbours wrap both ways.
    int index = 1;
    EXPECT_EQ(pane.GetNeighbour(&index, true), pane.GetList().GetElement(0)->folder + pane.GetList().GetElement(0)->name + ".jpg");
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(pane.GetNeighbour(&index, false));
    EXPECT_EQ(index, 1);

    // A file written later is listed once, however often it is announced.
    Photo(root + "later.jpg", 48, 24, false);
    pane.AddFile(root + "later.jpg");
    pane.AddFile(root + "later.jpg");
    EXPECT_EQ(pane.GetList().GetCount(), 3);
    ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
    EXPECT_EQ(pane.RemoveFile(root + "LATER.JPG"), 2);
    EXPECT_EQ(pane.RemoveFile(root + "later.jpg"), -1);
    EXPECT_EQ(pane.GetList().GetCount(), 2);
}

TEST_F(BrowserTest, ShareFollowsTheSelectionAndHandsTheFilesToTheUploadDialogs) {
    const std::string root = media_.Path();
    for (const char* name : {"a.mp4", "b.mp4", "c.jpg"}) playback_test::Touch(root + name);
    SetInputPath(root);
    TestPane& pane = MakePane();
    ASSERT_EQ(pane.GetList().GetCount(), 3);
    const int a = pane.GetList().FindPath(root + "a.mp4");
    const int b = pane.GetList().FindPath(root + "b.mp4");
    const int c = pane.GetList().FindPath(root + "c.jpg");
    EXPECT_FALSE(pane.GetButton(CMultiReviewWnd::kShareId).IsWindowEnabled());
    Select({a, c});
    EXPECT_FALSE(pane.GetButton(CMultiReviewWnd::kShareId).IsWindowEnabled());
    Select({a, b});
    EXPECT_TRUE(pane.GetButton(CMultiReviewWnd::kShareId).IsWindowEnabled());

    std::vector<std::string> log;
    std::vector<UploadItem_t> launched;
    MultiReviewShareHooks_t hooks;
    hooks.uploadOne = [&](platform::ui::Window* parent, const std::string& path, UploadItem_t* item, int* service, int* account,
                          std::string* name) -> intptr_t {
        EXPECT_EQ(parent, &pane);
        log.push_back("one:" + path);
        item->title = "T";
        item->description = "D";
        item->privacy = 2;
        *service = 1;
        *account = 3;
        *name = "acct";
        return IDOK;
    };
    hooks.uploadMany = [&](platform::ui::Window*, int* privacy, int* account, std::string* name) -> intptr_t {
        log.push_back("many");
        *privacy = 1;
        *account = 0;
        *name = "first";
        return IDOK;
    };
    hooks.launch = [&](const UploadItem_t* items, int count, int service, int account, const std::string& name) {
        log.push_back("launch:" + std::to_string(count) + ":" + std::to_string(service) + ":" + std::to_string(account) + ":" + name);
        launched.assign(items, items + count);
        return true;
    };
    CMultiReviewWnd::SetShareHooks(hooks);

    Command(CMultiReviewWnd::kShareId);
    ASSERT_EQ(log, (std::vector<std::string>{"many", "launch:2:1:0:first"}));
    ASSERT_EQ(launched.size(), 2u);
    for (const UploadItem_t& item : launched) {
        EXPECT_EQ(item.privacy, 1);
        EXPECT_FALSE(item.title);
        EXPECT_FALSE(item.description);
    }
    log.clear();
    Select({b});
    Command(CMultiReviewWnd::kShareId);
    ASSERT_EQ(log, (std::vector<std::string>{"one:" + root + "b.mp4", "launch:1:1:3:acct"}));
    EXPECT_EQ(launched[0].path, root + "b.mp4");
    EXPECT_EQ(launched[0].title, "T");
    EXPECT_EQ(launched[0].privacy, 2);

    // Without the sharing dialogs installed, Share says it failed rather than doing nothing.
    CMultiReviewWnd::SetShareHooks({});
    Command(CMultiReviewWnd::kShareId);
    ASSERT_EQ(pane.warnings.size(), 1u);
    EXPECT_EQ(pane.warnings[0].message, "Operation Failed!");
}

TEST_F(BrowserTest, DeleteAsksThenDeletesWithProgress) {
    const std::string root = media_.Path();
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) Photo(root + name, 32, 16, false);
    SetInputPath(root);
    TestPane& pane = MakePane();
    ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
    const int a = pane.GetList().FindPath(root + "a.jpg");
    const int c = pane.GetList().FindPath(root + "c.jpg");

    // Cancel keeps everything.
    Select({a, c});
    pane.warningAnswer = IDOK;  // the second button: "Cancel"
    Command(CMultiReviewWnd::kDeleteId);
    ASSERT_EQ(pane.warnings.size(), 1u);
    EXPECT_EQ(pane.warnings[0].message, "Would you like to Delete?");
    EXPECT_EQ(pane.warnings[0].buttons[1], "Cancel");
    EXPECT_EQ(pane.localDeletes, 0);
    EXPECT_EQ(pane.GetList().GetCount(), 3);

    pane.warningAnswer = 0;
    Command(CMultiReviewWnd::kDeleteId);
    EXPECT_EQ(pane.localDeletes, 1);
    EXPECT_EQ(media_.Names(), std::vector<std::string>{"b.jpg"});
    EXPECT_EQ(Listed(), std::vector<std::string>{"b.jpg"});
    void* data = nullptr;
    ASSERT_TRUE(pane.GetList().GetItemData(0, &data));
    EXPECT_EQ(static_cast<FileInfo_t*>(data)->index, 0);

    // A file whose delete was cancelled stays listed, without a message.
    pane.cancelDeletes = true;
    Select({0});
    const size_t warned = pane.warnings.size();
    Command(CMultiReviewWnd::kDeleteId);
    EXPECT_EQ(pane.localDeletes, 2);
    EXPECT_EQ(Listed(), std::vector<std::string>{"b.jpg"});
    EXPECT_EQ(pane.warnings.size(), warned + 1);  // the question only
}

// Files the file system refuses to delete keep their tiles and are named: one by its name,
// several by how many and the first one's name.
TEST_F(BrowserTest, FilesThatCannotBeDeletedStayListedAndAreNamed) {
    const std::string root = media_.Path();
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) Photo(root + name, 32, 16, false);
    SetInputPath(root);
    TestPane& pane = MakePane();
    ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
    // A folder put in the place of a listed file: no one, root included, deletes it as a file.
    const auto refuse = [&](const char* name) {
        std::filesystem::remove(root + name);
        std::filesystem::create_directory(root + name);
        WriteBytes(root + name + "/kept", "x");
    };
    refuse("c.jpg");
    Select({pane.GetList().FindPath(root + "b.jpg"), pane.GetList().FindPath(root + "c.jpg")});
    Command(CMultiReviewWnd::kDeleteId);
    EXPECT_EQ(pane.localDeletes, 1);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg", "e.jpg"}));
    ASSERT_EQ(pane.warnings.size(), 2u);  // the question, then what was not deleted
    EXPECT_EQ(pane.warnings[1].message, "The file \"c.jpg\" could not be deleted.");
    EXPECT_EQ(pane.warnings[1].caption, "Error");

    refuse("a.jpg");
    refuse("e.jpg");
    Select({pane.GetList().FindPath(root + "a.jpg"), pane.GetList().FindPath(root + "e.jpg")});
    Command(CMultiReviewWnd::kDeleteId);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg", "e.jpg"}));
    ASSERT_EQ(pane.warnings.size(), 4u);
    EXPECT_EQ(pane.warnings[3].message, "2 files could not be deleted, among them \"a.jpg\".");
}

TEST_F(BrowserTest, RefreshDuringAThumbnailRunsOnceAfterIt) {
    const std::string root = media_.Path();
    for (const char* name : {"a.jpg", "b.jpg"}) Photo(root + name, 32, 16, false);
    SetInputPath(root);
    TestPane& pane = MakePane();
    ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
    // A refresh asks for the first thumbnail at once; its result waits in the queue until pumped.
    ASSERT_TRUE(pane.Refresh());
    ASSERT_EQ(pane.GetThumbState(), 1);
    EXPECT_TRUE(pane.Refresh());
    EXPECT_EQ(pane.GetThumbState(), 2);
    EXPECT_FALSE(pane.Refresh());
    Photo(root + "c.jpg", 32, 16, false);
    EXPECT_EQ(pane.GetList().GetCount(), 2);
    ASSERT_TRUE(PumpUntil([&] { return pane.GetList().GetCount() == 3 && ThumbnailsDone(); }));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pane.GetList().GetElement(i)->state, 1) << i;
}

TEST_F(BrowserTest, DiskClickOnDiskChoosesTheFolder) {
    const std::string root = media_.Path();
    std::filesystem::create_directories(root + "other");
    Photo(root + "other/x.jpg", 32, 16, false);
    SetInputPath(root);
    TestPane& pane = MakePane();
    EXPECT_EQ(pane.GetList().GetCount(), 0);
    Command(CMultiReviewWnd::kDiskId);
    Pump();
    ASSERT_EQ(page_.sources, std::vector<WPARAM>{0});
    pane.folderAnswer = root + "other";
    pane.SetSource(0);  // as the page answers
    EXPECT_EQ(pane.foldersOffered, std::vector<std::string>{root});
    EXPECT_EQ(InputPath(), root + "other/");
    EXPECT_EQ(pane.GetList().GetCount(), 1);
    // Not from a click of the pane: no dialog.
    pane.SetSource(0);
    EXPECT_EQ(pane.foldersOffered.size(), 1u);
    // Download needs the camera.
    Command(CMultiReviewWnd::kDownloadId);
    ASSERT_EQ(pane.warnings.size(), 1u);
    EXPECT_EQ(pane.warnings[0].message, "Operation Failed!");
}

// Settings that cannot be written (a read-only or full settings folder) do not undo the folder
// chosen in the Disk browser: it is listed for this run, the settings keep the earlier one, and
// the user is told.
TEST_F(BrowserTest, AFolderTheSettingsCannotKeepIsListedForThisRunAndTheUserTold) {
    const std::string root = media_.Path();
    std::filesystem::create_directories(root + "other");
    Photo(root + "other/x.jpg", 32, 16, false);
    SetInputPath(root);
    TestPane& pane = MakePane();
    EXPECT_EQ(pane.GetList().GetCount(), 0);
    // The settings' lock is a folder: no one, root included, writes them.
    const std::string lock = platform::Profile().FilePath() + ".lock";
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    Command(CMultiReviewWnd::kDiskId);
    Pump();
    pane.folderAnswer = root + "other";
    pane.SetSource(0);  // as the page answers
    ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
    EXPECT_EQ(Listed(), std::vector<std::string>{"x.jpg"});
    EXPECT_EQ(InputPath(), root);
    ASSERT_EQ(pane.warnings.size(), 1u);
    EXPECT_EQ(pane.warnings[0].message,
              "The settings could not be saved. The folder \"" + root + "other/\" is listed only until the program closes.");
    // Listing again keeps to it; the Disk browser starts from it.
    pane.Refresh();
    ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(); }));
    EXPECT_EQ(Listed(), std::vector<std::string>{"x.jpg"});
    Command(CMultiReviewWnd::kDiskId);
    Pump();
    pane.folderAnswer.clear();  // the user cancels
    pane.SetSource(0);
    EXPECT_EQ(pane.foldersOffered, (std::vector<std::string>{root, root + "other/"}));
    EXPECT_EQ(Listed(), std::vector<std::string>{"x.jpg"});
}

TEST_F(BrowserTest, CameraFilesListDownloadAndDelete) {
    const std::string jpeg = fake_camera::MakeJpeg(64, 32);
    std::mutex mutex;
    int listCount = 3;
    fake_camera::Server server([&](const Request& request, Connection& c) {
        if (request.target.find("cmd=filelist") != std::string::npos) {
            std::string body = "<?xml version=\"1.0\"?><LIST>";
            std::lock_guard lock(mutex);
            for (int i = 0; i < listCount; ++i) {
                const std::string name = "R00" + std::to_string(10 + i) + (i == 1 ? ".MP4" : ".JPG");
                body += "<FILE><FPATH>/DCIM/100/" + name + "</FPATH><NAME>" + name + "</NAME><DCFINDEX>" + std::to_string(20 + i) +
                        "</DCFINDEX></FILE>";
            }
            c.Write(Reply(200, body + "</LIST>"));
        } else {
            c.Write(Reply(200, jpeg));
        }
    });
    fake_camera::AddressRedirect redirect(server.Port());
    const std::string root = media_.Path();
    SetInputPath(root);
    TestPane& pane = MakePane(2);
    EXPECT_TRUE(pane.GetButton(CMultiReviewWnd::kDvId).IsWindowEnabled());
    EXPECT_EQ(pane.GetProductIcon(), 2);
    EXPECT_EQ(pane.GetFormatCombo().GetCount(), 3);

    pane.SetSource(1);
    EXPECT_EQ(pane.GetSource(), 1);
    ASSERT_TRUE(PumpUntil([&] { return pane.GetList().GetCount() == 3 && ThumbnailsDone(); }));
    EXPECT_FALSE(pane.IsBusyShown());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pane.GetList().GetElement(i)->state, 1) << i;
    EXPECT_TRUE(pane.GetButton(CMultiReviewWnd::kDownloadId).IsWindowVisible());
    EXPECT_FALSE(pane.GetButton(CMultiReviewWnd::kShareId).IsWindowVisible());
    Screenshot("browser_camera_files");
    // A file made on the disk meanwhile is not one of the camera's.
    const std::string made = documents_.Path() + "made.jpg";
    Photo(made, 48, 24, false);
    SetInputPath(documents_.Path());
    pane.OnFileCreated(made);
    EXPECT_EQ(pane.GetList().GetCount(), 3);
    std::filesystem::remove(made);
    SetInputPath(root);

    Select({0, 2});
    Command(CMultiReviewWnd::kDownloadId);
    EXPECT_EQ(pane.downloaded, (std::vector<std::string>{"/DCIM/100/R0010.JPG", "/DCIM/100/R0012.JPG"}));
    EXPECT_EQ(media_.Names(), (std::vector<std::string>{"R0010.JPG", "R0012.JPG"}));
    EXPECT_EQ(fake_camera::ReadFile(root + "R0010.JPG"), jpeg);

    {
        std::lock_guard lock(mutex);
        listCount = 1;
    }
    Select({1, 2});
    Command(CMultiReviewWnd::kDeleteId);
    EXPECT_EQ(pane.cameraDeleted, (std::vector<uint32_t>{21, 22}));
    ASSERT_TRUE(PumpUntil([&] { return pane.GetList().GetCount() == 1 && ThumbnailsDone(); }));

    // Back on disk: the downloaded photos are listed.
    pane.SetSource(0);
    EXPECT_EQ(pane.GetSource(), 0);
    EXPECT_EQ(pane.GetList().GetCount(), 2);
    EXPECT_TRUE(pane.GetButton(CMultiReviewWnd::kShareId).IsWindowVisible());
}

namespace {

// A camera whose file list comes 64 bytes every 20 ms, for ever (200000 bytes announced).
class TricklingListCamera {
public:
    TricklingListCamera()
        : server_([this](const Request&, Connection& c) {
              c.Write("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n");
              while (!stop_ && !c.Stopping() && c.Write(std::string(64, '<')))
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              ended_ = true;  // the client went (or the test ends)
          }),
          redirect_(server_.Port()) {
        CHttpProtocolBase::SetNetworkErrorHandler([this](const std::string& text) { shown.Push(text); });
    }
    ~TricklingListCamera() {
        stop_ = true;
        CHttpProtocolBase::SetNetworkErrorHandler(nullptr);
        CHttpProtocolBase::SetDeadlinesForTesting(0, 0);
    }
    bool Ended() const { return ended_; }
    fake_camera::EventQueue<std::string> shown;  // network failures shown to the user

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    fake_camera::Server server_;
    fake_camera::AddressRedirect redirect_;
};

}  // namespace

// The wait for a camera's file list ends at the list's deadline however slowly the camera sends
// it, with the failure shown: the busy overlay no longer holds the main window for ever.
TEST_F(BrowserTest, TricklingCameraListEndsItsWaitAtTheDeadlineWithAMessage) {
    TricklingListCamera camera;
    CHttpProtocolBase::SetDeadlinesForTesting(1500, 0);
    SetInputPath(media_.Path());
    TestPane& pane = MakePane(2);
    pane.SetSource(1);
    ASSERT_TRUE(pane.IsBusyShown());
    ASSERT_TRUE(PumpUntil([&] { return !pane.IsBusyShown(); }));
    std::string text;
    ASSERT_TRUE(camera.shown.Pop(&text, 0));
    EXPECT_EQ(text, resources::LoadResString(CCamHttpStream::kDeadlineTextId));
    EXPECT_EQ(pane.GetList().GetCount(), 0);
    EXPECT_TRUE(pane.GetAspectCombo().IsWindowEnabled());
}

// The camera is lost while its list is read: the wait ends at once, the pane and the Playback page
// go back to the disk, and the user is told why. Until then the overlay shows how much has come.
TEST_F(BrowserTest, CameraLostWhileItsListIsReadEndsTheWaitWithAMessage) {
    TricklingListCamera camera;
    SetInputPath(media_.Path());
    TestPane& pane = MakePane(2);
    pane.SetSource(1);
    ASSERT_TRUE(pane.IsBusyShown());
    EXPECT_EQ(pane.GetBusy()->GetText(), CMultiReviewWnd::listProgressText(0, -1));
    ASSERT_TRUE(PumpUntil([&] {
        return pane.GetBusy() && pane.GetBusy()->GetText() != CMultiReviewWnd::listProgressText(0, 200000) &&
               pane.GetBusy()->GetText().find("/ 195.3 KB") != std::string::npos;
    }));
    pane.GetBusy()->Snapshot().SavePng(playback_test::OutputDir() + "/browser_camera_list_wait.png");
    pane.manager->Lose();
    ASSERT_TRUE(PumpUntil([&] { return !pane.IsBusyShown() && !pane.warnings.empty(); }));
    EXPECT_EQ(pane.warnings[0].message, resources::LoadResString(CMultiReviewWnd::kCameraLostTextId));
    EXPECT_EQ(pane.GetSource(), 0);
    ASSERT_TRUE(PumpUntil([&] { return page_.sources == std::vector<WPARAM>{0}; }));
    // The request was given up, not left to run to its deadline; no failure is shown for it.
    ASSERT_TRUE(PumpUntil([&] { return camera.Ended(); }));
    EXPECT_FALSE(camera.shown.Pop(nullptr, 0));
    EXPECT_EQ(pane.warnings.size(), 1u);
}

// The wait for a camera's file list has a Cancel button: a click on it (found by the toolkit under
// the pointer) ends the list's request and goes back to the disk.
TEST_F(BrowserTest, CancelOnTheWaitForTheCameraListGoesBackToTheDisk) {
    TricklingListCamera camera;
    Photo(media_.Path() + "a.jpg", 32, 16, false);
    SetInputPath(media_.Path());
    TestPane& pane = MakePane(2);
    pane.SetSource(1);
    ASSERT_TRUE(pane.IsBusyShown());
    CProcessing& busy = *pane.GetBusy();
    ASSERT_NE(busy.GetCancelButton(), nullptr);
    // The list is being read when the user gives up on it.
    ASSERT_TRUE(PumpUntil([&] { return busy.GetText() != CMultiReviewWnd::listProgressText(0, -1); }));
    EXPECT_EQ(busy.GetCancelButton()->GetWindowText(), resources::LoadResString(1064));
    const Rect button = busy.ScreenToClient(busy.GetCancelButton()->GetWindowRect());
    synthetic::ClickThroughTopLevel(busy, Point{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
    ASSERT_TRUE(PumpUntil([&] { return !pane.IsBusyShown(); }));
    EXPECT_EQ(pane.GetSource(), 0);
    ASSERT_TRUE(PumpUntil([&] { return page_.sources == std::vector<WPARAM>{0}; }));
    EXPECT_EQ(Listed(), std::vector<std::string>{"a.jpg"});
    ASSERT_TRUE(PumpUntil([&] { return camera.Ended(); }));
    EXPECT_TRUE(pane.warnings.empty());
    EXPECT_FALSE(camera.shown.Pop(nullptr, 0));
    EXPECT_TRUE(pane.foldersOffered.empty());
}

TEST_F(BrowserTest, SecondGenerationOffersVideoOrPhotoAndSwitchesTheCameraMode) {
    fake_camera::Server server([&](const Request&, Connection& c) { c.Write(Reply(200, "<?xml version=\"1.0\"?><LIST></LIST>")); });
    fake_camera::AddressRedirect redirect(server.Port());
    SetInputPath(media_.Path());
    TestPane& pane = MakePane(1);
    pane.SetSource(1);
    ASSERT_EQ(pane.GetFormatCombo().GetCount(), 2);
    EXPECT_EQ(pane.GetFormatCombo().GetLBText(0), "Video");
    EXPECT_EQ(pane.GetFormatCombo().GetLBText(1), "Photo");
    ASSERT_TRUE(PumpUntil([&] { return !pane.IsBusyShown(); }));
    pane.GetFormatCombo().SetCurSel(1);
    Command(CMultiReviewWnd::kFormatId, CBN_SELCHANGE);
    EXPECT_EQ(pane.manager->modes, std::vector<int>{5});
    ASSERT_TRUE(PumpUntil([&] { return !pane.IsBusyShown(); }));
    EXPECT_EQ(pane.GetList().GetCount(), 0);
}

// The program closes while the camera has not answered a mode change: the answer comes on the
// link's thread after the browser is gone (the link lives on for the other pages) and must not
// touch it; one that comes while the browser lives still ends its wait.
TEST_F(BrowserTest, AModeChangeAnsweredAfterTheBrowserWentReachesNothing) {
    fake_camera::Server server([&](const Request&, Connection& c) { c.Write(Reply(200, "<?xml version=\"1.0\"?><LIST></LIST>")); });
    fake_camera::AddressRedirect redirect(server.Port());
    SetInputPath(media_.Path());
    TestPane& pane = MakePane(1);
    pane.SetSource(1);
    ASSERT_TRUE(PumpUntil([&] { return !pane.IsBusyShown(); }));
    pane.manager->holdModeAnswers = true;
    for (int choice : {1, 0}) {
        pane.GetFormatCombo().SetCurSel(choice);
        Command(CMultiReviewWnd::kFormatId, CBN_SELCHANGE);
    }
    ASSERT_EQ(pane.manager->heldModeAnswers.size(), 2u);
    const std::pair<WiFiCmdCB_t, void*> first = pane.manager->heldModeAnswers[0];
    const std::pair<WiFiCmdCB_t, void*> late = pane.manager->heldModeAnswers[1];
    std::thread([first] { first.first(0, first.second); }).join();
    EXPECT_TRUE(PumpUntil([&] { return !pane.IsBusyShown(); })) << "the living browser heard the answer";

    pane_->DestroyWindow();
    pane_.reset();
    // A use of the freed browser crashes here, or is reported under AddressSanitizer.
    std::thread([late] { late.first(0, late.second); }).join();
    Pump();
}

namespace {

// A viewer that records what it is asked to open instead of opening media.
class RecordingViewer : public CSingleReviewWnd {
public:
    using CSingleReviewWnd::CSingleReviewWnd;
    std::vector<std::string> opened;
    void OpenFile(const std::string& path) override { opened.push_back(path); }
    void OpenCameraFile(const FileInfo_t* file) override { opened.push_back("camera:" + file->path.value_or("")); }
    void AttachView() override {}

protected:
    bool UseCameraLink() const override { return false; }
};

}  // namespace

TEST_F(BrowserTest, OnThePlaybackPageADoubleClickSwitchesToTheViewer) {
    const std::string root = media_.Path();
    Photo(root + "one.jpg", 64, 32, true);
    Photo(root + "two.jpg", 64, 32, true);
    SetInputPath(root);
    auto browser = std::make_unique<TestPane>();
    TestPane* pane = browser.get();
    RecordingViewer* viewer = nullptr;
    CReviewWnd page(std::move(browser), [&](CReviewWnd* owner) {
        auto made = std::make_unique<RecordingViewer>(owner);
        viewer = made.get();
        return made;
    });
    ASSERT_TRUE(page.CreatePage(&page_, "Playback", 2099));
    page.MoveWindow(Rect{0, 0, 780, 560});
    page.ShowWindow(true);
    Pump();
    ASSERT_TRUE(pane->IsWindowVisible());
    ASSERT_TRUE(PumpUntil([&] {
        return pane->GetList().GetCount() == 2 && pane->GetList().GetElement(0)->state == 1 && pane->GetList().GetElement(1)->state == 1;
    }));
    page.Snapshot().SavePng(playback_test::OutputDir() + "/browser_on_page.png");

    const int two = pane->GetList().FindPath(root + "two.jpg");
    const Rect r = pane->GetList().GetScrolledRect(two);
    synthetic::DoubleClick(pane->GetList(), Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    ASSERT_TRUE(PumpUntil([&] { return page.IsShowingViewer(); }));
    EXPECT_FALSE(pane->IsWindowVisible());
    EXPECT_EQ(viewer->opened, std::vector<std::string>{root + "two.jpg"});
    EXPECT_EQ(page.GetCurrentIndex(), two);

    // The viewer's next button walks the browser's list, wrapping.
    page.SendMessage(WM_REVIEW_NEIGHBOUR, 1);
    page.SendMessage(WM_REVIEW_NEIGHBOUR, 1);
    ASSERT_EQ(viewer->opened.size(), 3u);
    EXPECT_EQ(viewer->opened[2], root + "two.jpg");

    // A file the viewer deletes leaves the list.
    auto* request = new ReviewDelete_t;
    request->isLocal = 1;
    request->path = root + "one.jpg";
    page.SendMessage(WM_REVIEW_DELETE, reinterpret_cast<WPARAM>(request));
    EXPECT_EQ(pane->GetList().GetCount(), 1);
    EXPECT_FALSE(std::filesystem::exists(root + "one.jpg"));
    page.Close();
    page.DestroyWindow();
}

namespace {

// The Playback page with a connected camera of the pane's generation whose mode changes are
// answered at once; the browser is the test's pane and the viewer records what it opens.
class CameraPage : public CReviewWnd {
public:
    explicit CameraPage(std::unique_ptr<TestPane> pane)
        : CReviewWnd(std::move(pane), [](CReviewWnd* owner) { return std::make_unique<RecordingViewer>(owner); }) {}
    std::vector<int> modes;

protected:
    int GetCameraProduct() override { return static_cast<TestPane&>(GetBrowser()).product; }
    bool CameraSetMode(int mode) override {
        modes.push_back(mode);
        _setModeCBR(0, CameraAnswerTarget(*this));
        return true;
    }
};

// The page in the test's main window, on show, with its pane.
struct ShownCameraPage {
    ShownCameraPage(PageStandIn& main, int product) {
        auto browser = std::make_unique<TestPane>();
        browser->product = product;
        pane = browser.get();
        page = std::make_unique<CameraPage>(std::move(browser));
        EXPECT_TRUE(page->CreatePage(&main, "Playback", 2099));
        page->MoveWindow(Rect{0, 0, 780, 560});
        page->ShowWindow(true);
        Pump();
    }
    ~ShownCameraPage() {
        page->Close();
        page->DestroyWindow();
    }
    // A click on one of the pane's buttons, found by the toolkit under the pointer.
    void Click(int id) {
        platform::ui::Window& button = pane->GetButton(id);
        const Rect r = button.GetClientRect();
        synthetic::ClickThroughTopLevel(button, Point{r.Width() / 2, r.Height() / 2});
        Pump();
    }
    TestPane* pane = nullptr;
    std::unique_ptr<CameraPage> page;
};

std::string FileList(int count) {
    std::string body = "<?xml version=\"1.0\"?><LIST>";
    for (int i = 0; i < count; ++i) {
        const std::string name = "R00" + std::to_string(10 + i) + ".JPG";
        body += "<FILE><FPATH>/DCIM/100/" + name + "</FPATH><NAME>" + name + "</NAME><DCFINDEX>" + std::to_string(20 + i) +
                "</DCFINDEX></FILE>";
    }
    return body + "</LIST>";
}

}  // namespace

// A camera whose file list ran past its deadline leaves the camera source empty; the camera button
// reads the list again (it did nothing, so the camera looked as if it held no files).
TEST_F(BrowserTest, CameraButtonReadsTheListAgainAfterItFailed) {
    const std::string jpeg = fake_camera::MakeJpeg(64, 32);
    std::atomic<bool> stop{false};
    std::atomic<int> lists{0};
    fake_camera::Server server([&](const Request& request, Connection& c) {
        if (request.target.find("cmd=filelist") == std::string::npos) {
            c.Write(Reply(200, jpeg));
        } else if (lists++ == 0) {
            // The first list trickles in until its deadline.
            c.Write("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n");
            while (!stop && !c.Stopping() && c.Write("<")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            c.Write(Reply(200, FileList(2)));
        }
    });
    fake_camera::AddressRedirect redirect(server.Port());
    fake_camera::EventQueue<std::string> shown;
    CHttpProtocolBase::SetNetworkErrorHandler([&](const std::string& text) { shown.Push(text); });
    CHttpProtocolBase::SetDeadlinesForTesting(1000, 0);
    SetInputPath(media_.Path());
    {
        ShownCameraPage shown_page(page_, 2);
        TestPane& pane = *shown_page.pane;
        const fake_camera::SetOnExit end_camera(stop);
        shown_page.Click(CMultiReviewWnd::kDvId);
        ASSERT_TRUE(PumpUntil([&] { return pane.GetSource() == 1 && lists == 1; }));
        ASSERT_TRUE(PumpUntil([&] { return !pane.IsBusyShown(); }));
        EXPECT_EQ(pane.GetList().GetCount(), 0);
        std::string text;
        ASSERT_TRUE(shown.Pop(&text, 0));
        EXPECT_EQ(text, resources::LoadResString(CCamHttpStream::kDeadlineTextId));

        shown_page.Click(CMultiReviewWnd::kDvId);
        ASSERT_TRUE(PumpUntil([&] { return pane.GetList().GetCount() == 2 && ThumbnailsDone(&pane); }));
        EXPECT_EQ(lists, 2);
        EXPECT_EQ(shown_page.page->modes, (std::vector<int>{2, 2}));
        // With the files listed, the button reads nothing again.
        shown_page.Click(CMultiReviewWnd::kDvId);
        Pump();
        EXPECT_EQ(pane.GetList().GetCount(), 2);
        EXPECT_FALSE(pane.IsBusyShown());
        EXPECT_EQ(lists, 2);
    }
    CHttpProtocolBase::SetNetworkErrorHandler(nullptr);
    CHttpProtocolBase::SetDeadlinesForTesting(0, 0);
}

// A camera whose list answer cannot be read (no HTTP head, a body cut inside a record: short of
// its length, inside its chunk, or closed there without either, or a whole list with a record
// that leaves an element open) lists none of it, not a file it does not have nor the records
// before the fault; the user reads why in the network error box, and the camera button reads the
// list again.
TEST_F(BrowserTest, CameraListThatCannotBeReadListsNothingAndIsReadAgain) {
    const std::string jpeg = fake_camera::MakeJpeg(64, 32);
    const std::string document = FileList(2);
    SetInputPath(media_.Path());
    for (const fake_camera::UnreadableAnswer& c : fake_camera::UnreadableAnswers(document, "R0011")) {
        SCOPED_TRACE(c.name);
        std::atomic<int> lists{0};
        fake_camera::Server server([&](const Request& request, Connection& connection) {
            if (request.target.find("cmd=filelist") == std::string::npos) connection.Write(Reply(200, jpeg));
            else if (lists++ == 0) connection.Write(c.bytes);
            else connection.Write(Reply(200, document));
        });
        fake_camera::AddressRedirect redirect(server.Port());
        fake_camera::EventQueue<std::string> shown;
        CHttpProtocolBase::SetNetworkErrorHandler([&](const std::string& text) { shown.Push(text); });
        {
            ShownCameraPage shown_page(page_, 2);
            TestPane& pane = *shown_page.pane;
            shown_page.Click(CMultiReviewWnd::kDvId);
            ASSERT_TRUE(PumpUntil([&] { return pane.GetSource() == 1 && lists == 1 && !pane.IsBusyShown(); }));
            Pump();
            EXPECT_EQ(pane.GetList().GetCount(), 0);
            std::string text;
            EXPECT_TRUE(shown.Pop(&text, 5000));
            EXPECT_EQ(text, resources::LoadResString(c.text_id));

            shown_page.Click(CMultiReviewWnd::kDvId);
            ASSERT_TRUE(PumpUntil([&] { return pane.GetList().GetCount() == 2 && ThumbnailsDone(&pane); }));
            EXPECT_EQ(lists, 2);
            EXPECT_EQ(Listed(&pane), (std::vector<std::string>{"R0010.JPG", "R0011.JPG"}));
            EXPECT_FALSE(shown.Pop(nullptr, 0));
        }
        CHttpProtocolBase::SetNetworkErrorHandler(nullptr);
    }
}

// A camera that sends its thumbnails slowly does not hold the switch to the disk: the disk's files
// are listed at once (the pane waited for the thumbnail being read, up to a minute), the
// thumbnail's request ends, and its empty result does not reach the disk's list.
TEST_F(BrowserTest, DiskButtonDoesNotWaitForTheCamerasThumbnail) {
    std::atomic<bool> stop{false};
    std::atomic<bool> thumbnail_ended{false};
    fake_camera::Server server([&](const Request& request, Connection& c) {
        if (request.target.find("cmd=filelist") != std::string::npos) {
            c.Write(Reply(200, FileList(3)));
            return;
        }
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        while (!stop && !c.Stopping() && c.Write("x")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        thumbnail_ended = true;
    });
    fake_camera::AddressRedirect redirect(server.Port());
    Photo(media_.Path() + "a.jpg", 64, 32, true);
    SetInputPath(media_.Path());
    {
        ShownCameraPage shown_page(page_, 2);
        TestPane& pane = *shown_page.pane;
        const fake_camera::SetOnExit end_camera(stop);
        ASSERT_TRUE(PumpUntil([&] { return Listed(&pane) == std::vector<std::string>{"a.jpg"} && ThumbnailsDone(&pane); }));
        shown_page.Click(CMultiReviewWnd::kDvId);
        ASSERT_TRUE(PumpUntil([&] { return pane.GetList().GetCount() == 3 && server.Requests().size() == 2; }));
        ASSERT_EQ(pane.GetThumbState(), 1);  // the first thumbnail is being read

        shown_page.Click(CMultiReviewWnd::kDiskId);
        ASSERT_TRUE(PumpUntil([&] { return pane.GetSource() == 0 && Listed(&pane) == std::vector<std::string>{"a.jpg"}; }, 10000));
        ASSERT_TRUE(PumpUntil([&] { return thumbnail_ended.load(); }, 10000));
        ASSERT_TRUE(PumpUntil([&] { return ThumbnailsDone(&pane); }));
        Pump();
        EXPECT_EQ(pane.GetList().GetElement(0)->state, 1);  // the disk's own thumbnail
        EXPECT_EQ(shown_page.page->GetSourceKind(), 0);
        EXPECT_TRUE(pane.foldersOffered.empty());
    }
}

// The wait for the camera's list speaks the interface language: its units (French and Russian
// have their own) and its decimal separator (a comma in nine of the fifteen languages).
TEST_F(BrowserTest, CameraListProgressIsInTheInterfaceLanguage) {
    const int64_t kilobytes = 12800, whole = 340 * 1024, megabytes = 15 * 1024 * 1024;
    const struct {
        const char* code;
        const char* bytes;      // 612 of 627 bytes
        const char* tenths;     // 12.5 of 340 KB
        const char* mega;       // 15 MB of the list's whole, unknown
    } cases[] = {
        {"en", "612 B / 627 B", "12.5 KB / 340.0 KB", "15.0 MB"},
        {"ja", "612 B / 627 B", "12.5 KB / 340.0 KB", "15.0 MB"},
        {"zh_TW", "612 B / 627 B", "12.5 KB / 340.0 KB", "15.0 MB"},
        {"zh_CN", "612 B / 627 B", "12.5 KB / 340.0 KB", "15.0 MB"},
        {"ko", "612 B / 627 B", "12.5 KB / 340.0 KB", "15.0 MB"},
        {"th", "612 B / 627 B", "12.5 KB / 340.0 KB", "15.0 MB"},
        {"de", "612 B / 627 B", "12,5 KB / 340,0 KB", "15,0 MB"},
        {"fr", "612 o / 627 o", "12,5 Ko / 340,0 Ko", "15,0 Mo"},
        {"es", "612 B / 627 B", "12,5 KB / 340,0 KB", "15,0 MB"},
        {"it", "612 B / 627 B", "12,5 KB / 340,0 KB", "15,0 MB"},
        {"pt", "612 B / 627 B", "12,5 KB / 340,0 KB", "15,0 MB"},
        {"ru", "612 \u0411 / 627 \u0411", "12,5 \u041a\u0411 / 340,0 \u041a\u0411", "15,0 \u041c\u0411"},
        {"nl", "612 B / 627 B", "12,5 KB / 340,0 KB", "15,0 MB"},
        {"pl", "612 B / 627 B", "12,5 KB / 340,0 KB", "15,0 MB"},
        {"tr", "612 B / 627 B", "12,5 KB / 340,0 KB", "15,0 MB"},
    };
    std::set<std::string> codes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        codes.insert(c.code);
        resources::SetStringLanguage(c.code);
        ASSERT_EQ(resources::StringLanguage(), c.code);
        EXPECT_EQ(CMultiReviewWnd::listProgressText(612, 627), resources::LoadResString(CMultiReviewWnd::kListProgressTextId, c.bytes));
        EXPECT_EQ(CMultiReviewWnd::listProgressText(kilobytes, whole),
                  resources::LoadResString(CMultiReviewWnd::kListProgressTextId, c.tenths));
        EXPECT_EQ(CMultiReviewWnd::listProgressText(megabytes, -1), resources::LoadResString(CMultiReviewWnd::kListProgressTextId, c.mega));
    }
    resources::SetStringLanguage("en");
    EXPECT_EQ(codes.size(), resources::LanguageCodes().size());
}

// At a byte now and then, the wait for the camera's list shows each byte as it comes (it read
// "0.0 / 0.6 KB" for as long as the first 102 bytes took).
TEST_F(BrowserTest, SlowCameraListShowsEveryByteBelowTenKilobytes) {
    // How many bytes of the list the camera may send so far; opened for good when the test ends.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        size_t allowed = 0;
        void Allow(size_t bytes) {
            {
                std::lock_guard lock(mutex);
                allowed = bytes;
            }
            changed.notify_all();
        }
        void WaitFor(size_t byte) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return allowed > byte; });
        }
    } gate;
    const std::string document = FileList(4);
    fake_camera::Server server([&](const Request&, Connection& c) {
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(document.size()) + "\r\n\r\n");
        for (size_t sent = 0; sent < document.size(); ++sent) {
            gate.WaitFor(sent);
            if (!c.Write(document.substr(sent, 1))) return;
        }
    });
    struct OpenOnExit {
        Gate& gate;
        ~OpenOnExit() { gate.Allow(SIZE_MAX); }
    } open_on_exit{gate};
    fake_camera::AddressRedirect redirect(server.Port());
    SetInputPath(media_.Path());
    TestPane& pane = MakePane(2);
    pane.SetSource(1);
    ASSERT_TRUE(pane.IsBusyShown());
    const std::string whole = " / " + std::to_string(document.size()) + " B";
    for (size_t bytes = 1; bytes <= 3; ++bytes) {
        gate.Allow(bytes);
        ASSERT_TRUE(PumpUntil([&] {
            return pane.GetBusy() && pane.GetBusy()->GetText().find(std::to_string(bytes) + " B" + whole) != std::string::npos;
        }, 10000)) << (pane.GetBusy() ? pane.GetBusy()->GetText() : std::string());
    }
    // From 10 KB on, tenths of a KB.
    EXPECT_EQ(CMultiReviewWnd::listProgressText(10 * 1024 - 1, 340 * 1024),
              resources::LoadResString(CMultiReviewWnd::kListProgressTextId, "10239 B / 340.0 KB"));
    EXPECT_EQ(CMultiReviewWnd::listProgressText(12800, -1), resources::LoadResString(CMultiReviewWnd::kListProgressTextId, "12.5 KB"));
    gate.Allow(document.size());
    ASSERT_TRUE(PumpUntil([&] { return pane.GetList().GetCount() == 4; }));
}
