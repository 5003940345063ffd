// The Playback browser closes while the engine's answer to a first-frame request is on its way: the
// thumbnail worker gave up on it (as at the program's end, when the engine stood still), the
// pipe reader holds it, and lets it go once the worker is being torn down. The answer must find
// the worker whole, and take its frame out of the queue, so that the next request is not given it.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/pipe/pipe_accessor.h"
#include "app/playback/multi_review_wnd.h"
#include "app/playback/thumb_thread.h"
#include "common/base/debug_log.h"
#include "common/base/debug_log_setting.h"
#include "platform/profile/profile.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/playback/with_engine/playback_session.h"
#include "tests/engine/test_media.h"
#include "tests/platform/base/test_folders.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

using namespace std::chrono_literals;

// What the accessor logs when its owner goes while an answer to it is still awaited.
constexpr const char* kThumbAnswerAwaited = "[ThumbThread]waiting(0):1";

// The debug log's console stream in a file of the test's own, read back while the test runs.
class LogFile {
public:
    explicit LogFile(const std::string& path) : path_(path) {
        std::filesystem::remove(path_);
        opened_ = OpenLogStream(path_.c_str());
    }
    ~LogFile() {
        CloseLogStream();
        std::filesystem::remove(path_);
    }
    bool opened() const { return opened_; }
    std::string Text() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until `part` shows (a guard against a hang, not a speed limit).
    bool WaitFor(const std::string& part) const {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (Text().find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

private:
    std::string path_;
    bool opened_ = false;
};

// Holds the pipe reader's deliveries on a thread of its own (the hold must be let go by the
// thread that took it, while the test's thread may be blocked in a destructor): taken at
// construction, let go once `let_go_when` returns, which the holder thread calls.
class HeldDeliveries {
public:
    explicit HeldDeliveries(std::function<void()> let_go_when) {
        std::promise<bool> taken;
        held_ = taken.get_future();
        holder_ = std::thread([this, let_go_when = std::move(let_go_when), taken = std::move(taken)]() mutable {
            std::unique_lock<std::recursive_mutex> hold = CPipeAccessor::HoldDeliveriesForTesting();
            taken.set_value(hold.owns_lock());
            let_go_when();
        });
    }
    ~HeldDeliveries() { Join(); }
    bool Taken() { return held_.get(); }
    void Join() {
        if (holder_.joinable()) holder_.join();
    }

private:
    std::future<bool> held_;
    std::thread holder_;
};

struct Answer {
    std::unique_ptr<reviewfileinfo::FileInfo_t> record;
    std::unique_ptr<CImage> thumbnail;
};

class Answers {
public:
    static void Callback(reviewfileinfo::FileInfo_t* record, CImage* thumbnail, void* context) {
        auto* self = static_cast<Answers*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->answer_ = Answer{std::unique_ptr<reviewfileinfo::FileInfo_t>(record), std::unique_ptr<CImage>(thumbnail)};
        self->changed_.notify_all();
    }
    std::optional<Answer> Take() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, 60s, [&] { return answer_.has_value(); })) return std::nullopt;
        std::optional<Answer> answer = std::move(answer_);
        answer_.reset();
        return answer;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Answer> answer_;
};

// A short movie of one colour, 160 x 80.
std::string ColourMovie(const std::string& colour) {
    return test_media::Clip("list_close_" + colour + ".mp4",
                            "-f lavfi -i color=c=" + colour + ":s=160x80:r=25:d=0.4 -c:v libx264 -pix_fmt yuv420p");
}

class NoCameraPane : public CMultiReviewWnd {
protected:
    std::unique_ptr<CWiFiManager> createWiFiManager() override { return nullptr; }
};

class ListCloseEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new playback_test::Stand(); }
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(stand_->ready());
        folder_ = playback_test::ScratchFile("list_close_" + std::to_string(getpid())) + "/";
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ + "config");
        configHome_.emplace("XDG_CONFIG_HOME", folder_ + "config");
        // The accessor of a worker that goes waits for its answer for as long as the test may
        // take to let it go, even on a loaded machine (a turn ends early once the answer came).
        CPipeAccessor::SetPendingWaitTurnForTesting(2000);
        log_ = std::make_unique<LogFile>(folder_ + "log.txt");
        ASSERT_TRUE(log_->opened());
    }
    void TearDown() override {
        log_.reset();
        CPipeAccessor::SetPendingWaitTurnForTesting(0);
        configHome_.reset();
        std::filesystem::remove_all(folder_);
    }

    // The thumbnail a fresh worker makes of `movie`; null when none came.
    static std::unique_ptr<CImage> ThumbnailOf(const std::string& movie) {
        CThumbThread worker;
        if (!worker.Start(nullptr)) return nullptr;
        Answers answers;
        const Size box{160, 80};
        if (!worker.RequestThumbnail(movie, 0, &box, &Answers::Callback, &answers)) return nullptr;
        std::optional<Answer> answer = answers.Take();
        worker.Stop();
        return answer ? std::move(answer->thumbnail) : nullptr;
    }

    static playback_test::Stand* stand_;
    std::string folder_;
    std::optional<ScopedEnvironment> configHome_;
    std::unique_ptr<LogFile> log_;
};

playback_test::Stand* ListCloseEngine::stand_ = nullptr;

bool IsBlue(platform::ui::Bgra p) { return p.b > 200 && p.r < 60 && p.g < 60; }

TEST_F(ListCloseEngine, AWorkerTornDownWhileAFirstFrameIsOnItsWayTakesItWhole) {
    const std::string red = ColourMovie("red");
    const std::string blue = ColourMovie("blue");
    auto worker = std::make_unique<CThumbThread>();
    // The worker gives up at once, as it does at the program's end with an engine that stood still.
    worker->SetFrameWaitForTesting(1);
    ASSERT_TRUE(worker->Start(nullptr));
    HeldDeliveries held([this] { log_->WaitFor(kThumbAnswerAwaited); });
    ASSERT_TRUE(held.Taken());

    Answers answers;
    const Size box{160, 80};
    ASSERT_TRUE(worker->RequestThumbnail(red, 0, &box, &Answers::Callback, &answers));
    std::optional<Answer> answer = answers.Take();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->thumbnail, nullptr) << "given up on";

    worker.reset();  // waits for the answer, which the holder lets go once it sees the wait
    held.Join();
    EXPECT_EQ(log_->Text().find("[ThumbThread]timeout"), std::string::npos) << "the answer came in the wait";

    // The given-up frame was taken out of the queue: the next worker gets its own movie's.
    const std::unique_ptr<CImage> next = ThumbnailOf(blue);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(IsBlue(next->GetPixel(next->Width() / 2, next->Height() / 2)));
}

// The whole list window goes, as with the main window's close, while its worker's answer is held.
TEST_F(ListCloseEngine, TheListClosingWhileAFirstFrameIsOnItsWayEndsCleanly) {
    std::filesystem::copy_file(ColourMovie("red"), folder_ + "clip.mp4");
    {
        platform::Profile profile;
        profile.SetString(kSettingsKey, "InputPath", folder_);
    }
    playback_test::OwnerWindow owner;
    ASSERT_TRUE(owner.Make());
    owner.ShowWindow(true);
    HeldDeliveries held([this] { log_->WaitFor(kThumbAnswerAwaited); });
    ASSERT_TRUE(held.Taken());

    auto pane = std::make_unique<NoCameraPane>();
    pane->GetThumbThread().SetFrameWaitForTesting(1);
    platform::ui::CreateParams params;
    params.parent = &owner;
    params.rect = Rect::FromSize(0, 0, 780, 560);
    params.visible = true;
    ASSERT_TRUE(pane->CreateEx(params));
    ASSERT_EQ(pane->GetList().GetCount(), 1);
    // The worker gave up on the movie: the list knows it gets no thumbnail.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((pane->GetList().GetElement(0)->state == 0 || pane->GetThumbState() != 0) && std::chrono::steady_clock::now() < deadline) {
        orvika_test::Pump(1);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(pane->GetList().GetElement(0)->state, 2);

    pane.reset();  // on the window's thread; its worker's teardown waits for the answer
    held.Join();
    owner.DestroyWindow();
    EXPECT_EQ(log_->Text().find("[ThumbThread]timeout"), std::string::npos) << "the answer came in the wait";

    const std::unique_ptr<CImage> next = ThumbnailOf(ColourMovie("blue"));
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(IsBlue(next->GetPixel(next->Width() / 2, next->Height() / 2)));
}

}  // namespace
