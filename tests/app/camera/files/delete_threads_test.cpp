/*
 * Runs the two deleting workers, one for files on the camera and one for local paths, and checks
 * their progress reports and what was really deleted. A test posts DELREQ_START with a
 * heap-allocated job, the worker calls OnProgress, and that pushes a Report into a queue the test
 * waits on. FakeLink takes the place of the camera link and records the indexes it is asked to
 * delete. The link and the queue are declared before the worker, so that they outlive it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/camera/delete_thread.h"
#include "app/camera/http_del_thread.h"
#include "tests/app/camera/files/fake_camera_http.h"

namespace {

// value is the count of files deleted so far or one of the kDelete codes; done is 1 on a report
// that ends the dialog.
struct Report {
    int value, done;
    bool operator==(const Report&) const = default;
};

void PrintTo(const Report& r, std::ostream* os) { *os << "(" << r.value << "," << r.done << ")"; }

void OnProgress(int value, int done, void* user) { static_cast<fake_camera::EventQueue<Report>*>(user)->Push({value, done}); }

// The camera link as the deleting worker sees it: requests are answered on a thread of its own,
// with the codes given in turn (0 when they run out), or held back.
class FakeLink {
public:
    explicit FakeLink(std::vector<int> codes = {}, bool refuse = false, bool hold = false)
        : codes_(std::move(codes)), refuse_(refuse), hold_(hold) {}
    // Joins the answering threads, since destroying a joinable std::thread would terminate the
    // program.
    ~FakeLink() {
        for (std::thread& t : answers_) t.join();
    }

    // The returned function captures this, so the link has to outlive calls made by the worker.
    CHttpDelThread::DeleteFilesFn Fn() {
        return [this](const int* indexes, int count, WiFiCmdCB_t fn, void* user) {
            std::lock_guard lock(mutex_);
            // Recorded before the refusal check, so a refused request shows up in Asked() too.
            asked_.insert(asked_.end(), indexes, indexes + count);
            if (refuse_) return false;
            held_fn_ = fn;
            held_user_ = user;
            if (hold_) return true;
            const int code = next_ < codes_.size() ? codes_[next_] : 0;
            ++next_;
            // A direct call to fn here would run it with mutex_ held, and a callback that asks for
            // the next delete would then lock the same mutex again.
            answers_.emplace_back([fn, user, code] { fn(code, user); });
            return true;
        };
    }
    std::vector<int> Asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    // Completes the request held back, as a link would after its dialog has gone.
    void CompleteHeld(int code) { held_fn_(code, held_user_); }

private:
    std::mutex mutex_;
    std::vector<int> codes_;
    size_t next_ = 0;
    bool refuse_;
    bool hold_;
    std::vector<int> asked_;
    std::vector<std::thread> answers_;
    // Set by an accepted request; CompleteHeld needs one to have arrived first.
    WiFiCmdCB_t held_fn_ = nullptr;
    void* held_user_ = nullptr;
};

void StartCamera(CHttpDelThread& worker, std::vector<uint32_t> indexes, fake_camera::EventQueue<Report>& reports) {
    auto start = std::make_unique<CameraDeleteStart_t>();
    start->list = std::make_unique<std::vector<uint32_t>>(std::move(indexes));
    start->fn = &OnProgress;
    start->user = &reports;
    // release() hands the job over as a plain number, so from here on this side no longer owns it.
    ASSERT_TRUE(worker.PostMsg(DELREQ_START, reinterpret_cast<uintptr_t>(start.release())));
}

// Returns fewer than count reports when the queue's wait runs out, so a missing report appears as
// a failed comparison instead of a hang.
std::vector<Report> Take(fake_camera::EventQueue<Report>& reports, size_t count) {
    std::vector<Report> seen;
    Report r{};
    while (seen.size() < count && reports.Pop(&r)) seen.push_back(r);
    return seen;
}

}  // namespace

TEST(CameraDelete, DeletesOneIndexAtATime) {
    fake_camera::LogCapture log;
    FakeLink link;
    fake_camera::EventQueue<Report> reports;
    CHttpDelThread worker(link.Fn());
    ASSERT_TRUE(worker.Start(nullptr));
    StartCamera(worker, {10, 7, 3}, reports);
    // Three deletes count up to 3, then a separate closing report repeats the count with done set.
    EXPECT_EQ(Take(reports, 4), (std::vector<Report>{{1, 0}, {2, 0}, {3, 0}, {3, 1}}));
    EXPECT_EQ(link.Asked(), (std::vector<int>{10, 7, 3}));
    worker.Stop();
    EXPECT_EQ(log.Count("Succeeded\n"), 3u);
    EXPECT_EQ(log.Count("Finished\n"), 1u);
    EXPECT_EQ(log.Count("err:0\n"), 3u);
}

TEST(CameraDelete, FailuresStopTheChain) {
    struct Case {
        const char* what;
        std::vector<int> codes;
        bool refuse;
        std::vector<Report> reports;
        std::vector<int> asked;
    };
    // In the first case index 5 is answered with 0 and counts as 1, index 4 is answered with -1
    // and ends the job, and index 3 is not asked for. In the second the very first request is
    // refused, so no count is reported.
    const Case cases[] = {
        {"camera answers failure", {0, -1}, false, {{1, 0}, {kDeleteFailed, 1}}, {5, 4}},
        {"link refuses", {}, true, {{kDeleteFailed, 1}}, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_camera::LogCapture log;
        FakeLink link(c.codes, c.refuse);
        fake_camera::EventQueue<Report> reports;
        CHttpDelThread worker(link.Fn());
        ASSERT_TRUE(worker.Start(nullptr));
        StartCamera(worker, {5, 4, 3}, reports);
        EXPECT_EQ(Take(reports, c.reports.size()), c.reports);
        worker.Stop();
        EXPECT_EQ(link.Asked(), c.asked);
        EXPECT_EQ(reports.Size(), 0u);
        if (c.refuse) {
            EXPECT_EQ(log.Count("Failed:3\n"), 1u);
        }
    }
}

TEST(CameraDelete, CancelAndLateCompletion) {
    auto link = std::make_unique<FakeLink>(std::vector<int>{}, false, true);
    fake_camera::EventQueue<Report> reports;
    // Held by pointer so that the worker can be destroyed while the link still holds its callback.
    auto worker = std::make_unique<CHttpDelThread>(link->Fn());
    ASSERT_TRUE(worker->Start(nullptr));
    StartCamera(*worker, {2, 1}, reports);
    worker->SendMsg(DELREQ_CANCEL, 0);  // the delete of index 2 is still in flight
    EXPECT_EQ(Take(reports, 1), (std::vector<Report>{{kDeleteCancelled, 1}}));
    worker.reset();
    // The camera link answers after the dialog and its worker are gone: dropped.
    link->CompleteHeld(0);
    EXPECT_EQ(reports.Size(), 0u);
    EXPECT_EQ(link->Asked(), std::vector<int>{2});
}

TEST(CameraDelete, EmptyListFinishesAtOnce) {
    FakeLink link;
    fake_camera::EventQueue<Report> reports;
    CHttpDelThread worker(link.Fn());
    ASSERT_TRUE(worker.Start(nullptr));
    StartCamera(worker, {}, reports);
    // Zero files deleted and done at once, without a request to the link.
    EXPECT_EQ(Take(reports, 1), (std::vector<Report>{{0, 1}}));
    EXPECT_TRUE(link.Asked().empty());
}

namespace {

// paths may be null, which the worker reports differently from an empty list.
void StartLocal(CDeleteThread& worker, std::unique_ptr<std::vector<std::string>> paths, fake_camera::EventQueue<Report>& reports) {
    auto start = std::make_unique<LocalDeleteStart_t>();
    start->list = std::move(paths);
    start->fn = &OnProgress;
    start->user = &reports;
    ASSERT_TRUE(worker.PostMsg(DELREQ_START, reinterpret_cast<uintptr_t>(start.release())));
}

}  // namespace

TEST(LocalDelete, DeletesEachPathAndGoesOnAfterAFailure) {
    fake_camera::TempFolder folder("delete");
    for (const char* name : {"a.mp4", "b.jpg", "d.mp4"}) std::ofstream(folder.Path() + name) << "x";
    // A folder with something in it is the path whose delete fails.
    std::filesystem::create_directories(folder.Path() + "c.dir/inner");

    fake_camera::EventQueue<Report> reports;
    CDeleteThread worker;
    ASSERT_TRUE(worker.Start(nullptr));
    // a.mp4 and b.jpg count to 1 and 2, c.dir fails and is not counted, and d.mp4 brings the
    // closing report to 3. Unlike the camera worker, this one sends no {3, 0} before {3, 1}.
    StartLocal(worker,
               std::make_unique<std::vector<std::string>>(std::vector<std::string>{
                   folder.Path() + "a.mp4", folder.Path() + "b.jpg", folder.Path() + "c.dir", folder.Path() + "d.mp4"}),
               reports);
    // The failure ends the dialog; the worker still tries the rest until it is stopped.
    EXPECT_EQ(Take(reports, 4), (std::vector<Report>{{1, 0}, {2, 0}, {kDeleteFailed, 1}, {3, 1}}));
    worker.Stop();
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"c.dir"});
}

TEST(LocalDelete, NothingToDoAndCancel) {
    fake_camera::EventQueue<Report> reports;
    CDeleteThread worker;
    ASSERT_TRUE(worker.Start(nullptr));
    // One worker takes all three messages in turn: a null list gives kDeleteNothing, an empty one
    // a normal finish with 0.
    StartLocal(worker, nullptr, reports);
    EXPECT_EQ(Take(reports, 1), (std::vector<Report>{{kDeleteNothing, 1}}));
    StartLocal(worker, std::make_unique<std::vector<std::string>>(), reports);
    EXPECT_EQ(Take(reports, 1), (std::vector<Report>{{0, 1}}));
    // No job is running by now, yet the cancel is still answered with a report.
    worker.PostMsg(DELREQ_CANCEL, 0);
    EXPECT_EQ(Take(reports, 1), (std::vector<Report>{{kDeleteCancelled, 1}}));
}
