// The live-view streams of the three generations against a live-view server on 127.0.0.1: pictures
// reach the picture sink in order, the sound reaches the wave file as PCM, and stopping, the end
// of a stream, a dropped connection and malformed parts all end or go on cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "app/camera/cam_http_stream.h"
#include "app/camera/http_streaming_mk1.h"
#include "app/camera/http_streaming_mk2.h"
#include "app/camera/http_streaming_mk3.h"
#include "app/render/frame_bitmap.h"
#include "platform/audio/wave_sink.h"
#include "platform/image/jpeg_encoder.h"
#include "platform/net/testing/tcp_listener.h"
#include "tests/app/camera/camera_test_util.h"
#include "tests/app/camera/liveview/live_view_test_util.h"
#include "tools/camera_sim/live_view_server.h"

namespace {

using End = LiveViewServer::End;
using Reply = LiveViewServer::Reply;
using Request = LiveViewServer::Request;

constexpr int kWidth = 64;
constexpr int kHeight = 32;

// A solid grey picture; pictures are told apart by their level.
std::vector<uint8_t> Jpeg(uint8_t level) {
    // Four bytes per pixel, all set to level, give a row of 256 bytes and a buffer of 8192. With
    // equal channels it does not matter which colour byte a test later reads back.
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, level);
    std::vector<uint8_t> out;
    platform::CJpegEncoder::Encode(pixels.data(), kWidth, kHeight, kWidth * 4, 90, {}, out);
    return out;
}

// Index 0 gives 30, 1 gives 70 and 4 gives 190. Steps of 40 stay well clear of the tolerance of 6
// used by the tests, so neighbouring pictures can't be confused. An index above 5 would wrap: 6
// makes 270, stored as 14.
uint8_t Level(int index) { return static_cast<uint8_t>(30 + index * 40); }

// What the picture sink saw of one bitmap. The -1 values mark what was not filled in: level stays
// -1 when the bitmap could not be locked.
struct Picture {
    int first = -1;
    bool decoded = false;
    int width = 0;
    int height = 0;
    int level = -1;  // green of the middle pixel
};

// Polls done every 10 ms on the calling thread. The condition is tested before the deadline, so it
// runs at least once and a success during the last sleep still counts. It reads state that workers
// change meanwhile, so whatever it calls must be thread-safe.
template <typename Predicate>
bool WaitUntil(Predicate done, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Puts test doubles at both ends of a stream: connections are redirected to the two local servers,
// and pictures, events and sound end up in queues and a file that the test body reads. gtest
// builds a new fixture for each test, so queues and dialled addresses start out empty.
class LiveViewStream : public ::testing::Test {
protected:
    void SetUp() override {
        // The values are copied out while the bitmap is at hand; the bitmap itself is not kept.
        // The hook must be in place before a stream starts.
        CHttpStreaming::SetPictureSinkForTesting([this](int first, IFrameBitmap* bitmap) -> HRESULT {
            Picture picture;
            picture.first = first;
            picture.width = bitmap->GetWidth();
            picture.height = bitmap->GetHeight();
            const uint8_t* pixels = nullptr;
            int32_t stride = 0;
            // A bitmap that can't be locked is still queued, with decoded false, so a test can
            // tell an undecodable picture from one that never came.
            if (bitmap->LockBits(&pixels, &stride) == 0) {
                picture.decoded = true;
                // The row offset uses the stride reported by the bitmap, as rows may be padded.
                // With a stride of 256 the index is 16 * 256 + 32 * 4 + 1 = 4225.
                picture.level = pixels[static_cast<size_t>(picture.height / 2) * stride + picture.width / 2 * 4 + 1];
                bitmap->UnlockBits();
            }
            pictures.Push(picture);
            return S_OK;
        });
        CCamHttpStream::SetAddressMapForTesting([this](const std::string& host, uint16_t port) {
            {
                // Picture and sound workers may dial at the same time, hence the lock. The address
                // is noted as the stream asked for it, before the redirect, so tests can check the
                // real camera address.
                std::lock_guard<std::mutex> guard(lock);
                dialled.insert(host + ":" + std::to_string(port));
            }
            // A non-zero refusedPort overrides both servers. Tests change it while no stream is
            // running, which is why it is read outside the lock.
            if (refusedPort) return std::make_pair(std::string("127.0.0.1"), refusedPort);
            // Port 9177 goes to the sound server and any other port to video. The third
            // generation, which uses port 80 for both, therefore gets its pictures and its sound
            // from video.
            return std::make_pair(std::string("127.0.0.1"), port == 9177 ? sound.Port() : video.Port());
        });
        // A name of its own keeps one test's sound apart from another's. The sink choice has to be
        // made before the stream opens its sound output.
        wavePath = liveview_test::UniqueName("sound") + ".raw";
        platform::SetWaveSinkChoice("file:" + wavePath);
    }
    void TearDown() override {
        // Both hooks capture this, so they must go before the fixture is destroyed. Streams are
        // locals of the test body and are already gone by now, also after a failed ASSERT.
        CHttpStreaming::SetPictureSinkForTesting(nullptr);
        CCamHttpStream::SetAddressMapForTesting(nullptr);
        platform::SetWaveSinkChoice("");
        // Removing a file that does not exist is no error, so tests that play no sound need no
        // special case.
        std::filesystem::remove(wavePath);
    }

    static int OnEvent(int event, void* user) {
        // user is the fixture pointer handed to the stream's constructor. The queue carries the
        // event from the worker to the test thread.
        static_cast<LiveViewStream*>(user)->events.Push(event);
        return 0;
    }

    // The pictures that arrive, up to count, waiting for each.
    std::vector<Picture> TakePictures(size_t count) {
        // Each picture gets up to 10 seconds. When one fails to come the result is shorter than
        // count instead of hanging, so callers must check the size before indexing.
        std::vector<Picture> taken;
        Picture picture;
        while (taken.size() < count && pictures.Pop(&picture, 10000)) taken.push_back(picture);
        return taken;
    }
    std::vector<int> DrainEvents() {
        // Does not wait: it takes what is queued at this moment. An empty result proves that
        // nothing more was reported only once the workers have ended, so tests call it after Stop.
        std::vector<int> drained;
        int event = 0;
        while (events.Pop(&event, 0)) drained.push_back(event);
        return drained;
    }
    std::set<std::string> Dialled() {
        // Returns a copy made under the lock, so the caller can compare it while workers go on
        // dialling.
        std::lock_guard<std::mutex> guard(lock);
        return dialled;
    }

    LogCapture log;
    LiveViewServer video;
    LiveViewServer sound;
    EventQueue<int> events;
    EventQueue<Picture> pictures;
    std::string wavePath;
    uint16_t refusedPort = 0;
    std::mutex lock;
    std::set<std::string> dialled;
};

TEST_F(LiveViewStream, FirstGenerationPicturesArriveInOrder) {
    std::string body;
    for (int i = 0; i < 5; ++i) body += LiveViewServer::FirstFormPart(Jpeg(Level(i)));
    // All five parts go out in one reply, so the stream has to split them itself. KeepOpen leaves
    // the connection up afterwards, so the end of the stream plays no part here.
    video.SetRoute([&](const Request&) { return Reply{200, body, End::KeepOpen}; });

    CHttpStreamingMk1 stream(&LiveViewStream::OnEvent, this);
    EXPECT_TRUE(stream.Start());
    EXPECT_FALSE(stream.Start());  // already running: nothing changes
    const std::vector<Picture> got = TakePictures(5);
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The sink's first flag is 1 for the opening picture of a stream and 0 for those after it.
        EXPECT_EQ(got[i].first, i == 0 ? 1 : 0);
        EXPECT_TRUE(got[i].decoded);
        EXPECT_EQ(got[i].width, kWidth);
        EXPECT_EQ(got[i].height, kHeight);
        // JPEG is lossy, so the level may be slightly off.
        EXPECT_NEAR(got[i].level, Level(i), 6);
    }
    int event = -1;
    ASSERT_TRUE(events.Pop(&event));
    EXPECT_EQ(event, CHttpStreaming::SE_Started);

    EXPECT_TRUE(stream.Stop());
    EXPECT_TRUE(video.WaitForClientCloses(1));
    EXPECT_TRUE(DrainEvents().empty());  // no SE_Stopped once stopped
    EXPECT_TRUE(stream.Stop());          // stopped: at once

    const std::vector<Request> requests = video.Requests();
    // A single request also shows that the refused second Start opened no further connection.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].line, "GET / HTTP/1.1");
    EXPECT_EQ(requests[0].agent, "LVMk1");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    // Port 9177 is missing here: the first generation asks for no sound.
    EXPECT_EQ(Dialled(), std::set<std::string>{"172.16.0.254:9176"});
    for (const char* line : {"StartVideoStreaming\n", "dwRet:200\n", "SE_Started\n", "EndVideoStreaming\n"}) {
        EXPECT_EQ(log.Count(line), 1u) << line;
    }
}

TEST_F(LiveViewStream, FirstGenerationWaitsForStopAfterTheStreamEnded) {
    const std::string body = LiveViewServer::FirstFormPart(Jpeg(Level(0))) + LiveViewServer::FirstFormPart(Jpeg(Level(1)));
    // Close ends the connection after the two pictures, which the stream sees as a regular end and
    // not as a failure.
    video.SetRoute([&](const Request&) { return Reply{200, body, End::Close}; });

    CHttpStreamingMk1 stream(&LiveViewStream::OnEvent, this);
    ASSERT_TRUE(stream.Start());
    EXPECT_EQ(TakePictures(2).size(), 2u);
    ASSERT_TRUE(WaitUntil([&] { return log.Count("EOF\n") == 1; }));
    // The worker has left its loop and waits; it reports nothing until Stop, and then nothing.
    int event = -1;
    ASSERT_TRUE(events.Pop(&event));
    EXPECT_EQ(event, CHttpStreaming::SE_Started);
    // Nothing can signal that an event will not come, so the test waits 300 ms for one. A longer
    // wait would make it stricter but slower.
    EXPECT_FALSE(events.Pop(&event, 300));
    EXPECT_EQ(log.Count("EndVideoStreaming\n"), 0u);
    EXPECT_TRUE(stream.Stop());
    EXPECT_TRUE(DrainEvents().empty());
    // The closing line appears now, after being absent before Stop: it was Stop that released the
    // waiting worker.
    EXPECT_EQ(log.Count("EndVideoStreaming\n"), 1u);
}

TEST_F(LiveViewStream, SecondGenerationPicturesAndSound) {
    // Pictures in the second form; one announced in lower case.
    std::string pictureBody;
    // The lower-case header on the middle picture checks that the name is matched without regard
    // to case. Were it missed, two pictures would arrive instead of three.
    for (int i = 0; i < 3; ++i)
        pictureBody += LiveViewServer::SecondFormPart(Jpeg(Level(i)), i == 1 ? "content-length" : "Content-Length");
    video.SetRoute([&](const Request&) { return Reply{200, pictureBody, End::KeepOpen}; });
    // Sound: an empty part (length 12), then the tone in parts of 1000 bytes (length 1012).
    const std::vector<uint8_t> tone = liveview_test::MuLawTone(1.1);
    // 1.1 seconds at 8000 one-byte samples a second. The numbers of buffers and bytes further down
    // depend on this size.
    ASSERT_EQ(tone.size(), 8800u);
    std::string soundBody = LiveViewServer::SecondFormPart({});
    // Makes eight parts of 1000 bytes and a last one of 800; std::min keeps the end iterator
    // inside the tone. A playing buffer holds 2048 samples, so buffers fill across part borders.
    for (size_t at = 0; at < tone.size(); at += 1000)
        soundBody += LiveViewServer::SecondFormPart(std::vector<uint8_t>(tone.begin() + at, tone.begin() + std::min(at + 1000, tone.size())));
    sound.SetRoute([&](const Request&) { return Reply{200, soundBody, End::KeepOpen}; });

    CHttpStreamingMk2 stream(&LiveViewStream::OnEvent, this);
    ASSERT_TRUE(stream.Start());
    EXPECT_FALSE(stream.Start());
    const std::vector<Picture> got = TakePictures(3);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].first, i == 0 ? 1 : 0);
        EXPECT_NEAR(got[i].level, Level(i), 6);
    }
    // Four whole buffers (8192 samples) are played; the last 608 bytes wait in the fifth.
    const std::vector<uint8_t> expected = liveview_test::FfmpegExpand(std::vector<uint8_t>(tone.begin(), tone.begin() + 8192));
    // Each one-byte sample expands to a 16-bit PCM sample, so 8192 bytes become 16384.
    ASSERT_EQ(expected.size(), 16384u);
    // The size is awaited with >= because the file grows while the worker plays. The exact
    // comparison comes after Stop, and would fail if stopping also wrote out the part-filled fifth
    // buffer.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(wavePath) && std::filesystem::file_size(wavePath) >= expected.size(); }));
    EXPECT_TRUE(stream.Stop());
    EXPECT_EQ(liveview_test::ReadAll(wavePath), expected);

    // No picture part is empty here, so this line comes from the empty sound part, despite its
    // wording.
    EXPECT_EQ(log.Count("empty jpg stream\n"), 1u);
    for (const char* line : {"StartAudioStreaming\n", "EndAudioStreaming\n", "StartVideoStreaming\n", "EndVideoStreaming\n"}) {
        EXPECT_EQ(log.Count(line), 1u) << line;
    }
    EXPECT_EQ(Dialled(), (std::set<std::string>{"172.16.0.254:9176", "172.16.0.254:9177"}));
    ASSERT_EQ(sound.Requests().size(), 1u);
    EXPECT_EQ(sound.Requests()[0].agent, "LVMk2");
    EXPECT_EQ(video.Requests()[0].agent, "LVMk2");
    EXPECT_TRUE(video.WaitForClientCloses(1));
    EXPECT_TRUE(sound.WaitForClientCloses(1));
}

TEST_F(LiveViewStream, ThirdGenerationUsesPort80AndTellsTheCameraToStop) {
    const std::string pictureBody = LiveViewServer::SecondFormPart(Jpeg(Level(2)));
    const std::string soundBody = LiveViewServer::SecondFormPart(std::vector<uint8_t>(3000, 0xFF));
    // Both streams and the stop request reach this one server, so the route tells them apart by
    // target.
    video.SetRoute([&](const Request& request) {
        if (request.target == "/?cmd=liveview&type=start") return Reply{200, pictureBody, End::KeepOpen};
        if (request.target == "/?cmd=liveview&type=start_audio") return Reply{200, soundBody, End::KeepOpen};
        return Reply{200, {}, End::Close};
    });

    CHttpStreamingMk3 stream(&LiveViewStream::OnEvent, this);
    ASSERT_TRUE(stream.Start());
    ASSERT_EQ(TakePictures(1).size(), 1u);
    // The sound connection is opened independently of the pictures, so a picture's arrival does
    // not mean that both requests have been recorded.
    ASSERT_TRUE(video.WaitForRequests(2));
    // The two requests may come in either order. A multiset ignores the order but still shows a
    // request that was sent twice.
    std::multiset<std::string> started;
    for (const Request& request : video.Requests()) started.insert(request.target);
    EXPECT_EQ(started, (std::multiset<std::string>{"/?cmd=liveview&type=start", "/?cmd=liveview&type=start_audio"}));
    // The sound worker reads its answer on its own thread, maybe after the first picture came.
    ASSERT_TRUE(WaitUntil([&] { return log.Count("dwRet:200\n") == 2; }));

    EXPECT_TRUE(stream.Stop());
    // The stop request went out before the worker ended.
    const std::vector<Request> requests = video.Requests();
    // Both starts were recorded before Stop was called, so the stop request must be the third and
    // can be checked by index.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].line, "GET /?cmd=liveview&type=stop HTTP/1.1");
    for (const Request& request : requests) {
        EXPECT_EQ(request.agent, "LVMk3");
        EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
    }
    EXPECT_EQ(Dialled(), std::set<std::string>{"192.168.0.10:80"});
    // Two answers were logged before Stop; the third is the camera's answer to the stop request,
    // which the worker read before it ended.
    EXPECT_EQ(log.Count("dwRet:200\n"), 3u);
    EXPECT_TRUE(DrainEvents() == std::vector<int>{CHttpStreaming::SE_Started});
}

// A camera that never finishes its answer to the stop (silent, or a byte now and then) keeps the
// worker only kStopAnswerMs: the worker ends within Stop's wait, having asked.
TEST_F(LiveViewStream, ThirdGenerationStopEndsAlsoWhenTheCameraDoesNotAnswerIt) {
    for (const End answer : {End::Silent, End::Trickle}) {
        SCOPED_TRACE(answer == End::Silent ? "silent" : "a byte now and then");
        // The log runs on through both rounds, so each round compares with the counts at its
        // start.
        const size_t gaveUpBefore = log.Count("worker did not end\n");
        const size_t endedBefore = log.Count("EndVideoStreaming\n");
        // A server for each round keeps the stop requests of the rounds apart. It is declared
        // before the stream, so the stream is destroyed first and never outlives the server it
        // talks to.
        LiveViewServer camera;
        const std::string pictureBody = LiveViewServer::SecondFormPart(Jpeg(Level(1)));
        camera.SetRoute([&](const Request& request) {
            if (request.target == "/?cmd=liveview&type=start") return Reply{200, pictureBody, End::Repeat};
            if (request.target == "/?cmd=liveview&type=start_audio") return Reply{200, {}, End::KeepOpen};
            return Reply{200, {}, answer};
        });
        // Replaces the fixture's map, so dialled is not filled in this test. The map refers to
        // this round's camera and is set again before the next stream starts.
        CCamHttpStream::SetAddressMapForTesting([&](const std::string&, uint16_t) {
            return std::make_pair(std::string("127.0.0.1"), camera.Port());
        });
        CHttpStreamingMk3 stream(nullptr, nullptr);
        ASSERT_TRUE(stream.Start());
        ASSERT_EQ(TakePictures(1).size(), 1u);

        EXPECT_TRUE(stream.Stop());
        // An unchanged count means Stop saw the worker end and did not run out of its own wait.
        EXPECT_EQ(log.Count("worker did not end\n"), gaveUpBefore);
        EXPECT_EQ(log.Count("EndVideoStreaming\n"), endedBefore + 1);
        // The camera reads each connection's request on a thread of its own: the stop may be
        // recorded after the worker gave up on its answer, and before or after the sound's start.
        const auto stops = [&] {
            size_t count = 0;
            for (const Request& request : camera.Requests()) count += request.target == "/?cmd=liveview&type=stop";
            return count;
        };
        // First wait for the stop to be recorded, then check that there is exactly one. Checking
        // at once could find none yet.
        ASSERT_TRUE(WaitUntil([&] { return stops() >= 1; }));
        EXPECT_EQ(stops(), 1u);
    }
}

TEST_F(LiveViewStream, DroppedConnectionReportsExceptionThenStopped) {
    // A reset may discard bytes the receiver has not read yet, so this test expects the events but
    // not the picture sent before it.
    video.SetRoute([&](const Request&) { return Reply{200, LiveViewServer::SecondFormPart(Jpeg(Level(0))), End::Reset}; });
    sound.SetRoute([&](const Request&) { return Reply{200, {}, End::KeepOpen}; });

    CHttpStreamingMk2 stream(&LiveViewStream::OnEvent, this);
    ASSERT_TRUE(stream.Start());
    std::vector<int> seen;
    int event = -1;
    while (seen.size() < 3 && events.Pop(&event, 10000)) seen.push_back(event);
    EXPECT_EQ(seen, (std::vector<int>{CHttpStreaming::SE_Started, CHttpStreaming::SE_Exception, CHttpStreaming::SE_Stopped}));
    // Matches the start of the line, leaving the error code open; the time-out test checks an
    // exact code.
    EXPECT_EQ(log.Count("Exception:0x"), 1u);
    EXPECT_EQ(log.Count("SE_Exception\n"), 1u);
    // The page then stops the stream; the sound worker ends too.
    EXPECT_TRUE(stream.Stop());
    EXPECT_TRUE(sound.WaitForClientCloses(1));
    EXPECT_EQ(log.Count("EndAudioStreaming\n"), 1u);
    EXPECT_TRUE(DrainEvents().empty());
}

TEST_F(LiveViewStream, SilentCameraTimesOutWithException) {
    video.SetRoute([&](const Request&) { return Reply{200, LiveViewServer::SecondFormPart(Jpeg(Level(0))), End::Silent}; });
    sound.SetRoute([&](const Request&) { return Reply{200, {}, End::KeepOpen}; });

    CHttpStreamingMk2 stream(&LiveViewStream::OnEvent, this);
    ASSERT_TRUE(stream.Start());
    EXPECT_EQ(TakePictures(1).size(), 1u);
    // The receive time-out (5000 ms) ends the picture worker.
    std::vector<int> seen;
    // The wait of 20 seconds per event leaves ample room beyond the receive time-out.
    int event = -1;
    while (seen.size() < 3 && events.Pop(&event, 20000)) seen.push_back(event);
    EXPECT_EQ(seen, (std::vector<int>{CHttpStreaming::SE_Started, CHttpStreaming::SE_Exception, CHttpStreaming::SE_Stopped}));
    EXPECT_EQ(log.Count("Exception:0x2EE2\n"), 1u);  // the library's time-out code, 12002
    EXPECT_TRUE(stream.Stop());
}

TEST_F(LiveViewStream, SoundFailureReportsOnlyException) {
    video.SetRoute([&](const Request&) { return Reply{200, {}, End::KeepOpen}; });
    sound.SetRoute([&](const Request&) { return Reply{200, LiveViewServer::SecondFormPart(std::vector<uint8_t>(100, 0xFF)), End::Reset}; });

    CHttpStreamingMk2 stream(&LiveViewStream::OnEvent, this);
    ASSERT_TRUE(stream.Start());
    ASSERT_TRUE(WaitUntil([&] { return log.Count("EndAudioStreaming\n") == 1; }));
    // The start is reported by the picture worker and the exception by the sound worker, so their
    // order is not fixed. SE_Stopped must not be among them: losing the sound does not end the
    // stream.
    std::multiset<int> seen;
    int event = -1;
    while (seen.size() < 2 && events.Pop(&event, 10000)) seen.insert(event);
    EXPECT_EQ(seen, (std::multiset<int>{CHttpStreaming::SE_Started, CHttpStreaming::SE_Exception}));
    // The picture worker goes on until Stop, which ends it without a report.
    EXPECT_EQ(log.Count("EndVideoStreaming\n"), 0u);
    EXPECT_TRUE(stream.Stop());
    EXPECT_TRUE(DrainEvents().empty());
    EXPECT_EQ(log.Count("EndVideoStreaming\n"), 1u);
}

TEST_F(LiveViewStream, FailedOpeningEndsTheWorkerWithoutStarting) {
    struct Case {
        const char* name;
        bool refuse;  // nothing listens; else the camera answers 404
    } cases[] = {{"status 404", false}, {"connection refused", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TcpListener closed;
        if (c.refuse) {
            // Port 0 lets the system pick a free port. It is read before Close, and once closed
            // nothing listens there, so connecting is refused.
            closed.Listen("127.0.0.1", 0);
            refusedPort = closed.Port();
            closed.Close();
        } else {
            // Back to zero, so that the address map leads to the video server again whatever the
            // order of the cases.
            refusedPort = 0;
            video.SetRoute([&](const Request&) { return Reply{404, {}, End::Close}; });
        }
        const size_t errors = log.Count("[EXP]");
        CHttpStreamingMk1 stream(&LiveViewStream::OnEvent, this);
        ASSERT_TRUE(stream.Start());
        int event = -1;
        ASSERT_TRUE(events.Pop(&event));
        // SE_Stopped is the very first event: a stream that failed to open never reports
        // SE_Started. Here the worker ends by itself, unlike after a regular end of stream, where
        // it waits for Stop.
        EXPECT_EQ(event, CHttpStreaming::SE_Stopped);
        EXPECT_TRUE(stream.Stop());
        EXPECT_TRUE(DrainEvents().empty());
        EXPECT_EQ(log.Count("[EXP]"), errors + 1);
        EXPECT_TRUE(pictures.Size() == 0);
    }
    // Counted over both cases: a refused connection yields no HTTP status, so the 404 case alone
    // logs one.
    EXPECT_EQ(log.Count("dwRet:404\n"), 1u);
}

TEST_F(LiveViewStream, MalformedPartsAreSkippedAndReadingGoesOn) {
    // The length must be given because the data starts with a zero byte; built from the bare
    // literal, the string would be empty. 2 + 7 + 2 + 2 + 2 bytes make 15.
    std::string body("\x00\x01garbage\r\n\xff\xfe\r\n", 15);
    body += "Content-Length: 99999999999\r\n\r\n";           // far too long: not taken
    body += LiveViewServer::SecondFormPart(Jpeg(Level(0)));  // found after the refused one
    body += LiveViewServer::SecondFormPart(std::vector<uint8_t>(500, 0x5A));  // not a picture
    body += "Content-Length: 12\r\n\r\n" + std::string(12, 'h');            // no picture bytes
    body += "Content-Length: 3\r\n\r\n";                                     // shorter than its header
    body += LiveViewServer::SecondFormPart(Jpeg(Level(3)));
    // Announces 12 header bytes and 5000 of picture, but 112 bytes follow before the connection
    // closes.
    body += "Content-Length: 5012\r\n\r\n" + std::string(12, 'h') + std::string(100, 'x');  // cut short
    video.SetRoute([&](const Request&) { return Reply{200, body, End::Close}; });
    // Unlike the picture length above, 2000000000 fits in a signed 32-bit integer, so it has to be
    // refused for its size and not for overflowing.
    sound.SetRoute([&](const Request&) { return Reply{200, "Content-Length: 2000000000\r\n\r\n", End::KeepOpen}; });

    CHttpStreamingMk2 stream(&LiveViewStream::OnEvent, this);
    ASSERT_TRUE(stream.Start());
    // Three are expected, not two: the 500 bytes that are no picture are passed on as well, and
    // fail only at the lock.
    const std::vector<Picture> got = TakePictures(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].decoded);
    EXPECT_NEAR(got[0].level, Level(0), 6);
    EXPECT_FALSE(got[1].decoded);  // reaches the frame path, which cannot lock it
    EXPECT_TRUE(got[2].decoded);
    EXPECT_NEAR(got[2].level, Level(3), 6);
    // The cut part is dropped; the second generation keeps its worker until Stop.
    ASSERT_TRUE(WaitUntil([&] { return log.Count("Out of Memory\n") == 2 && log.Count("empty jpg stream\n") == 2; }));
    EXPECT_FALSE(pictures.Pop(nullptr, 300));
    EXPECT_TRUE(stream.Stop());
    // Neither the malformed parts nor the end of the connection are reported as an exception or a
    // stop.
    EXPECT_TRUE(DrainEvents() == std::vector<int>{CHttpStreaming::SE_Started});
}

TEST_F(LiveViewStream, DeletingARunningStreamStopsItsWorkers) {
    video.SetRoute([&](const Request&) { return Reply{200, {}, End::KeepOpen}; });
    sound.SetRoute([&](const Request&) { return Reply{200, {}, End::KeepOpen}; });
    auto stream = std::make_unique<CHttpStreamingMk2>(&LiveViewStream::OnEvent, this);
    ASSERT_TRUE(stream->Start());
    // Waits until both workers have sent their requests, so the deletion meets two running
    // connections and not a stream that is still opening.
    ASSERT_TRUE(video.WaitForRequests(1));
    ASSERT_TRUE(sound.WaitForRequests(1));
    // Stop is not called, so the destructor has to end both workers. They call back into the
    // fixture and use the stream, so they must not outlive it.
    stream.reset();
    EXPECT_TRUE(video.WaitForClientCloses(1));
    EXPECT_TRUE(sound.WaitForClientCloses(1));
    EXPECT_EQ(log.Count("EndVideoStreaming\n"), 1u);
    EXPECT_EQ(log.Count("EndAudioStreaming\n"), 1u);
}

}  // namespace
