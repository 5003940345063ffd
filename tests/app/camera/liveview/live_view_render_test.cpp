// The live view's pictures through the real frame path: the render thread draws each one, in the
// order the camera sent them.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/camera/cam_http_stream.h"
#include "app/camera/http_streaming_mk1.h"
#include "app/render/base_expander.h"
#include "app/render/expander_factory.h"
#include "app/render/render_thread.h"
#include "platform/image/jpeg_encoder.h"
#include "tests/app/render/render_test_stand_ins.h"
#include "tools/camera_sim/live_view_server.h"

namespace {

// Start, the RGBA source and the JPEG encoder all use this one size, so the picture fills the view
// without scaling and its stride is 64 * 4 = 256 bytes.
constexpr int kWidth = 64;
constexpr int kHeight = 32;

// Keeps the green level of the middle pixel of every presented picture.
class LevelWindow : public render_test::PresentedWindow {
public:
    LevelWindow() : PresentedWindow(kWidth, kHeight) {}
    void OnPresent(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) override {
        PresentedWindow::OnPresent(pixels, width, height, stride);
        // The render thread presents while the test thread polls, so the list is touched only
        // under the lock.
        std::lock_guard<std::mutex> guard(lock);
        levels.push_back(At(width / 2, height / 2)[1]);
    }
    // Returns a copy, so the caller can walk the levels without holding up the next present.
    std::vector<int> Levels() {
        std::lock_guard<std::mutex> guard(lock);
        return levels;
    }
    std::mutex lock;
    std::vector<int> levels;
};

std::unique_ptr<CBaseExpander> FullView(int32_t, int32_t) { return std::make_unique<render_test::FullViewExpander>(); }

// Each byte of each pixel gets the same level. The picture is a flat grey, so JPEG loss stays
// small and the middle pixel stands for the whole picture.
std::vector<uint8_t> Jpeg(uint8_t level) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, level);
    std::vector<uint8_t> out;
    platform::CJpegEncoder::Encode(pixels.data(), kWidth, kHeight, kWidth * 4, 90, {}, out);
    return out;
}

TEST(LiveViewRender, PicturesAreDrawnInOrder) {
    ResetRenderParameters();
    // The factory is process-wide state, so it is kept here and put back at the end for the tests
    // that follow.
    const ExpanderFactory saved = GetDefaultExpanderFactory();
    SetDefaultExpanderFactory(&FullView);
    ResetRenderThreadShutdownForTesting();
    CRenderThread* thread = GetRenderThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->Start(nullptr));
    LevelWindow window;
    CRenderThread::SetWindow(&window, nullptr, nullptr);
    // The page sets the source before it starts the live view.
    render_test::ShowRgbaSource(kWidth, kHeight);

    // Neighbours lie 60 apart and the lowest is above the 20 that drawn() ignores. With a
    // tolerance of 8 no two levels can be confused.
    const std::vector<uint8_t> levels = {40, 100, 160, 220};
    std::string body;
    for (const uint8_t level : levels) body += LiveViewServer::FirstFormPart(Jpeg(level));
    LiveViewServer camera;
    // KeepOpen leaves the connection up after the fourth part, so the stream meets no end while
    // pictures are still being drawn. The body is captured by reference and has to outlive the
    // camera's use of it.
    camera.SetRoute([&](const LiveViewServer::Request&) { return LiveViewServer::Reply{200, body, LiveViewServer::End::KeepOpen}; });
    // Must be in place before Start, because it sends the stream's connection to the local server
    // on whatever port it got.
    CCamHttpStream::SetAddressMapForTesting([&](const std::string&, uint16_t) { return std::make_pair(std::string("127.0.0.1"), camera.Port()); });

    CHttpStreamingMk1 stream(nullptr, nullptr);
    ASSERT_TRUE(stream.Start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto drawn = [&] {
        std::vector<int> distinct;
        for (const int level : window.Levels()) {
            if (level < 20) continue;  // the view before the first picture
            // One picture may be presented many times, so a level counts only when it differs from
            // the last kept one by more than 8. Presented levels 0, 41, 41, 99, 100 give {41, 99}.
            if (distinct.empty() || std::abs(distinct.back() - level) > 8) distinct.push_back(level);
        }
        return distinct;
    };
    // Running out of time is no failure here; the size check below reports which case it was.
    while (drawn().size() < levels.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(stream.Stop());
    CCamHttpStream::SetAddressMapForTesting(nullptr);

    const std::vector<int> seen = drawn();
    ASSERT_EQ(seen.size(), levels.size());
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(seen[i], levels[i], 8) << i;

    // The render thread was given the address of the local window, so it has to go before the
    // window leaves scope.
    DeleteRenderThread();
    SetDefaultExpanderFactory(saved);
    ResetRenderParameters();
}

}  // namespace
