// A frame decoded by the real media engine travels the main program's whole frame path: the
// shared-memory Decode queue, the render thread's producer, the texture ring, the header queue and
// a render, and the presented picture shows the clip's colour.
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/render/base_expander.h"
#include "app/render/decode_queue.h"
#include "app/render/expander_factory.h"
#include "app/render/hdr_que.h"
#include "app/render/render_thread.h"
#include "common/ipc/decode_mbq.h"
#include "tests/app/render/render_test_stand_ins.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"

namespace {

using render_test::FullViewExpander;

// Checks that the first frame of a generated single-colour clip, decoded by the engine, reaches a
// presented window with its colour intact. The adapter forwards each call of the render side's
// queue interface to the shared-memory queue it owns, so the render thread consumes what the
// engine wrote. The test opens the clip first, installs its factories, starts the thread, attaches
// a window and source description, then queues and renders one frame.
class SharedDecodeQueue : public IDecodeQueue {
public:
    explicit SharedDecodeQueue(uint32_t ownerId) : que_(ownerId) {}
    uint8_t* BeginDeque(uint32_t* itemSize) override { return que_.BeginDeque(itemSize); }
    void EndDeque() override { que_.EndDeque(); }
    void Flush() override { que_.Flush(); }
    int Restructure(bool large) override { return que_.Restructure(large); }

private:
    CDecodeMBQ que_;
};

TEST(EngineFramePath, FrameZeroOfAClipIsPresentedInItsColour) {
    // One colour, RGB(32, 192, 64), in 4:2:0.
    const std::string clip = test_media::Clip(
        "green_64x32.mp4", "-f lavfi -i color=c=0x20C040:s=64x32:r=25:d=1 -c:v libx264 -pix_fmt yuv420p");
    // Declared before the window and the thread's start, the session outlives both: the render
    // thread is deleted explicitly below, while the engine goes only at scope end.
    engine_test::EngineSession engine;
    ASSERT_TRUE(engine.connected());
    const std::optional<SourceInfo_t> source = engine.SetSource(clip);
    ASSERT_TRUE(source.has_value());
    ASSERT_EQ(source->kind, FrameKind_YUV420P);

    ResetRenderParameters();
    // Factories are process-wide, so the previous expander factory is kept and put back at the end
    // for later tests.
    const ExpanderFactory saved = GetDefaultExpanderFactory();
    SetDefaultExpanderFactory([](int32_t, int32_t) -> std::unique_ptr<CBaseExpander> {
        return std::make_unique<FullViewExpander>();
    });
    SetDecodeQueueFactory([](uint32_t ownerId) -> std::unique_ptr<IDecodeQueue> {
        return std::make_unique<SharedDecodeQueue>(ownerId);
    });
    ResetRenderThreadShutdownForTesting();
    CRenderThread* thread = GetRenderThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->Start(nullptr));
    render_test::PresentedWindow window(64, 32);
    CRenderThread::SetWindow(&window, nullptr, nullptr);
    SourceDesc_t desc;
    desc.frameKind = source->kind;
    desc.width = source->width;
    desc.height = source->height;
    // YUV420P has three planes, each with its own row pitch; the engine's values are copied rather
    // than derived from the width.
    for (int plane = 0; plane < 3; ++plane) desc.pitch[plane] = source->pitch[plane];
    CRenderThread::SetSingleGlobalSource(SGExpMode_None, &desc);

    // Frame 0 waits in the Decode queue since the engine answered.
    FrmHdr_t queued{};
    ASSERT_EQ(CRenderThread::_enqueFrame(1, nullptr, nullptr, &queued), S_OK);
    EXPECT_EQ(queued.width, 64);
    ASSERT_TRUE(thread->GetHdrQue()->Deque(nullptr));
    CRenderThread::Send(RTM_RENDER_NEXT_FRAME, nullptr);

    // Checked straight after Send with no wait, so the test relies on Send returning once the
    // render is done.
    ASSERT_GT(window.presents, 0);
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{32, 16}, std::pair{61, 29}}) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        const std::array<int, 3> bgr = window.At(x, y);
        // Channels come back as blue, green, red: 0x20C040 gives 64, 192, 32. The tolerance of 12
        // absorbs lossy coding and YUV rounding.
        EXPECT_NEAR(bgr[0], 64, 12);
        EXPECT_NEAR(bgr[1], 192, 12);
        EXPECT_NEAR(bgr[2], 32, 12);
    }

    // Runs while the window is still alive, since the thread was given its address.
    DeleteRenderThread();
    SetDecodeQueueFactory({});
    SetDefaultExpanderFactory(saved);
    ResetRenderParameters();
}

}  // namespace
