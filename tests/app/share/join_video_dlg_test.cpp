/*
 * Drives the Merge dialog with synthetic clicks, drops and commands, and checks the rows, colours,
 * buttons, messages and results that come of them. The fixture sets the language, the input folder
 * and a parent window before a dialog is opened, because the dialog takes its default output name
 * from that folder. A test scripts the file choosers through fields of the dialog subclass,
 * presses a button, then pumps messages until the worker that reads the files has answered. The
 * answer becomes rows, and the check of those rows decides their texts and whether OK is on.
 * Messages are recorded instead of shown, so nothing waits for a user.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/share/join_video_dlg.h"
#include "app/share/merge_file_check.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/share/share_test_support.h"
#include "tests/platform/base/named_pipe_guard.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/png_resource.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using share_test::PumpUntil;

namespace {

// Two models, so that a test can make files that differ by their camera alone. The movies and
// photos meant to match carry this one.
constexpr const char* kModel = "ORVIKA QV330XR";
constexpr const char* kOtherModel = "VANTO ORVIKA QV110";

// The Merge dialog with its message boxes and file choosers scripted.
class TestJoinVideoDlg : public CJoinVideoDlg {
public:
    using CJoinVideoDlg::CJoinVideoDlg;

    // Filled by the overrides below in the order the dialog raises them. They add up over the
    // dialog's life, so a test that counts messages per step has to clear them between steps.
    std::vector<WarningParam_t> warnings;
    std::vector<std::string> boxes;
    // The answer to the next file chooser, used up by it. Set it before each press of Add that
    // should bring files.
    std::vector<std::string> nextChoice;
    std::string lastFilter;
    // The answer to the output chooser. Unlike nextChoice it stays set, so a second Browse gives
    // the same path again.
    std::string nextSave;
    platform::ui::FileDialogOptions lastSaveOptions;

    // Rows of one file without the worker, for lists too long to read file by file.
    void Preload(const std::string& path, int count) {
        // Indexing the cache creates the entry that GetImageInfo then fills, so the information is
        // there before CheckFiles runs. The rows share one path and therefore one entry: 9998 rows
        // cost a single read.
        qivutil::GetImageInfo(path.c_str(), &m_infoCache[path], false);
        for (int i = 0; i < count; ++i) AddItem(path);
        CheckFiles();
    }
    std::vector<std::string> RowPaths() const {
        std::vector<std::string> paths;
        // Relies on GetItem giving null for the first index past the end, so an empty list yields
        // an empty vector.
        for (int row = 0; GetItem(row) != nullptr; ++row) paths.push_back(GetItem(row)->path);
        return paths;
    }

protected:
    intptr_t showWarning(const WarningParam_t& param) override {
        // Returns at once in place of a modal box, which would hold up the test's own thread.
        warnings.push_back(param);
        return 0;
    }
    void showMessageBox(const std::string& text) override { boxes.push_back(text); }
    std::vector<std::string> chooseSourceFiles(const std::string& filter) override {
        lastFilter = filter;
        // Hands over the scripted paths and leaves the list empty, so a later press without a new
        // script acts like a chooser closed with no file chosen.
        return std::exchange(nextChoice, {});
    }
    std::string chooseOutputFile(const platform::ui::FileDialogOptions& options) override {
        lastSaveOptions = options;
        return nextSave;
    }
};

// Gives each test its own input folder, a parent window and two movies that can be joined. Tests
// open the dialog themselves, since some must change the input path or put files in the folder
// first.
class JoinVideoDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests compare message texts word for word, so the language has to be fixed before a
        // dialog loads its strings.
        resources::SetStringLanguage("en");
        share_test::UseOwnFolders();
        // The folder is named after the running test, which keeps a default such as JoinVideo.mp4
        // from meeting files of another test.
        input_ = share_test::Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        share_test::SetInputPath(input_);
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 800, 600);
        ASSERT_TRUE(parent_.CreateEx(params));

        // Same model and matching tracks but different clips, so the two can be joined and still
        // be told apart by path when a test checks the order.
        movieA_ = share_test::CameraMovie("cam_a.mp4", test_media::H264StereoShort(), kModel);
        movieB_ = share_test::CameraMovie("cam_b.mp4", test_media::H264Stereo(), kModel);
    }
    void TearDown() override {
        parent_.DestroyWindow();
        Pump();
    }

    // Uses EXPECT_TRUE because the ASSERT macros need a function that returns void. A failed
    // Create is thus reported, but the test goes on with the dialog.
    std::unique_ptr<TestJoinVideoDlg> Open() {
        auto dialog = std::make_unique<TestJoinVideoDlg>(&parent_);
        EXPECT_TRUE(dialog->Create());
        Pump();
        return dialog;
    }
    static void Click(TestJoinVideoDlg& dialog, int id) { synthetic::Click(*dialog.GetButton(id), {5, 5}); }
    // Adds files with the Add button and waits until the worker's answer is in the list.
    static void Add(TestJoinVideoDlg& dialog, std::vector<std::string> paths) {
        // Taken before the press, and before the paths are moved away, which would leave their
        // size unusable. Each path must give a row, even one that cannot be read: three paths on
        // an empty list expect 3. Tests where rows are refused or dropped press the button
        // themselves.
        const int expected = dialog.GetList().GetItemCount() + static_cast<int>(paths.size());
        dialog.nextChoice = std::move(paths);
        Click(dialog, CJoinVideoDlg::IDC_ADD);
        // A failed assertion here ends only this helper; the calling test carries on with whatever
        // rows it has.
        ASSERT_TRUE(PumpUntil([&] { return !dialog.IsBusy(); }));
        EXPECT_EQ(dialog.GetList().GetItemCount(), expected);
    }
    // Column 1 holds the problem text and is empty for a row in order; column 0 holds the file
    // name.
    static std::string Text(TestJoinVideoDlg& dialog, int row) { return dialog.GetList().GetItemText(row, 1); }
    static bool OkEnabled(TestJoinVideoDlg& dialog) { return dialog.GetButton(IDOK)->IsWindowEnabled(); }
    std::string NotAMovie() {
        const std::string path = input_ + "broken.mp4";
        std::ofstream(path) << "this is not a movie";
        return path;
    }

    platform::ui::Window parent_;
    std::string input_;
    std::string movieA_, movieB_;
};

}  // namespace

TEST_F(JoinVideoDlgTest, OpensCentredOnItsParent) {
    // The dialog only sizes itself; the dialog base centres it.
    auto dialog = Open();
    EXPECT_EQ(dialog->GetWindowRect(), orvika_test::CentredOn(parent_.GetWindowRect(), {CJoinVideoDlg::kWidth, CJoinVideoDlg::kHeight}));
}

TEST_F(JoinVideoDlgTest, UnreadableFirstRowThenTwoMatchingVideos) {
    auto dialog = Open();
    EXPECT_EQ(dialog->GetClientRect().GetSize(), (Size{CJoinVideoDlg::kWidth, CJoinVideoDlg::kHeight}));
    EXPECT_EQ(dialog->GetWindowText(), "Merge");
    EXPECT_FALSE(OkEnabled(*dialog));
    EXPECT_EQ(dialog->GetOutputEdit().GetText(), input_ + "JoinVideo.mp4");
    // OK is disabled at this point, so the command is sent straight to the dialog instead of by a
    // click on the button.
    dialog->SendMessage(WM_COMMAND, IDOK, 0);  // Enter on an empty list
    EXPECT_EQ(dialog->boxes, (std::vector<std::string>{"Source files aren't chosen."}));
    // Emptied so that the check after the dialog closes sees only boxes raised by the real OK.
    dialog->boxes.clear();

    const std::string broken = NotAMovie();
    Add(*dialog, {broken, movieA_, movieB_});
    EXPECT_EQ(dialog->lastFilter, "MP4 files (*.mp4);;All files (*)");
    EXPECT_EQ(dialog->GetList().GetItemText(0, 0), "broken.mp4");
    EXPECT_EQ(Text(*dialog, 0), "File damaged or unable to be recognized!");
    EXPECT_EQ(dialog->GetList().GetItemTextColor(0), CCustomListCtrl::kProblemTextColour);
    EXPECT_EQ(Text(*dialog, 1), "");
    EXPECT_EQ(Text(*dialog, 2), "");
    EXPECT_NE(dialog->GetList().GetItemTextColor(1), CCustomListCtrl::kProblemTextColour);
    // The unreadable file has an entry too: the cache counts files looked at, not files that can
    // be used.
    EXPECT_EQ(dialog->GetInfoCache().size(), 3u);
    // An unreadable row ahead of the first readable one does not hold OK back, because the check
    // takes the first readable row as its reference. The same kind of row after the reference
    // does, as the named pipe test shows.
    EXPECT_TRUE(OkEnabled(*dialog));

    Click(*dialog, IDOK);
    EXPECT_FALSE(dialog->IsWindow());  // ended with IDOK
    EXPECT_TRUE(dialog->boxes.empty());
    EXPECT_TRUE(dialog->warnings.empty());
    // The window is gone but the dialog object is still alive, which is how a caller reads the
    // results after the close.
    EXPECT_EQ(dialog->m_isJoinMode, 1);
    EXPECT_EQ(dialog->m_outputPath, input_ + "JoinVideo.mp4");
    // Three rows went in and two paths come out: the unreadable first row is left out of the
    // sources.
    EXPECT_EQ(dialog->m_sourceFiles, (std::vector<std::string>{movieA_, movieB_}));
}

// A named pipe added with a movie's or a photo's name is a row that cannot be read, told at once:
// the worker never opens it (an open would wait for a writer, and the dialog's close with it for
// ever). The dialog then closes.
TEST_F(JoinVideoDlgTest, ANamedPipeIsARowThatCannotBeReadAndTheDialogCloses) {
    const std::string movie = input_ + "pipe.mp4", photo = input_ + "pipe.jpg";
    ASSERT_TRUE(orvika_test::MakeNamedPipe(movie));
    ASSERT_TRUE(orvika_test::MakeNamedPipe(photo));
    orvika_test::NamedPipeGuard guard({movie, photo});
    auto dialog = Open();
    Add(*dialog, {movieA_, movie, movieB_});
    EXPECT_EQ(Text(*dialog, 0), "");
    EXPECT_EQ(Text(*dialog, 1), "File damaged or unable to be recognized!");
    EXPECT_EQ(dialog->GetList().GetItemTextColor(1), CCustomListCtrl::kProblemTextColour);
    // Here the unreadable row stands behind movieA_, which is already the reference, so OK stays
    // off although two good movies are listed.
    EXPECT_FALSE(OkEnabled(*dialog));
    synthetic::Click(*dialog, {250, 50});  // Create Video: photos
    ASSERT_EQ(dialog->m_isJoinMode, 0);
    Add(*dialog, {photo});
    EXPECT_EQ(Text(*dialog, 0), "File damaged or unable to be recognized!");
    EXPECT_FALSE(OkEnabled(*dialog));
    dialog->DestroyWindow();
    // The object is destroyed before the guard is asked, so the answer also covers whatever the
    // dialog does while it closes.
    dialog.reset();
    EXPECT_FALSE(guard.Blocked());
}

TEST_F(JoinVideoDlgTest, MismatchedVideosKeepOkOff) {
    // The muxer writes two channels into every AAC description: a movie without sound differs.
    const std::string silent = share_test::CameraMovie("cam_silent.mp4", test_media::H264Silent(), kModel);
    // movieB_ is made from the same clip with the first model and is accepted next to movieA_, so
    // the model is what this row fails on.
    const std::string other = share_test::CameraMovie("cam_other.mp4", test_media::H264Stereo(), kOtherModel);
    auto dialog = Open();
    Add(*dialog, {movieA_, silent});
    EXPECT_EQ(Text(*dialog, 1), "Audio track is mismatched.");
    EXPECT_EQ(dialog->GetList().GetItemTextColor(1), CCustomListCtrl::kProblemTextColour);
    EXPECT_FALSE(OkEnabled(*dialog));

    Click(*dialog, CJoinVideoDlg::IDC_CLEAR);
    EXPECT_EQ(dialog->GetList().GetItemCount(), 0);
    // Clear drops the cached information along with the rows, whereas Remove keeps it, as the
    // photo test checks.
    EXPECT_TRUE(dialog->GetInfoCache().empty());
    Add(*dialog, {movieA_, other});
    EXPECT_EQ(Text(*dialog, 1), "File damaged or unable to be recognized!");
    EXPECT_FALSE(OkEnabled(*dialog));
    // Enter on a list that cannot be merged does nothing.
    dialog->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(dialog->IsWindow());
}

TEST_F(JoinVideoDlgTest, PhotosOfAnotherCameraInCreateMode) {
    const std::string photo1 = share_test::CameraPhoto("photo_1.jpg", 320, 160, kModel);
    const std::string photo2 = share_test::CameraPhoto("photo_2.jpg", 320, 160, kModel);
    const std::string other = share_test::CameraPhoto("photo_other.jpg", 320, 160, kOtherModel);
    const std::string small = share_test::CameraPhoto("photo_small.jpg", 160, 80, kModel);
    auto dialog = Open();
    synthetic::Click(*dialog, {250, 50});  // the Create Video tab
    EXPECT_EQ(dialog->m_isJoinMode, 0);
    // The first photo is the reference for the rest. Row 1 differs in model, row 2 has the right
    // model but 160x80 instead of 320x160, and row 4 is a movie among photos. Row 3 stays clean
    // after two bad rows, so a bad row does not become the new reference.
    Add(*dialog, {photo1, other, small, photo2, movieA_});
    EXPECT_EQ(dialog->lastFilter, "JPEG files (*.jpg);;All files (*)");
    EXPECT_EQ(Text(*dialog, 0), "");
    EXPECT_EQ(Text(*dialog, 1), "File of other camera.");
    EXPECT_EQ(Text(*dialog, 2), "Resolution is mismatched.");
    EXPECT_EQ(Text(*dialog, 3), "");
    EXPECT_EQ(Text(*dialog, 4), "File damaged or unable to be recognized!");
    EXPECT_FALSE(OkEnabled(*dialog));

    // Removing the three bad rows leaves a list that can be merged.
    for (int row : {1, 2, 4}) dialog->GetList().SetItemSelected(row, true);
    // Of rows 0 to 4, those at 1, 2 and 4 are selected, which leaves the old rows 0 and 3.
    Click(*dialog, CJoinVideoDlg::IDC_REMOVE);
    EXPECT_EQ(dialog->RowPaths(), (std::vector<std::string>{photo1, photo2}));
    EXPECT_EQ(dialog->GetInfoCache().size(), 5u);  // removed rows keep their entries
    EXPECT_TRUE(OkEnabled(*dialog));
}

TEST_F(JoinVideoDlgTest, DroppedFilesAreFilteredByExtension) {
    const std::string upper = input_ + "CAPS.MP4";
    // A real movie under an upper-case extension, so the row it gives shows that the extension is
    // matched without regard to case.
    std::filesystem::copy_file(movieA_, upper);
    auto dialog = Open();
    auto drop = [&](std::vector<std::string> paths) {
        // The drop goes to the list control, not to the dialog, as it would when files are let go
        // over the list.
        dialog->GetList().SendMessage(WM_DROPFILES, platform::ui::MakeDrop(paths, {40, 60}), 0);
        ASSERT_TRUE(PumpUntil([&] { return !dialog->IsBusy(); }));
    };
    // Only the first path exists on disk. The others have to fall out by name alone, without a row
    // or a warning; clip.mp4.bak shows that the last extension counts.
    drop({upper, input_ + "notes.txt", input_ + "no_extension", input_ + "clip.mp4.bak"});
    EXPECT_EQ(dialog->RowPaths(), (std::vector<std::string>{upper}));

    synthetic::Click(*dialog, {250, 50});
    const std::string photo = share_test::CameraPhoto("photo_1.jpg", 320, 160, kModel);
    const std::string jpeg = input_ + "shot.jpeg";
    std::filesystem::copy_file(photo, jpeg);
    // The .jpeg file is a copy of a good photo, so its extension is the only thing that keeps it
    // out. The movie that was accepted before is refused now because the mode has changed.
    drop({jpeg, upper});
    EXPECT_EQ(dialog->GetList().GetItemCount(), 0);
    EXPECT_FALSE(dialog->IsBusy());
    drop({photo});
    EXPECT_EQ(dialog->RowPaths(), (std::vector<std::string>{photo}));
    EXPECT_TRUE(dialog->warnings.empty());
}

TEST_F(JoinVideoDlgTest, AtMost9999Rows) {
    auto dialog = Open();
    // One short of the limit, so that the next choice of two files crosses it: 9998 + 2 = 10000.
    dialog->Preload(movieA_, 9998);
    ASSERT_EQ(dialog->GetList().GetItemCount(), 9998);
    dialog->nextChoice = {movieB_, movieA_};
    // Pressed directly, since the Add helper would expect 10000 rows.
    Click(*dialog, CJoinVideoDlg::IDC_ADD);
    // Checked before waiting for the worker: the limit is told during the press itself, not when
    // the files have been read.
    ASSERT_EQ(dialog->warnings.size(), 1u);
    EXPECT_EQ(dialog->warnings[0].message, "Up to 9999 files can be selected!");
    EXPECT_EQ(dialog->warnings[0].caption, "Error");
    EXPECT_EQ(dialog->warnings[0].icon, 545);
    EXPECT_EQ(dialog->warnings[0].size_kind, 1);
    EXPECT_EQ(dialog->warnings[0].button_count, 1);
    EXPECT_EQ(dialog->warnings[0].buttons[0], "Close");
    ASSERT_TRUE(PumpUntil([&] { return !dialog->IsBusy(); }));
    EXPECT_EQ(dialog->GetList().GetItemCount(), 9999);
    // The choice is cut, not refused: the first of the two files takes index 9998, the last free
    // row, and the second is dropped.
    EXPECT_EQ(dialog->GetItem(9998)->path, movieB_);
    EXPECT_FALSE(dialog->GetButton(CJoinVideoDlg::IDC_ADD)->IsWindowEnabled());

    dialog->GetList().SetItemSelected(3, true);
    Click(*dialog, CJoinVideoDlg::IDC_REMOVE);
    EXPECT_EQ(dialog->GetList().GetItemCount(), 9998);
    // Add follows the row count both ways: off at 9999, on again at 9998.
    EXPECT_TRUE(dialog->GetButton(CJoinVideoDlg::IDC_ADD)->IsWindowEnabled());
}

TEST_F(JoinVideoDlgTest, SwitchingModesClearsTheListAndRenamesTheOutput) {
    // Occupies the default name of the Create mode, so the switch below has to arrive at
    // CreateVideo(1).mp4.
    std::ofstream(input_ + "CreateVideo.mp4") << "taken";
    auto dialog = Open();
    Add(*dialog, {movieA_, movieB_});
    ASSERT_TRUE(OkEnabled(*dialog));
    EXPECT_EQ(dialog->GetTabState(CJoinVideoDlg::kJoinTab), CJoinVideoDlg::kTabSelected);

    // Hovering the other mode's tab lights it; leaving it puts it back.
    synthetic::MouseMove(*dialog, {250, 50});
    EXPECT_EQ(dialog->GetTabState(CJoinVideoDlg::kCreateTab), CJoinVideoDlg::kTabHover);
    // This point lies below the tabs, so the pointer counts as having left them.
    synthetic::MouseMove(*dialog, {250, 200});
    EXPECT_EQ(dialog->GetTabState(CJoinVideoDlg::kCreateTab), CJoinVideoDlg::kTabNormal);

    synthetic::Click(*dialog, {250, 50});
    EXPECT_EQ(dialog->m_isJoinMode, 0);
    EXPECT_EQ(dialog->GetTabState(CJoinVideoDlg::kJoinTab), CJoinVideoDlg::kTabNormal);
    EXPECT_EQ(dialog->GetTabState(CJoinVideoDlg::kCreateTab), CJoinVideoDlg::kTabSelected);
    EXPECT_EQ(dialog->GetList().GetItemCount(), 0);
    EXPECT_TRUE(dialog->GetInfoCache().empty());
    EXPECT_FALSE(OkEnabled(*dialog));
    EXPECT_EQ(dialog->GetOutputEdit().GetText(), input_ + "CreateVideo(1).mp4");
    EXPECT_TRUE(dialog->GetOutputEdit().IsCaretAtEnd());

    // A name chosen with Browse survives presses that change no mode.
    dialog->nextSave = input_ + "chosen";
    Click(*dialog, CJoinVideoDlg::IDC_BROWSE);
    EXPECT_EQ(dialog->lastSaveOptions.folder, input_);
    EXPECT_EQ(dialog->lastSaveOptions.file_name, "CreateVideo(1).mp4");
    EXPECT_EQ(dialog->GetOutputEdit().GetText(), input_ + "chosen.mp4");
    synthetic::Click(*dialog, {250, 50});
    synthetic::Click(*dialog, {510, 200});
    EXPECT_EQ(dialog->GetOutputEdit().GetText(), input_ + "chosen.mp4");

    // A real change of mode replaces even a chosen name with the default. No JoinVideo.mp4 exists
    // in the folder, so this one gets no number.
    synthetic::Click(*dialog, {60, 50});
    EXPECT_EQ(dialog->m_isJoinMode, 1);
    EXPECT_EQ(dialog->GetOutputEdit().GetText(), input_ + "JoinVideo.mp4");
}

TEST_F(JoinVideoDlgTest, OutputNamingASourceIsRefused) {
    auto dialog = Open();
    Add(*dialog, {movieA_, movieB_});
    const std::filesystem::path source(movieB_);
    std::string name = source.filename().string();
    // Turns cam_b.mp4 into CAM_B.MP4. Together with the "/./" spelling in the loop this gives two
    // paths that a plain string comparison with the source would let through.
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    for (const std::string& output : {(source.parent_path() / name).string(), source.parent_path().string() + "/./" + source.filename().string()}) {
        SCOPED_TRACE(output);
        // The refusal leaves the dialog open, so both spellings run on the same one and the first
        // warning must not count for the second.
        dialog->warnings.clear();
        dialog->nextSave = output;
        Click(*dialog, CJoinVideoDlg::IDC_BROWSE);
        Click(*dialog, IDOK);
        ASSERT_TRUE(dialog->IsWindow());
        ASSERT_EQ(dialog->warnings.size(), 1u);
        EXPECT_EQ(dialog->warnings[0].message, "The output file is selected as the input file.");
        EXPECT_EQ(dialog->warnings[0].caption, "Error");
    }
}

TEST_F(JoinVideoDlgTest, EmptyInputPathGivesNoDefaultName) {
    // Has to come before Open, since the default name is worked out as the dialog opens.
    share_test::SetInputPath("");
    auto dialog = Open();
    EXPECT_EQ(dialog->GetOutputEdit().GetText(), "");
    Add(*dialog, {movieA_, movieB_});
    // OK depends on the rows, not on the output name, so it can be pressed here; the missing name
    // is found only then, and the dialog stays open.
    Click(*dialog, IDOK);
    EXPECT_TRUE(dialog->IsWindow());
    EXPECT_EQ(dialog->boxes, (std::vector<std::string>{"Output filename is empty."}));

    dialog->nextSave = input_ + "joined.mp4";
    Click(*dialog, CJoinVideoDlg::IDC_BROWSE);
    Click(*dialog, IDOK);
    EXPECT_FALSE(dialog->IsWindow());
    // A chosen name that already ends in .mp4 is taken as it is, with no second extension.
    EXPECT_EQ(dialog->m_outputPath, input_ + "joined.mp4");
}

TEST_F(JoinVideoDlgTest, MovingRows) {
    auto dialog = Open();
    const std::string c = share_test::CameraMovie("cam_c.mp4", test_media::H264StereoShort(), kModel);
    Add(*dialog, {movieA_, movieB_, c});
    CCustomListCtrl& list = dialog->GetList();
    auto select = [&](std::initializer_list<int> rows) {
        // Moved rows stay selected after a step, so the old selection has to be cleared before the
        // next one is made.
        for (int row = 0; row < list.GetItemCount(); ++row) list.SetItemSelected(row, false);
        for (int row : rows) list.SetItemSelected(row, true);
    };
    struct Step {
        std::initializer_list<int> selected;
        int command;
        std::vector<std::string> order;
        std::vector<int> selectedAfter;
    };
    // The steps build on each other: each starts from the order the one before it left. In the
    // fifth, row 2 is already at the bottom and stays while row 0 moves down one, so c, A, B
    // becomes A, c, B with rows 1 and 2 selected. In the last, rows 0 and 1 move down as a block
    // past B, which gives B, A, c.
    const Step steps[] = {
        {{2}, CJoinVideoDlg::IDC_MOVE_UP, {movieA_, c, movieB_}, {1}},
        {{1}, CJoinVideoDlg::IDC_MOVE_UP, {c, movieA_, movieB_}, {0}},
        {{0}, CJoinVideoDlg::IDC_MOVE_UP, {c, movieA_, movieB_}, {0}},
        // A block at the top keeps its order.
        {{0, 1}, CJoinVideoDlg::IDC_MOVE_UP, {c, movieA_, movieB_}, {0, 1}},
        {{0, 2}, CJoinVideoDlg::IDC_MOVE_DOWN, {movieA_, c, movieB_}, {1, 2}},
        {{1, 2}, CJoinVideoDlg::IDC_MOVE_DOWN, {movieA_, c, movieB_}, {1, 2}},
        {{0, 1}, CJoinVideoDlg::IDC_MOVE_DOWN, {movieB_, movieA_, c}, {1, 2}},
    };
    for (const Step& step : steps) {
        select(step.selected);
        Click(*dialog, step.command);
        EXPECT_EQ(dialog->RowPaths(), step.order);
        EXPECT_EQ(list.GetSelectedItems(), step.selectedAfter);
        // The item's path and the text drawn in the row are separate, so the shown name is checked
        // as well.
        EXPECT_EQ(list.GetItemText(0, 0), std::filesystem::path(step.order[0]).filename().string());
    }
    EXPECT_TRUE(OkEnabled(*dialog));

    // The check follows the order: an unreadable file moved to the top is skipped as reference.
    Add(*dialog, {NotAMovie()});
    EXPECT_EQ(Text(*dialog, 3), "File damaged or unable to be recognized!");
    select({3});
    // Selected once and pressed three times: the selection travels with the row, from 3 to 0.
    for (int i = 0; i < 3; ++i) Click(*dialog, CJoinVideoDlg::IDC_MOVE_UP);
    EXPECT_EQ(Text(*dialog, 0), "File damaged or unable to be recognized!");
    EXPECT_EQ(Text(*dialog, 1), "");
    EXPECT_TRUE(OkEnabled(*dialog));
}

TEST_F(JoinVideoDlgTest, Screenshot) {
    auto dialog = Open();
    Add(*dialog, {NotAMovie(), movieA_, movieB_});
    dialog->GetList().SetItemSelected(1, true);
    Pump();
    const platform::ui::Bitmap shot = dialog->Snapshot();
    // Asserted, because the pixel positions below mean something only at this size.
    ASSERT_EQ(shot.GetSize(), (Size{CJoinVideoDlg::kWidth, CJoinVideoDlg::kHeight}));
    EXPECT_EQ(shot.GetPixel(2, 2), (Bgra{0x18, 0x18, 0x18, 0xFF}));      // title band
    EXPECT_EQ(shot.GetPixel(8, 200), (Bgra{0x3C, 0x3C, 0x3C, 0xFF}));    // body
    EXPECT_EQ(shot.GetPixel(100, 380), (Bgra{0x78, 0x78, 0x78, 0xFF}));  // separator
    EXPECT_EQ(shot.GetPixel(490, 70), (Bgra{0x28, 0x28, 0x28, 0xFF}));   // list caption box
    CImage selectedTab;
    ASSERT_TRUE(LoadPngResource(323, selectedTab, true));
    // Dialog point (22, 37) showing the image's point (2, 2) places the selected tab's picture at
    // (20, 35).
    EXPECT_EQ(shot.GetPixel(22, 37), selectedTab.GetPixel(2, 2));
    // Counts bright pixels in a box of 60 by 20 where the caption is drawn. The band behind it has
    // a red value of 0x18, far below the 0xC0 limit, so only the lettering adds to the count, and
    // no exact glyph shapes are needed.
    int titleInk = 0;
    for (int x = 230; x < 290; ++x)
        for (int y = 5; y < 25; ++y) titleInk += shot.GetPixel(x, y).r > 0xC0;
    EXPECT_GT(titleInk, 20);  // "Merge" in white
    EXPECT_TRUE(shot.SavePng(share_test::OutputDir() + "/merge_dialog.png"));
}

TEST_F(JoinVideoDlgTest, AnswerForTheOtherModeIsNotAdded) {
    auto dialog = Open();
    dialog->nextChoice = {movieA_, movieB_};
    // Pressed directly, because the Add helper would wait for the answer, and the mode must change
    // while it is still on its way.
    Click(*dialog, CJoinVideoDlg::IDC_ADD);
    EXPECT_TRUE(dialog->IsBusy());
    synthetic::Click(*dialog, {250, 50});  // Create Video before the movies' answer is in
    // The busy state has to end even though the answer is thrown away; otherwise the dialog would
    // wait for it for good.
    ASSERT_TRUE(PumpUntil([&] { return !dialog->IsBusy(); }));
    EXPECT_EQ(dialog->m_isJoinMode, 0);
    EXPECT_EQ(dialog->GetList().GetItemCount(), 0);
    EXPECT_FALSE(OkEnabled(*dialog));
}
