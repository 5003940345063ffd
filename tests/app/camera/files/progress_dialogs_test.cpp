// The download and delete progress dialogs, run modeless and headless against a fake camera.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/camera/del_file_dlg.h"
#include "app/camera/download_file_dlg.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/camera/files/fake_camera_http.h"
#include "tests/platform/ui/ui_test_environment.h"

using fake_camera::Connection;
using fake_camera::Reply;
using fake_camera::Request;
using reviewfileinfo::FileInfo_t;
namespace synthetic = platform::ui::synthetic;

namespace {

// Lets the dialog handle its posted progress until `done` holds (or 10 s pass).
bool PumpUntil(const std::function<bool()>& done) {
    // The 10 s limit turns a job that never finishes into a false result, which the callers'
    // ASSERT reports, where an open-ended loop would hang the whole run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The dialog lives on this thread, so its posted messages are handled only here; the short
        // sleep after it leaves the worker time to post more.
        orvika_test::Pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Replaces the two places where the download dialog would stop for a user, the warning box and the
// save-as dialog, with recordings and a prepared answer. A test can thus run unattended and check
// afterwards what was asked. The lists belong to the object, not to its window, so they can still
// be read once the window has closed.
class ScriptedDownloadDlg : public CDownloadFileDlg {
public:
    using CDownloadFileDlg::CDownloadFileDlg;
    std::vector<WarningParam_t> warnings;
    std::vector<std::string> buttonAtWarnings;  // the button's caption while each warning was up
    std::vector<std::string> saveAsAsked;  // "name|extension|start folder"
    // Given back on each ask until the test changes it; empty stands for a user who cancelled.
    std::string saveAsAnswer;

protected:
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        // Read while the warning is up, because the window closes afterwards; entry i belongs to
        // warnings[i].
        buttonAtWarnings.push_back(GetButton().GetWindowText());
        return 0;
    }
    std::string runSaveAsDialog(const std::string& name, const std::string& extension, const std::string& start) override {
        saveAsAsked.push_back(name + "|" + extension + "|" + start);
        return saveAsAnswer;
    }
};

// The full path is stored as the name too, while the tests expect the last part as the saved
// file's name: "/DCIM/A.MP4" becomes "A.MP4". The dialogs are given a pointer into this vector, so
// the tests declare it before the dialog and it outlives it.
std::vector<FileInfo_t> Records(std::initializer_list<const char*> paths) {
    std::vector<FileInfo_t> files;
    for (const char* path : paths) {
        FileInfo_t file;
        file.path = path;
        file.name = path;
        files.push_back(file);
    }
    return files;
}

// Compares one pixel exactly, so it shows that the bar is painted at that spot, not how far it
// reaches; callers check the percentage separately.
bool IsBarBlue(platform::ui::Window& dialog) {
    const auto pixel = dialog.Snapshot().GetPixel(20, 57);
    return pixel.r == 0 && pixel.g == 155 && pixel.b == 255;
}

class ProgressDialogTest : public ::testing::Test {
protected:
    // The tests compare captions such as "Cancel" and "Close" literally, so the language must not
    // depend on what ran before.
    void SetUp() override { resources::SetStringLanguage("en"); }
    // A new fixture is built for each test, and a dialog local to the test body is destroyed
    // before this folder.
    fake_camera::TempFolder folder_{"dialog"};
};

}  // namespace

TEST_F(ProgressDialogTest, DownloadEndsWithOkAndWaitsForTheUser) {
    const std::string data(300000, 'd');
    fake_camera::Server server([&](const Request&, Connection& c) { c.Write(Reply(200, data)); });
    fake_camera::AddressRedirect redirect(server.Port());
    const auto files = Records({"/DCIM/A.MP4", "/DCIM/B.MP4"});
    ScriptedDownloadDlg dialog(2, folder_.Path(), files.data(), 2, std::nullopt, nullptr);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.GetButton().GetWindowText(), "Cancel");
    // Waiting for current == 2 ties the 100 % to the second of the two files.
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetCurrent() == 2 && dialog.GetPercentage() == 100; }));
    // Handles what may still be queued when the percentage reaches 100, before the caption is
    // read.
    orvika_test::Pump();
    EXPECT_EQ(dialog.GetButton().GetWindowText(), "OK");
    EXPECT_TRUE(dialog.IsWindow());
    EXPECT_TRUE(IsBarBlue(dialog));
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"A.MP4", "B.MP4"}));
    // A finished download stays open until its button is pressed; the window is gone only after
    // this click.
    synthetic::Click(dialog.GetButton(), {5, 5});
    orvika_test::Pump();
    EXPECT_FALSE(dialog.IsWindow());
    EXPECT_TRUE(dialog.warnings.empty());
}

TEST_F(ProgressDialogTest, DownloadFailureWarnsAndCloses) {
    fake_camera::Server server([&](const Request&, Connection& c) { c.Write(Reply(404, "")); });
    fake_camera::AddressRedirect redirect(server.Port());
    const auto files = Records({"/DCIM/A.MP4"});
    ScriptedDownloadDlg dialog(2, folder_.Path(), files.data(), 1, std::nullopt, nullptr);
    ASSERT_TRUE(dialog.Create());
    // Nothing is clicked here: a failure has to close the dialog by itself, after the warning.
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
    ASSERT_EQ(dialog.warnings.size(), 1u);
    EXPECT_EQ(dialog.warnings[0].icon, 545);
    EXPECT_EQ(dialog.warnings[0].caption, "Error");
    EXPECT_EQ(dialog.warnings[0].message, "Operation Failed!");
    EXPECT_EQ(dialog.warnings[0].size_kind, 1);
    EXPECT_EQ(dialog.warnings[0].button_count, 1);
    EXPECT_EQ(dialog.warnings[0].buttons[0], "Close");
    // A failed download must leave nothing behind, under its final name or a temporary one.
    EXPECT_TRUE(folder_.Names().empty());
}

namespace {

// Holds each complete file on the worker before it takes its name, until released or for 10 s at
// most. Made after the dialog, so that it lets go before the dialog stops its worker.
class HoldBeforeRename {
public:
    HoldBeforeRename() : state_(std::make_shared<State>()) {
        // The hook runs on the download worker. It holds its own reference to the state, so a call
        // still under way stays valid after this object is destroyed. The path is pushed before
        // the wait, which is what wakes Held() on the test's thread.
        CDLThread::SetBeforeCommitForTesting([state = state_](const std::string& part_path) {
            state->held.Push(part_path);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Nothing sets `released` back to false, so once Release() was called later files pass
            // without a stop; each case therefore makes a new object.
            while (!state->released && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // With its source gone, the rename that follows must fail.
            if (state->remove_part) ::unlink(part_path.c_str());
        });
    }
    ~HoldBeforeRename() {
        // The hook is taken out first so that no further file is caught, then a worker still
        // waiting is let go. A test that stops early at an ASSERT thus does not leave the worker
        // waiting out its 10 s.
        CDLThread::SetBeforeCommitForTesting(nullptr);
        state_->released = true;
    }
    // The temporary name of the next file held, false when none came within 10 s.
    bool Held(std::string* part_path) { return state_->held.Pop(part_path); }
    // Lets the held file go on to its rename, without its temporary file when `remove_part`.
    void Release(bool remove_part) {
        // Set before `released`: the worker reads this flag as soon as it sees the release, and in
        // the other order it could still read false and let the rename succeed.
        state_->remove_part = remove_part;
        state_->released = true;
    }

private:
    struct State {
        fake_camera::EventQueue<std::string> held;
        std::atomic<bool> remove_part{false};
        std::atomic<bool> released{false};
    };
    std::shared_ptr<State> state_;  // shared with the hook, which may run on after this object
};

}  // namespace

// The download is done only once the last file has its name: while the worker holds the whole
// file under its temporary name, the dialog shows less than 100 % and Cancel. Then the rename
// goes through (OK, waiting for the user), fails (the failure box, never OK), or comes after the
// user pressed Cancel (the dialog closes; the file was whole and keeps its name).
TEST_F(ProgressDialogTest, DownloadIsDoneOnlyOnceTheFileHasItsName) {
    enum class Then { kSaved, kRenameFails, kCancelledTooLate };
    const struct {
        const char* what;
        Then then;
    } cases[] = {{"saved", Then::kSaved}, {"rename fails", Then::kRenameFails}, {"cancelled too late", Then::kCancelledTooLate}};
    const std::string data(300000, 'd');
    fake_camera::Server server([&](const Request&, Connection& c) { c.Write(Reply(200, data)); });
    fake_camera::AddressRedirect redirect(server.Port());
    const auto files = Records({"/DCIM/A.MP4"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two of the cases leave A.MP4 behind, so a shared folder would spoil the exact listings
        // of the next case.
        fake_camera::TempFolder folder("rename");
        ScriptedDownloadDlg dialog(2, folder.Path(), files.data(), 1, std::nullopt, nullptr);
        HoldBeforeRename hold;
        // The hook is already in place here, since the worker may reach its first rename soon
        // after the dialog is created.
        ASSERT_TRUE(dialog.Create());
        std::string part_path;
        ASSERT_TRUE(hold.Held(&part_path));
        orvika_test::Pump();  // the progress reported before the rename
        EXPECT_TRUE(std::filesystem::exists(part_path));
        // The body has arrived in full, and 300000 of 300000 bytes would make 100 %; the dialog
        // stays at 99 until the file has its final name.
        EXPECT_EQ(dialog.GetPercentage(), 99);
        EXPECT_EQ(dialog.GetButton().GetWindowText(), "Cancel");
        // Pressed while the worker is certainly held, so the cancel falls between the last byte
        // and the rename.
        if (c.then == Then::kCancelledTooLate) synthetic::Click(dialog.GetButton(), {5, 5});
        hold.Release(c.then == Then::kRenameFails);

        if (c.then == Then::kSaved) {
            ASSERT_TRUE(PumpUntil([&] { return dialog.GetPercentage() == 100; }));
            orvika_test::Pump();
            EXPECT_EQ(dialog.GetButton().GetWindowText(), "OK");
            EXPECT_TRUE(dialog.IsWindow());
            EXPECT_EQ(folder.Names(), std::vector<std::string>{"A.MP4"});
            EXPECT_TRUE(dialog.warnings.empty());
            continue;
        }
        // Both remaining cases close the window without a further click; only the warning and the
        // folder tell them apart.
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
        if (c.then == Then::kRenameFails) {
            ASSERT_EQ(dialog.warnings.size(), 1u);
            EXPECT_EQ(dialog.warnings[0].message, resources::LoadResString(1185));
            // The caption recorded during the failure box proves that OK was not showing by then.
            EXPECT_EQ(dialog.buttonAtWarnings[0], "Cancel");
            EXPECT_TRUE(folder.Names().empty());
        } else {
            EXPECT_TRUE(dialog.warnings.empty());
            EXPECT_EQ(folder.Names(), std::vector<std::string>{"A.MP4"});
        }
    }
}

TEST_F(ProgressDialogTest, EmptySelectionAndCancelCloseWithoutWarning) {
    {
        // No files at all: no server is needed, and the dialog closes by itself.
        ScriptedDownloadDlg dialog(2, folder_.Path(), nullptr, 0, std::nullopt, nullptr);
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
        EXPECT_TRUE(dialog.warnings.empty());
    }
    const std::string data(400000, 'c');
    fake_camera::Server server([&](const Request&, Connection& c) {
        // Announces 400000 bytes but sends 1000 and keeps the connection open, so the download can
        // neither finish nor fail before the cancel.
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(data.size()) + "\r\n\r\n" + data.substr(0, 1000));
        c.WaitForClose();
    });
    fake_camera::AddressRedirect redirect(server.Port());
    const auto files = Records({"/DCIM/A.MP4", "/DCIM/B.MP4"});
    ScriptedDownloadDlg dialog(2, folder_.Path(), files.data(), 2, std::nullopt, nullptr);
    ASSERT_TRUE(dialog.Create());
    // Makes sure the first file is under way, so that the cancel interrupts a running transfer and
    // not a job yet to start.
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() == 1; }));
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);  // Escape does nothing
    EXPECT_TRUE(dialog.IsWindow());
    synthetic::Click(dialog.GetButton(), {5, 5});
    // Checked without pumping: the click disables the button at once, which rules out a second
    // press, while the closing is waited for below.
    EXPECT_FALSE(dialog.GetButton().IsWindowEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
    EXPECT_TRUE(dialog.warnings.empty());
    // The 1000 bytes already received must not remain under any name.
    EXPECT_TRUE(folder_.Names().empty());
}

namespace {

// Answers deletes on a thread of its own; with `hold_after` set, requests beyond that many stay
// unanswered.
class Link {
public:
    // By default every request is answered. The count includes the request just made: with 1, the
    // first index is answered (1 <= 1) and the second is not (2 > 1).
    explicit Link(size_t hold_after = SIZE_MAX) : hold_after_(hold_after) {}
    ~Link() {
        // Each thread only delivers one answer, so the join is short. The function from Fn() keeps
        // a plain pointer to this object, so a Link must be declared before the dialog that uses
        // it.
        for (std::thread& t : threads_) t.join();
    }
    CHttpDelThread::DeleteFilesFn Fn() {
        return [this](const int* indexes, int count, WiFiCmdCB_t fn, void* user) {
            std::lock_guard lock(mutex_);
            asked_.insert(asked_.end(), indexes, indexes + count);
            // The answer comes from another thread, after or even before this call returns, as a
            // real link's answer may; 0 is the result the tests count as a successful delete.
            if (asked_.size() <= hold_after_) threads_.emplace_back([fn, user] { fn(0, user); });
            return true;
        };
    }
    // Returns a copy taken under the lock, because requests may be added from another thread
    // meanwhile.
    std::vector<int> Asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::mutex mutex_;
    size_t hold_after_;
    std::vector<int> asked_;
    std::vector<std::thread> threads_;
};

}  // namespace

TEST_F(ProgressDialogTest, CameraDeleteLargestIndexFirstThenWaitsForClose) {
    Link link;
    CDelFileDlg dialog(std::vector<uint32_t>{3, 10, 7}, link.Fn(), nullptr);
    // The given 3, 10, 7 are sorted downwards. Where indexes are positions in a list, removing 10
    // first leaves 7 and 3 valid, while removing 3 first would shift the others.
    EXPECT_EQ(dialog.GetIndexes(), (std::vector<uint32_t>{10, 7, 3}));
    EXPECT_EQ(dialog.GetMode(), CDelFileDlg::kCamera);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.GetButton().GetWindowText(), "Close");
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetPercentage() == 100; }));
    orvika_test::Pump();
    EXPECT_EQ(link.Asked(), (std::vector<int>{10, 7, 3}));
    EXPECT_TRUE(dialog.IsWindow());
    EXPECT_TRUE(IsBarBlue(dialog));
    synthetic::Click(dialog.GetButton(), {5, 5});
    orvika_test::Pump();
    EXPECT_FALSE(dialog.IsWindow());
}

TEST_F(ProgressDialogTest, BothDialogsOpenCentredOnTheirParent) {
    // They only size themselves; the dialog base centres them.
    platform::ui::Window parent;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    // The odd size makes the centring round: 901 - 320 = 581 and 655 - 140 = 515 do not halve
    // evenly, so a different rounding in the dialog would show.
    params.rect = Rect::FromSize(61, 47, 901, 655);
    ASSERT_TRUE(parent.CreateEx(params));
    const Rect expected = orvika_test::CentredOn(parent.GetWindowRect(), {320, 140});
    {
        Link link;
        CDelFileDlg dialog(std::vector<uint32_t>{3}, link.Fn(), &parent);
        ASSERT_TRUE(dialog.Create());
        EXPECT_EQ(dialog.GetWindowRect(), expected);
        // Lets the job finish before the window is destroyed. The dialog would then wait for the
        // user, so the test closes it itself, ahead of its parent.
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetPercentage() == 100; }));
        dialog.DestroyWindow();
    }
    {
        fake_camera::Server server([&](const Request&, Connection& c) { c.Write(Reply(200, "d")); });
        fake_camera::AddressRedirect redirect(server.Port());
        const auto files = Records({"/DCIM/A.MP4"});
        ScriptedDownloadDlg dialog(2, folder_.Path(), files.data(), 1, std::nullopt, &parent);
        ASSERT_TRUE(dialog.Create());
        EXPECT_EQ(dialog.GetWindowRect(), expected);
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetPercentage() == 100; }));
        dialog.DestroyWindow();
    }
    parent.DestroyWindow();
    orvika_test::Pump();
}

TEST_F(ProgressDialogTest, CameraDeleteCancelledAtHalf) {
    Link link(1);
    CDelFileDlg dialog(std::vector<uint32_t>{1, 2}, link.Fn(), nullptr);
    ASSERT_TRUE(dialog.Create());
    // One of two deletes answered makes 50 %, and as the second answer never comes, the value
    // stands still until the click.
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetPercentage() == 50; }));
    synthetic::Click(dialog.GetButton(), {5, 5});
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
    // Cancelling puts the percentage back to 0; it is read from the object, whose window is
    // already gone.
    EXPECT_EQ(dialog.GetPercentage(), 0);
}

TEST_F(ProgressDialogTest, LocalDeleteFailureClosesAtOnce) {
    std::ofstream(folder_.Path() + "a.jpg") << "x";
    // A folder that still holds another one cannot be removed by a plain delete, which makes this
    // entry fail.
    std::filesystem::create_directories(folder_.Path() + "busy/inner");
    // The constructor taking paths selects local mode, the one taking indexes camera mode.
    CDelFileDlg dialog(std::vector<std::string>{folder_.Path() + "a.jpg", folder_.Path() + "busy"}, nullptr);
    EXPECT_EQ(dialog.GetMode(), CDelFileDlg::kLocal);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindow(); }));
    // The failure does not bring back what was deleted: a.jpg is gone and only the folder is left.
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"busy"});
}

TEST_F(ProgressDialogTest, DownloadAsksWhereToSaveWhenTheFolderCannotTakeTheFile) {
    fake_camera::Server server([&](const Request&, Connection& c) { c.Write(Reply(200, "picture")); });
    fake_camera::AddressRedirect redirect(server.Port());
    fake_camera::TempFolder documents("documents");
    const char* old = std::getenv("XDG_DOCUMENTS_DIR");
    // Copied into a string, since the pointer from getenv may no longer be valid after setenv.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    // Path() ends with a slash; it is cut off here so that the expected start folder below has
    // just one.
    const std::string documents_folder = documents.Path().substr(0, documents.Path().size() - 1);
    ::setenv("XDG_DOCUMENTS_DIR", documents_folder.c_str(), 1);

    const auto files = Records({"/DCIM/P.JPG", "/DCIM/Q.JPG"});
    // The folder "missing/" is never created, so neither file can be stored there and the dialog
    // has to ask.
    ScriptedDownloadDlg dialog(2, folder_.Path() + "missing/", files.data(), 2, std::nullopt, nullptr);
    dialog.saveAsAnswer = folder_.Path() + "chosen";  // typed without an extension
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetCurrent() == 2 && dialog.GetPercentage() == 100; }));
    // One ask per file: the place chosen for the first is not reused for the second.
    ASSERT_EQ(dialog.saveAsAsked.size(), 2u);
    EXPECT_EQ(dialog.saveAsAsked[0], "P.JPG|JPG|" + documents_folder + "/ORVIKA_360_VR/");
    // The extension of the camera's file is added to the typed "chosen". Both files get the same
    // answer and the same content, so the check does not depend on which one was written last.
    EXPECT_EQ(fake_camera::ReadFile(folder_.Path() + "chosen.JPG"), "picture");

    // The user cancels the next dialog: the job ends quietly.
    dialog.saveAsAnswer.clear();
    // The finished download is still waiting for its user, so it is closed here before the next
    // dialog starts.
    dialog.DestroyWindow();
    // The new dialog's saveAsAnswer is empty from the start, and the count of 1 limits the job to
    // P.JPG, hence the single ask.
    ScriptedDownloadDlg second(2, folder_.Path() + "missing/", files.data(), 1, std::nullopt, nullptr);
    ASSERT_TRUE(second.Create());
    ASSERT_TRUE(PumpUntil([&] { return !second.IsWindow(); }));
    EXPECT_EQ(second.saveAsAsked.size(), 1u);
    EXPECT_TRUE(second.warnings.empty());
    // The environment belongs to the whole process, so later tests need it as it was; a variable
    // that was not set is removed, not left empty.
    if (saved)
        ::setenv("XDG_DOCUMENTS_DIR", saved->c_str(), 1);
    else
        ::unsetenv("XDG_DOCUMENTS_DIR");
}
