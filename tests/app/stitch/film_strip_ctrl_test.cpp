// The film strip: block bookkeeping, scrolling limits, chunk and seek requests, selection, hover
// preview and what it draws, on a real (off-screen) graphics device.
#include <unistd.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/stitch/film_strip_ctrl.h"
#include "resources/string_table.h"
#include "tests/app/stitch/stitch_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

using platform::ui::CreateParams;
using platform::ui::WindowKind;
using stitch_test::FrameThumb;
using stitch_test::PresentWindow;

// One callback from the strip, turned into plain numbers that a test can read later. Kinds 0 and 1
// ask for the previous and next chunk, 2 asks for a seek, 3 reports a selection and 4 the frame at
// the left edge.
struct Call {
    int kind;
    int64_t value;  // the frame, or the packed seek
    int64_t extra;  // kind 3: the slot's value
};

struct Recorder {
    std::vector<Call> calls;
    bool take = true;  // accept chunk and seek requests
    int Count(int kind) const {
        int n = 0;
        for (const Call& c : calls) n += c.kind == kind;
        return n;
    }
    // Searches from the newest call back. The pointer leads into the vector, so a later callback
    // or clear() makes it invalid.
    const Call* Last(int kind) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }
};

void OnStrip(int kind, const void* data, int* handled, void* context) {
    auto* recorder = static_cast<Recorder*>(context);
    Call call{kind, 0, 0};
    switch (kind) {
    case 0:
    case 1:
    case 4: call.value = *static_cast<const int64_t*>(data); break;
    // The packed seek is the pointer's own value; there is nothing behind it to read.
    case 2: call.value = static_cast<int64_t>(reinterpret_cast<uintptr_t>(data)); break;
    case 3: {
        const auto* selection = static_cast<const FilmStripSelection_t*>(data);
        EXPECT_EQ(selection->row, -1);
        call.value = selection->frame;
        call.extra = selection->value;
        break;
    }
    default: break;
    }
    recorder->calls.push_back(call);
    // handled may be null. Leaving it untouched means that the owner declined, and the strip then
    // does not count the request as pending.
    if (handled && recorder->take) *handled = 1;
}

// The strip with a clock the test moves.
class TestStrip : public CFilmStripCtrl {
public:
    uint32_t now = 5000;

protected:
    uint32_t NowMs() const override { return now; }
};

// Offsets are in units of which the client width is 2. A thumbnail is as wide as the strip is
// high, so it takes 30 * 2 / 300 = 0.2 units.
constexpr int kWidth = 300;
constexpr int kHeight = 30;  // t = 0.2: ten thumbnails fill the strip

class FilmStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 300, kWidth, kHeight);
        ASSERT_TRUE(owner_.CreateEx(params));
        ASSERT_EQ(strip_.Initialize(&owner_, OnStrip, &recorder_, 120, 120), S_OK);
    }
    void TearDown() override {
        strip_.Uninitialize();
        owner_.DestroyWindow();
        orvika_test::Pump();
    }
    // A seek taken on by the owner, then the thumbnails of [first, last] and the chunk's end.
    void Fill(int64_t first, int64_t last, bool endOfFile = false, int64_t valueBase = 1000) {
        // A seek made during a pending one is deferred and sent at the chunk's end, which would
        // upset the calls a test counts.
        if (!strip_.IsRequestPending()) strip_.SeekTo(0, 1);
        for (int64_t f = first; f <= last; ++f) {
            const std::vector<uint8_t> thumb = FrameThumb(f);
            // The values must differ within a block, as a repeated one gives 1 instead of S_OK. A
            // failure here ends Fill, not the calling test.
            ASSERT_EQ(strip_.SetImage(0, 0, thumb.data(), valueBase + f, f), S_OK) << f;
        }
        // A first argument of 1 brings no picture but ends the chunk. The request is then no
        // longer pending, and the strip may at once ask for another chunk or send a deferred seek.
        strip_.SetImage(1, endOfFile ? 1 : 0, nullptr, 0, 0);
    }
    // Client x of the middle of frame n's thumbnail.
    int MidX(int64_t n) const {
        return static_cast<int>(static_cast<float>(n) * kHeight + strip_.GetOffset() * kWidth / 2.0f) + kHeight / 2;
    }

    PresentWindow owner_;
    Recorder recorder_;
    TestStrip strip_;
};

TEST_F(FilmStripTest, EmptyStripDrawsBlackAndIgnoresTheMouse) {
    ASSERT_EQ(strip_.Render(), S_OK);
    ASSERT_EQ(owner_.picture.Width(), kWidth);
    for (int x : {0, 15, 150, 299}) {
        const auto p = owner_.At(x, 15);
        EXPECT_EQ(p.r + p.g + p.b, 0) << x;  // no thumbnail, no rim
    }
    strip_.ScrollBy(-50);
    strip_.OnLButton(true, {20, 10});
    strip_.OnLButton(false, {20, 10});
    strip_.OnHover({20, 10});
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_EQ(strip_.GetOffset(), 0.0f);
    EXPECT_EQ(strip_.GetHoveredFrame(), -1);
    // Rounds up to a power of two: 480 becomes 512, 512 is one already and stays, and 0 gives 1.
    EXPECT_EQ(CFilmStripCtrl::nextPow2(480), 512);
    EXPECT_EQ(CFilmStripCtrl::nextPow2(0), 1);
    EXPECT_EQ(CFilmStripCtrl::nextPow2(512), 512);
}

TEST_F(FilmStripTest, TheDeviceComesWithTheFirstPictureAtTheSizeLastFollowed) {
    EXPECT_EQ(strip_.GetDevice(), nullptr);
    owner_.MoveWindow(Rect::FromSize(100, 300, 600, kHeight));
    // Without a device the new size is still noted: 30 * 2 / 600 = 0.1 units a thumbnail. No seek
    // has been made yet, so a size change has none to repeat.
    ASSERT_EQ(strip_.UpdateWndSize(), S_OK);
    EXPECT_EQ(strip_.GetDevice(), nullptr);
    EXPECT_FLOAT_EQ(strip_.GetThumbUnits(), 0.1f);
    EXPECT_TRUE(recorder_.calls.empty());

    Fill(0, 2);
    ASSERT_NE(strip_.GetDevice(), nullptr);
    ASSERT_EQ(owner_.picture.Width(), 600);
    // Frame 1 covers x 30 to 59. The test thumbnails carry the frame number in red, 200 in green
    // and 255 less the number in blue.
    const auto cell = owner_.At(kHeight + 15, 15);  // frame 1, H = 30 pixels a thumbnail
    EXPECT_EQ(cell.r, 1);
    EXPECT_EQ(cell.g, 200);
    EXPECT_EQ(owner_.At(450, 15).g, 0);  // past frame 2: black
}

TEST_F(FilmStripTest, FirstThumbnailAfterASeekPutsItsBlockStartAtTheLeftEdge) {
    strip_.SeekTo(1, 2);
    ASSERT_EQ(recorder_.Count(2), 1);
    // The denominator is in the high 16 bits, the numerator in the low: 1/2 gives 131072 + 1 =
    // 131073.
    EXPECT_EQ(recorder_.Last(2)->value, (2 << 16) | 1);
    EXPECT_TRUE(strip_.IsRequestPending());
    const auto thumb = FrameThumb(23);
    ASSERT_EQ(strip_.SetImage(0, 0, thumb.data(), 7, 23), S_OK);
    // A block holds ten frames, so frame 23 belongs to block 2, which starts at 20. The offset
    // becomes -20 * 0.2 = -4, and frame 23 lands at (23 - 20) * 30 = 90 pixels.
    EXPECT_FLOAT_EQ(strip_.GetOffset(), -20 * strip_.GetThumbUnits());
    // Frame 23 is the fourth cell; frame 20 (the left edge) is not held and stays black.
    const auto cell = owner_.At(3 * kHeight + 15, 15);
    EXPECT_EQ(cell.r, 23);
    EXPECT_EQ(cell.g, 200);
    EXPECT_EQ(cell.b, 255 - 23);
    EXPECT_EQ(owner_.At(15, 15).g, 0);

    // After another seek the next first thumbnail sets the offset again, whatever it was.
    recorder_.take = false;  // the owner leaves the previous-chunk request alone
    // Frames 20 to 22 are missing, so the chunk's end makes the strip ask for the previous chunk.
    // Had the owner taken that request, the next SeekTo would only be deferred.
    strip_.SetImage(1, 0, nullptr, 0, 0);
    ASSERT_FALSE(strip_.IsRequestPending());
    strip_.SeekTo(0, 2);
    EXPECT_TRUE(strip_.GetBlocks().empty());
    const auto thumb5 = FrameThumb(5);
    ASSERT_EQ(strip_.SetImage(0, 0, thumb5.data(), 8, 5), S_OK);
    EXPECT_FLOAT_EQ(strip_.GetOffset(), 0.0f);
    EXPECT_EQ(owner_.At(5 * kHeight + 15, 15).r, 5);
}

TEST_F(FilmStripTest, AValueTheBlockHoldsIsIgnoredAndNullPixelsAreRefused) {
    strip_.SeekTo(0, 1);
    const auto thumb = FrameThumb(3);
    ASSERT_EQ(strip_.SetImage(0, 0, thumb.data(), 77, 3), S_OK);
    // Block 0 already holds the value 77, so frame 4 is not stored although its cell is free. The
    // result 1 is S_FALSE, a success code.
    EXPECT_EQ(strip_.SetImage(0, 0, thumb.data(), 77, 4), 1);
    const auto& block = strip_.GetBlocks().at(0);
    EXPECT_EQ(block.first, 3);
    EXPECT_EQ(block.last, 3);
    EXPECT_EQ(block.frames[4], -1);
    EXPECT_EQ(strip_.SetImage(0, 0, nullptr, 78, 4), E_INVALIDARG);
    EXPECT_EQ(strip_.GetBlocks().at(0).last, 3);
}

TEST_F(FilmStripTest, ScrollingStopsAtFrameZeroAndAtTheKnownEnd) {
    Fill(0, 29, true);
    const float t = strip_.GetThumbUnits();
    strip_.ScrollBy(100);
    EXPECT_FLOAT_EQ(strip_.GetOffset(), 0.0f);
    // Thirty thumbnails take 30 * 0.2 = 6 units and the view shows 2, so the lowest offset is 2 -
    // 6 = -4. A step that goes too far is cut to the limit.
    strip_.ScrollBy(-10000);
    EXPECT_FLOAT_EQ(strip_.GetOffset(), 2.0f - 30 * t);  // frame 29's right edge on the right edge
    // Kind 4 names the frame at the left edge: 4 / 0.2 = 20.
    const Call* first = recorder_.Last(4);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, 20);
    strip_.ScrollBy(-30);  // one thumbnail further is refused
    EXPECT_FLOAT_EQ(strip_.GetOffset(), 2.0f - 30 * t);
}

TEST_F(FilmStripTest, AShortFileAlignsLeftFromFrameZeroElseRight) {
    struct Case { int64_t first, last; float expected; };
    const float t = 0.2f;
    // Five thumbnails from frame 0 take 1 unit of the 2 and stay on the left. Frames 3 to 6 do not
    // reach back to 0, so frame 6 ends at the right edge: 2 - 7 * 0.2 = 0.6.
    for (const Case& c : {Case{0, 4, 0.0f}, Case{3, 6, 2.0f - 7 * t}}) {
        SCOPED_TRACE(c.first);
        Fill(c.first, c.last, true);
        EXPECT_FLOAT_EQ(strip_.GetOffset(), c.expected);
        strip_.SeekTo(0, 1);
    }
}

TEST_F(FilmStripTest, ChunkRequestsFollowTheGapsAndStopAtTheEnds) {
    // Frames 2..9: a gap on the left, lowest held frame 2.
    Fill(2, 9);
    ASSERT_EQ(recorder_.Count(0), 1);
    EXPECT_EQ(recorder_.Last(0)->value, 2);
    // The right side wants more too, as the next step shows, but the gap on the left is served
    // first.
    EXPECT_EQ(recorder_.Count(1), 0);
    // The owner delivers frames 0 and 1: no gap on the left, the right side wants more.
    recorder_.calls.clear();
    for (int64_t f : {0, 1}) {
        const auto thumb = FrameThumb(f);
        strip_.SetImage(0, 0, thumb.data(), 1000 + f, f);
    }
    strip_.SetImage(1, 0, nullptr, 0, 0);
    EXPECT_EQ(recorder_.Count(0), 0);
    ASSERT_EQ(recorder_.Count(1), 1);
    EXPECT_EQ(recorder_.Last(1)->value, 9);
    // The end of the file is known: no further next-chunk request.
    recorder_.calls.clear();
    strip_.SetImage(1, 1, nullptr, 0, 0);
    EXPECT_EQ(recorder_.Count(0) + recorder_.Count(1), 0);
    // While a request is pending, scrolling does nothing.
    recorder_.take = true;
    strip_.SeekTo(0, 1);
    const auto thumb = FrameThumb(0);
    strip_.SetImage(0, 0, thumb.data(), 1, 0);
    const float before = strip_.GetOffset();
    strip_.ScrollBy(-60);
    EXPECT_EQ(strip_.GetOffset(), before);
}

TEST_F(FilmStripTest, SeeksWhileARequestIsPendingKeepOnlyTheLast) {
    strip_.SeekTo(0, 4);
    ASSERT_TRUE(strip_.IsRequestPending());
    strip_.SeekTo(1, 4);
    strip_.SeekTo(3, 4);
    EXPECT_EQ(recorder_.Count(2), 1);
    EXPECT_EQ(strip_.GetDeferredSeek(), (4u << 16) | 3u);
    // The chunk's end frees the strip, and the waiting 3/4 moves from the deferred slot to the
    // last seek. 1/4 was overwritten and is never sent.
    strip_.SetImage(1, 0, nullptr, 0, 0);
    ASSERT_EQ(recorder_.Count(2), 2);
    EXPECT_EQ(recorder_.Last(2)->value, (4 << 16) | 3);
    EXPECT_EQ(strip_.GetLastSeek(), (4u << 16) | 3u);
    EXPECT_EQ(strip_.GetDeferredSeek(), 0u);
    // A deferred seek with den 0 is dropped.
    strip_.SeekTo(5, 0);
    // 3/4 was taken and is still pending, so 5/0 had to wait. It packs to 5, which is not zero, so
    // only a look at the denominator itself can tell that it must be dropped.
    strip_.SetImage(1, 0, nullptr, 0, 0);
    EXPECT_EQ(recorder_.Count(2), 2);
    EXPECT_EQ(strip_.GetDeferredSeek(), 0u);
}

TEST_F(FilmStripTest, AClickSelectsTheFrameUnderThePressOnly) {
    Fill(0, 9);
    struct Case { const char* name; Point down; Point up; uint32_t ms; int64_t selected; };
    // 200 ms and 4 pixels of movement still make a click; 201 ms, or 6 pixels on either axis, do
    // not. The frame comes from the press: 88 / 30 gives 2, though the release at 92 is over frame
    // 3.
    const Case cases[] = {
        {"quick and close", {95, 10}, {99, 14}, 100, 3},
        {"up over the next frame", {88, 10}, {92, 10}, 200, 2},
        {"too far in x", {95, 10}, {101, 10}, 50, -1},
        {"too far in y", {95, 5}, {95, 11}, 50, -1},
        {"too slow", {95, 10}, {95, 10}, 201, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_.calls.clear();
        // Frame 7 is selected beforehand to show that a refused click leaves the selection alone.
        // SetSelection sends no callback itself, or the count of 0 below would fail.
        strip_.SetSelection(7, 7 * strip_.GetThumbUnits());
        strip_.OnLButton(true, c.down);
        strip_.now += c.ms;
        strip_.OnLButton(false, c.up);
        if (c.selected < 0) {
            EXPECT_EQ(strip_.GetSelectedFrame(), 7);
            EXPECT_EQ(recorder_.Count(3), 0);
        } else {
            EXPECT_EQ(strip_.GetSelectedFrame(), c.selected);
            EXPECT_FLOAT_EQ(strip_.GetSelectionPos(), c.selected * strip_.GetThumbUnits());
            ASSERT_EQ(recorder_.Count(3), 1);
            EXPECT_EQ(recorder_.Last(3)->value, c.selected);
            EXPECT_EQ(recorder_.Last(3)->extra, 1000 + c.selected);
        }
    }
}

TEST_F(FilmStripTest, TheRimMarksTheSelectedFrame) {
    Fill(0, 9);
    ASSERT_EQ(strip_.SelectFrame(2), S_OK);
    // Frame 2 starts at x 60. The rim lies over the thumbnail's own edge, so x 61 is cyan while
    // the middle at 75 keeps the picture.
    const auto rim = owner_.At(2 * kHeight + 1, 15);
    EXPECT_EQ(rim.r, 0);
    EXPECT_EQ(rim.g, 255);
    EXPECT_EQ(rim.b, 255);
    EXPECT_EQ(owner_.At(2 * kHeight + 15, 15).r, 2);  // the thumbnail shows inside the rim
    EXPECT_EQ(owner_.At(3 * kHeight + 1, 15).r, 3);   // the neighbour has no rim
    EXPECT_TRUE(owner_.picture.SavePng((stitch_test::ScreenshotFolder() / "film_strip.png").string()));
}

TEST_F(FilmStripTest, HoverFillsThreeSlotsAndRepeatsNothingForTheSameFrame) {
    Fill(0, 9);
    strip_.OnHover({5, 10});
    EXPECT_EQ(strip_.GetHoveredFrame(), 0);
    CPopUpWnd& popUp = strip_.GetPopUp();
    EXPECT_EQ(popUp.GetSlotFrame(0), -1);  // left of frame 0
    EXPECT_EQ(popUp.GetSlotFrame(1), 0);
    EXPECT_EQ(popUp.GetSlotFrame(2), 1);
    int64_t* frame = nullptr;
    const CImage* middle = popUp.GetSlot(1, &frame);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->GetPixel(60, 60).r, 0);
    EXPECT_EQ(middle->GetPixel(60, 60).g, 200);
    EXPECT_EQ(popUp.GetSlot(2, &frame)->GetPixel(10, 10).r, 1);
    EXPECT_TRUE(popUp.IsWindowVisible());
    const Rect placed = popUp.GetWindowRect();
    // Centred above the pointer, bottom on the point.
    const Point screen = owner_.ClientToScreen(Point{5, 10});
    EXPECT_EQ(placed.left, screen.x - popUp.GetClientRect().Width() / 2);
    EXPECT_EQ(placed.bottom, screen.y);

    strip_.OnHover({20, 10});  // same frame: the preview is not moved
    EXPECT_EQ(popUp.GetWindowRect(), placed);
    // If scrolling reset the hovered frame, the hover at x 25, still over frame 0, would place the
    // preview anew.
    strip_.ScrollBy(0);
    EXPECT_EQ(strip_.GetHoveredFrame(), 0);  // scrolling keeps it
    strip_.OnHover({25, 10});
    EXPECT_EQ(popUp.GetWindowRect(), placed);
    strip_.HidePopUp();
    EXPECT_EQ(strip_.GetHoveredFrame(), -1);

    strip_.OnHover({9 * kHeight + 5, 10});  // frame 10 is not held
    EXPECT_EQ(popUp.GetSlotFrame(0), 8);
    EXPECT_EQ(popUp.GetSlotFrame(2), -1);
    // This slot showed frame 1 before, with green 200. It has to be cleared, or the old picture
    // would stand in for the missing frame.
    EXPECT_EQ(popUp.GetSlot(2, &frame)->GetPixel(60, 60).g, 0);
}

TEST_F(FilmStripTest, ASizeChangeClearsAndAsksForTheLastSeekAgain) {
    strip_.SeekTo(3, 8);
    // The seek was taken and stays pending until the chunk ends. Later requests are declined, so
    // nothing is pending after that end and the repeated seek can go out at once.
    recorder_.take = false;
    for (int64_t f = 0; f <= 4; ++f) {
        const auto thumb = FrameThumb(f);
        strip_.SetImage(0, 0, thumb.data(), f, f);
    }
    strip_.SetImage(1, 0, nullptr, 0, 0);
    strip_.SelectFrame(2);
    recorder_.calls.clear();
    EXPECT_EQ(strip_.UpdateWndSize(), S_OK);
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_FALSE(strip_.GetBlocks().empty());

    owner_.MoveWindow(Rect::FromSize(100, 300, 600, kHeight));
    EXPECT_EQ(strip_.UpdateWndSize(), S_OK);
    EXPECT_TRUE(strip_.GetBlocks().empty());
    ASSERT_EQ(recorder_.Count(2), 1);
    EXPECT_EQ(recorder_.Last(2)->value, (8 << 16) | 3);
    // The selection stays on its frame and only the position is worked out anew: from 2 * 0.2 to 2
    // * 0.1 units.
    EXPECT_FLOAT_EQ(strip_.GetSelectionPos(), 2 * 0.1f);  // t is now 0.1
}

TEST_F(FilmStripTest, TooManyBlocksEvictTheFarEnd) {
    // 300 / (10 x 30) + 6 = 7: an eighth block is kept, a ninth evicts one.
    strip_.SeekTo(0, 1);
    const auto thumb = FrameThumb(1);
    for (int64_t block = 10; block <= 17; ++block) ASSERT_EQ(strip_.SetImage(0, 0, thumb.data(), block, block * 10), S_OK);
    ASSERT_EQ(strip_.GetBlocks().size(), 8u);
    // The block at the end away from the new one goes: 18 on the right pushes out 10, then 5 on
    // the left pushes out 18.
    ASSERT_EQ(strip_.SetImage(0, 0, thumb.data(), 18, 180), S_OK);
    EXPECT_EQ(strip_.GetBlocks().count(10), 0u);
    EXPECT_EQ(strip_.GetBlocks().count(18), 1u);
    ASSERT_EQ(strip_.SetImage(0, 0, thumb.data(), 5, 50), S_OK);
    EXPECT_EQ(strip_.GetBlocks().count(18), 0u);
    EXPECT_EQ(strip_.GetBlocks().count(5), 1u);
    EXPECT_EQ(strip_.GetBlocks().size(), 8u);
}

TEST(FilmStripWithoutDevice, EveryOperationFailsQuietly) {
    CFilmStripCtrl strip;
    const auto thumb = FrameThumb(1);
    EXPECT_EQ(strip.Render(), E_FAIL);
    EXPECT_EQ(strip.SetImage(0, 0, thumb.data(), 1, 1), E_FAIL);
    // Fails for want of Initialize. An initialised strip that has no device yet returns S_OK here.
    EXPECT_EQ(strip.UpdateWndSize(), E_FAIL);
    strip.ScrollBy(10);
    strip.OnHover({1, 1});
    EXPECT_TRUE(strip.GetBlocks().empty());
}

}  // namespace
