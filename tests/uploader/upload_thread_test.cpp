#include "uploader/upload_thread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/platform/base/named_pipe_guard.h"
#include "tests/uploader/fake_video_service.h"
#include "tests/uploader/uploader_test_env.h"

namespace {

struct Notice {
    int kind;
    int value;
    int index;
    bool operator==(const Notice&) const = default;
};

// Collects the worker's notices and lets the test wait for the end of a run.
class Window {
public:
    static int Callback(int kind, int value, int index, void* context) {
        Window* self = static_cast<Window*>(context);
        std::lock_guard lock(self->mutex_);
        self->notices_.push_back({kind, value, index});
        self->changed_.notify_all();
        return 1;
    }

    // Waits for the next kind 1 or 2 notice after `from`; returns its position.
    size_t WaitForEnd(size_t from) {
        std::unique_lock lock(mutex_);
        size_t found = 0;
        const bool ok = changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            for (size_t i = from; i < notices_.size(); ++i) {
                if (notices_[i].kind == 1 || notices_[i].kind == 2) {
                    found = i;
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(ok) << "no end notice";
        return found;
    }

    std::vector<Notice> Notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notice> notices_;
};

std::string MakeFile(const std::string& name, size_t size, char fill) {
    const std::string path = UploaderTestEnv::TempFile(name);
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path;
}

class UploadWorker : public ::testing::Test {
protected:
    void SetUp() override {
        UploaderTestEnv::UseService(service.BaseUrl());
        service.SetClient("123456789012-abc.apps.test", "secret-of-24-characters!");
        service.AddAccessToken("tok");
        worker.SetHttpTimeoutsForTesting(5000, 10000);
        ASSERT_TRUE(worker.Start(nullptr));
    }
    void TearDown() override { worker.Stop(); }

    FakeVideoService service;
    Window window;
    CUploadThread worker;
};

TEST_F(UploadWorker, TwoFilesReportProgressPerFileAndEnd) {
    const std::vector<UploadEntry_t> list = {
        {MakeFile("one.MP4", 700000, 'a'), "first", std::nullopt, "public"},
        {MakeFile("twomp4", 1000, 'b'), std::nullopt, std::nullopt, "Public"},
    };
    ASSERT_EQ(worker.StartUploadThread("tok", list, 2, &Window::Callback, &window), 1);
    const size_t end = window.WaitForEnd(0);
    const std::vector<Notice> expected = {{0, 74, 0}, {0, 100, 0}, {0, 0, 1}, {0, 100, 1}, {1, 0, 2}};
    EXPECT_EQ(window.Notices(), expected);
    EXPECT_EQ(end, expected.size() - 1);

    const std::vector<FakeVideoService::Upload> uploads = service.Uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].bytes, std::string(700000, 'a'));
    EXPECT_NE(uploads[0].metadata.find("\"privacyStatus\" : \"public\""), std::string::npos);
    // "Public" is not a known word: private.
    EXPECT_NE(uploads[1].metadata.find("\"privacyStatus\" : \"private\""), std::string::npos);
    EXPECT_EQ(uploads[1].bytes, std::string(1000, 'b'));
}

TEST_F(UploadWorker, RefusedTokenInterruptsAndNewStartResumesAtTheSameFile) {
    std::vector<UploadEntry_t> list;
    for (int i = 0; i < 4; ++i) list.push_back({MakeFile("f" + std::to_string(i) + ".mp4", 100 + i, static_cast<char>('k' + i)), std::nullopt, std::nullopt, std::nullopt});
    service.RevokeTokensAfterUploads(2);  // the token expires after the second file

    ASSERT_EQ(worker.StartUploadThread("tok", list, 4, &Window::Callback, &window), 1);
    const size_t failed = window.WaitForEnd(0);
    EXPECT_EQ(window.Notices()[failed], (Notice{2, 0, 2}));  // the third file, token refused

    // The window signs in again and hands over the new token with the same list.
    service.AddAccessToken("tok2");
    ASSERT_EQ(worker.StartUploadThread("tok2", list, 4, &Window::Callback, &window), 1);
    const size_t done = window.WaitForEnd(failed + 1);
    const std::vector<Notice> notices = window.Notices();
    EXPECT_EQ(notices[done], (Notice{1, 0, 4}));
    const std::vector<Notice> after(notices.begin() + static_cast<long>(failed) + 1, notices.end());
    const std::vector<Notice> expected_after = {{0, 100, 2}, {0, 0, 3}, {0, 100, 3}, {1, 0, 4}};
    EXPECT_EQ(after, expected_after);

    // Files 0, 1 once each; file 2 refused at its session start, then sent whole with the new token.
    std::vector<std::string> received;
    for (const FakeVideoService::Upload& upload : service.Uploads()) {
        if (upload.complete) received.push_back(upload.bytes);
    }
    ASSERT_EQ(received.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(received[static_cast<size_t>(i)], std::string(100 + i, static_cast<char>('k' + i)));
}

TEST_F(UploadWorker, UploadCutOffMidFileIsSentAgainWithTheNewToken) {
    const std::string big(3 * 524288 + 5, 'z');
    const std::vector<UploadEntry_t> list = {{MakeFile("big.mp4", big.size(), 'z'), std::nullopt, std::nullopt, std::nullopt}};
    service.RefuseNextUploadEarly();
    ASSERT_EQ(worker.StartUploadThread("tok", list, 1, &Window::Callback, &window), 1);
    const size_t failed = window.WaitForEnd(0);
    EXPECT_EQ(service.EarlyRefusals(), 1);
    // Whether the refusal was read before the connection went decides the code: 0 asks the window
    // to sign in again, -1 ends the run. Either way the file did not arrive.
    const Notice refusal = window.Notices()[failed];
    EXPECT_EQ(refusal.kind, 2);
    EXPECT_TRUE(refusal.value == 0 || refusal.value == -1) << refusal.value;
    EXPECT_EQ(service.Uploads().at(0).complete, false);

    ASSERT_EQ(worker.StartUploadThread("tok", list, 1, &Window::Callback, &window), 1);
    const size_t done = window.WaitForEnd(failed + 1);
    EXPECT_EQ(window.Notices()[done], (Notice{1, 0, 1}));
    const std::vector<FakeVideoService::Upload> uploads = service.Uploads();
    ASSERT_EQ(uploads.size(), 2u);  // a new session for the second attempt
    EXPECT_TRUE(uploads[1].complete);
    EXPECT_EQ(uploads[1].bytes, big);
}

TEST_F(UploadWorker, ServerErrorEndsTheRunAndQueriesTheSession) {
    const std::vector<UploadEntry_t> list = {{MakeFile("e.mp4", 10, 'e'), std::nullopt, std::nullopt, std::nullopt},
                                             {MakeFile("f.mp4", 10, 'f'), std::nullopt, std::nullopt, std::nullopt}};
    service.FailNextUploads({503});
    ASSERT_EQ(worker.StartUploadThread("tok", list, 2, &Window::Callback, &window), 1);
    const size_t end = window.WaitForEnd(0);
    EXPECT_EQ(window.Notices()[end], (Notice{2, -1, 0}));
    EXPECT_EQ(service.StatusQueries(), 1);
    EXPECT_EQ(service.Uploads().size(), 1u);  // the second file is not sent
}

TEST(UploadWorkerStop, StopEndsAnUploadThatWaitsForTheService) {
    testing_http::Server silent([](const testing_http::Request&, bool) {
        testing_http::Response response;
        response.never_answer = true;
        return response;
    });
    UploaderTestEnv::UseService(silent.BaseUrl());
    Window window;
    CUploadThread worker;
    worker.SetHttpTimeoutsForTesting(5000, 0);  // no idle limit: only Stop can end the wait
    ASSERT_TRUE(worker.Start(nullptr));
    const std::vector<UploadEntry_t> list = {{MakeFile("wait.mp4", 10, 'w'), std::nullopt, std::nullopt, std::nullopt}};
    ASSERT_EQ(worker.StartUploadThread("tok", list, 1, &Window::Callback, &window), 1);
    while (silent.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(worker.Stop());
    // Far below the 60 s a stop may wait: the request was cancelled, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    EXPECT_EQ(window.Notices(), (std::vector<Notice>{{2, -1, 0}}));
}

TEST_F(UploadWorker, EmptyListAndUnsendableFilesFail) {
    EXPECT_EQ(worker.StartUploadThread("tok", {}, 0, &Window::Callback, &window), 1);
    EXPECT_EQ(window.Notices(), (std::vector<Notice>{{2, -1, 0}}));
    EXPECT_EQ(worker.StartUploadThread("tok", {}, 0, nullptr, nullptr), 0);

    const std::vector<UploadEntry_t> list = {{UploaderTestEnv::TempFile("picture.jpg"), std::nullopt, std::nullopt, std::nullopt}};
    ASSERT_EQ(worker.StartUploadThread("tok", list, 1, &Window::Callback, &window), 1);
    const size_t end = window.WaitForEnd(1);
    EXPECT_EQ(window.Notices()[end], (Notice{2, -1, 0}));
    EXPECT_TRUE(service.Uploads().empty());
}

// A named pipe with a video's name is not sent, and nothing is asked of the service: reading it
// would wait for a writer, and hold the upload and the uploader's close, for ever.
TEST_F(UploadWorker, ANamedPipeIsNotSentAndTheRunEnds) {
    const std::string pipe = UploaderTestEnv::TempFile("pipe.mp4");
    ASSERT_TRUE(orvika_test::MakeNamedPipe(pipe));
    orvika_test::NamedPipeGuard guard({pipe});
    const std::vector<UploadEntry_t> list = {{pipe, std::nullopt, std::nullopt, std::nullopt}};
    ASSERT_EQ(worker.StartUploadThread("tok", list, 1, &Window::Callback, &window), 1);
    const size_t end = window.WaitForEnd(0);
    EXPECT_EQ(window.Notices()[end], (Notice{2, -1, 0}));
    EXPECT_TRUE(service.Uploads().empty());
    EXPECT_FALSE(guard.Blocked());
}

}  // namespace
