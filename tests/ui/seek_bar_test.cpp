#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/ui/testing/synthetic_input.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/png_resource.h"
#include "ui/seek_bar.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

constexpr int kBarId = 2092;
constexpr int kKnob = 537;       // 14 x 14
constexpr int kInMarker = 559;   // 8 x 18
constexpr int kOutMarker = 558;  // 8 x 18

struct Report {
    uint32_t message;
    int id;
    int maximum;
    int value;
    friend bool operator==(const Report&, const Report&) = default;
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "{0x" << std::hex << r.message << std::dec << ", id " << r.id << ", max " << r.maximum << ", value " << r.value << "}";
}

// A parent that records what its seek bars post to it.
class Host : public Window {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message >= WM_SEEKBAR_POS && message <= WM_SEEKBAR_TRIM_END)
            reports.push_back({message, static_cast<int>(wParam), LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam))});
        if (message == WM_PAINT) {
            auto dc = BeginPaint();
            dc->FillSolidRect(GetClientRect(), RGB(0x18, 0x18, 0x18));
            return 0;
        }
        return DefWindowProc(message, wParam, lParam);
    }
    std::vector<Report> reports;
};

class SeekBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(40, 40, 300, 120);
        ASSERT_TRUE(host_.CreateEx(params));
    }
    void TearDown() override {
        host_.DestroyWindow();
        Pump();
    }
    // Delivers what the bar posted and hands it over.
    std::vector<Report> Reports() {
        Pump();
        std::vector<Report> taken;
        taken.swap(host_.reports);
        return taken;
    }
    CSeekBar::Param_t Plain() const { return {0, 0, kKnob, RGB(0xFF, 0xFF, 0xFF), RGB(0, 0, 0), -1, -1}; }
    CSeekBar::Param_t WithMarkers() const { return {1, 0, kKnob, RGB(0xFF, 0xFF, 0xFF), RGB(0, 0, 0), kInMarker, kOutMarker}; }

    Host host_;
};

}  // namespace

TEST_F(SeekBarTest, CreateFailsWithoutItsPictures) {
    CSeekBar bar;
    EXPECT_FALSE(bar.Create({0, 0, 99999, 0, 0, -1, -1}, WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 0, 220, 20), &host_, kBarId));
    EXPECT_FALSE(bar.IsWindow());
    CSeekBar marked;
    EXPECT_FALSE(marked.Create({1, 0, kKnob, 0, 0, 99999, -1}, WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 0, 220, 40), &host_, kBarId));
    EXPECT_FALSE(marked.IsWindow());
    // A missing marker picture does not matter while markers are off.
    CSeekBar plain;
    EXPECT_TRUE(plain.Create({0, 0, kKnob, 0, 0, 99999, 99999}, WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 0, 220, 20), &host_, kBarId));
}

// A press on the knob's row: on the knob it starts a drag, beside it the knob jumps there and the
// parent hears WM_SEEKBAR_POS with MAKELONG(maximum, value).
TEST_F(SeekBarTest, PressOnTheKnobRowReportsTheValueUnderThePointer) {
    struct Case {
        const char* name;
        int width;
        uint16_t minimum, maximum, start;
        int x, y;
        bool reported;
        uint16_t value;  // knob position afterwards
    };
    // Bars are 20 pixels high: the 14-pixel knob occupies rows 6 to 20.
    const Case cases[] = {
        {"middle", 220, 0, 100, 0, 110, 13, true, 50},
        {"right end", 220, 0, 100, 0, 215, 13, true, 100},
        {"left margin", 220, 0, 100, 50, 5, 13, true, 0},
        {"on the knob", 220, 0, 100, 0, 5, 13, false, 0},
        {"above the knob row", 220, 0, 100, 50, 150, 2, false, 50},
        {"offset range", 220, 1000, 3000, 1000, 60, 13, true, 1500},
        {"empty range", 220, 0, 0, 0, 150, 13, false, 0},
        // No track to divide by: every x gives the minimum.
        {"20-pixel bar", 20, 0, 100, 50, 19, 13, true, 0},
        {"21-pixel bar", 21, 0, 100, 0, 20, 13, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSeekBar bar;
        ASSERT_TRUE(bar.Create(Plain(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, c.width, 20), &host_, kBarId));
        bar.SetRange(c.minimum, c.maximum);
        bar.SetPos(c.start);
        synthetic::MouseDown(bar, {c.x, c.y});
        synthetic::MouseUp(bar, {c.x, c.y});
        const std::vector<Report> reports = Reports();
        if (c.reported)
            EXPECT_EQ(reports, (std::vector<Report>{{WM_SEEKBAR_POS, kBarId, c.maximum, c.value}}));
        else
            EXPECT_TRUE(reports.empty());
        EXPECT_EQ(bar.GetPos(), c.value);
    }
}

TEST_F(SeekBarTest, NarrowBarsHaveNoTrackToDivideBy) {
    for (int width : {1, 10, 19, 20}) {
        SCOPED_TRACE(width);
        CSeekBar bar;
        ASSERT_TRUE(bar.Create(Plain(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, width, 20), &host_, kBarId));
        bar.SetPos(70);
        for (int x : {-5, 0, 9, 10, 11, 30}) EXPECT_EQ(bar.PosFromX(x), 0) << "x " << x;
        // The knob sits at the start of the (missing) track.
        EXPECT_EQ(bar.GetKnobRect().left, 10 - 7);
        // Dragging the knob across such a bar gives the minimum and nothing else.
        synthetic::MouseDown(bar, {3, 13});
        synthetic::MouseMove(bar, {width + 40, 13}, true);
        synthetic::MouseMove(bar, {-40, 13}, true);
        synthetic::MouseUp(bar, {-40, 13});
        EXPECT_EQ(Reports(), (std::vector<Report>{{WM_SEEKBAR_POS, kBarId, 100, 0}}));
    }
}

TEST_F(SeekBarTest, KnobDragFollowsThePointerUntilRelease) {
    CSeekBar bar;
    ASSERT_TRUE(bar.Create(Plain(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 220, 20), &host_, kBarId));
    EXPECT_EQ(bar.GetKnobRect(), (Rect{3, 6, 17, 20}));
    synthetic::MouseDown(bar, {10, 13});  // on the knob
    synthetic::MouseMove(bar, {60, 13}, true);
    synthetic::MouseMove(bar, {61, 13}, true);   // still 25: nothing new
    synthetic::MouseMove(bar, {400, 40}, true);  // far outside: clamped to the maximum
    synthetic::MouseUp(bar, {400, 40});
    synthetic::MouseMove(bar, {30, 13}, false);
    EXPECT_EQ(Reports(), (std::vector<Report>{{WM_SEEKBAR_POS, kBarId, 100, 25}, {WM_SEEKBAR_POS, kBarId, 100, 100}}));
    EXPECT_EQ(bar.GetPos(), 100);

    // A press beside the knob jumps there, and moving on does not drag the knob.
    synthetic::MouseDown(bar, {110, 13});
    synthetic::MouseMove(bar, {150, 13}, true);
    synthetic::MouseUp(bar, {150, 13});
    EXPECT_EQ(Reports(), (std::vector<Report>{{WM_SEEKBAR_POS, kBarId, 100, 50}}));

    // The program's own changes are silent; SetPos stores beyond the range until SetRange clamps.
    bar.SetPos(150);
    EXPECT_EQ(bar.GetPos(), 150);
    bar.SetRange(0, 120);
    EXPECT_EQ(bar.GetPos(), 120);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SeekBarTest, DragEndsWhenTheCaptureIsTakenAway) {
    CSeekBar bar;
    ASSERT_TRUE(bar.Create(Plain(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 220, 20), &host_, kBarId));
    synthetic::MouseDown(bar, {10, 13});
    host_.SetCapture();
    Window::ReleaseCapture();
    synthetic::MouseMove(bar, {110, 13}, true);
    synthetic::MouseUp(bar, {110, 13});
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(bar.GetPos(), 0);
}

TEST_F(SeekBarTest, MarkersReportTrimStartAndEndAndNeverCross) {
    CSeekBar bar;
    ASSERT_TRUE(bar.Create(WithMarkers(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 220, 34), &host_, kBarId));
    // The in marker ends at its position, the out marker begins there; the knob sits below them.
    EXPECT_EQ(bar.GetMarkerRect(0), (Rect{2, 0, 10, 18}));
    EXPECT_EQ(bar.GetMarkerRect(1), (Rect{210, 0, 218, 18}));
    EXPECT_EQ(bar.GetKnobRect(), (Rect{3, 18, 17, 32}));

    // Out marker from 100 to 25, then towards and past the in marker (0).
    synthetic::MouseDown(bar, {214, 9});
    synthetic::MouseMove(bar, {60, 9}, true);   // 25
    synthetic::MouseMove(bar, {10, 9}, true);   // 0: not above the in marker, ignored
    synthetic::MouseMove(bar, {12, 9}, true);   // 1
    synthetic::MouseUp(bar, {12, 9});
    EXPECT_EQ(Reports(), (std::vector<Report>{{WM_SEEKBAR_TRIM_END, kBarId, 100, 25}, {WM_SEEKBAR_TRIM_END, kBarId, 100, 1}}));
    EXPECT_EQ(bar.GetPos(), 1);  // the knob follows the dragged marker

    // Move the out marker back to 50, then drag the in marker up to and past it.
    synthetic::MouseDown(bar, {bar.GetMarkerRect(1).left + 2, 9});
    synthetic::MouseMove(bar, {110, 9}, true);
    synthetic::MouseUp(bar, {110, 9});
    synthetic::MouseDown(bar, {6, 9});
    synthetic::MouseMove(bar, {108, 9}, true);  // 49: one step before the out marker
    synthetic::MouseMove(bar, {110, 9}, true);  // 50: the out marker's value, ignored
    synthetic::MouseMove(bar, {200, 9}, true);  // past it, ignored
    synthetic::MouseUp(bar, {200, 9});
    EXPECT_EQ(Reports(), (std::vector<Report>{{WM_SEEKBAR_TRIM_END, kBarId, 100, 50}, {WM_SEEKBAR_TRIM_START, kBarId, 100, 49}}));
    uint16_t in[2] = {}, out[2] = {};
    bar.GetMarker(true, in);
    bar.GetMarker(false, out);
    EXPECT_EQ(in[0], 49);
    EXPECT_EQ(in[1], 100);
    EXPECT_EQ(out[0], 50);

    // A press on the knob drags the knob, not a marker lying under it.
    bar.SetPos(30);
    const Rect knob = bar.GetKnobRect();
    synthetic::MouseDown(bar, {knob.left + 7, knob.top + 7});
    synthetic::MouseMove(bar, {90, knob.top + 7}, true);
    synthetic::MouseUp(bar, {90, knob.top + 7});
    EXPECT_EQ(Reports(), (std::vector<Report>{{WM_SEEKBAR_POS, kBarId, 100, 40}}));
}

TEST_F(SeekBarTest, MarkerOperationsNeedMarkersAndClampToTheRange) {
    CSeekBar plain;
    ASSERT_TRUE(plain.Create(Plain(), WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 10, 220, 20), &host_, kBarId));
    plain.SetMarker(true, 40);
    uint16_t pair[2] = {7, 7};
    plain.GetMarker(true, pair);
    EXPECT_EQ(pair[0], 7);
    EXPECT_EQ(pair[1], 7);

    CSeekBar marked;
    ASSERT_TRUE(marked.Create({1, 0, kKnob, 0, 0, kInMarker, -1}, WS_CHILD | WS_VISIBLE, Rect::FromSize(10, 40, 220, 34), &host_, kBarId + 1));
    marked.SetMarker(false, 500);  // beyond the maximum
    marked.GetMarker(false, pair);
    EXPECT_EQ(pair[0], 100);
    marked.SetRange(10, 60);
    marked.GetMarker(false, pair);
    EXPECT_EQ(pair[0], 60);
    EXPECT_EQ(pair[1], 60);
    marked.GetMarker(true, pair);
    EXPECT_EQ(pair[0], 10);
    // The out marker has no picture: its rectangle is empty and cannot be grabbed.
    EXPECT_TRUE(marked.GetMarkerRect(1).IsEmpty());
    synthetic::MouseDown(marked, {210, 5});
    synthetic::MouseMove(marked, {100, 5}, true);
    synthetic::MouseUp(marked, {100, 5});
    EXPECT_TRUE(Reports().empty());
    // A reversed range neither crashes nor leaves values outside it.
    marked.SetRange(80, 20);
    EXPECT_EQ(marked.PosFromX(150), 80);
}

TEST_F(SeekBarTest, PaintsTrackProgressMarkersAndKnob) {
    const CSeekBar::Param_t progress{1, 1, kKnob, RGB(0xFF, 0xFF, 0xFF), RGB(0x18, 0x18, 0x18), kInMarker, kOutMarker};
    CSeekBar bar;
    ASSERT_TRUE(bar.Create(progress, WS_CHILD | WS_VISIBLE, Rect::FromSize(20, 20, 220, 34), &host_, kBarId));
    bar.SetMarker(true, 20);
    bar.SetMarker(false, 80);
    bar.SetPos(50);
    CSeekBar disabled;
    ASSERT_TRUE(disabled.Create(Plain(), WS_CHILD | WS_VISIBLE | WS_DISABLED, Rect::FromSize(20, 70, 220, 20), &host_, kBarId + 1));
    disabled.SetPos(50);
    Pump();
    const platform::ui::Bitmap shot = host_.Snapshot();
    // Track centre row: knob top 18 + 7 = 25, the track covers rows 24 to 26.
    const int y = 20 + 25;
    EXPECT_EQ(shot.GetPixel(20 + 40, y), (Bgra{0xFF, 0x9B, 0x00, 0xFF}));   // filled up to the knob
    EXPECT_EQ(shot.GetPixel(20 + 180, y), (Bgra{0xFF, 0xFF, 0xFF, 0xFF}));  // plain track after it
    EXPECT_EQ(shot.GetPixel(20 + 5, y), (Bgra{0x18, 0x18, 0x18, 0xFF}));    // margin: background
    CImage knob;
    ASSERT_TRUE(LoadPngResource(kKnob, knob, true));
    const Rect k = bar.GetKnobRect();
    EXPECT_EQ(shot.GetPixel(20 + k.left + 7, 20 + k.top + 7), knob.GetPixel(7, 7));
    const Rect in = bar.GetMarkerRect(0);
    EXPECT_NE(shot.GetPixel(20 + in.left + 6, 20 + 3), (Bgra{0x18, 0x18, 0x18, 0xFF}));
    // Disabled: a dark track and no knob.
    const Rect dk = disabled.GetKnobRect();
    EXPECT_EQ(shot.GetPixel(20 + dk.left + 7, 70 + dk.top + 7), (Bgra{0x28, 0x28, 0x28, 0xFF}));
    EXPECT_EQ(shot.GetPixel(20 + 30, 70 + dk.top + 7), (Bgra{0x28, 0x28, 0x28, 0xFF}));

    const std::filesystem::path folder = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "ui";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(shot.SavePng((folder / "seek_bar.png").string()));
}

TEST_F(SeekBarTest, BarCreatedEmptyWorksOnceLaidOut) {
    CSeekBar bar;
    ASSERT_TRUE(bar.Create(Plain(), WS_CHILD | WS_VISIBLE, Rect{}, &host_, kBarId));
    Pump();  // paints nothing, breaks nothing
    synthetic::Click(bar, {0, 0});
    bar.MoveWindow(Rect::FromSize(10, 10, 220, 20));
    synthetic::MouseDown(bar, {110, 13});
    synthetic::MouseUp(bar, {110, 13});
    EXPECT_EQ(Reports(), (std::vector<Report>{{WM_SEEKBAR_POS, kBarId, 100, 50}}));
    const platform::ui::Bitmap shot = host_.Snapshot();
    EXPECT_EQ(shot.GetPixel(10 + 180, 10 + 13), (Bgra{0xFF, 0xFF, 0xFF, 0xFF}));  // the track
}
