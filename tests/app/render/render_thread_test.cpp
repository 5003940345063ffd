// The render thread: its singleton, the owner hand-over, the message handlers and the retry of a
// message whose operation lost the device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/render/base_expander.h"
#include "app/render/qiv_expander.h"
#include "app/render/render_thread.h"
#include "platform/base/process.h"
#include "platform/gfx/gfx_types.h"
#include "tests/app/render/render_test_stand_ins.h"

namespace {

class FakeWindow : public CRenderWindow {
public:
    bool GetClientSize(int32_t* width, int32_t* height) const override {
        *width = 32;
        *height = 16;
        return true;
    }
    void OnPresent(const uint8_t*, int32_t, int32_t, int32_t) override { ++presents; }
    int presents = 0;
};

class QuadExpander : public render_test::FullViewExpander {
public:
    bool GetViewAngle(float* pan, float* tilt) override {
        *pan = 12.5f;
        *tilt = 3.0f;
        return true;
    }
};

std::unique_ptr<CBaseExpander> QuadFactory(int32_t, int32_t) { return std::make_unique<QuadExpander>(); }

class NullDecodeQueue : public IDecodeQueue {
public:
    uint8_t* BeginDeque(uint32_t* itemSize) override {
        *itemSize = 0;
        return nullptr;
    }
    void EndDeque() override {}
    void Flush() override {}
    int Restructure(bool) override { return 0; }
};

// Owner callbacks in the order they were called: (name, released).
using CallLog = std::vector<std::pair<std::string, int>>;
struct Claimant {
    std::string name;
    CallLog* log;
};
void OwnerCallback(int released, void* context) {
    auto* claimant = static_cast<Claimant*>(context);
    claimant->log->emplace_back(claimant->name, released);
}

HRESULT CountReset(void* context) {
    ++*static_cast<int*>(context);
    return S_OK;
}

SourceDesc_t RgbaDesc() {
    SourceDesc_t desc;
    desc.frameKind = FrameKind_RGBA;
    desc.width = 32;
    desc.height = 16;
    desc.pitch[0] = 32 * 4;
    return desc;
}

class RenderThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRenderParameters();
        savedFactory_ = GetDefaultExpanderFactory();
        SetDefaultExpanderFactory(&QuadFactory);
        SetDecodeQueueFactory([this](uint32_t owner) {
            ownerIds.push_back(owner);
            return std::make_unique<NullDecodeQueue>();
        });
        ResetRenderThreadShutdownForTesting();
        thread = GetRenderThread();
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(thread->Start(nullptr));
    }
    void TearDown() override {
        DeleteRenderThread();
        SetDecodeQueueFactory({});
        SetDefaultExpanderFactory(savedFactory_);
        ResetRenderThreadShutdownForTesting();
        ResetRenderParameters();
    }
    // A sent message that does nothing: every message posted before it has been handled.
    static void Sync() {
        int32_t unused = 0;
        CRenderThread::Send(RTM_GET_VIEW_DIR, &unused);
    }

    CRenderThread* thread = nullptr;
    std::vector<uint32_t> ownerIds;

private:
    ExpanderFactory savedFactory_;
};

TEST_F(RenderThreadTest, OneThreadIsBuiltAndNoneAfterShutdown) {
    EXPECT_EQ(GetRenderThread(), thread);
    ASSERT_EQ(ownerIds.size(), 1u);
    EXPECT_EQ(ownerIds[0], static_cast<uint32_t>(platform::CurrentProcessId()));
    EXPECT_NE(thread->GetExpander(), nullptr);
    EXPECT_NE(thread->GetHdrQue(), nullptr);
    EXPECT_NE(thread->GetDecodeQueue(), nullptr);

    DeleteRenderThread();
    EXPECT_EQ(GetRenderThread(), nullptr);
    EXPECT_EQ(GetRenderThread(), nullptr);
    EXPECT_EQ(ownerIds.size(), 1u);  // nothing built again
    // The wrappers do nothing; the view angle reads as pan 0, tilt 1.0.
    float pan = -1.0f, tilt = -1.0f;
    CRenderThread::GetViewAngle(&pan, &tilt);
    EXPECT_EQ(pan, 0.0f);
    EXPECT_EQ(tilt, 1.0f);
    EXPECT_FALSE(CRenderThread::Send(RTM_RENDER_NEXT_FRAME, nullptr));
}

TEST_F(RenderThreadTest, ViewFollowsTheLastClaimAndEachWindowIsToldOnce) {
    FakeWindow first, second;
    CallLog log;
    Claimant a{"first", &log}, b{"second", &log};

    CRenderThread::SetWindow(&first, &OwnerCallback, &a);
    EXPECT_EQ(log, (CallLog{{"first", 0}}));

    log.clear();
    CRenderThread::SetWindow(&second, &OwnerCallback, &b);
    EXPECT_EQ(log, (CallLog{{"second", 0}, {"first", 1}}));
    const int firstPresents = first.presents;
    const int secondPresents = second.presents;
    CRenderThread::Render(nullptr);
    Sync();
    EXPECT_EQ(first.presents, firstPresents);
    EXPECT_GT(second.presents, secondPresents);

    // The owner claims again: it keeps the view and is told so, and only so.
    log.clear();
    CRenderThread::SetWindow(&second, &OwnerCallback, &b);
    EXPECT_EQ(log, (CallLog{{"second", 0}}));

    // Detaching tells the owner it lost the view.
    log.clear();
    CRenderThread::SetWindow(nullptr, nullptr, nullptr);
    EXPECT_EQ(log, (CallLog{{"second", 1}}));
    EXPECT_EQ(thread->GetExpander()->GetDevice(), nullptr);
}

// A window that goes is let go of: the sub view on it and, when it shows the view, the device and
// the claim with both its callbacks. Other windows keep what they have.
TEST_F(RenderThreadTest, AWindowThatGoesIsLetGoOfAndOtherClaimsStay) {
    FakeWindow first, second, subA, subB;
    CallLog log;
    Claimant a{"first", &log}, b{"second", &log};
    int resets = 0;
    CRenderThread::SetWindow(&first, &OwnerCallback, &a);
    CRenderThread::SetWindow(&second, &OwnerCallback, &b);
    CRenderThread::SetDeviceResetCallback(&CountReset, &resets);
    auto* views = new SubViewDesc_t;
    views->entries[0] = {&subA, 8, 8};
    views->entries[1] = {&subB, 8, 8};
    ASSERT_TRUE(thread->PostMsg(RTM_INIT_SUB_VIEWS, reinterpret_cast<uintptr_t>(views)));
    Sync();
    CQivExpander* renderer = thread->GetExpander();
    ASSERT_EQ(renderer->GetSubView(0).hwnd, &subA);

    // Windows that do not show the view go: the view and the other sub view stay.
    log.clear();
    CRenderThread::ReleaseWindow(&first);
    CRenderThread::ReleaseWindow(&subA);
    EXPECT_EQ(log, CallLog{});
    EXPECT_EQ(renderer->GetSubView(0).swapChain, nullptr);
    EXPECT_EQ(renderer->GetSubView(0).hwnd, nullptr);
    EXPECT_EQ(renderer->GetSubView(1).hwnd, &subB);
    ASSERT_NE(renderer->GetDevice(), nullptr);
    int presents = second.presents;
    CRenderThread::Render(nullptr);
    Sync();
    EXPECT_EQ(second.presents, presents + 1);

    // The window that shows it goes: nothing is drawn into it any more and its owner hears nothing,
    // neither now nor when the next window claims the view.
    CRenderThread::ReleaseWindow(&second);
    CRenderThread::ReleaseWindow(&subB);
    EXPECT_EQ(renderer->GetDevice(), nullptr);
    EXPECT_EQ(renderer->GetSubView(1).hwnd, nullptr);
    presents = second.presents;
    CRenderThread::Render(nullptr);
    Sync();
    EXPECT_EQ(second.presents, presents);
    CRenderThread::SetWindow(&first, &OwnerCallback, &a);
    EXPECT_EQ(log, (CallLog{{"first", 0}}));

    // The device-reset callback went with the claim it was set for.
    const SourceDesc_t desc = RgbaDesc();
    CRenderThread::SetSingleGlobalSource(SGExpMode_None, &desc);
    Sync();
    renderer->GetDevice()->InjectDeviceLossForTesting();
    CRenderThread::Render(nullptr);
    Sync();
    EXPECT_EQ(renderer->GetDevice()->GetDeviceRemovedReason(), S_OK);  // rebuilt
    EXPECT_EQ(resets, 0);
}

// Without a running render thread a release returns at once, and it builds none.
TEST_F(RenderThreadTest, ReleaseWithoutARunningThreadReturnsAtOnce) {
    FakeWindow window;
    DeleteRenderThread();
    ResetRenderThreadShutdownForTesting();
    CRenderThread::ReleaseWindow(&window);
    EXPECT_EQ(ownerIds.size(), 1u);  // none built
    CRenderThread* idle = GetRenderThread();  // built, never started
    ASSERT_NE(idle, nullptr);
    CRenderThread::ReleaseWindow(&window);
    ASSERT_TRUE(idle->Start(nullptr));
    ASSERT_TRUE(idle->Stop());  // ended
    CRenderThread::ReleaseWindow(&window);
    EXPECT_EQ(GetRenderThread(), idle);
}

TEST_F(RenderThreadTest, SourcesAndQueriesReachTheRenderer) {
    FakeWindow window;
    CRenderThread::SetWindow(&window, nullptr, nullptr);
    const SourceDesc_t desc = RgbaDesc();

    // A two-lens kind in the single-source message is ignored.
    auto* ignored = new SourceMsg_t{VRExpMode_EqRect, SourceKind_DualGlobal, desc};
    ASSERT_TRUE(thread->PostMsg(RTM_SET_SOURCE, reinterpret_cast<uintptr_t>(ignored)));
    TextureFormatQuery_t format;
    CRenderThread::Send(RTM_GET_TEXTURE_FORMAT, &format);
    EXPECT_EQ(format.kind, -1);

    CRenderThread::SetSingleGlobalSource(SGExpMode_None, &desc);
    CRenderThread::Send(RTM_GET_TEXTURE_FORMAT, &format);
    EXPECT_EQ(format.kind, FrameKind_RGBA);
    EXPECT_EQ(format.width, 32);
    EXPECT_EQ(format.height, 16);
    int32_t mode = -5;
    CRenderThread::Send(RTM_GET_EXP_MODE, &mode);
    EXPECT_EQ(mode, SGExpMode_None);
    float pan = 0.0f, tilt = 0.0f;
    CRenderThread::GetViewAngle(&pan, &tilt);
    EXPECT_EQ(pan, 12.5f);
    EXPECT_EQ(tilt, 3.0f);

    CRenderThread::SetFrontSource(&desc);
    mode = -5;
    CRenderThread::Send(RTM_GET_EXP_MODE, &mode);
    EXPECT_EQ(mode, -1);

    // Null records where one is needed: nothing happens and the sender is released.
    for (uint32_t message : {RTM_SET_TEXTURE_FORMAT, RTM_GET_TEXTURE_FORMAT, RTM_DRAG_VIEW, RTM_SET_VIEW_ANGLE,
                             RTM_ZOOM, RTM_GET_EXP_MODE, RTM_SKIP_QUEUED_FRAME}) {
        SCOPED_TRACE(message);
        EXPECT_TRUE(CRenderThread::Send(message, nullptr));
    }
    int32_t dropped = -1;
    CRenderThread::Send(RTM_SKIP_QUEUED_FRAME, &dropped);
    EXPECT_EQ(dropped, 0);  // empty ring
}

TEST_F(RenderThreadTest, PictureEffectKernels) {
    auto post = [&](uint32_t message, float value) { ASSERT_TRUE(thread->PostMsg(message, reinterpret_cast<uintptr_t>(new float(value)))); };
    auto active = [] {
        int32_t result = -1;
        CRenderThread::Send(RTM_IS_EFFECT_ACTIVE, &result);
        return result;
    };
    post(RTM_SET_BLUR, 1.5f);
    Sync();
    EXPECT_EQ(g_bFilter, 1);
    float sum = 0.0f;
    for (float w : g_fFilter) sum += w;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    EXPECT_GT(g_fFilter[4], g_fFilter[1]);
    EXPECT_GT(g_fFilter[1], g_fFilter[0]);
    EXPECT_EQ(active(), 1);

    post(RTM_SET_SHARPNESS, 0.0f);  // the later message wins: identity, flag clear
    EXPECT_EQ(active(), 0);
    EXPECT_EQ(g_bFilter, 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(g_fFilter[i], i == 4 ? 1.0f : 0.0f);

    post(RTM_SET_SHARPNESS, 0.9f);
    EXPECT_EQ(active(), 1);
    EXPECT_NEAR(g_fFilter[4], 1.8f, 1e-6f);
    EXPECT_NEAR(g_fFilter[0], -0.1f, 1e-6f);

    post(RTM_SET_SHARPNESS, 0.0f);
    post(RTM_SET_CONTRAST, 1.25f);
    EXPECT_EQ(active(), 1);
    EXPECT_EQ(g_fContrast, 1.25f);
    post(RTM_SET_CONTRAST, 1.0f);
    thread->PostMsg(RTM_SET_COLOR_PRESET, 2);
    EXPECT_EQ(active(), 1);
    thread->PostMsg(RTM_SET_COLOR_PRESET, 0);
    thread->PostMsg(RTM_ENABLE_EFFECT, 0);  // the switch is not looked at
    EXPECT_EQ(active(), 0);
    EXPECT_EQ(g_bColorAdjust, 0);

    float* coeff = new float[3]{0.5f, 0.75f, 1.5f};
    thread->PostMsg(RTM_SET_COLOR_COEFF, reinterpret_cast<uintptr_t>(coeff));
    float out[3] = {};
    CRenderThread::Send(RTM_GET_COLOR_COEFF, out);
    EXPECT_EQ(out[1], 0.75f);
    EXPECT_EQ(out[2], 1.5f);
}

// A real device lost while drawing: the device is rebuilt on the same window and the drawing done.
TEST_F(RenderThreadTest, LostDeviceIsRebuiltAndTheMessageDispatchedAgain) {
    FakeWindow window;
    CRenderThread::SetWindow(&window, nullptr, nullptr);
    const SourceDesc_t desc = RgbaDesc();
    CRenderThread::SetSingleGlobalSource(SGExpMode_None, &desc);
    Sync();
    CQivExpander* renderer = thread->GetExpander();
    ASSERT_NE(renderer->GetDevice(), nullptr);
    renderer->GetDevice()->InjectDeviceLossForTesting();
    const int before = window.presents;

    CRenderThread::Render(nullptr);
    Sync();
    ASSERT_NE(renderer->GetDevice(), nullptr);
    EXPECT_EQ(renderer->GetDevice()->GetDeviceRemovedReason(), S_OK);
    EXPECT_EQ(window.presents, before + 1);  // the second attempt presented
    TextureFormatQuery_t format;
    CRenderThread::Send(RTM_GET_TEXTURE_FORMAT, &format);
    EXPECT_EQ(format.kind, FrameKind_RGBA);  // the source was applied again

    // Drawing the next frame is not repeated (that would draw a later frame), but the device is
    // rebuilt at once instead of staying lost until another message fails.
    renderer->GetDevice()->InjectDeviceLossForTesting();
    CRenderThread::Send(RTM_RENDER_NEXT_FRAME, nullptr);
    ASSERT_NE(renderer->GetDevice(), nullptr);
    EXPECT_EQ(renderer->GetDevice()->GetDeviceRemovedReason(), S_OK);
}

// A renderer whose drawing always fails with the given result, counting the attempts.
class FailingRenderer : public CQivExpander {
public:
    explicit FailingRenderer(HRESULT failure) : CQivExpander(ExpanderFactory{}), failure_(failure) {}
    HRESULT Rendering(void*, const RenderTarget_t*) override {
        ++renderings;
        return failure_;
    }
    HRESULT SetRenderSize(const Size_t&) override {
        ++resizes;
        return failure_;
    }
    HRESULT SetWindow(CRenderWindow*) override { return failure_; }
    HRESULT checkDevice() override {
        ++checks;
        return S_OK;
    }
    int renderings = 0;
    int resizes = 0;
    int checks = 0;

private:
    HRESULT failure_;
};

TEST(RenderThreadRetryTest, OnlyALostDeviceIsRetriedAtMostFiveTimes) {
    struct Case {
        HRESULT failure;
        int attempts;
        int checks;
    };
    const Case cases[] = {
        {DXGI_ERROR_DEVICE_REMOVED, CRenderThread::kMaxAttempts, CRenderThread::kMaxAttempts - 1},
        {E_FAIL, 1, 0},
        {S_OK, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<uint32_t>(c.failure));
        auto owned = std::make_unique<FailingRenderer>(c.failure);
        FailingRenderer* renderer = owned.get();
        CRenderThread thread(std::move(owned), nullptr);
        ASSERT_TRUE(thread.Start(nullptr));
        std::vector<uint8_t> buffer(16);
        EXPECT_TRUE(thread.SendMsg(RTM_RENDER, reinterpret_cast<uintptr_t>(buffer.data())));  // the sender is released
        EXPECT_EQ(renderer->renderings, c.attempts);
        EXPECT_EQ(renderer->checks, c.checks);

        // A heap record goes through the same attempts and is freed once, after the last.
        EXPECT_TRUE(thread.SendMsg(RTM_SET_RENDER_SIZE, reinterpret_cast<uintptr_t>(new RenderSizeMsg_t{8, 8})));
        EXPECT_EQ(renderer->resizes, c.attempts);
        // A claim that fails tells nobody anything.
        CallLog log;
        Claimant claimant{"window", &log};
        EXPECT_TRUE(thread.SendMsg(RTM_SET_WINDOW, reinterpret_cast<uintptr_t>(new RenderOwner_t{nullptr, &OwnerCallback, &claimant})));
        EXPECT_EQ(log, c.failure < 0 ? CallLog{} : (CallLog{{"window", 0}}));
        // The thread goes on with the next message.
        EXPECT_TRUE(thread.SendMsg(RTM_RENDER, 0));
        EXPECT_EQ(renderer->renderings, 2 * c.attempts);
    }
}

}  // namespace
