// The frame path: frames from the Decode queue and bitmaps travel through the texture ring and the
// header queue to the render thread, which draws and presents them.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/render/audio_sink.h"
#include "app/render/base_expander.h"
#include "app/render/frame_bitmap.h"
#include "app/render/hdr_que.h"
#include "app/render/qiv_expander.h"
#include "app/render/render_thread.h"
#include "platform/base/event.h"
#include "platform/gfx/gfx_types.h"
#include "tests/app/render/render_test_stand_ins.h"

namespace {

using namespace std::chrono_literals;

using FakeWindow = render_test::PresentedWindow;

// What the renderer last handed to the projection with a frame (written on the render thread, read
// after a sent message has returned).
struct HandedPose {
    qivexputil::CMatrix matrix;
    std::vector<float> pointsX;
    int64_t frameIndex = -2;
};
HandedPose g_handed;

// The source picture over the whole view.
class QuadExpander : public render_test::FullViewExpander {
public:
    void SetFrameMatrix(const qivexputil::CMatrix& matrix) override {
        g_handed.matrix = matrix;
        CBaseExpander::SetFrameMatrix(matrix);
    }
    void SetFramePoints(const qivexputil::Vector3_t* points, int64_t count, int64_t frameIndex) override {
        g_handed.pointsX.clear();
        for (int64_t i = 0; i < count; ++i) g_handed.pointsX.push_back(points[i].x);
        g_handed.frameIndex = frameIndex;
        CBaseExpander::SetFramePoints(points, count, frameIndex);
    }
};

std::unique_ptr<CBaseExpander> QuadFactory(int32_t, int32_t) { return std::make_unique<QuadExpander>(); }

// Holds a frame hand-in back at one step, so that it is under way while the test goes on.
struct HandInGate {
    platform::Event entered{platform::Event::Reset::Manual};
    platform::Event open{platform::Event::Reset::Manual};
    void Pass() {
        entered.Set();
        open.WaitFor(60000);
    }
};

// The Decode queue as the engine fills it: whole items, a dequeue lock held from BeginDeque to
// EndDeque, and a Flush that waits for that lock (as the shared-memory queue does).
class FakeDecodeQueue : public IDecodeQueue {
public:
    ~FakeDecodeQueue() override {
        if (destroyed) *destroyed = true;
    }
    void Push(std::vector<uint8_t> item) {
        std::lock_guard<std::mutex> lock(state_);
        items_.push_back(std::move(item));
    }
    uint8_t* BeginDeque(uint32_t* itemSize) override {
        if (gate) gate->Pass();
        dequeLock_.lock();
        std::lock_guard<std::mutex> lock(state_);
        *itemSize = 0;
        if (items_.empty()) return nullptr;
        current_ = std::move(items_.front());
        items_.pop_front();
        *itemSize = static_cast<uint32_t>(current_.size());
        return current_.data();
    }
    void EndDeque() override {
        {
            std::lock_guard<std::mutex> lock(state_);
            current_.clear();
            ++endDeques_;
        }
        changed_.notify_all();
        dequeLock_.unlock();
    }
    void Flush() override {
        std::lock_guard<std::mutex> deque(dequeLock_);
        std::lock_guard<std::mutex> lock(state_);
        items_.clear();
        ++flushes;
    }
    int Restructure(bool) override { return 0; }
    // False when fewer than count dequeues ended within the time-out.
    bool WaitEndDeques(int count) {
        std::unique_lock<std::mutex> lock(state_);
        return changed_.wait_for(lock, 10s, [&] { return endDeques_ >= count; });
    }
    size_t Queued() {
        std::lock_guard<std::mutex> lock(state_);
        return items_.size();
    }
    int flushes = 0;
    HandInGate* gate = nullptr;                 // holds every dequeue back when set
    std::atomic<bool>* destroyed = nullptr;  // set when the render thread deletes the queue

private:
    std::mutex dequeLock_;
    std::mutex state_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> items_;
    std::vector<uint8_t> current_;
    int endDeques_ = 0;
};

class FakePlayer : public IAudioSink {
public:
    explicit FakePlayer(int32_t channels) : channels_(channels) {}
    void PushBuffer(const uint8_t* data, uint32_t bytes) override { pushes.emplace_back(data, data + bytes); }
    int32_t GetChannels() const override { return channels_; }
    std::vector<std::vector<uint8_t>> pushes;

private:
    int32_t channels_;
};

class VectorBitmap : public IFrameBitmap {
public:
    VectorBitmap(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r) : width_(width), height_(height) {
        pixels_.resize(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < pixels_.size(); i += 4) {
            pixels_[i] = b;
            pixels_[i + 1] = g;
            pixels_[i + 2] = r;
            pixels_[i + 3] = 255;
        }
    }
    int32_t GetWidth() const override { return width_; }
    int32_t GetHeight() const override { return height_; }
    int LockBits(const uint8_t** pixels, int32_t* stride) override {
        if (lockStatus != 0) return lockStatus;
        ++locked;
        *pixels = pixels_.data();
        *stride = width_ * 4;
        return 0;
    }
    void UnlockBits() override { --locked; }
    int lockStatus = 0;
    int locked = 0;

private:
    int32_t width_, height_;
    std::vector<uint8_t> pixels_;
};

// A picture whose lock waits at the gate: a live-view picture on its way to the renderer.
class GatedBitmap : public VectorBitmap {
public:
    GatedBitmap(HandInGate& gate, int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r)
        : VectorBitmap(width, height, b, g, r), gate_(gate) {}
    int LockBits(const uint8_t** pixels, int32_t* stride) override {
        gate_.Pass();
        return VectorBitmap::LockBits(pixels, stride);
    }

private:
    HandInGate& gate_;
};

FrmHdr_t Header(int32_t kind, int32_t width, int32_t height, int64_t frameIndex) {
    FrmHdr_t h;
    std::memset(&h, 0, sizeof(h));
    h.kind = kind;
    h.width = width;
    h.height = height;
    h.frameIndex = frameIndex;
    if (kind == FrameKind_RGBA) {
        h.pitch[0] = width * 4;
    } else {
        h.pitch[0] = width;
        h.pitch[1] = h.pitch[2] = width / 2;
    }
    return h;
}

std::vector<uint8_t> WithHeader(const FrmHdr_t& h, size_t bodyBytes) {
    std::vector<uint8_t> item(sizeof(FrmHdr_t) + bodyBytes, 0);
    std::memcpy(item.data(), &h, sizeof(h));
    return item;
}

std::vector<uint8_t> SolidRgbaItem(int32_t width, int32_t height, int64_t frameIndex, uint8_t b, uint8_t g, uint8_t r) {
    const FrmHdr_t h = Header(FrameKind_RGBA, width, height, frameIndex);
    std::vector<uint8_t> item = WithHeader(h, static_cast<size_t>(width) * height * 4);
    for (size_t i = sizeof(FrmHdr_t); i < item.size(); i += 4) {
        item[i] = b;
        item[i + 1] = g;
        item[i + 2] = r;
        item[i + 3] = 255;
    }
    return item;
}

// A full-range 4:2:0 frame: Y 128, U 200, V 255 (magenta), followed by zeros, so a V plane read from
// the wrong place shows as another colour.
std::vector<uint8_t> MagentaYuvItem(int32_t width, int32_t height, int64_t frameIndex) {
    const FrmHdr_t h = Header(FrameKind_YUVJ420P, width, height, frameIndex);
    const size_t ySize = static_cast<size_t>(width) * height;
    const size_t cSize = static_cast<size_t>(width / 2) * (height / 2);
    std::vector<uint8_t> item = WithHeader(h, ySize + 2 * cSize + static_cast<size_t>(width) * 4);
    uint8_t* body = item.data() + sizeof(FrmHdr_t);
    std::memset(body, 128, ySize);
    std::memset(body + ySize, 200, cSize);
    std::memset(body + ySize + cSize, 255, cSize);
    return item;
}

void ExpectMagenta(const std::array<int, 3>& bgr) {
    EXPECT_GE(bgr[0], 200);
    EXPECT_LE(bgr[1], 60);
    EXPECT_GE(bgr[2], 200);
}

class FramePathTest : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 64;
    static constexpr int32_t kHeight = 33;  // odd: the chroma planes have 16 rows

    void SetUp() override {
        ResetRenderParameters();
        savedFactory_ = GetDefaultExpanderFactory();
        SetDefaultExpanderFactory(&QuadFactory);
        SetDecodeQueueFactory([this](uint32_t) {
            auto q = std::make_unique<FakeDecodeQueue>();
            queue = q.get();
            return q;
        });
        ResetRenderThreadShutdownForTesting();
        thread = GetRenderThread();
        ASSERT_NE(thread, nullptr);
        ASSERT_NE(queue, nullptr);
        ASSERT_TRUE(thread->Start(nullptr));
        CRenderThread::SetWindow(&window, nullptr, nullptr);
        render_test::ShowRgbaSource(kWidth, kHeight);
    }
    void TearDown() override {
        DeleteRenderThread();
        SetDecodeQueueFactory({});
        SetDefaultExpanderFactory(savedFactory_);
        ResetRenderParameters();
    }
    TextureFormatQuery_t Format() {
        TextureFormatQuery_t q;
        CRenderThread::Send(RTM_GET_TEXTURE_FORMAT, &q);
        return q;
    }
    // Takes the oldest header (as the presentation does) and draws the next frame.
    void Present(FrmHdr_t* header = nullptr) {
        EXPECT_TRUE(thread->GetHdrQue()->Deque(header));
        CRenderThread::Send(RTM_RENDER_NEXT_FRAME, nullptr);
    }

    FakeWindow window{kWidth, kHeight};
    CRenderThread* thread = nullptr;
    FakeDecodeQueue* queue = nullptr;

private:
    ExpanderFactory savedFactory_;
};

TEST_F(FramePathTest, DecodedFramesAreDrawnAndFormatChangesFollowTheKind) {
    queue->Push(SolidRgbaItem(kWidth, kHeight, 7, 10, 200, 30));
    FrmHdr_t out{};
    ASSERT_EQ(CRenderThread::_enqueFrame(1, nullptr, nullptr, &out), S_OK);
    EXPECT_EQ(out.frameIndex, 7);
    EXPECT_EQ(thread->GetHdrQue()->GetCount(), 1);
    FrmHdr_t presented{};
    Present(&presented);
    EXPECT_EQ(presented.frameIndex, 7);
    EXPECT_EQ(window.At(5, 5), (std::array<int, 3>{10, 200, 30}));
    EXPECT_EQ(window.At(kWidth - 1, kHeight - 1), (std::array<int, 3>{10, 200, 30}));

    // A planar frame: the render thread is told the new format first. U starts height x pitch 0 after
    // Y and V (height / 2) x pitch 1 after U; top and bottom rows both show the right chroma.
    queue->Push(MagentaYuvItem(kWidth, kHeight, 8));
    ASSERT_EQ(CRenderThread::_enqueFrame(0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Format().kind, FrameKind_YUVJ420P);
    Present();
    ExpectMagenta(window.At(kWidth / 2, 0));
    ExpectMagenta(window.At(kWidth / 2, kHeight - 1));

    // And back to packed pixels.
    queue->Push(SolidRgbaItem(kWidth, kHeight, 9, 250, 0, 0));
    ASSERT_EQ(CRenderThread::_enqueFrame(0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Format().kind, FrameKind_RGBA);
    Present();
    EXPECT_EQ(window.At(20, 20), (std::array<int, 3>{250, 0, 0}));
}

TEST_F(FramePathTest, EnqueAndRenderDrawsAtOnceAndLeavesNoHeader) {
    queue->Push(SolidRgbaItem(kWidth, kHeight, 3, 1, 2, 250));
    FrmHdr_t out{};
    EXPECT_TRUE(CRenderThread::EnqueAndRender(1, &out, nullptr));
    EXPECT_EQ(out.frameIndex, 3);
    EXPECT_EQ(thread->GetHdrQue()->GetCount(), 0);
    EXPECT_EQ(window.At(10, 10), (std::array<int, 3>{1, 2, 250}));
    EXPECT_FALSE(CRenderThread::EnqueAndRender(1, &out, nullptr));  // nothing decoded
}

TEST_F(FramePathTest, EmptyQueueAndUnknownKindAreRefused) {
    // Nothing decoded yet: refused, no header, the queue stays usable.
    EXPECT_EQ(CRenderThread::_enqueFrame(0, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(thread->GetHdrQue()->GetCount(), 0);

    // An unknown kind hands no picture over, but its header is queued and its sound played.
    FrmHdr_t h = Header(5, kWidth, kHeight, 4);
    h.audioOffset = 16;
    h.audioSamples = 4;
    std::vector<uint8_t> item = WithHeader(h, 16 + 4 * 4);
    FakePlayer player(2);
    queue->Push(item);
    EXPECT_EQ(CRenderThread::_enqueFrame(0, &player, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(thread->GetHdrQue()->GetCount(), 1);
    EXPECT_EQ(player.pushes.size(), 1u);

    queue->Push(SolidRgbaItem(kWidth, kHeight, 5, 9, 9, 9));
    EXPECT_EQ(CRenderThread::_enqueFrame(0, nullptr, nullptr, nullptr), S_OK);
}

// The sound of an item is handed on with the player's channel count: a mono item holds sample
// count x 2 bytes, and whatever follows it is not sound.
TEST_F(FramePathTest, SoundLengthFollowsTheChannelCount) {
    struct Case {
        int32_t channels;
        uint32_t offset;
        uint32_t samples;
        size_t expectedBytes;  // 0: nothing pushed
    };
    const Case cases[] = {
        {1, 8, 100, 200},
        {2, 8, 100, 400},
        {2, 8, 0, 0},    // an offset without samples: no sound
        {2, 0, 100, 0},  // samples without an offset: no sound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channels " << c.channels << " samples " << c.samples);
        FrmHdr_t h = Header(FrameKind_RGBA, kWidth, kHeight, 1);
        h.audioOffset = c.offset;
        h.audioSamples = c.samples;
        const size_t soundAt = sizeof(FrmHdr_t) + c.offset;
        std::vector<uint8_t> item = WithHeader(h, c.offset + 400 + 64);
        for (size_t i = soundAt; i < item.size(); ++i) item[i] = 0xEE;  // beyond the sound
        for (size_t i = 0; i < c.expectedBytes; ++i) item[soundAt + i] = static_cast<uint8_t>(i);
        // The picture must fit in the item: the planes of a 64 x 33 RGBA frame are larger, so this
        // frame has no picture but still its sound.
        FakePlayer player(c.channels);
        queue->Push(item);
        CRenderThread::_enqueFrame(0, &player, nullptr, nullptr);
        if (c.expectedBytes == 0) {
            EXPECT_TRUE(player.pushes.empty());
        } else {
            ASSERT_EQ(player.pushes.size(), 1u);
            ASSERT_EQ(player.pushes[0].size(), c.expectedBytes);
            for (size_t i = 0; i < c.expectedBytes; ++i) ASSERT_EQ(player.pushes[0][i], static_cast<uint8_t>(i));
        }
        thread->GetHdrQue()->Clear();
    }
}

// A producer whose frame finds the ring full must not hold the Decode queue while it waits: the
// render thread takes that lock to flush the queue, and only the render thread frees the ring.
TEST_F(FramePathTest, ProducerWaitingForTheRingDoesNotBlockAFlush) {
    // The ring holds five; the reservation that fills it waits until the render thread takes one.
    for (uint8_t i = 1; i <= 4; ++i) {
        queue->Push(SolidRgbaItem(kWidth, kHeight, i, 0, 0, static_cast<uint8_t>(i * 10)));
        ASSERT_EQ(CRenderThread::_enqueFrame(i == 1, nullptr, nullptr, nullptr), S_OK);
    }
    queue->Push(SolidRgbaItem(kWidth, kHeight, 5, 0, 200, 0));
    queue->Push(SolidRgbaItem(kWidth, kHeight, 6, 200, 0, 0));

    HRESULT fifth = E_FAIL;
    std::thread producer([&] { fifth = CRenderThread::_enqueFrame(0, nullptr, nullptr, nullptr); });
    // The producer gives its item back before it waits for the ring.
    const bool released = queue->WaitEndDeques(5);
    EXPECT_TRUE(released);
    if (released) CRenderThread::Send(RTM_FLUSH_DECODE_QUEUE, nullptr);
    EXPECT_EQ(queue->flushes, released ? 1 : 0);
    EXPECT_EQ(queue->Queued(), 0u);  // frame 6 flushed

    Present();  // draws frame 1 and so makes room for frame 5
    EXPECT_EQ(window.At(3, 3), (std::array<int, 3>{0, 0, 10}));
    producer.join();
    EXPECT_EQ(fifth, S_OK);
    for (int64_t i = 2; i <= 5; ++i) {
        FrmHdr_t h{};
        Present(&h);
        EXPECT_EQ(h.frameIndex, i);
    }
    EXPECT_EQ(window.At(3, 3), (std::array<int, 3>{0, 200, 0}));
}

// The render thread's clock in the next test, moved by the test alone.
std::atomic<uint64_t> g_testNowMs{1000};
uint64_t TestNowMs() { return g_testNowMs.load(); }

// A picture asked for while a movie's frames come (each step of a drag during play) is left to the
// next frame, which is then the only picture drawn; when no frame follows (the movie paused just
// then), it is drawn once kOwedPictureMs have passed. The render thread counts time by the test's
// clock, so that no load of the machine can make the frames look stopped.
TEST_F(FramePathTest, APictureAskedForWhileFramesComeIsLeftToTheNextFrameOrDrawnWhenNoneFollows) {
    CRenderThread::SetClockForTesting(&TestNowMs);
    struct RestoreClock {
        ~RestoreClock() { CRenderThread::SetClockForTesting(nullptr); }
    } restoreClock;
    int32_t unused = 0;
    // Answered once the render thread has handled every message before it.
    const auto sync = [&] { CRenderThread::Send(RTM_GET_VIEW_DIR, &unused); };
    VectorBitmap bitmap(kWidth, kHeight, 30, 60, 90);
    const auto frameAfterMs = [&](uint64_t ms) {
        g_testNowMs += ms;
        return CRenderThread::EnqueBitmapFrame(0, &bitmap, nullptr, -1);
    };
    const auto askAfterMs = [&](uint64_t ms) {
        g_testNowMs += ms;
        CRenderThread::Render(nullptr);
        sync();
    };
    // The render thread looks at the clock before it takes each message: by the second answer it
    // has looked since the clock moved.
    const auto passMs = [&](uint64_t ms) {
        g_testNowMs += ms;
        sync();
        sync();
    };
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(frameAfterMs(20), S_OK);
    sync();
    const int afterFrames = window.presents;

    askAfterMs(10);
    EXPECT_EQ(window.presents, afterFrames) << "a picture of its own while frames come";
    ASSERT_EQ(frameAfterMs(20), S_OK);
    passMs(10 * CRenderThread::kOwedPictureMs);
    EXPECT_EQ(window.presents, afterFrames + 1) << "the next frame shows the view and nothing else is drawn";

    // The frames come again, then stop right after a picture is asked for.
    for (int frame = 0; frame < 2; ++frame) ASSERT_EQ(frameAfterMs(20), S_OK);
    sync();
    const int beforeAsking = window.presents;
    askAfterMs(10);
    EXPECT_EQ(window.presents, beforeAsking);
    passMs(CRenderThread::kOwedPictureMs);
    EXPECT_EQ(window.presents, beforeAsking + 1) << "the owed picture was not drawn";
    EXPECT_EQ(window.At(10, 10), (std::array<int, 3>{30, 60, 90}));
    passMs(10 * CRenderThread::kOwedPictureMs);
    EXPECT_EQ(window.presents, beforeAsking + 1) << "drawn twice";
}

TEST_F(FramePathTest, BitmapsAreDrawnAndResizeTheFormat) {
    VectorBitmap small(kWidth, kHeight, 30, 60, 90);
    EXPECT_EQ(CRenderThread::EnqueBitmapFrame(0, &small, nullptr, -1), S_OK);
    EXPECT_EQ(small.locked, 0);
    EXPECT_EQ(window.At(10, 10), (std::array<int, 3>{30, 60, 90}));

    VectorBitmap large(kWidth * 2, kHeight * 2, 90, 60, 30);
    EXPECT_EQ(CRenderThread::EnqueBitmapFrame(0, &large, nullptr, -1), S_OK);
    const TextureFormatQuery_t f = Format();
    EXPECT_EQ(f.kind, FrameKind_RGBA);
    EXPECT_EQ(f.width, kWidth * 2);
    EXPECT_EQ(f.height, kHeight * 2);
    EXPECT_EQ(window.At(10, 10), (std::array<int, 3>{90, 60, 30}));

    EXPECT_EQ(CRenderThread::EnqueBitmapFrame(0, nullptr, nullptr, -1), E_INVALIDARG);
    VectorBitmap broken(8, 8, 0, 0, 0);
    broken.lockStatus = 7;
    EXPECT_EQ(CRenderThread::EnqueBitmapFrame(0, &broken, nullptr, -1), E_FAIL);
    EXPECT_EQ(window.At(10, 10), (std::array<int, 3>{90, 60, 30}));
}

// Twelve frames of poses: matrix n carries n in its translation; three angular-rate samples per frame,
// sample i with x = i.
qivutil::ImageInfo_t::FramePose_t TwelvePoses() {
    qivutil::ImageInfo_t::FramePose_t pose;
    pose.count = 12;
    pose.highRateDual = 1;
    pose.matrices.resize(12);
    for (int n = 0; n < 12; ++n) pose.matrices[static_cast<size_t>(n)].m[3][0] = static_cast<float>(n);
    pose.axes[0].count = 36;
    for (int i = 0; i < 36; ++i) pose.axes[0].samples.push_back({static_cast<float>(i), 0.0f, 0.0f});
    pose.axes[0].perFrameNum = 3;
    pose.axes[0].perFrameDen = 1;
    return pose;
}

TEST_F(FramePathTest, PoseAndSamplesTravelWithTheFrame) {
    const auto pose = TwelvePoses();
    struct Case {
        const char* what;
        bool bitmap;
        int64_t frameIndex;
        float matrixEntry;           // translation of the matrix handed on (0 also for the identity)
        std::vector<float> samples;  // x of the samples handed on
    };
    const Case cases[] = {
        {"decoded frame 10", false, 10, 10.0f, {30, 31, 32}},
        {"bitmap 10: first matrix, samples of frame 10", true, 10, 0.0f, {30, 31, 32}},
        {"decoded frame past the track", false, 12, 0.0f, {}},
        {"first decoded frame", false, -1, 0.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_handed = HandedPose{};
        if (c.bitmap) {
            VectorBitmap bitmap(kWidth, kHeight, 1, 1, 1);
            ASSERT_EQ(CRenderThread::EnqueBitmapFrame(0, &bitmap, &pose, c.frameIndex), S_OK);
        } else {
            queue->Push(SolidRgbaItem(kWidth, kHeight, c.frameIndex, 1, 1, 1));
            ASSERT_TRUE(CRenderThread::EnqueAndRender(0, nullptr, &pose));
        }
        EXPECT_EQ(g_handed.frameIndex, c.frameIndex);
        EXPECT_EQ(g_handed.matrix.m[3][0], c.matrixEntry);
        EXPECT_EQ(g_handed.matrix.m[0][0], 1.0f);
        EXPECT_EQ(g_handed.pointsX, c.samples);
    }
}

// A producer hands a picture (the live view) or a decoded frame (a movie) in on a thread of its
// own; the hand-in is held back at the gate (the bitmap's lock, the Decode queue's dequeue) once it
// has begun.
class HandInUnderWay {
public:
    HandInUnderWay(bool bitmap, FakeDecodeQueue& queue, int32_t width, int32_t height)
        : bitmap_(gate, width, height, 40, 80, 120) {
        if (!bitmap) {
            queue.gate = &gate;
            queue.Push(SolidRgbaItem(width, height, 0, 40, 80, 120));
        }
        producer_ = std::thread([this, bitmap] {
            result = bitmap ? CRenderThread::EnqueBitmapFrame(0, &bitmap_, nullptr, -1)
                            : (CRenderThread::EnqueAndRender(0, nullptr, nullptr) ? S_OK : E_FAIL);
        });
    }
    ~HandInUnderWay() { Finish(); }
    bool Entered() { return gate.entered.WaitFor(10000) == WAIT_OBJECT_0; }
    // Lets it go on and waits for its end.
    void Finish() {
        gate.open.Set();
        if (producer_.joinable()) producer_.join();
    }

    HandInGate gate;
    std::atomic<HRESULT> result{S_FALSE};  // until it has ended

private:
    GatedBitmap bitmap_;
    std::thread producer_;
};

bool RenderThreadDeletionBegun() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (GetRenderThread() != nullptr) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST_F(FramePathTest, DeletionWaitsForTheHandInsUnderWayAndStartsNoNewOne) {
    for (const bool bitmap : {true, false}) {
        SCOPED_TRACE(bitmap ? "picture" : "decoded frame");
        if (!bitmap) {
            TearDown();
            SetUp();
        }
        std::atomic<bool> queueGone{false};
        queue->destroyed = &queueGone;
        HandInUnderWay handIn(bitmap, *queue, kWidth, kHeight);
        ASSERT_TRUE(handIn.Entered());

        platform::Event deleted(platform::Event::Reset::Manual);
        std::thread deleter([&] {
            DeleteRenderThread();
            deleted.Set();
        });
        ASSERT_TRUE(RenderThreadDeletionBegun());
        VectorBitmap late(kWidth, kHeight, 1, 1, 1);
        EXPECT_EQ(CRenderThread::EnqueBitmapFrame(0, &late, nullptr, -1), D3DERR_INVALIDCALL);
        EXPECT_FALSE(CRenderThread::EnqueAndRender(0, nullptr, nullptr));
        // The thread, its renderer and its queues stay while the hand-in is under way.
        EXPECT_NE(deleted.WaitFor(300), WAIT_OBJECT_0) << "the render thread went during a hand-in";
        EXPECT_FALSE(queueGone.load());

        handIn.Finish();
        EXPECT_EQ(handIn.result.load(), S_OK);
        EXPECT_EQ(window.At(10, 10), (std::array<int, 3>{40, 80, 120}));
        EXPECT_EQ(deleted.WaitFor(60000), WAIT_OBJECT_0);
        deleter.join();
        EXPECT_TRUE(queueGone.load());
    }
}

TEST_F(FramePathTest, AHandInThatOutlastsTheWaitDeletesTheThreadWhenItEnds) {
    CRenderThread::SetHandInWaitForTesting(50);
    std::atomic<bool> queueGone{false};
    queue->destroyed = &queueGone;
    HandInUnderWay handIn(true, *queue, kWidth, kHeight);
    ASSERT_TRUE(handIn.Entered());

    // The deletion gives up waiting and returns; the thread stays for the hand-in.
    DeleteRenderThread();
    EXPECT_EQ(GetRenderThread(), nullptr);
    EXPECT_FALSE(queueGone.load());
    handIn.Finish();
    EXPECT_EQ(handIn.result.load(), S_OK);
    EXPECT_EQ(window.At(10, 10), (std::array<int, 3>{40, 80, 120}));
    EXPECT_TRUE(queueGone.load()) << "the last hand-in deletes the thread";
    CRenderThread::SetHandInWaitForTesting(0);
}

// The window has gone, so nothing takes frames out of the ring any more, and a producer hands
// pictures in back to back (as the live view does) until one waits for room. Once the render
// thread's deletion has begun, that picture is dropped and its hand-in ends; another hand-in, held
// back at its gate, keeps the thread meanwhile.
TEST_F(FramePathTest, AHandInWaitingForRoomEndsOnceTheDeletionHasBegun) {
    std::atomic<bool> queueGone{false};
    queue->destroyed = &queueGone;
    HandInUnderWay held(true, *queue, kWidth, kHeight);
    ASSERT_TRUE(held.Entered());
    CRenderThread::ReleaseWindow(&window);

    std::atomic<int> handedIn{0};
    std::atomic<HRESULT> last{S_FALSE};
    platform::Event producerEnded(platform::Event::Reset::Manual);
    std::thread producer([&] {
        VectorBitmap picture(kWidth, kHeight, 10, 20, 30);
        HRESULT hr = S_OK;
        while ((hr = CRenderThread::EnqueBitmapFrame(0, &picture, nullptr, -1)) == S_OK) ++handedIn;
        last = hr;
        producerEnded.Set();
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!thread->GetExpander()->IsQueFull() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(thread->GetExpander()->IsQueFull());
    EXPECT_NE(producerEnded.WaitFor(100), WAIT_OBJECT_0) << "the producer waits for room";

    std::thread deleter([] { DeleteRenderThread(); });
    ASSERT_TRUE(RenderThreadDeletionBegun());
    EXPECT_EQ(producerEnded.WaitFor(20000), WAIT_OBJECT_0) << "the hand-in still waits for room";
    EXPECT_EQ(last.load(), E_FAIL);
    EXPECT_EQ(handedIn.load(), 4);
    // Without that end the producer would stay; re-creating the ring releases it (the held hand-in
    // keeps the thread).
    if (!producerEnded.IsSet()) thread->PostMsg(RTM_SET_QUE_SIZE, 3);
    producer.join();

    held.Finish();
    deleter.join();
    EXPECT_TRUE(queueGone.load());
}

TEST(FramePathNoThreadTest, EverythingIsRefusedAfterShutdown) {
    ResetRenderThreadShutdownForTesting();
    DeleteRenderThread();
    EXPECT_EQ(GetRenderThread(), nullptr);
    EXPECT_EQ(CRenderThread::_enqueFrame(0, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_FALSE(CRenderThread::EnqueAndRender(0, nullptr, nullptr));
    VectorBitmap bitmap(4, 4, 0, 0, 0);
    EXPECT_EQ(CRenderThread::EnqueBitmapFrame(0, &bitmap, nullptr, -1), D3DERR_INVALIDCALL);
    ResetRenderThreadShutdownForTesting();
}

// Waits (yielding) until a producer waits for room in the queue; false after a generous time-out.
bool WaitForWaitingProducer(CHdrQue& que) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (que.GetWaitingProducers() == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The header queue holds five; a sixth producer waits until the presentation takes one.
TEST(HdrQueTest, SixthHeaderWaitsForRoomAndOrderIsKept) {
    CHdrQue que;
    for (int64_t i = 1; i <= 5; ++i) {
        FrmHdr_t h{};
        h.frameIndex = i;
        ASSERT_TRUE(que.Enque(h));
    }
    std::thread producer([&] {
        FrmHdr_t h{};
        h.frameIndex = 6;
        EXPECT_TRUE(que.Enque(h));
    });
    ASSERT_TRUE(WaitForWaitingProducer(que));
    EXPECT_EQ(que.GetCount(), 5);
    EXPECT_TRUE(que.Deque(nullptr));  // drops frame 1 without copying it
    producer.join();
    EXPECT_EQ(que.GetCount(), 5);
    for (int64_t i = 2; i <= 6; ++i) {
        FrmHdr_t h{};
        ASSERT_TRUE(que.Deque(&h));
        EXPECT_EQ(h.frameIndex, i);
    }
    EXPECT_FALSE(que.Deque(nullptr));
}

// A producer that waits for room is woken by Clear and by the queue's end, never left hanging.
TEST(HdrQueTest, ClearAndDestructionWakeAWaitingProducer) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cleared");
        auto que = std::make_unique<CHdrQue>();
        FrmHdr_t h{};
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(que->Enque(h));
        bool accepted = false;
        std::thread producer([&] { accepted = que->Enque(h); });
        ASSERT_TRUE(WaitForWaitingProducer(*que));
        if (destroy) {
            que.reset();
            producer.join();
            EXPECT_FALSE(accepted);
        } else {
            que->Clear();
            producer.join();
            EXPECT_TRUE(accepted);
            EXPECT_EQ(que->GetCount(), 1);
        }
    }
}

// The presentation waiting for its next frame is woken by the frame's header, however long it
// was prepared to wait; a header already queued answers at once, and an empty queue after the
// wait answers false.
TEST(HdrQueTest, WaitForHeaderReturnsOnceAHeaderIsQueued) {
    CHdrQue que;
    EXPECT_FALSE(que.WaitForHeader(0));
    FrmHdr_t h{};
    ASSERT_TRUE(que.Enque(h));
    EXPECT_TRUE(que.WaitForHeader(0));
    ASSERT_TRUE(que.Deque(nullptr));
    EXPECT_FALSE(que.WaitForHeader(0)) << "the wake-up of a header already taken counts";

    std::thread producer([&] { EXPECT_TRUE(que.Enque(h)); });
    EXPECT_TRUE(que.WaitForHeader(60000));  // the bound only keeps a broken wake-up from hanging
    producer.join();
    EXPECT_EQ(que.GetCount(), 1);
}

}  // namespace
