/*
 * Drives a CPlaceHolder child window inside a plain top-level owner and checks what it passes to a
 * render sink that merely records. The sink is installed through a static setter, so the fixture
 * sets it before making windows and removes it after destroying them. The tests create the view
 * themselves, then move, hide, lock or repaint it and read the recorded counts and sizes. Sizes
 * are read straight after a move without pumping messages, so the view has to post them within the
 * call.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/platform/ui/ui_test_environment.h"
#include "ui/place_holder.h"

using orvika_test::Pump;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

// Stands in for the render thread: records what the placeholder posts.
class RenderSinkStandIn : public CPlaceHolder::RenderSink {
public:
    void PostRender() override { ++renders; }
    void PostSetRenderSize(int width, int height) override { sizes.emplace_back(width, height); }
    int renders = 0;
    std::vector<std::pair<int, int>> sizes;
};

// Filled in by OnCreated through the context pointer; it must outlive the Create call that
// triggers the callback.
struct CallbackLog {
    CPlaceHolder* place_holder = nullptr;
    bool window_existed = false;
    int calls = 0;
};

void OnCreated(CPlaceHolder* place_holder, void* context) {
    auto* log = static_cast<CallbackLog*>(context);
    log->place_holder = place_holder;
    // Sampled during the callback, since a check after Create could not tell whether the window
    // was already there when the owner was told.
    log->window_existed = place_holder->IsWindow();
    ++log->calls;
}

class PlaceHolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPlaceHolder::SetRenderSink(&sink_);
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 800, 600);
        ASSERT_TRUE(owner_.CreateEx(params));
    }
    void TearDown() override {
        // The child goes before its owner, and the sink stays installed until both are destroyed,
        // so a late post still finds a live object.
        view_.DestroyWindow();
        owner_.DestroyWindow();
        CPlaceHolder::SetRenderSink(nullptr);
        Pump();
    }
    // Clears the record first, so the result holds just what this one move posted.
    std::vector<std::pair<int, int>> SizesAfterResize(int width, int height) {
        sink_.sizes.clear();
        view_.MoveWindow(Rect::FromSize(0, 0, width, height));
        return sink_.sizes;
    }
    RenderSinkStandIn sink_;
    Window owner_;
    CPlaceHolder view_;
};

using Sizes = std::vector<std::pair<int, int>>;

}  // namespace

TEST_F(PlaceHolderTest, ReportsItsCreationToTheOwner) {
    CallbackLog log;
    // The callback is set before Create because it runs during it: the count is already 1 when
    // Create returns.
    view_.SetCallback(OnCreated, &log);
    ASSERT_TRUE(view_.Create(Rect::FromSize(0, 0, 640, 360), &owner_, 1500));
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.place_holder, &view_);
    EXPECT_TRUE(log.window_existed);
    EXPECT_EQ(view_.GetDlgCtrlID(), 1500);

    // Without a callback creation is silent.
    CPlaceHolder other;
    ASSERT_TRUE(other.Create(Rect::FromSize(0, 0, 50, 50), &owner_, 1501));
    EXPECT_EQ(log.calls, 1);
}

TEST_F(PlaceHolderTest, PassesSizesAbove100ToTheRenderer) {
    ASSERT_TRUE(view_.Create(Rect::FromSize(0, 0, 640, 360), &owner_, 1500));
    struct Case {
        int width, height;
        Sizes posted;
    };
    // Both sides must exceed 100. 100 x 400 and 400 x 100 each fail on one side, while 101 x 101
    // is the smallest size that gets through.
    const Case cases[] = {
        {100, 400, {}}, {400, 100, {}}, {101, 101, {{101, 101}}}, {1280, 720, {{1280, 720}}}, {50, 50, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(SizesAfterResize(c.width, c.height), c.posted);
    }
}

TEST_F(PlaceHolderTest, HiddenOrLockedSizesStayAwayUntilTheLockIsReleased) {
    ASSERT_TRUE(view_.Create(Rect::FromSize(0, 0, 640, 360), &owner_, 1500));
    view_.ShowWindow(false);
    // 500 x 300 is above the limit, so hiding alone keeps it back.
    EXPECT_EQ(SizesAfterResize(500, 300), Sizes{});
    view_.ShowWindow(true);

    view_.LockRenderSize(true);
    EXPECT_TRUE(SizesAfterResize(700, 400).empty());
    view_.LockRenderSize(true);  // unchanged: nothing happens
    EXPECT_TRUE(sink_.sizes.empty());
    // Leaves the view at 60 x 40, a size that would not be posted by a move even when unlocked.
    // The release below must post it all the same.
    EXPECT_TRUE(SizesAfterResize(60, 40).empty());
    // Releasing posts the current size at once, even below the limit.
    view_.LockRenderSize(false);
    EXPECT_EQ(sink_.sizes, (Sizes{{60, 40}}));
    view_.LockRenderSize(false);
    // Releasing a lock that is not held posts nothing: the list still has its single entry.
    EXPECT_EQ(sink_.sizes, (Sizes{{60, 40}}));
    EXPECT_EQ(SizesAfterResize(320, 240), (Sizes{{320, 240}}));
}

TEST_F(PlaceHolderTest, PaintsThroughTheRenderThread) {
    ASSERT_TRUE(view_.Create(Rect::FromSize(0, 0, 640, 360), &owner_, 1500));
    Pump();
    // The number of paints so far is not fixed, so later counts are measured from here.
    const int before = sink_.renders;
    EXPECT_GE(before, 1);  // the first paint
    view_.Invalidate(false);
    view_.UpdateWindow();
    EXPECT_EQ(sink_.renders, before + 1);

    // During shut-down there is no render thread: nothing is posted and nothing breaks.
    CPlaceHolder::SetRenderSink(nullptr);
    view_.Invalidate(false);
    view_.UpdateWindow();
    view_.MoveWindow(Rect::FromSize(0, 0, 300, 300));
    view_.LockRenderSize(true);
    view_.LockRenderSize(false);
    EXPECT_EQ(sink_.renders, before + 1);
    // The list was not cleared in this test, so this also shows that Create posted no size while
    // the sink was still installed.
    EXPECT_TRUE(sink_.sizes.empty());
}
