// The program closes while the Wi-Fi page's live view delivers pictures: the page has handed its
// stream to a stop worker (as its Close does) and the program's shut-down deletes the render
// thread. No picture may reach the render thread once its deletion has begun.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/camera/cam_http_stream.h"
#include "app/camera/http_streaming_mk3.h"
#include "app/camera/page/stop_lv_thread.h"
#include "app/render/render_thread.h"
#include "app/shell/orvika_pc_tool_app.h"
#include "app/shell/render_thread_glue.h"
#include "app/shell/render_thread_hook.h"
#include "platform/base/event.h"
#include "tests/app/render/running_render_thread.h"
#include "tests/app/shell/window/shell_test_support.h"
#include "tests/platform/image/jpeg_test_util.h"
#include "tools/camera_sim/live_view_server.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;

bool RenderThreadDeletionBegun() { return GetRenderThread() == nullptr; }

// What reached the render thread through the stream's pictures.
struct Deliveries {
    std::mutex lock;
    int drawn = 0;
    int refused = 0;
    int afterDeletionBegan = 0;
};

TEST(CloseDuringLiveViewTest, NoPictureReachesTheRenderThreadOnceItsDeletionHasBegun) {
    shell_test::PrivateUserFolders folders;
    InstallRenderThreadGlue();  // the program's own shut-down of the render thread
    render_test::RunningRenderThread render;
    ASSERT_TRUE(render.Started());
    render_test::PresentedWindow window(kWidth, kHeight);
    CRenderThread::SetWindow(&window, nullptr, nullptr);
    render_test::ShowRgbaSource(kWidth, kHeight);

    // A third-generation camera whose picture stream sends a picture every 200 ms.
    const std::string picture = LiveViewServer::SecondFormPart(jpeg_test::QuartersJpeg(kWidth, kHeight));
    LiveViewServer camera;
    camera.SetRoute([&](const LiveViewServer::Request& request) {
        if (request.target == "/?cmd=liveview&type=start") return LiveViewServer::Reply{200, picture, LiveViewServer::End::Repeat};
        if (request.target == "/?cmd=liveview&type=start_audio") return LiveViewServer::Reply{200, "", LiveViewServer::End::KeepOpen};
        return LiveViewServer::Reply{200, "", LiveViewServer::End::Close};
    });
    CCamHttpStream::SetAddressMapForTesting([&](const std::string&, uint16_t) {
        return std::make_pair(std::string("127.0.0.1"), camera.Port());
    });

    // The pictures go their usual way; the first one after the close began stays on its way until
    // the render thread's deletion has begun, or 2 s, as long as a shut-down that does not wait for
    // the stream needs to get there.
    Deliveries deliveries;
    std::atomic<bool> closing{false};
    platform::Event inFlight(platform::Event::Reset::Manual);
    CHttpStreaming::SetPictureSinkForTesting([&](int first, IFrameBitmap* bitmap) {
        if (closing.load() && !inFlight.IsSet()) {
            inFlight.Set();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!RenderThreadDeletionBegun() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const bool late = RenderThreadDeletionBegun();
        const HRESULT hr = CRenderThread::EnqueBitmapFrame(first, bitmap, nullptr, -1);
        std::lock_guard<std::mutex> guard(deliveries.lock);
        deliveries.afterDeletionBegan += late ? 1 : 0;
        (hr == S_OK ? deliveries.drawn : deliveries.refused) += 1;
        return hr;
    });

    std::optional<COrvikaPCToolApp> app;
    app.emplace();
    auto stream = std::make_unique<CHttpStreamingMk3>(nullptr, nullptr);
    ASSERT_TRUE(stream->Start());
    ASSERT_TRUE(shell_test::PumpUntil([&] {
        std::lock_guard<std::mutex> guard(deliveries.lock);
        return deliveries.drawn >= 3;
    }, std::chrono::seconds(60)));

    // The close: a picture is on its way, the page hands its stream to a stop worker, the main
    // window is gone and the application object ends the program.
    closing = true;
    ASSERT_EQ(inFlight.WaitFor(20000), WAIT_OBJECT_0);
    ASSERT_TRUE(CStopLVThread::Launch(0, std::move(stream)));
    app.reset();
    ASSERT_TRUE(CStopLVThread::WaitAll(30000));

    {
        std::lock_guard<std::mutex> guard(deliveries.lock);
        EXPECT_EQ(deliveries.afterDeletionBegan, 0);
        EXPECT_EQ(deliveries.refused, 0);
        EXPECT_GE(deliveries.drawn, 4);  // the one on its way too
    }
    bool stopAsked = false;
    for (const LiveViewServer::Request& request : camera.Requests()) stopAsked = stopAsked || request.target == "/?cmd=liveview&type=stop";
    EXPECT_TRUE(stopAsked);

    CHttpStreaming::SetPictureSinkForTesting(nullptr);
    CCamHttpStream::SetAddressMapForTesting(nullptr);
    SetRenderThreadHook(nullptr);
    SetDecodeQueueFactory({});
}

// The program closes while the camera sends pictures back to back and its window has already gone:
// nothing draws the pictures any more, and the one on its way waits for room in the render
// thread's ring. The close still ends the live view and tells the camera, and the render thread
// goes with the close rather than after the picture.
TEST(CloseDuringLiveViewTest, ACloseWhileNothingDrawsThePicturesEndsTheLiveViewAndTellsTheCamera) {
    shell_test::PrivateUserFolders folders;
    InstallRenderThreadGlue();
    render_test::PresentedWindow window(kWidth, kHeight);  // outlives the render thread
    render_test::RunningRenderThread render;
    ASSERT_TRUE(render.Started());
    CRenderThread::SetWindow(&window, nullptr, nullptr);
    render_test::ShowRgbaSource(kWidth, kHeight);

    const std::string picture = LiveViewServer::SecondFormPart(jpeg_test::QuartersJpeg(kWidth, kHeight));
    LiveViewServer camera;
    camera.SetRoute([&](const LiveViewServer::Request& request) {
        if (request.target == "/?cmd=liveview&type=start") return LiveViewServer::Reply{200, picture, LiveViewServer::End::BackToBack};
        if (request.target == "/?cmd=liveview&type=start_audio") return LiveViewServer::Reply{200, "", LiveViewServer::End::KeepOpen};
        return LiveViewServer::Reply{200, "", LiveViewServer::End::Close};
    });
    CCamHttpStream::SetAddressMapForTesting([&](const std::string&, uint16_t) {
        return std::make_pair(std::string("127.0.0.1"), camera.Port());
    });

    std::optional<COrvikaPCToolApp> app;
    app.emplace();
    auto stream = std::make_unique<CHttpStreamingMk3>(nullptr, nullptr);
    ASSERT_TRUE(stream->Start());
    CQivExpander* renderer = GetRenderThread()->GetExpander();
    const int presentsBefore = window.presents;
    ASSERT_TRUE(shell_test::PumpUntil([&] {
        render_test::RunningRenderThread::Sync();
        return window.presents > presentsBefore + 2;
    }, std::chrono::seconds(60)));
    // The main window goes first, and with it the view.
    CRenderThread::ReleaseWindow(&window);
    ASSERT_TRUE(shell_test::PumpUntil([&] { return renderer->IsQueFull(); }, std::chrono::seconds(20)));

    ASSERT_TRUE(CStopLVThread::Launch(0, std::move(stream)));
    app.reset();
    EXPECT_TRUE(CStopLVThread::WaitAll(0)) << "the close left the live view running";
    EXPECT_EQ(GetRenderThread(), nullptr);
    bool stopAsked = false;
    for (const LiveViewServer::Request& request : camera.Requests()) stopAsked = stopAsked || request.target == "/?cmd=liveview&type=stop";
    EXPECT_TRUE(stopAsked) << "the camera was not told to stop";

    CCamHttpStream::SetAddressMapForTesting(nullptr);
    SetRenderThreadHook(nullptr);
    SetDecodeQueueFactory({});
}

}  // namespace
