#include "app/playback/thumb_thread.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>

#include "app/pipe/exit_deadline.h"
#include "platform/base/process.h"
#include "tests/app/pipe/fake_engine.h"
#include "tests/platform/image/jpeg_test_util.h"

namespace {

// The answer of one request, awaited on the test thread.
struct Answer {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    std::unique_ptr<reviewfileinfo::FileInfo_t> record;
    std::unique_ptr<CImage> thumbnail;

    static void Callback(reviewfileinfo::FileInfo_t* record, CImage* thumbnail, void* context) {
        auto* self = static_cast<Answer*>(context);
        std::lock_guard lock(self->mutex);
        self->record.reset(record);
        self->thumbnail.reset(thumbnail);
        self->done = true;
        self->arrived.notify_all();
    }
    bool Wait() {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
    }
};

// A photo's thumbnail made by `worker` (started here); `thumbnail` tells whether one came.
bool PhotoThumbnail(CThumbThread& worker, const std::string& path, bool* thumbnail, Size* size) {
    if (!worker.Start(nullptr)) return false;
    Answer answer;
    const Size box{256, 128};
    if (!worker.RequestThumbnail(path, 3, &box, &Answer::Callback, &answer) || !answer.Wait() || !answer.record) return false;
    *thumbnail = answer.thumbnail != nullptr;
    if (answer.thumbnail) *size = Size{answer.thumbnail->Width(), answer.thumbnail->Height()};
    return answer.record->index == 3;
}

class ThumbThreadPhotos : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvika-thumbs-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string folder_;
};

TEST_F(ThumbThreadPhotos, APhotoIsFittedIntoTheThumbnail) {
    const std::string path = Write("photo.jpg", jpeg_test::QuartersJpeg(2048, 1024));
    CThumbThread worker;
    bool thumbnail = false;
    Size size{};
    ASSERT_TRUE(PhotoThumbnail(worker, path, &thumbnail, &size));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(size.cx, 256);
    EXPECT_EQ(size.cy, 128);
}

TEST_F(ThumbThreadPhotos, AForgedHugeHeaderGivesNoThumbnailWithoutAHugeAllocation) {
    // Above the limit (1 GiB if believed), and at it (256 MiB if decoded whole, not scaled).
    for (const auto& [width, height] : {std::pair{16384, 16383}, std::pair{8192, 8192}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::string path = Write("forged.jpg", jpeg_test::JpegClaiming(width, height));
        // Made here, so that its queue's mapping is already counted; its thread starts in the child.
        CThumbThread worker;
        // A picture whose data ends early is handed to the engine; none runs here, so that request
        // goes unanswered and need not be awaited long.
        worker.SetFrameWaitForTesting(2000);
        EXPECT_TRUE(jpeg_test::RunsWithSpareAddressSpace(uint64_t{192} << 20, [&] {
            bool thumbnail = true;
            Size size{};
            return PhotoThumbnail(worker, path, &thumbnail, &size) && !thumbnail;
        }));
    }
}

// The browser closes with the program while the worker waits for a movie's first frame from an
// engine that lives but no longer reads or answers (stopped): the worker, and so the browser that
// stops it, is held no longer than the exit deadline, however long a first frame may take.
TEST(ThumbThreadEngine, AtTheProgramsEndAFirstFrameThatDoesNotComeHoldsTheStopOnlyUntilTheExitDeadline) {
    const uint32_t pid = platform::CurrentProcessId();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FakeEngine engine(pid, [released](const PipeMsg_t& request, FakeEngine& self) {
        if (request.id == GET_FM_NAME) {
            FakeEngine::AnswerHandshake(request, self);
            return;
        }
        released.wait();  // stopped until the test lets it go; then it answers
        self.Send(FakeEngine::Reply(request));
    });
    CExitDeadline::SetAnswerTimeForTesting(300);
    {
        CPipeAccessor main("MainWnd", nullptr, nullptr);
        ASSERT_TRUE(main.Connect(pid));
        Answer answer;
        CThumbThread worker;
        worker.SetFrameWaitForTesting(120000);
        ASSERT_TRUE(worker.Start(nullptr));
        const Size box{64, 32};
        ASSERT_TRUE(worker.RequestThumbnail("/nowhere/R0010001.MP4", 0, &box, &Answer::Callback, &answer));
        ASSERT_TRUE(engine.WaitForRequests(2));  // the first frame was asked for

        CExitDeadline::Start();  // the main window closes
        auto stopped = std::async(std::launch::async, [&] { worker.Stop(); });
        const bool ended_while_stopped = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        release.set_value();
        stopped.get();
        EXPECT_TRUE(ended_while_stopped);
        // The request was answered, without a thumbnail.
        ASSERT_TRUE(answer.Wait());
        EXPECT_EQ(answer.thumbnail, nullptr);
    }
    CExitDeadline::Clear();
    CExitDeadline::SetAnswerTimeForTesting(0);
}

}  // namespace
