// The viewer pane's view controls and file operations on a running render thread: menu choices
// reaching the renderer, the view direction kept valid, mouse steering, the Control Area notices,
// the colour-gain dialog, horizon correction, theater mode, numbered names, copy, trim, delete
// and snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/viewer/control_dlg.h"
#include "app/playback/set_rgb_dlg.h"
#include "app/playback/re_rec_prog_dlg.h"
#include "app/playback/render_calls.h"
#include "app/playback/review_messages.h"
#include "app/playback/single_review_wnd.h"
#include "app/render/expander_factory.h"
#include "common/ipc/pipe_job_bodies.h"
#include "common/base/text_util.h"
#include "platform/image/jpeg_decoder.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/testing/window_system_input.h"
#include "platform/ui/tool_tips.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/render/render_test_stand_ins.h"
#include "tests/platform/ui/ui_test_environment.h"

using orvika_test::Pump;
namespace input = platform::ui::window_system_input;
using namespace std::chrono_literals;

namespace {

// What the projection was asked to do, across its replacements.
struct SteerLog {
    // The projection appends to the lists on the render thread while a test reads or clears them
    // on its own thread, so both sides take this lock. Tests that compare whole lists call Sync
    // first, which makes sure the steps they expect have arrived.
    std::mutex mutex;
    std::vector<std::pair<float, float>> drags;
    std::vector<float> zooms;
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        drags.clear();
        zooms.clear();
    }
};
// Kept outside the projection because choosing another mode can replace the SteerExpander, and
// steps stored in the object would go with it. Call Clear before the part of a test that is to be
// measured.
SteerLog g_log;
// Atomic since the render thread reads it while the test thread writes it. The stand serves the
// whole suite, so a test that sets it must put false back, as the frame pose test does at its end.
std::atomic<bool> g_poseSupported{false};  // what the projection answers to the pose question

// Directions a single-lens projection offers: 4 (Front 4:3) LCD only, 5 (Front 16:9) up and down
// only, the others all six.
class SteerExpander : public render_test::FullViewExpander {
public:
    explicit SteerExpander(int32_t mode) : mode_(mode) {}
    // The answer is a code for a set of directions, not a direction: mode 4 answers 2, mode 5
    // answers 3, the others 1. The expected values of the view direction test depend on these
    // three answers, so change both together.
    int32_t GetViewDirSet() override { return mode_ == 4 ? 2 : mode_ == 5 ? 3 : 1; }
    bool IsPoseSupported() override { return g_poseSupported; }
    // Stores the step exactly as it comes from the renderer, with no scaling or merging. That lets
    // tests compare precise numbers, for example 2.0 for a panning speed of 10, and count how many
    // separate steps were sent.
    bool DragView(float dx, float dy) override {
        std::lock_guard<std::mutex> lock(g_log.mutex);
        g_log.drags.emplace_back(dx, dy);
        return true;
    }
    bool Zoom(float step) override {
        std::lock_guard<std::mutex> lock(g_log.mutex);
        g_log.zooms.push_back(step);
        return true;
    }

private:
    int32_t mode_;
};

class SteerStand {
public:
    SteerStand() {
        // A render thread made earlier (without this projection) would be reused.
        DeleteRenderThread();
        // Kept so that the destructor can put it back; the default factory is global and would
        // otherwise go on making SteerExpander objects for other suites in the same program.
        saved_ = GetDefaultExpanderFactory();
        ResetRenderParameters();
        SetDefaultExpanderFactory([](int32_t, int32_t mode) -> std::unique_ptr<CBaseExpander> { return std::make_unique<SteerExpander>(mode); });
        SetDecodeQueueFactory({});
        // Comes after the old thread's deletion and before GetRenderThread, so that the request
        // for a new thread starts from a reset shutdown state. The destructor does the same after
        // its own deletion.
        ResetRenderThreadShutdownForTesting();
        CRenderThread* thread = GetRenderThread();
        // Leaving here keeps ready_ false. SetUp asserts on it, so a thread that did not start
        // fails each test at its beginning instead of letting it send messages to a renderer that
        // is not running.
        if (!thread || !thread->Start(nullptr)) return;
        CRenderThread::SetWindow(&window(), nullptr, nullptr);
        ready_ = true;
    }
    // The thread goes first, because while it runs it may still ask the factory for a projection
    // or use the render parameters. Only then are the factory and the parameters put back.
    ~SteerStand() {
        DeleteRenderThread();
        SetDefaultExpanderFactory(saved_);
        ResetRenderThreadShutdownForTesting();
        ResetRenderParameters();
    }
    bool ready() const { return ready_; }
    // Describes a small RGBA picture 64 pixels wide. The pitch follows from the width: 64 pixels
    // of 4 bytes make 256 bytes a row. The height sets the shape: 64 gives the square single-lens
    // picture, 32 the 2:1 equirectangular one.
    static SourceDesc_t Desc(int height) {
        SourceDesc_t desc;
        desc.frameKind = FrameKind_RGBA;
        desc.width = 64;
        desc.height = height;
        desc.pitch[0] = 256;
        return desc;
    }
    static void SingleLens() {
        const SourceDesc_t desc = Desc(64);
        CRenderThread::SetSingleGlobalSource(SGExpMode_None, &desc);
    }
    static void Equirectangular() {
        const SourceDesc_t desc = Desc(32);
        CRenderThread::SetEquirectangularSource(VRExpMode_MagicFlat, &desc);
    }
    // Waits for the renderer to catch up. Send returns with the answer filled in, so render
    // messages posted before it have been handled by then. The direction itself is thrown away;
    // any question with an answer would serve.
    static void Sync() {
        int32_t unused = 0;
        CRenderThread::Send(RTM_GET_VIEW_DIR, &unused);
    }
    // After a test that gave the renderer the viewer's own view window.
    static void TakeWindowBack() { CRenderThread::SetWindow(&window(), nullptr, nullptr); }
    // Starts from -1, which is neither a projection nor a direction the tests expect, so a
    // question the renderer leaves unanswered shows up as a failed comparison and not as a
    // plausible 0.
    static int32_t Query(uint32_t message) {
        int32_t value = -1;
        CRenderThread::Send(message, &value);
        return value;
    }

private:
    // A function-local static is made on first use and lives until the program ends, so it
    // outlasts the stand and the render thread that draws into it. The constructor and
    // TakeWindowBack hand over the same object.
    static render_test::PresentedWindow& window() {
        static render_test::PresentedWindow window{160, 120};
        return window;
    }
    ExpanderFactory saved_;
    bool ready_ = false;
};

// Plays the page that owns the viewer pane. It keeps what the viewer reports, in order of arrival,
// and passes each message on to OwnerWindow, so ordinary window handling still works.
class PageStandIn : public playback_test::OwnerWindow {
public:
    std::vector<uint32_t> received;
    std::vector<std::string> created;
    std::vector<ReviewDelete_t> deletes;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_REVIEW_FILE_CREATED) {
            // The sender puts a heap string in wParam and the receiver has to free it. The
            // unique_ptr does so at the end of the block, after a copy has gone into the list. The
            // delete request below is handled the same way.
            std::unique_ptr<std::string> path(reinterpret_cast<std::string*>(wParam));
            created.push_back(*path);
        } else if (message == WM_REVIEW_DELETE) {
            std::unique_ptr<ReviewDelete_t> request(reinterpret_cast<ReviewDelete_t*>(wParam));
            deletes.push_back(*request);
        }
        // Both ends of the range count. Only message numbers are kept here, enough to tell that a
        // notice such as WM_REVIEW_BACK came; payloads go into the two lists above.
        if (message >= WM_REVIEW_OPEN && message <= WM_REVIEW_CAMERA_DELETED) received.push_back(message);
        return playback_test::OwnerWindow::WindowProc(message, wParam, lParam);
    }
};

// The real viewer with its modal dialogs replaced. A test fills in the answers first, sends a
// command, then looks at what was recorded; no dialog waits for a user, so a command sent with
// SendMessage can run to its end at once.
class SteerViewer : public CSingleReviewWnd {
public:
    using CSingleReviewWnd::CSingleReviewWnd;
    std::vector<WarningParam_t> warnings;
    // The default 0 lets a delete go ahead, while IDOK is the answer that cancels it, as the
    // theater mode test shows. Set this before sending the command, since the question is answered
    // during it.
    int warningAnswer = 0;
    std::string savePath;  // what the save-file dialog answers
    std::vector<std::string> done;
    std::vector<TrimJob_t> trims;
    int snapResult = IDOK;
    std::string snapPath;
    // The kind starts at -1 so that a test can tell a dialog that was never opened from one opened
    // with kind 0. Width and height start at 0, so a test that accepts the dialog has to set a
    // real size.
    int snapWidth = 0, snapHeight = 0, snapKind = -1;

    // Re-recording dialogs: the kinds they were opened with and scripted answers.
    std::vector<int> reRecKinds;
    std::vector<int> exportKinds;
    // Cancel is the default, so an export or re-recording runs only in tests that ask for it by
    // setting IDOK. Both the re-recording and the export dialog return this answer.
    int dialogAnswer = IDCANCEL;
    bool chooseVr360 = false;
    std::vector<ReRecProgParam_t> runs;
    std::vector<int> runModes;  // the renderer's projection while each run went

    void SetPath(const std::string& path) { m_strPath = path; }
    // Lies in a scratch folder of its own, apart from the fixture's folder_. The cancelled
    // snapshot test expects folder_ to be empty and would fail if the temporary still were written
    // there.
    std::string GetTempStillPath() const override { return playback_test::ScratchFolder("steer_still") + "still.jpg"; }

protected:
    // Keeps the viewer off any camera connection. The download test counts on this: with the
    // source kind set to the camera browser, the missing link is what leads to the failure
    // message.
    bool UseCameraLink() const override { return false; }
    int ShowWarning(const WarningParam_t& param, bool*) override {
        warnings.push_back(param);
        return warningAnswer;
    }
    std::string AskSavePath(const std::string&, const std::string&, const char*, const char*) override { return savePath; }
    void ShowDoneDialog(const std::string& path) override { done.push_back(path); }
    int RunSnapShotDialog(int kind, std::string* path, int* width, int* height) override {
        snapKind = kind;
        // The outputs are filled in only when the dialog is accepted. After a cancel the viewer's
        // own variables stay as they were, so a viewer that went on regardless would not get a
        // usable path from here.
        if (snapResult == IDOK) {
            *path = snapPath;
            *width = snapWidth;
            *height = snapHeight;
        }
        return snapResult;
    }
    // Fills in the result even when the answer is a cancel. The cancel test relies on that: codec
    // 2 was written here, yet the viewer's export parameters must still show -1, which proves it
    // drops the result of a cancelled dialog.
    int RunReRecordingDialog(int dialogKind, BOOL, ExportParam_t* result) override {
        reRecKinds.push_back(dialogKind);
        *result = ExportParam_t{savePath, 320, 180, 2};
        return dialogAnswer;
    }
    // Serves the equirectangular source, where the user can also choose VR360; chooseVr360 scripts
    // that choice. The size differs from the re-recording dialog's 320 x 180, so the two results
    // can be told apart.
    int RunExportDialog(int dialogKind, int, ExportParam_t* result, bool* vr360) override {
        exportKinds.push_back(dialogKind);
        *result = ExportParam_t{savePath, 640, 320, 2};
        *vr360 = chooseVr360;
        return dialogAnswer;
    }
    // Stands for the whole re-recording run. It asks the renderer for its projection while the run
    // is supposedly going, the only moment a temporary change of projection can be seen, because
    // the viewer restores the old one afterwards.
    int RunReRecProgDialog(const ReRecProgParam_t& param) override {
        runs.push_back(param);
        int32_t mode = -1;
        CRenderThread::Send(RTM_GET_EXP_MODE, &mode);
        runModes.push_back(mode);
        // Leaves a file where a real run would have written its movie. The stream is a temporary,
        // so the file is closed at the end of this statement, before the viewer gets IDOK and
        // announces it to the page.
        std::ofstream(param.outputPath) << "movie";
        return IDOK;
    }
    bool RunTrimDialog(const std::string&, const TrimJob_t& job) override {
        trims.push_back(job);
        return true;
    }
};

// The render stand is shared by the suite, while page, viewer and scratch folder are made anew for
// each test. Renderer state can therefore carry over from one test to the next, and a test that
// needs a certain projection or direction has to set it.
class ViewerControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new SteerStand(); }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(stand_->ready());
        // Set before the viewer is created, because tests compare warnings and tool tips with
        // their English texts.
        resources::SetStringLanguage("en");
        // Undoes the equirectangular source an earlier test may have left in the shared renderer.
        // It has to come before the viewer opens a file, so that the projection chosen then
        // belongs to a single-lens source.
        SteerStand::SingleLens();
        ASSERT_TRUE(page_.Make());
        viewer_ = std::make_unique<SteerViewer>(&page_);
        platform::ui::CreateParams params;
        params.parent = &page_;
        params.rect = Rect{0, 0, 800, 600};
        params.control_id = 2100;
        ASSERT_TRUE(viewer_->CreateEx(params));
        page_.ShowWindow(true);
        Pump();
        folder_ = playback_test::ScratchFolder("viewer_controls");
        // Comes last, after the window messages of creation have been handled, so that steps
        // caused by setting up are not counted as the test's own.
        g_log.Clear();
    }
    void TearDown() override {
        // The viewer goes before its parent page, since it was given a pointer to page_ and may
        // still use it while closing. The final Pump handles what both windows left in the queue,
        // so nothing reaches the next test.
        viewer_.reset();
        page_.DestroyWindow();
        Pump();
    }
    // A disk file of the single-lens kind opened with this information.
    void Open(int codecKind, int width, int height, int orientation = 2, int viewKind = 0) {
        qivutil::ImageInfo_t info;
        info.viewKind = viewKind;
        // Tests use 0 for a photo and 2 for a movie; IsMovie answers true for anything but 0. The
        // kind decides which commands apply later: a photo snapshot asks for a path, a movie
        // snapshot is written beside the clip.
        info.codecKind = codecKind;
        info.width = width;
        info.height = height;
        info.timeScale = 1000;
        info.duration = 7000;
        info.iadj = 0;
        info.orientation = orientation;
        // The message is handled later, in Pump, so it carries a heap copy and not the address of
        // the local variable. Ownership passes to the viewer with the message; nothing here
        // deletes the copy.
        viewer_->PostMessage(WM_VIEWER_MC_OPENED, reinterpret_cast<WPARAM>(new qivutil::ImageInfo_t(info)));
        Pump();
        // Pump lets the viewer handle the opening, and the viewer in turn gives work to the render
        // thread. Waiting for that too means a Query right after Open sees the projection chosen
        // for the file.
        SteerStand::Sync();
    }
    // Sends a balloon choice as the menus do: the row in wParam, the value of that row in lParam.
    // Control Area and horizon notices have the same form and use it too, with the event or switch
    // as index and its argument as value.
    void Choose(uint32_t message, int index, int value) {
        viewer_->PostMessage(message, static_cast<WPARAM>(index), value);
        Pump();
        SteerStand::Sync();
    }
    Rect ViewRect() { return viewer_->ScreenToClient(viewer_->GetViewWnd().GetWindowRect()); }
    // Waits for something that happens with time, such as the ticks of automatic panning. It goes
    // on handling window messages between looks, so the viewer is not held up by the wait. After
    // 20 seconds it gives up and returns false, which the caller must check.
    static bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            platform::ui::UiApplication::ProcessPendingMessages();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    static SteerStand* stand_;
    PageStandIn page_;
    std::unique_ptr<SteerViewer> viewer_;
    std::string folder_;
};
SteerStand* ViewerControlsTest::stand_ = nullptr;

// Walks the viewer's own menu table, so a row added there is tested without a change here. For
// each row it checks the renderer's mode, the shape of the view window and the two shape questions
// the viewer answers.
TEST_F(ViewerControlsTest, EveryProjectionOfTheMenuReachesTheRendererAndShapesTheView) {
    Open(2, 1920, 960);
    EXPECT_EQ(SteerStand::Query(RTM_GET_EXP_MODE), 6);  // Magic Flat on opening
    const CBalloon::Item_t* menu = viewer_->GetExpModeMenu();
    ASSERT_NE(menu, nullptr);
    int rows = 0;
    // The table ends with a row whose value is -1. Both counters advance together; rows is kept
    // outside the loop so that the total can be checked afterwards.
    for (int i = 0; menu[i].value != -1; ++i, ++rows) {
        SCOPED_TRACE(menu[i].value);
        Choose(WM_VIEWER_SEL_EXP_MODE, i, menu[i].value);
        EXPECT_EQ(SteerStand::Query(RTM_GET_EXP_MODE), menu[i].value);
        const Rect view = ViewRect();
        // Stops the test before the division below if the view has no height.
        ASSERT_GT(view.Height(), 0);
        const int aspect = view.Width() * 100 / view.Height();
        // Width times 100 over height, in whole numbers: 4:3 gives 133, 2:1 gives 200 and 16:9
        // gives 177. The tolerance of 1 covers view sides rounded to whole pixels.
        const int expected = menu[i].value == 4 ? 133 : menu[i].value == 13 ? 200 : 177;
        EXPECT_NEAR(aspect, expected, 1);
        EXPECT_EQ(viewer_->IsFourThreeView(), menu[i].value == 4);
        EXPECT_EQ(viewer_->IsEqRectView(), menu[i].value == 13);
    }
    // Without this count, a menu that lost rows or came back empty would pass, since the loop
    // checks just the rows it finds.
    EXPECT_EQ(rows, 12);
}

// Directions 0 and 1 are UP and Down, 2 and 3 their LCD counterparts. A change of projection keeps
// the sense where it can: 0 becomes 2 and 1 becomes 3 in projection 4. Directions 4 and 5 have no
// counterpart, so they fall back to the first one offered, 2 in projection 4 and 0 in projection
// 5. In projection 7 direction 5 stays.
TEST_F(ViewerControlsTest, ChangingTheProjectionKeepsTheViewDirectionOneItOffers) {
    Open(2, 1920, 960);
    struct Case {
        int from;
        int projection;
        int expected;
    };
    // 4 offers LCD(UP)/LCD(Down) only; 5 UP/Down only; 7 all six.
    const Case cases[] = {{0, 4, 2}, {1, 4, 3}, {4, 4, 2}, {3, 4, 3}, {4, 5, 0}, {5, 5, 0}, {3, 5, 1}, {1, 5, 1}, {5, 7, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " in " << c.projection);
        Choose(WM_VIEWER_SEL_EXP_MODE, 0, 0);  // Global: every direction
        // Goes straight to the renderer, past the viewer's direction menu, so that each case can
        // start from any of the six directions.
        playback::PostRender(RTM_SET_VIEW_DIR, static_cast<uintptr_t>(c.from));
        SteerStand::Sync();
        // Confirms the starting point. Otherwise a direction that was never set could give the
        // expected result by chance, for example 2 in projection 4.
        ASSERT_EQ(SteerStand::Query(RTM_GET_VIEW_DIR), c.from);
        // Finds the row by its value instead of a fixed number. The loop stops at a match only, so
        // a projection used in the cases above has to be in the single-lens menu.
        int index = 0;
        const CBalloon::Item_t* menu = viewer_->GetExpModeMenu();
        while (menu[index].value != c.projection) ++index;
        Choose(WM_VIEWER_SEL_EXP_MODE, index, c.projection);
        EXPECT_EQ(SteerStand::Query(RTM_GET_VIEW_DIR), c.expected);
    }
}

// The user's pointer at the top-level window: a drag over the view turns it by the pointer's steps,
// and a wheel notch over it zooms, out toward the user and in away from the user.
TEST_F(ViewerControlsTest, DraggingTurnsTheViewAndTheWheelZoomsAPhotoAndAPausedMovie) {
    struct Case {
        const char* name;
        int codecKind;
    };
    for (const Case& c : {Case{"photo", 0}, Case{"paused movie", 2}}) {
        SCOPED_TRACE(c.name);
        Open(c.codecKind, 1920, 960);
        ASSERT_EQ(viewer_->IsMovie(), c.codecKind != 0);
        // Opening the file may have moved the view, and the second round would still hold the
        // steps of the first. Clearing here leaves just the steps of the pointer input below.
        g_log.Clear();
        // GetWindowRect gives screen coordinates. The pointer input is aimed at the top-level page
        // and must find the view by position, as with a real pointer, so the middle of the view is
        // a point well inside it.
        const Rect view = viewer_->GetViewWnd().GetWindowRect();
        const Point start{view.left + view.Width() / 2, view.top + view.Height() / 2};
        input::MouseMove(page_, start);
        input::MouseDown(page_, start);
        // Each step is measured from the last pointer position, not from the point of the press.
        // The first move gives (7, -3); the second, to +9, gives (2, 0) and not (9, -3).
        input::MouseMove(page_, Point{start.x + 7, start.y - 3});
        input::MouseMove(page_, Point{start.x + 9, start.y - 3});
        input::MouseUp(page_, Point{start.x + 9, start.y - 3});
        // Moving after the release turns nothing.
        input::MouseMove(page_, Point{start.x + 30, start.y});
        input::Wheel(page_, start, -WHEEL_DELTA);
        input::Wheel(page_, start, WHEEL_DELTA);
        Pump();
        SteerStand::Sync();
        std::lock_guard<std::mutex> lock(g_log.mutex);
        // Exactly two steps: the move to the start comes before the press and the one to +30 after
        // the release, so neither may turn the view. As an assertion it also protects the two
        // indexed reads below.
        ASSERT_EQ(g_log.drags.size(), 2u);
        EXPECT_EQ(g_log.drags[0], (std::pair<float, float>{7.0f, -3.0f}));
        EXPECT_EQ(g_log.drags[1], (std::pair<float, float>{2.0f, 0.0f}));
        EXPECT_EQ(g_log.zooms, (std::vector<float>{-0.1f, 0.1f}));
    }
}

// The pointer leaving the view for another window, too fast for a last move over the view, leaves
// no tile hovered: its move goes to that window, not to the pane that hit-tests the tiles.
TEST_F(ViewerControlsTest, LeavingTheViewEndsTheHoverOfItsTiles) {
    // The tiles are made for the view window the renderer draws into.
    viewer_->AttachView();
    // A destructor does this because a failed assertion returns from the test at once. It runs
    // before TearDown destroys the viewer, so the renderer never keeps a view window that is gone.
    struct GiveBack {
        ~GiveBack() { SteerStand::TakeWindowBack(); }
    } giveBack;
    Open(2, 1920, 960);
    CPlayButtonBase* play = viewer_->GetPlayCtrl().GetButton(0);
    ASSERT_TRUE(play->IsVisible());
    const RECT r = play->GetRect();
    const Point onPlay{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    platform::ui::Window* back = viewer_->GetDlgItem(2030);  // a button of the pane's strip
    ASSERT_NE(back, nullptr);
    struct Case {
        const char* name;
        platform::ui::Window* to;
    };
    // The pane's button, the page, then the button again. The third round shows that hovering
    // works again after the pointer has left twice, since each round first has to set the hover
    // anew.
    const Case cases[] = {{"onto a button of the pane", back}, {"out of the pane", &page_}, {"once more", back}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::synthetic::MouseMove(viewer_->GetViewWnd(), onPlay);
        Pump();
        ASSERT_TRUE(play->IsHover());
        // The move is given to the other window alone; the view gets no last move of its own. The
        // hover must therefore end through the notice of leaving, not through a hit test of the
        // tiles.
        platform::ui::synthetic::MouseMove(*c.to, Point{2, 2});
        Pump();
        EXPECT_FALSE(play->IsHover());
    }
    // A drag of the seek bar goes on outside the view; leaving does not end it.
    CSeekBarDXTL* seek = viewer_->GetPlayCtrl().GetSeekBar();
    const RECT hit = seek->GetHitRect();
    // A seek bar without width would put the press on its edge or beside it, and the drag would
    // never start.
    ASSERT_LT(hit.left, hit.right);
    const Point onSeek{(hit.left + hit.right) / 2, (hit.top + hit.bottom) / 2};
    platform::ui::synthetic::MouseMove(viewer_->GetViewWnd(), onSeek);
    platform::ui::synthetic::MouseDown(viewer_->GetViewWnd(), onSeek);
    Pump();
    // Remembers whichever drag mode the press started, as long as it is not 0. The check after
    // leaving compares with this value, so the test does not depend on which part of the bar was
    // hit.
    const int dragging = seek->GetDragMode();
    ASSERT_NE(dragging, 0);
    platform::ui::synthetic::MouseMove(page_, Point{2, 2}, true);
    Pump();
    EXPECT_EQ(seek->GetDragMode(), dragging);
    // Releases the button so that the drag does not outlive the test's interest in it; the release
    // goes to the view, where the press was made.
    platform::ui::synthetic::MouseUp(viewer_->GetViewWnd(), onSeek);
    Pump();
}

TEST_F(ViewerControlsTest, ControlAreaNoticesSteerZoomPanAndRestoreTheProjection) {
    Open(2, 1920, 960);
    struct Step {
        int event;
        int argument;
    };
    // Events 2 to 5 move the view one unit left, right, up and down; 9 and 10 zoom by 0.005 in and
    // out. All six are posted before a single Pump, and the lists below must show them in the same
    // order with none merged or lost.
    for (Step step : {Step{2, 0}, Step{3, 0}, Step{4, 0}, Step{5, 0}, Step{9, 0}, Step{10, 0}})
        viewer_->PostMessage(WM_VIEWER_CONTROL, static_cast<WPARAM>(step.event), step.argument);
    Pump();
    SteerStand::Sync();
    {
        std::lock_guard<std::mutex> lock(g_log.mutex);
        EXPECT_EQ(g_log.drags, (std::vector<std::pair<float, float>>{{-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {0.0f, 1.0f}}));
        EXPECT_EQ(g_log.zooms, (std::vector<float>{0.005f, -0.005f}));
    }

    // Adjust mode keeps the projection and shows the adjust view until it ends.
    Choose(WM_VIEWER_CONTROL, 7, 1);
    // 6 is the Magic Flat projection that opening the file chose. It is held in a value of the
    // class, read without an object, while the renderer shows mode 1. Once adjusting ends, the
    // value returns to -1, meaning that nothing is saved.
    EXPECT_EQ(CSingleReviewWnd::GetSavedProjection(), 6);
    EXPECT_EQ(SteerStand::Query(RTM_GET_EXP_MODE), 1);
    Choose(WM_VIEWER_CONTROL, 7, 0);
    EXPECT_EQ(SteerStand::Query(RTM_GET_EXP_MODE), 6);
    EXPECT_EQ(CSingleReviewWnd::GetSavedProjection(), -1);

    // Automatic panning turns by speed x 0.2 each tick until the speed is 0.
    g_log.Clear();
    Choose(WM_VIEWER_CONTROL, 8, 10);
    EXPECT_EQ(viewer_->GetAutoPanSpeed(), 10);
    // The ticks come with time, so the test has to wait for them. Two steps are asked for, because
    // one alone would not show that the turning repeats.
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> lock(g_log.mutex);
        return g_log.drags.size() >= 2;
    }));
    {
        std::lock_guard<std::mutex> lock(g_log.mutex);
        // Speed 10 times 0.2 gives 2.0 to the side, and nothing up or down. Other steps may still
        // arrive, so just the first is compared.
        EXPECT_FLOAT_EQ(g_log.drags[0].first, 2.0f);
        EXPECT_EQ(g_log.drags[0].second, 0.0f);
    }
    Choose(WM_VIEWER_CONTROL, 6, 0);  // reset stops it
    EXPECT_EQ(viewer_->GetAutoPanSpeed(), 0);
}

// Colour row 4 is the custom preset, the one that opens the gain dialog. Choosing it twice must
// leave a live dialog behind, so the second choice may neither close it for good nor leave a dead
// window in the viewer's pointer.
TEST_F(ViewerControlsTest, OptionDialogsAreOneAtATimeAndCustomColourKeepsOneGainDialog) {
    Open(2, 1920, 960);
    Choose(WM_VIEWER_SEL_COLOR, 4, 4);
    ASSERT_NE(viewer_->GetColorDlg(), nullptr);
    EXPECT_EQ(viewer_->GetColorPreset(), 4);
    Choose(WM_VIEWER_SEL_COLOR, 4, 4);
    ASSERT_NE(viewer_->GetColorDlg(), nullptr);
    EXPECT_TRUE(viewer_->GetColorDlg()->IsWindow());

    // The Control Area closes the colour gains; the effect panel closes the Control Area.
    viewer_->SendMessage(WM_COMMAND, 2031);
    Pump();
    EXPECT_EQ(viewer_->GetColorDlg(), nullptr);
    ASSERT_NE(viewer_->GetControlDlg(), nullptr);
    viewer_->SendMessage(WM_COMMAND, 2031);  // a second press opens no second panel
    // Taken while the Control Area is open. The next command closes that panel, so from then on
    // the pointer is compared with null but not followed.
    CControlDlg* control = viewer_->GetControlDlg();
    viewer_->SendMessage(WM_COMMAND, 2033);
    Pump();
    EXPECT_EQ(viewer_->GetControlDlg(), nullptr);
    EXPECT_NE(control, nullptr);
    ASSERT_NE(viewer_->GetEffectDlg(), nullptr);

    // A preset closes nothing but the colour gains and reaches the renderer.
    Choose(WM_VIEWER_SEL_COLOR, 2, 2);
    EXPECT_EQ(viewer_->GetColorPreset(), 2);
    EXPECT_EQ(viewer_->GetColorDlg(), nullptr);
    // Command 2030 also sends the page a notice to go back. PageStandIn does nothing but record
    // it, so the viewer still exists and can be asked about its dialogs.
    viewer_->SendMessage(WM_COMMAND, 2030);  // Back closes every option dialog
    Pump();
    EXPECT_EQ(viewer_->GetEffectDlg(), nullptr);
}

// The Auto Move dialog is one of the option dialogs too: opening another closes it.
TEST_F(ViewerControlsTest, OpeningAnotherOptionDialogClosesTheAutoMoveDialog) {
    // The source in the renderer and the viewKind 2 given to Open below have to agree: both say
    // equirectangular, the kind of file this test opens the Auto Move dialog for.
    SteerStand::Equirectangular();
    struct Case {
        const char* name;
        uint32_t message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // The first three are button commands; the last is the same balloon message that Choose sends,
    // with row 4 and value 4 for the custom preset that opens the gain dialog.
    const Case cases[] = {
        {"Control Area", WM_COMMAND, 2031, 0},
        {"Lens calibration", WM_COMMAND, 2113, 0},
        {"Effect", WM_COMMAND, 2033, 0},
        {"Custom colour", WM_VIEWER_SEL_COLOR, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(2, 1920, 960, 2, /*viewKind*/ 2);
        viewer_->SendMessage(WM_COMMAND, 2196);  // Auto Move
        ASSERT_NE(viewer_->GetSequenceDlg(), nullptr);
        viewer_->SendMessage(c.message, c.wParam, c.lParam);
        Pump();
        EXPECT_EQ(viewer_->GetSequenceDlg(), nullptr);
        // The button must be usable again once its dialog is gone, even though another option
        // dialog closed it and not the user.
        EXPECT_TRUE(viewer_->GetButton(CSingleReviewWnd::kAutoMove).IsWindowEnabled());
        // Closes the dialog this case has opened, so that the next case starts with none and its
        // Auto Move dialog is the only one to be closed.
        viewer_->CloseOptionDialogs();
        Pump();
    }
}

// The strip buttons without a caption name themselves in tool tips; the others have none.
TEST_F(ViewerControlsTest, StripButtonsNameThemselvesInToolTips) {
    Open(2, 1920, 960);
    // Shown by hand so that its tip can be tested with the others; LayoutButtons then gives it a
    // place in the strip. Without a place of its own the pointer could rest on a neighbour and
    // read the wrong tip.
    viewer_->GetButton(CSingleReviewWnd::kLensCalib).ShowWindow(true);
    viewer_->LayoutButtons();
    const std::pair<CSingleReviewWnd::Button, const char*> buttons[] = {
        {CSingleReviewWnd::kControl, "Control Area"}, {CSingleReviewWnd::kDelete, "Delete"},
        {CSingleReviewWnd::kExpMode, "Unfold Mode"},  {CSingleReviewWnd::kViewDir, "View Mode"},
        {CSingleReviewWnd::kLensCalib, "Lens Calibration"}, {CSingleReviewWnd::kColor, "Color Settings"},
        {CSingleReviewWnd::kReset, ""},               {CSingleReviewWnd::kBack, ""},
    };
    for (const auto& [which, text] : buttons) {
        SCOPED_TRACE(text);
        CBmpButton& button = viewer_->GetButton(which);
        ASSERT_TRUE(button.IsWindowVisible());
        // RestMouse is given the pane, not the button, so the button's screen rectangle is first
        // turned into the pane's client coordinates. The middle of it avoids the edges.
        const Rect rect = viewer_->ScreenToClient(button.GetWindowRect());
        platform::ui::synthetic::RestMouse(*viewer_, Point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
        EXPECT_EQ(platform::ui::GetToolTipText(), text);
    }
    // Download stands for camera files where Export stands for disk files.
    CBmpButton& exportButton = viewer_->GetButton(CSingleReviewWnd::kExport);
    // Read before Export is hidden, then used for Download. With both at one place and only one
    // visible, the tip shows which of the two buttons the pointer finds.
    const Rect download = viewer_->ScreenToClient(exportButton.GetWindowRect());
    exportButton.ShowWindow(false);
    viewer_->GetButton(CSingleReviewWnd::kDownload).MoveWindow(download, true);
    viewer_->GetButton(CSingleReviewWnd::kDownload).ShowWindow(true);
    platform::ui::synthetic::RestMouse(*viewer_, Point{(download.left + download.right) / 2, (download.top + download.bottom) / 2});
    EXPECT_EQ(platform::ui::GetToolTipText(), "Download");
}

// Every colour preset has its pictures: the Colour button keeps its face and size.
TEST_F(ViewerControlsTest, EveryColourPresetKeepsTheColourButtonClickable) {
    Open(2, 1920, 960);
    // Preset 0 comes last, so that the way back from the custom preset 4 is tested as well.
    for (int preset : {1, 2, 3, 4, 0}) {
        SCOPED_TRACE(preset);
        Choose(WM_VIEWER_SEL_COLOR, preset, preset);
        EXPECT_EQ(viewer_->GetColorPreset(), preset);
        // Checks the pictures with index 0 and 1. A preset without its picture file would give
        // another size, and the button could shrink or lose the area that takes clicks.
        EXPECT_EQ(viewer_->GetButton(CSingleReviewWnd::kColor).GetImageSize(0), (Size{32, 32}));
        EXPECT_EQ(viewer_->GetButton(CSingleReviewWnd::kColor).GetImageSize(1), (Size{32, 32}));
        viewer_->CloseOptionDialogs();
    }
}

// The notice works the other way round from what its name suggests: 1 switches the correction off
// and 0 switches it on. Global is chosen first because a projection with fewer directions could
// replace the result; projection 4, for one, turns direction 0 into 2.
TEST_F(ViewerControlsTest, HorizonCorrectionPicksTheFileOrientationOrLcdUp) {
    Open(2, 1920, 960, /*orientation*/ 2);
    Choose(WM_VIEWER_SEL_EXP_MODE, 0, 0);  // Global offers all six directions
    Choose(WM_VIEWER_HORIZON, 1, 0);       // turn it off: orientation 2 gives UP
    Pump();
    SteerStand::Sync();
    EXPECT_FALSE(viewer_->IsHorizonCorrection());
    EXPECT_EQ(SteerStand::Query(RTM_GET_VIEW_DIR), 0);
    Choose(WM_VIEWER_HORIZON, 0, 0);  // on again: LCD(UP)
    Pump();
    SteerStand::Sync();
    EXPECT_TRUE(viewer_->IsHorizonCorrection());
    EXPECT_EQ(SteerStand::Query(RTM_GET_VIEW_DIR), 2);
}

// Frame pose (the full-size pose pass of every frame) is on only for a file with per-frame poses
// and horizon correction on, whatever the order of opening and switching.
TEST_F(ViewerControlsTest, FramePoseNeedsPosesInTheFile) {
    struct Case {
        const char* name;
        int codecKind, audioChannels;
        uint32_t poses;
        bool horizonOn;
        int32_t framePose, framePoseAfterSwitchingOn;
    };
    // Each row changes one condition. A movie with 120 poses but no sound stays at 0, a photo
    // needs just one pose, and the row with correction off goes from 0 to 1 once it is switched
    // on, because its file does have poses.
    const Case cases[] = {
        {"movie with sound, no poses", 2, 2, 0, true, 0, 0},
        {"movie with sound and poses", 2, 2, 120, true, 1, 1},
        {"movie with poses, correction off", 2, 2, 120, false, 0, 1},
        {"movie without sound, with poses", 2, 0, 120, true, 0, 0},
        {"photo without poses", 0, 0, 0, true, 0, 0},
        {"photo with a pose", 0, 0, 1, true, 1, 1},
    };
    // Lets the projection agree to poses throughout, so that the outcome depends on the file and
    // the horizon switch alone.
    g_poseSupported = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the file is opened, so opening has to respect a switch made earlier. The
        // second check below covers the other order.
        Choose(WM_VIEWER_HORIZON, c.horizonOn ? 0 : 1, 0);
        qivutil::ImageInfo_t info;
        info.viewKind = 2;
        info.codecKind = c.codecKind;
        info.width = 1920;
        info.height = 960;
        info.timeScale = 1000;
        info.duration = 7000;
        info.iadj = 0;
        info.orientation = 2;
        info.audioChannels = c.audioChannels;
        info.pose.count = c.poses;
        // Keeps the number of matrices equal to the count in the header, so code that walks the
        // poses by that count stays within the vector.
        info.pose.matrices.resize(c.poses);
        // A value the viewer would not leave there. Finding 0 or 1 afterwards proves that opening
        // this file set it, and not the case before.
        g_bFramePose = -1;
        viewer_->PostMessage(WM_VIEWER_MC_OPENED, reinterpret_cast<WPARAM>(new qivutil::ImageInfo_t(info)));
        Pump();
        SteerStand::Sync();
        EXPECT_EQ(g_bFramePose, c.framePose);
        // Switching the correction on again keeps a file without poses out of the pose pass.
        Choose(WM_VIEWER_HORIZON, 0, 0);
        EXPECT_EQ(g_bFramePose, c.framePoseAfterSwitchingOn);
    }
    g_poseSupported = false;
}

TEST_F(ViewerControlsTest, TheaterModeHidesTheStripAndLeavingItRestoresThePane) {
    Open(2, 1920, 960);
    // Moves the page off the corner and gives it a size other than the 800 x 600 the viewer was
    // created with, so that restoring to the wrong place or to the first size would be noticed.
    page_.MoveWindow(Rect::FromSize(100, 50, 900, 700));
    viewer_->MoveWindow(page_.GetClientRect());
    Pump();
    // The same message enters and leaves theater mode, so the state depends on how many were sent.
    // The test checks IsTheater after each step for that reason.
    viewer_->SendMessage(WM_VIEWER_THEATER);
    Pump();
    EXPECT_TRUE(viewer_->IsTheater());
    for (CSingleReviewWnd::Button which : {CSingleReviewWnd::kBack, CSingleReviewWnd::kExpMode, CSingleReviewWnd::kDelete, CSingleReviewWnd::kExport})
        EXPECT_FALSE(viewer_->GetButton(which).IsWindowVisible()) << which;
    EXPECT_TRUE(viewer_->IsWindowVisible());
    // The file label keeps clear of the theater-off button in the top right corner.
    const auto apart = [](const RECT& a, const RECT& b) {
        // Two rectangles are apart when one ends before the other begins, sideways or up and down.
        // Touching counts as apart, since right and bottom are the first pixels outside: a label
        // ending at 960 leaves a button starting at 960 free.
        return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
    };
    const RECT label = viewer_->GetTile("FileInfo")->GetRect();
    // An empty label could pass the check below without showing anything, so it must have a width
    // first.
    ASSERT_GT(label.right - label.left, 0);
    // The theater-off button: 20 x 20, its right edge 20 pixels from the view's, 5 from the top.
    const int width = viewer_->GetViewWnd().GetClientRect().Width();
    const RECT off{width - 40, 5, width - 20, 25};
    EXPECT_TRUE(apart(label, off)) << label.left << "," << label.top << " " << label.right << "," << label.bottom;

    viewer_->SendMessage(WM_VIEWER_THEATER);
    Pump();
    EXPECT_FALSE(viewer_->IsTheater());
    // The viewer fills the client area of the page again. Both sides are in screen coordinates,
    // which also catches a pane that has the right size but is still placed on the screen and not
    // in the page.
    EXPECT_EQ(viewer_->GetWindowRect(), page_.ClientToScreen(page_.GetClientRect()));
    for (CSingleReviewWnd::Button which : {CSingleReviewWnd::kBack, CSingleReviewWnd::kExpMode, CSingleReviewWnd::kDelete, CSingleReviewWnd::kExport})
        EXPECT_TRUE(viewer_->GetButton(which).IsWindowVisible()) << which;

    // Deleting in theater mode leaves it, goes back and asks the page to delete the file.
    viewer_->SetPath(folder_ + "clip.mp4");
    viewer_->SendMessage(WM_VIEWER_THEATER);
    viewer_->SendMessage(WM_COMMAND, 2032);
    Pump();
    EXPECT_FALSE(viewer_->IsTheater());
    // The question is recorded once and answered with 0, the default, which lets the delete go on.
    ASSERT_EQ(viewer_->warnings.size(), 1u);
    EXPECT_EQ(viewer_->warnings[0].message, "Would you like to Delete?");
    EXPECT_EQ(viewer_->warnings[0].icon, 548);
    ASSERT_EQ(page_.deletes.size(), 1u);
    EXPECT_EQ(page_.deletes[0].isLocal, 1);
    EXPECT_EQ(page_.deletes[0].path, folder_ + "clip.mp4");
    // Searched for in the list instead of compared with the last entry, because other notices to
    // the page may come before or after it.
    EXPECT_NE(std::find(page_.received.begin(), page_.received.end(), WM_REVIEW_BACK), page_.received.end());

    // Cancel deletes nothing.
    viewer_->warningAnswer = IDOK;
    // Path and command are the same as before, so the answer is the only difference. The count of
    // requests staying at 1 shows that the cancel was respected.
    viewer_->SendMessage(WM_COMMAND, 2032);
    Pump();
    EXPECT_EQ(page_.deletes.size(), 1u);
}

TEST_F(ViewerControlsTest, NumberedNamesContinueFromTheFileNumber) {
    playback_test::Touch(folder_ + "clip(1).mp4");
    playback_test::Touch(folder_ + "shot(9).jpg");
    struct Case {
        std::string path;
        const char* extension;
        std::string expected;
    };
    // A number in brackets is raised by one, then raised further while the name is taken: shot(8)
    // tries 9, which exists as a jpg, and gets 10. Brackets without a number are dropped and
    // counting starts at 1. The extension takes part in the check, so clip(1).jpg is free although
    // clip(1).mp4 exists. A null extension keeps the one of the source.
    const Case cases[] = {
        {folder_ + "clip.mp4", nullptr, folder_ + "clip(2).mp4"},
        {folder_ + "clip(7).mp4", nullptr, folder_ + "clip(8).mp4"},
        {folder_ + "clip().mp4", nullptr, folder_ + "clip(2).mp4"},  // starts at 1, which is taken
        {folder_ + "clip(x).mp4", "jpg", folder_ + "clip(1).jpg"},
        {folder_ + "shot(8).MP4", "jpg", folder_ + "shot(10).jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CSingleReviewWnd::GetUniqueFileName(c.path, c.extension), c.expected);
    }
}

TEST_F(ViewerControlsTest, APhotoCopyRefusesTheSourceAndAnnouncesTheCopy) {
    Open(0, 64, 64);
    const std::string source = folder_ + "photo.jpg";
    std::ofstream(source, std::ios::binary) << "picture bytes";
    viewer_->SetPath(source);

    viewer_->savePath = folder_ + "PHOTO.JPG";  // differs only in capitals
    viewer_->SendMessage(WM_COMMAND, 2036);
    ASSERT_EQ(viewer_->warnings.size(), 1u);
    EXPECT_EQ(viewer_->warnings[0].message, "You can't overwrite the source file.");
    // On a file system that tells capitals apart this would be a separate file, so its absence
    // shows that the name was refused before anything was written.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "PHOTO.JPG"));

    viewer_->savePath = folder_ + "sub/../photo.jpg";  // the source through another name
    // The folder has to exist, because the system can follow "sub/.." only through a real folder.
    // Then the path truly leads to the source, and comparing the texts alone would not reveal it.
    std::filesystem::create_directories(folder_ + "sub");
    viewer_->SendMessage(WM_COMMAND, 2036);
    ASSERT_EQ(viewer_->warnings.size(), 2u);
    EXPECT_EQ(viewer_->warnings[1].message, "You can't overwrite the source file.");

    viewer_->savePath = folder_ + "missing/copy.jpg";
    viewer_->SendMessage(WM_COMMAND, 2036);
    ASSERT_EQ(viewer_->warnings.size(), 3u);
    EXPECT_EQ(viewer_->warnings[2].message, "Save Failed!");

    viewer_->savePath = folder_ + "copy.jpg";
    viewer_->SendMessage(WM_COMMAND, 2036);
    Pump();
    // Still the three warnings from the refusals above: the successful copy adds none. The
    // content, the finished dialog and the notice to the page are then checked in turn.
    EXPECT_EQ(viewer_->warnings.size(), 3u);
    std::ifstream copy(folder_ + "copy.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "picture bytes");
    EXPECT_EQ(viewer_->done, (std::vector<std::string>{folder_ + "copy.jpg"}));
    EXPECT_EQ(page_.created, (std::vector<std::string>{folder_ + "copy.jpg"}));

    viewer_->savePath.clear();  // cancelled
    viewer_->SendMessage(WM_COMMAND, 2036);
    EXPECT_EQ(viewer_->done.size(), 1u);
}

TEST_F(ViewerControlsTest, DownloadingWithoutACameraConnectionFails) {
    Open(2, 1920, 960);
    viewer_->SetSourceKind(1);  // the camera browser, but this pane has no camera link
    // SendMessage returns after the command has been handled, so the warning can be checked
    // without a Pump.
    viewer_->SendMessage(WM_COMMAND, 2105);
    ASSERT_EQ(viewer_->warnings.size(), 1u);
    EXPECT_EQ(viewer_->warnings[0].message, "Operation Failed!");
    EXPECT_EQ(viewer_->warnings[0].icon, 545);
    ASSERT_EQ(viewer_->warnings[0].button_count, 1);
    EXPECT_EQ(viewer_->warnings[0].buttons[0], "Close");
}

TEST_F(ViewerControlsTest, ATrimWithoutMarksKeepsTheWholeMovie) {
    Open(2, 1920, 960);
    viewer_->SetPath(folder_ + "clip.mp4");
    viewer_->savePath = folder_ + "cut.mp4";
    viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 9);  // the play bar's trim tile
    Pump();
    ASSERT_EQ(viewer_->trims.size(), 1u);
    const TrimJob_t& job = viewer_->trims[0];
    // The job holds its paths in wide fields of fixed length, so the length of the field is passed
    // along for the conversion back to text.
    EXPECT_EQ(WideFieldToUtf8(job.sourcePath, std::size(job.sourcePath)), folder_ + "clip.mp4");
    EXPECT_EQ(WideFieldToUtf8(job.outputPath, std::size(job.outputPath)), folder_ + "cut.mp4");
    // The range is given as two fractions of the movie: 0/100 for the start and 100/100 for the
    // end, which is the whole of it when no marks were set.
    EXPECT_EQ(job.startNum, 0);
    EXPECT_EQ(job.startDen, 100);
    EXPECT_EQ(job.endNum, 100);
    EXPECT_EQ(job.endDen, 100);
    EXPECT_EQ(job.is360, 0);  // single-lens, not equirectangular
    EXPECT_EQ(page_.created, (std::vector<std::string>{folder_ + "cut.mp4"}));
}

TEST_F(ViewerControlsTest, MovieSnapshotsTakeTheSizeOfTheProjection) {
    // The width stays 640 in each snapshot and the projection decides the height: 16:9 gives 360,
    // 4:3 gives 480 and 2:1 gives 320. The source height of 500 matches none of these, so an
    // unexpanded picture cannot be taken for an expanded one.
    Open(2, 640, 500);
    viewer_->SetPath(folder_ + "clip.mp4");
    struct Case {
        int index;
        int mode;
        int height;
        bool panorama;  // carries the XMP panorama packet
    };
    // Rows of the single-lens table: 8 Front(16:9), 4 Front(4:3), 11 Eq, 0 Global (unexpanded).
    // Only the equirectangular picture is a panorama.
    const Case cases[] = {{8, 5, 360, false}, {4, 4, 480, false}, {11, 13, 320, true}, {0, 0, 500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Choose(WM_VIEWER_SEL_EXP_MODE, c.index, c.mode);
        // Worked out before the snapshot, while the name is still free. The pictures of earlier
        // rounds stay in the folder, so the number rises each time: clip(1).jpg, then clip(2).jpg
        // and so on.
        const std::string expected = CSingleReviewWnd::GetUniqueFileName(folder_ + "clip.mp4", "jpg");
        viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 8);
        Pump();
        ASSERT_TRUE(std::filesystem::exists(expected));
        std::ifstream file(expected, std::ios::binary);
        // The extra brackets around the first iterator keep the compiler from reading this line as
        // the declaration of a function.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        platform::DecodedImage image;
        ASSERT_TRUE(platform::CJpegDecoder::Decode(bytes, image));
        EXPECT_EQ(image.width, 640);
        EXPECT_EQ(image.height, c.height);
        const std::string text(bytes.begin(), bytes.end());
        // The packet is plain text inside the JPEG, so a search through the raw bytes finds it.
        // Comparing with c.panorama checks both ways: it must be there for Eq and must be missing
        // for the others.
        EXPECT_EQ(text.find("http://ns.adobe.com/xap/1.0/") != std::string::npos, c.panorama);
        EXPECT_EQ(text.find("equirectangular") != std::string::npos, c.panorama);
        EXPECT_FALSE(page_.created.empty());
        EXPECT_EQ(page_.created.back(), expected);
        // Leaves a copy in the output folder under a name made from the mode, since folder_ is
        // only scratch space. Overwriting lets the test run again over older results.
        std::filesystem::copy_file(expected, playback_test::OutputDir() + "/viewer_snapshot_mode" + std::to_string(c.mode) + ".jpg",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(ViewerControlsTest, ACancelledPhotoSnapshotWritesNothing) {
    Open(0, 64, 64);
    viewer_->SetPath(folder_ + "photo.jpg");
    viewer_->snapResult = IDCANCEL;
    const size_t before = page_.created.size();
    viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 8);
    Pump();
    EXPECT_EQ(viewer_->snapKind, 1);  // Magic Flat: a 16:9 picture
    EXPECT_EQ(page_.created.size(), before);
    EXPECT_TRUE(viewer_->done.empty());
    // SetPath gave the viewer a name but created no photo.jpg, so the folder starts empty and has
    // to stay so, without a half-written picture either.
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(ViewerControlsTest, ASnapshotThatCannotBeWrittenIsShownAsAnError) {
    // A regular file where the folder should be: no user (root included) can create files in it.
    const std::string blocker = folder_ + "not_a_folder";
    std::ofstream(blocker) << "x";
    const std::string aFolder = folder_ + "taken.jpg";
    // A folder that already bears the picture's name: its parent takes new files, so only the name
    // is at fault and the viewer has to choose the second message.
    std::filesystem::create_directory(aFolder);
    struct Case {
        int kind;  // 0 photo (the dialog's path), 2 movie (beside the clip)
        std::string source;
        std::string chosen;
        std::string message;
    };
    // The movie row leaves the chosen path empty, because a movie snapshot does not ask and goes
    // beside the clip; the blocked folder is therefore part of its source path.
    const Case cases[] = {
        {0, folder_ + "photo.jpg", blocker + "/shot.jpg", "The folder \"" + blocker + "\" cannot be written. Choose another folder."},
        {2, blocker + "/clip.mp4", "", "The folder \"" + blocker + "\" cannot be written. Choose another folder."},
        // The folder takes files, the name is a folder already.
        {0, folder_ + "photo.jpg", aFolder, "The snapshot could not be saved as \"" + aFolder + "\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " " + c.chosen);
        Open(c.kind, 64, 64);
        viewer_->SetPath(c.source);
        viewer_->snapPath = c.chosen;
        viewer_->snapWidth = 64;
        viewer_->snapHeight = 36;
        // The list still holds the warning of the case before, and the check below asks for
        // exactly one.
        viewer_->warnings.clear();
        const size_t created = page_.created.size();
        viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 8);
        Pump();
        ASSERT_EQ(viewer_->warnings.size(), 1u);
        EXPECT_EQ(viewer_->warnings[0].caption, "Error");
        EXPECT_EQ(viewer_->warnings[0].message, c.message);
        EXPECT_EQ(viewer_->warnings[0].buttons[0], "Close");
        EXPECT_EQ(page_.created.size(), created);
        EXPECT_TRUE(viewer_->done.empty());
    }
    // The picture must not have been put inside the folder that has its name.
    EXPECT_TRUE(std::filesystem::is_empty(aFolder));
}

TEST_F(ViewerControlsTest, TheShownViewChoosesTheReRecordingJobAndACancelChangesNothing) {
    Open(2, 960, 960);
    viewer_->SetPath(folder_ + "clip.mp4");
    struct Case {
        int index;
        int mode;
        int jobType;
        int dialogKind;
    };
    // Global of a square picture, Front(4:3), Eq, Magic Flat.
    const Case cases[] = {{0, 0, 0, 2}, {4, 4, 3, 0}, {11, 13, 2, 3}, {7, 6, 3, 1}};
    // The job type goes with the output and the dialog kind with the choices offered, so they
    // differ: Front(4:3) and Magic Flat share job type 3 but open dialogs 0 and 1. Eq has job type
    // 2 with dialog 3, and Global has 0 with dialog 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Choose(WM_VIEWER_SEL_EXP_MODE, c.index, c.mode);
        viewer_->SendMessage(WM_COMMAND, 2177);  // Export of a single-lens movie is a re-recording
        ASSERT_FALSE(viewer_->reRecKinds.empty());
        EXPECT_EQ(viewer_->reRecKinds.back(), c.dialogKind);
        EXPECT_EQ(viewer_->GetJobType(), c.jobType);
        EXPECT_EQ(viewer_->GetControlsState(), 0);
        EXPECT_EQ(viewer_->GetExportParams().codec, -1);
    }
    EXPECT_TRUE(viewer_->exportKinds.empty());
}

TEST_F(ViewerControlsTest, AReRecordingRunsOnTheStopNoticeAndEndsBackInStateZero) {
    Open(2, 1920, 960);
    viewer_->SetPath(folder_ + "clip.mp4");
    viewer_->savePath = folder_ + "again.mp4";
    viewer_->dialogAnswer = IDOK;
    viewer_->SendMessage(WM_COMMAND, 2177);
    // State 1 means the job is accepted and waits for playback to stop. The run must not begin
    // yet, which the empty list on the next line shows; the stop notice sent below then starts it.
    EXPECT_EQ(viewer_->GetControlsState(), 1);
    EXPECT_TRUE(viewer_->runs.empty());
    viewer_->SendMessage(WM_VIEWER_MC_STOPPED, 0);
    ASSERT_EQ(viewer_->runs.size(), 1u);
    const ReRecProgParam_t& run = viewer_->runs[0];
    EXPECT_EQ(run.outputKind, 3);
    EXPECT_EQ(run.sourcePath, folder_ + "clip.mp4");
    EXPECT_EQ(run.outputPath, folder_ + "again.mp4");
    EXPECT_EQ(run.width, 320);
    EXPECT_EQ(run.height, 180);
    EXPECT_EQ(run.codec, 2);
    EXPECT_EQ(run.adjusted, 0);
    EXPECT_EQ(run.startNum, 0);
    EXPECT_EQ(run.startDen, 100);
    EXPECT_EQ(run.endNum, 100);
    EXPECT_EQ(run.endDen, 100);
    Pump();
    EXPECT_EQ(viewer_->GetControlsState(), 0);
    // The parameters go back to unset, so a later job cannot pick up the path or codec of this
    // one.
    EXPECT_EQ(viewer_->GetExportParams().codec, -1);
    EXPECT_TRUE(viewer_->GetExportParams().path.empty());
    EXPECT_EQ(page_.created, (std::vector<std::string>{folder_ + "again.mp4"}));
}

// Recording has two more stages than a plain re-recording. State 3 waits for playback to stop,
// state 4 plays the range while recording, and only the end of the movie starts the run and
// returns to state 0.
TEST_F(ViewerControlsTest, RecRecordsOverTheRangeAndItsEndStartsTheRun) {
    Open(2, 1920, 960);
    viewer_->SetPath(folder_ + "clip.mp4");
    viewer_->savePath = folder_ + "rec.mp4";
    viewer_->dialogAnswer = IDOK;
    viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 6);  // Record
    Pump();
    EXPECT_TRUE(viewer_->IsRec());
    EXPECT_EQ(viewer_->GetControlsState(), 3);
    viewer_->SendMessage(WM_VIEWER_MC_STOPPED, 0);
    EXPECT_EQ(viewer_->GetControlsState(), 4);
    EXPECT_EQ(viewer_->GetPlayCtrl().GetMode(), 3);
    EXPECT_TRUE(viewer_->runs.empty());
    viewer_->SendMessage(WM_VIEWER_MC_END);
    ASSERT_EQ(viewer_->runs.size(), 1u);
    EXPECT_EQ(viewer_->runs[0].outputPath, folder_ + "rec.mp4");
    EXPECT_EQ(viewer_->GetControlsState(), 0);
}

// REC paused: a 16:9 output may still change its projection, among the projections of that shape;
// any other output may not. The full menu comes back once REC is over.
TEST_F(ViewerControlsTest, RecPausedOffersTheProjectionOnlyForA16To9Output) {
    struct Case {
        const char* name;
        int row, mode;  // row of the single-lens menu and its projection
        bool enabled;
    };
    for (const Case& c : {Case{"Magic Flat", 7, 6, true}, Case{"Front(4:3)", 4, 4, false}}) {
        SCOPED_TRACE(c.name);
        Open(2, 1920, 960);
        Choose(WM_VIEWER_SEL_EXP_MODE, c.row, c.mode);
        viewer_->SetPath(folder_ + "clip.mp4");
        viewer_->savePath = folder_ + "rec.mp4";
        viewer_->dialogAnswer = IDOK;
        viewer_->SendMessage(WM_VIEWER_PLAY_CTRL, 6);  // Record
        viewer_->SendMessage(WM_VIEWER_MC_STOPPED, 0);
        // The pause below has its meaning only while recording is under way, so the test makes
        // sure of state 4 first. Sending the stop notice by hand takes the place of the player's
        // own.
        ASSERT_EQ(viewer_->GetControlsState(), 4);
        viewer_->SendMessage(WM_VIEWER_PLAY_CTRL, 3);  // Pause
        ASSERT_EQ(viewer_->GetControlsState(), 5);
        EXPECT_EQ(viewer_->GetButton(CSingleReviewWnd::kExpMode).IsWindowEnabled(), c.enabled);
        EXPECT_TRUE(viewer_->GetButton(CSingleReviewWnd::kViewDir).IsWindowEnabled());
        EXPECT_FALSE(viewer_->GetButton(CSingleReviewWnd::kBack).IsWindowEnabled());
        // The full menu has 12 rows. Front(4:3) and Eq have other shapes, which leaves 10. The
        // count is the same in both cases, even where the button itself is disabled.
        EXPECT_EQ(viewer_->GetExpModeBalloon().GetItemCount(), 10) << "the 16:9 projections only";
        // Ends the recording without a run, so the next case opens its file from the idle state.
        viewer_->SetControlsState(0);
        EXPECT_EQ(viewer_->GetExpModeBalloon().GetItemCount(), 12);
    }
}

TEST_F(ViewerControlsTest, ExportToVr360RunsInEqAndRestoresTheProjection) {
    SteerStand::Equirectangular();
    Open(2, 1920, 960, 2, /*viewKind*/ 2);
    // The numbers belong to the kind of source: Magic Flat is 1 here but 6 for a single lens, and
    // Eq is 0 here but 13 there.
    EXPECT_EQ(SteerStand::Query(RTM_GET_EXP_MODE), 1);  // Magic Flat
    viewer_->SetPath(folder_ + "clip.mp4");
    viewer_->savePath = folder_ + "vr.mp4";
    viewer_->dialogAnswer = IDOK;
    viewer_->chooseVr360 = true;
    viewer_->SendMessage(WM_COMMAND, 2177);
    ASSERT_EQ(viewer_->exportKinds.size(), 1u);
    EXPECT_EQ(viewer_->exportKinds[0], 1);
    EXPECT_EQ(viewer_->GetJobType(), 2);
    EXPECT_EQ(viewer_->GetControlsState(), 1);
    viewer_->SendMessage(WM_VIEWER_MC_STOPPED, 0);
    ASSERT_EQ(viewer_->runs.size(), 1u);
    EXPECT_EQ(viewer_->runs[0].outputKind, 2);
    EXPECT_EQ(viewer_->runModes, (std::vector<int>{0}));  // the run renders Eq
    SteerStand::Sync();
    EXPECT_EQ(SteerStand::Query(RTM_GET_EXP_MODE), 1);  // and Magic Flat is back
    EXPECT_EQ(viewer_->GetControlsState(), 0);
}

}  // namespace
