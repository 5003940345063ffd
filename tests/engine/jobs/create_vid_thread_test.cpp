#include "engine/jobs/create_vid_thread.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include "common/handoff/create_vid_bridge.h"
#include "engine/jobs/job_messages.h"
#include "platform/base/event.h"
#include "tests/engine/jobs/job_test_support.h"

using namespace jobtest;

namespace {

using Job = CCreateVidBridge::Elements_t;

// Points the per-user runtime folder (where createVid.xml lives) at a fresh folder.
class CreateVidThread : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("XDG_RUNTIME_DIR");
        hadTmp_ = old != nullptr;
        if (old != nullptr) oldTmp_ = old;
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadTmp_) setenv("XDG_RUNTIME_DIR", oldTmp_.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
    }
    void WriteJob(const std::string& destination, const std::vector<std::string>& pictures) {
        std::vector<std::optional<std::string>> paths(pictures.begin(), pictures.end());
        ASSERT_TRUE(CCreateVidBridge::WriteXML(Job(destination, paths)));
    }
    void WriteRaw(const std::string& text) { std::ofstream(CCreateVidBridge::HandoffPath()) << text; }
    std::vector<std::string> OddPictures() {
        return {test_media::Picture("odd_161x121.jpg", 161, 121), test_media::Picture("odd_99x77.jpg", 99, 77),
                test_media::Picture("odd_201x151.jpg", 201, 151)};
    }
    bool IsEnd(const PipeMsg_t& r) {
        return r.id == CREATE_VIDEO_NOTIFY && BodyOf<CreateVideoNotify_t>(r).finished == 1;
    }
    // Sends CREATE_VIDEO_START to a sink-driven worker and returns every record up to the end notice.
    std::vector<PipeMsg_t> RunJob() {
        FakePipeWrite sink;
        CCreateVidThread worker(&sink);
        EXPECT_TRUE(SendRequest(worker, NewRequest(TRIM_START, 1)));  // not the worker's: ignored
        EXPECT_TRUE(SendRequest(worker, NewRequest(CREATE_VIDEO_START, 7)));
        return sink.WaitFor([&](const PipeMsg_t& r) { return IsEnd(r); });
    }
    Folder folder_;
    Folder runtime_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

}  // namespace

TEST_F(CreateVidThread, ThreeOddSizedPicturesMakeAThreeFrameMovieAt30Fps) {
    const std::string output = folder_ / "ユーザー timelapse.mp4";
    WriteJob(output, OddPictures());
    const std::vector<PipeMsg_t> records = RunJob();

    ASSERT_GE(records.size(), 5u);
    EXPECT_EQ(records[0].id, CREATE_VIDEO_START);  // the reply comes first: a copy with result 1
    EXPECT_EQ(records[0].seq, 7);
    EXPECT_EQ(records[0].status, 1);
    EXPECT_EQ(BodyOf<int32_t>(records[0]), 1);
    const std::vector<PipeMsg_t> notices = WithId(records, CREATE_VIDEO_NOTIFY);
    ASSERT_EQ(notices.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        const CreateVideoNotify_t n = BodyOf<CreateVideoNotify_t>(notices[i]);
        EXPECT_EQ(n.finished, 0);
        EXPECT_EQ(n.result, 0);
        EXPECT_EQ(n.done, i + 1);
        EXPECT_EQ(n.total, 3);
    }
    const CreateVideoNotify_t end = BodyOf<CreateVideoNotify_t>(notices[3]);
    EXPECT_EQ(end.finished, 1);
    EXPECT_EQ(end.result, 0);
    EXPECT_EQ(end.done, 1);
    EXPECT_EQ(end.total, 1);

    // 161 x 121 fitted to even numbers; every frame reached the file (the encoder was drained).
    std::map<std::string, std::string> facts = test_media::ProbeVideo(output);
    EXPECT_EQ(facts["width"], "160");
    EXPECT_EQ(facts["height"], "120");
    EXPECT_EQ(facts["nb_read_frames"], "3");
    EXPECT_EQ(facts["r_frame_rate"], "30/1");
    EXPECT_EQ(OfStream(ProbePackets(output), 0).size(), 3u);
    EXPECT_NEAR(std::stod(Probe(output, "format=duration")["duration"]), 0.1, 0.001);
    EXPECT_FALSE(Probe(output, "format_tags=creation_time")["TAG:creation_time"].empty());
    EXPECT_TRUE(FileHasBytes(output, "ORVIKA Panoscope(Win)"));
    EXPECT_EQ(folder_.FileCount(), 1u);  // the movie
}

TEST_F(CreateVidThread, HandOffVariantsEndAsTheirPicturesAllow) {
    const std::vector<std::string> pictures = OddPictures();
    const std::string out = folder_ / "a&b.mp4";  // escaped in the file, plain again when read
    const auto doc = [&](int count, int elements, const std::string& destination) {
        std::string text = "<?xml version=\"1.0\"?><INFORMATION><DESTFILE>" + destination +
                           "</DESTFILE><SRCFILE_NUM>" + std::to_string(count) + "</SRCFILE_NUM>";
        for (int i = 0; i < elements; ++i) text += "<SRCFILE><PATH><![CDATA[" + pictures[i % 3] + "]]></PATH></SRCFILE>";
        return text + "</INFORMATION>";
    };
    struct Case {
        const char* name;
        std::string document;  // empty: no hand-off file
        int32_t result;        // end notice's result
        size_t progress;       // progress notices before it
        int frames;            // frames in the output; -1 no output
        int32_t picture;       // the picture a failed end names; 0 none
    };
    const Case cases[] = {
        {"two counted, three listed", doc(2, 3, "a&amp;b.mp4"), 0, 2, 2, 0},
        {"three counted, two listed", doc(3, 2, "a&amp;b.mp4"), 3, 2, -1, 3},
        {"no hand-off file", "", 2, 0, -1, 0},
        {"first picture missing", doc(1, 0, "a&amp;b.mp4") , 2, 0, -1, 1},
        {"hostile count", doc(2000000000, 1, "a&amp;b.mp4"), 2, 0, -1, 0},
        {"no destination", doc(1, 1, ""), 2, 0, -1, 0},
        {"destination folder missing", doc(1, 1, "/no/such/folder/x.mp4"), 2, 0, -1, 0},
        {"not xml", "\x01garbage", 2, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(out);
        CCreateVidBridge::RemoveXML();
        if (!c.document.empty()) {
            std::string text = c.document;
            // Relative destinations live in the test folder.
            const size_t at = text.find("<DESTFILE>a");
            if (at != std::string::npos) text.insert(at + 10, folder_.path() + "/");
            WriteRaw(text);
        }
        const std::vector<PipeMsg_t> notices = WithId(RunJob(), CREATE_VIDEO_NOTIFY);
        ASSERT_EQ(notices.size(), c.progress + 1);
        const CreateVideoNotify_t end = BodyOf<CreateVideoNotify_t>(notices.back());
        EXPECT_EQ(end.result, c.result);
        if (c.result != 0) {
            EXPECT_EQ(end.done, c.picture);
            EXPECT_EQ(end.total, 0);
        }
        if (c.frames < 0) {
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_EQ(folder_.FileCount(), 0u);  // nothing half-written left
        } else {
            EXPECT_EQ(test_media::ProbeVideo(out)["nb_read_frames"], std::to_string(c.frames));
        }
    }
}

// A picture that cannot be read ends the job failed with its number in the job, and nothing is
// written: a file that had the output's name before stays as it was.
TEST_F(CreateVidThread, APictureThatCannotBeReadIsNamedAndNothingIsWritten) {
    const std::vector<std::string> odd = OddPictures();
    const std::string cut = test_media::JpegCutAfterHeader(odd[1], test_media::Dir() + "/odd_99x77_cut_after_header.jpg");
    const std::string gone = folder_ / "gone.jpg";
    struct Case {
        const char* name;
        std::vector<std::string> pictures;
        int32_t result;
        int32_t picture;
        size_t progress;
    };
    const Case cases[] = {
        {"the second cut after its header", {odd[0], cut, odd[2]}, 3, 2, 1},
        {"the first cut after its header", {cut, odd[0]}, 2, 1, 0},
        {"the third missing", {odd[0], odd[1], gone, odd[2]}, 3, 3, 2},
    };
    const std::string output = folder_ / "made.mp4";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(output) << "an earlier movie";
        WriteJob(output, c.pictures);
        const std::vector<PipeMsg_t> notices = WithId(RunJob(), CREATE_VIDEO_NOTIFY);
        ASSERT_EQ(notices.size(), c.progress + 1);
        const CreateVideoNotify_t end = BodyOf<CreateVideoNotify_t>(notices.back());
        EXPECT_EQ(end.finished, 1);
        EXPECT_EQ(end.result, c.result);
        EXPECT_EQ(end.done, c.picture);
        EXPECT_EQ(end.total, 0);
        EXPECT_EQ(FileBytes(output), "an earlier movie");
        EXPECT_EQ(folder_.FileCount(), 1u);  // no part of the movie left beside it
    }
}

// An abort, the command thread's way (AbortJob) or the pipe's (CREATE_VIDEO_ABORT), writes nothing:
// the pictures encoded so far are thrown away and a file that had the output's name before stays
// byte for byte. An abort after the end, or after the thread is gone, returns at once with false.
TEST_F(CreateVidThread, AbortWritesNothingAndKeepsAnEarlierFile) {
    const std::vector<std::string> odd = OddPictures();
    const std::string output = folder_ / "abort.mp4";
    const std::string earlier = "an earlier movie, kept";
    std::ofstream(output) << earlier;
    WriteJob(output, {odd[0], odd[1], odd[2], odd[0], odd[1]});

    struct Seen {
        CCreateVidThread* worker = nullptr;
        std::atomic<int> progress{0};
        std::atomic<int> ends{0};
        platform::Event abortPosted{platform::Event::Reset::Manual};
    } seen;
    const CreateVidCallback callback = [](int32_t kind, uintptr_t value, void* context) {
        auto* s = static_cast<Seen*>(context);
        if (kind == 0) {
            std::unique_ptr<CreateVidProgress_t> p(reinterpret_cast<CreateVidProgress_t*>(value));
            s->progress = p->done;
            // As the command thread's abort would arrive: before the third picture is taken up.
            if (p->done == 2) {
                s->worker->PostMsg(jobmsg::kCvtAbort, 0);
                s->abortPosted.Set();
            }
        } else {
            ++s->ends;
        }
    };
    CCreateVidThread worker(callback, &seen);
    seen.worker = &worker;
    ASSERT_TRUE(worker.StartJob());
    ASSERT_EQ(seen.abortPosted.WaitFor(120000), WAIT_OBJECT_0);
    // This abort comes after the job was aborted: no job, an answer at once.
    EXPECT_FALSE(worker.AbortJob());
    EXPECT_EQ(seen.progress, 2);
    EXPECT_EQ(seen.ends, 0);  // an abort reports no end code
    EXPECT_EQ(FileBytes(output), earlier);
    EXPECT_EQ(folder_.FileCount(), 1u);

    // A start that fails ends with code 1 and releases the caller.
    CCreateVidBridge::RemoveXML();
    ASSERT_TRUE(worker.StartJob());
    EXPECT_EQ(seen.ends, 1);

    EXPECT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.AbortJob());
    EXPECT_FALSE(worker.StartJob());

    // The pipe's way, halfway through a longer job.
    std::vector<std::string> pictures;
    for (int round = 0; round < 40; ++round)
        for (const std::string& picture : odd) pictures.push_back(picture);
    WriteJob(output, pictures);
    FakePipeWrite sink;
    CCreateVidThread piped(&sink);
    ASSERT_TRUE(SendRequest(piped, NewRequest(CREATE_VIDEO_START, 1)));
    sink.WaitFor([](const PipeMsg_t& r) { return r.id == CREATE_VIDEO_NOTIFY && BodyOf<CreateVideoNotify_t>(r).done >= 3; });
    ASSERT_TRUE(SendRequest(piped, NewRequest(CREATE_VIDEO_ABORT, 2)));
    const std::vector<PipeMsg_t> records = sink.WaitFor([](const PipeMsg_t& r) { return r.id == CREATE_VIDEO_ABORT; });
    const std::vector<PipeMsg_t> aborts = WithId(records, CREATE_VIDEO_ABORT);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(BodyOf<int32_t>(aborts[0]), 1);  // a job was running
    for (const PipeMsg_t& notice : WithId(records, CREATE_VIDEO_NOTIFY)) EXPECT_EQ(BodyOf<CreateVideoNotify_t>(notice).finished, 0);
    EXPECT_EQ(FileBytes(output), earlier);
    EXPECT_EQ(folder_.FileCount(), 1u);
}

namespace {

// The pipe's abort arrives while the finished movie is being completed (the encoder drained, the
// trailer written), as the read loop hands it on: in the last step before the movie would take the
// output's name.
class AbortWhileCompleting : public CCreateVidThread {
public:
    using CCreateVidThread::CCreateVidThread;
    ~AbortWhileCompleting() override { Stop(); }

protected:
    void writeCameraItems(const std::string& utf8Output) override {
        PipeMsg_t* abort = NewRequest(CREATE_VIDEO_ABORT, 2);
        if (!PostMsg(kEngRequest, reinterpret_cast<uintptr_t>(abort))) delete abort;
        CCreateVidThread::writeCameraItems(utf8Output);
    }
};

}  // namespace

// An abort that comes after the last picture was reported (the bar at 100 %) but before the movie
// took the output's name aborts the job: the earlier file stays byte for byte, no part file is
// left, and no end is reported.
TEST_F(CreateVidThread, AnAbortAfterTheLastPictureButBeforeTheCommitKeepsTheEarlierFile) {
    const std::vector<std::string> odd = OddPictures();
    const std::string output = folder_ / "at 100 percent.mp4";
    const std::string earlier = "an earlier movie, kept";
    std::ofstream(output) << earlier;
    WriteJob(output, {odd[0], odd[1], odd[2]});
    FakePipeWrite sink;
    AbortWhileCompleting worker(&sink);
    ASSERT_TRUE(SendRequest(worker, NewRequest(CREATE_VIDEO_START, 1)));
    const std::vector<PipeMsg_t> records =
        sink.WaitFor([&](const PipeMsg_t& r) { return r.id == CREATE_VIDEO_ABORT || IsEnd(r); });
    const std::vector<PipeMsg_t> aborts = WithId(records, CREATE_VIDEO_ABORT);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(BodyOf<int32_t>(aborts[0]), 1) << "the job was still running";
    const std::vector<PipeMsg_t> notices = WithId(records, CREATE_VIDEO_NOTIFY);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(BodyOf<CreateVideoNotify_t>(notices.back()).done, 3) << "the abort came after the last picture";
    // Once a later request was answered, whatever the worker had queued for the job has run and
    // been reported.
    ASSERT_TRUE(SendRequest(worker, NewRequest(CREATE_VIDEO_ABORT, 3)));
    const std::vector<PipeMsg_t> all =
        sink.WaitFor([](const PipeMsg_t& r) { return r.id == CREATE_VIDEO_ABORT && r.seq == 3; });
    for (const PipeMsg_t& notice : WithId(all, CREATE_VIDEO_NOTIFY)) EXPECT_EQ(BodyOf<CreateVideoNotify_t>(notice).finished, 0);
    EXPECT_EQ(FileBytes(output), earlier);
    EXPECT_EQ(folder_.FileCount(), 1u);
}

namespace {

// While its first picture is added, the job is aborted and the next one started, as the read loop
// hands both on: the steps the aborted job had queued come behind them.
class AbortAndStartWhileAdding : public CCreateVidThread {
public:
    AbortAndStartWhileAdding(CThreadBase* sink, std::function<void()> writeNextJob)
        : CCreateVidThread(sink), writeNextJob_(std::move(writeNextJob)) {}
    ~AbortAndStartWhileAdding() override { Stop(); }

protected:
    bool addSrcFile(const std::string& path, int32_t total) override {
        if (!handedOn_) {
            handedOn_ = true;
            writeNextJob_();
            for (PipeMsg_t* request : {NewRequest(CREATE_VIDEO_ABORT, 2), NewRequest(CREATE_VIDEO_START, 3)})
                if (!PostMsg(kEngRequest, reinterpret_cast<uintptr_t>(request))) delete request;
        }
        return CCreateVidThread::addSrcFile(path, total);
    }

private:
    std::function<void()> writeNextJob_;
    bool handedOn_ = false;
};

}  // namespace

// A job started right after an abort is made whole: the steps the aborted job had queued drive
// neither it nor its end.
TEST_F(CreateVidThread, AJobStartedRightAfterAnAbortIsMadeWhole) {
    const std::vector<std::string> odd = OddPictures();
    const std::string first = folder_ / "first.mp4", next = folder_ / "next.mp4";
    WriteJob(first, {odd[0], odd[1], odd[2], odd[0], odd[1], odd[2]});
    FakePipeWrite sink;
    AbortAndStartWhileAdding worker(&sink, [&] { WriteJob(next, {odd[1], odd[2]}); });
    ASSERT_TRUE(SendRequest(worker, NewRequest(CREATE_VIDEO_START, 1)));
    const std::vector<PipeMsg_t> records = sink.WaitFor([&](const PipeMsg_t& r) { return IsEnd(r); });
    const std::vector<PipeMsg_t> aborts = WithId(records, CREATE_VIDEO_ABORT);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(BodyOf<int32_t>(aborts[0]), 1);
    const std::vector<PipeMsg_t> notices = WithId(records, CREATE_VIDEO_NOTIFY);
    ASSERT_FALSE(notices.empty());
    const CreateVideoNotify_t end = BodyOf<CreateVideoNotify_t>(notices.back());
    EXPECT_EQ(end.finished, 1);
    EXPECT_EQ(end.result, 0) << "the next job was made";
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(test_media::ProbeVideo(next)["nb_read_frames"], "2");
    EXPECT_EQ(folder_.FileCount(), 1u);
}

TEST_F(CreateVidThread, AbortRequestAfterTheEndAnswersZero) {
    WriteJob(folder_ / "done.mp4", {OddPictures()[0]});
    FakePipeWrite sink;
    CCreateVidThread worker(&sink);
    ASSERT_TRUE(SendRequest(worker, NewRequest(CREATE_VIDEO_START, 1)));
    sink.WaitFor([&](const PipeMsg_t& r) { return IsEnd(r); });
    ASSERT_TRUE(SendRequest(worker, NewRequest(CREATE_VIDEO_ABORT, 2)));
    const std::vector<PipeMsg_t> records =
        sink.WaitFor([](const PipeMsg_t& r) { return r.id == CREATE_VIDEO_ABORT; });
    const std::vector<PipeMsg_t> aborts = WithId(records, CREATE_VIDEO_ABORT);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0].seq, 2);
    EXPECT_EQ(BodyOf<int32_t>(aborts[0]), 0);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "done.mp4"));
}

TEST(CreateVidThreadFitSize, LimitsTheLongSideAndKeepsSidesEven) {
    struct Case {
        int32_t w, h, fw, fh;
    };
    const Case cases[] = {
        {4000, 3000, 3840, 2880}, {3000, 4000, 1620, 2160}, {161, 121, 160, 120}, {7680, 3841, 3840, 1920},
        {3001, 4001, 1620, 2160}, {1920, 1080, 1920, 1080}, {2160, 2160, 2160, 2160}, {5000, 5000, 2160, 2160},
        {1, 1, 2, 2},             {0, 5, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(CCreateVidThread::FitSize(c.w, c.h), std::make_pair(c.fw, c.fh));
    }
}

// One job at a time: a second start while pictures are being added is answered 0 and leaves the
// running job alone. (Each picture is one self-posted step, so the second request is taken up
// between the first and the second picture.)
TEST_F(CreateVidThread, SecondStartWhileRunningAnswersZero) {
    const std::string output = folder_ / "one.mp4";
    // Long enough that the second start always finds the first job running, even on a busy machine.
    std::vector<std::string> pictures;
    for (int round = 0; round < 100; ++round)
        for (const std::string& picture : OddPictures()) pictures.push_back(picture);
    WriteJob(output, pictures);
    FakePipeWrite sink;
    CCreateVidThread worker(&sink);
    ASSERT_TRUE(SendRequest(worker, NewRequest(CREATE_VIDEO_START, 1)));
    ASSERT_TRUE(SendRequest(worker, NewRequest(CREATE_VIDEO_START, 2)));
    const std::vector<PipeMsg_t> records = sink.WaitFor([&](const PipeMsg_t& r) { return IsEnd(r); });
    const std::vector<PipeMsg_t> replies = WithId(records, CREATE_VIDEO_START);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].seq, 1);
    EXPECT_EQ(BodyOf<int32_t>(replies[0]), 1);
    EXPECT_EQ(replies[1].seq, 2);
    EXPECT_EQ(BodyOf<int32_t>(replies[1]), 0);
    EXPECT_EQ(BodyOf<CreateVideoNotify_t>(WithId(records, CREATE_VIDEO_NOTIFY).back()).result, 0);
    EXPECT_EQ(test_media::ProbeVideo(output)["nb_read_frames"], "300");
}
