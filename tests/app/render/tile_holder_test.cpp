// The window-side tile holders driving the render thread: tiles made through the synchronous
// create message, laid out, shown, hidden, shaded and released; mouse events in screen coordinates.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/render/file_info_dxtl.h"
#include "app/render/file_next_dxtl.h"
#include "app/render/file_prev_dxtl.h"
#include "app/render/hrzn_crct_enbl_dxtl.h"
#include "app/render/stch_calib_dxtl.h"
#include "app/render/stch_effect_dxtl.h"
#include "app/render/stch_export_dxtl.h"
#include "app/render/stch_front_back_dxtl.h"
#include "app/render/stch_little_planet_dxtl.h"
#include "app/render/stch_recover_dxtl.h"
#include "app/render/stch_reset_dxtl.h"
#include "app/render/stch_rotate_dxtl.h"
#include "app/render/stch_up_dn_dxtl.h"
#include "app/render/target_dxtl.h"
#include "app/render/thtr_back_dxtl.h"
#include "app/render/thtr_color_dxtl.h"
#include "app/render/thtr_control_dxtl.h"
#include "app/render/thtr_delete_dxtl.h"
#include "app/render/thtr_effect_dxtl.h"
#include "app/render/thtr_mode_dsbl_dxtl.h"
#include "app/render/thtr_mode_enbl_dxtl.h"
#include "app/render/thtr_reset_dxtl.h"
#include "app/render/thtr_trim_dxtl.h"
#include "tests/app/render/holder_test_fixture.h"

namespace {

using namespace holdertest;

// A 200 x 100 view whose client area starts at (300, 200) on the screen.
class TileHolderTest : public HolderRenderTest {
protected:
    TileHolderTest() : HolderRenderTest(200, 100) {}
};

// The owner's callback: records the number its context carries.
struct ClickLog {
    std::vector<int> contexts;
    // The cast is unchecked, so the context has to point to a std::pair of log and number. The
    // tests keep those pairs in local variables that outlive the OnClick calls.
    static void Record(void* context) {
        auto* entry = static_cast<std::pair<ClickLog*, int>*>(context);
        entry->first->contexts.push_back(entry->second);
    }
};

// How an owner window offers a press to its holders: one after another until one takes it.
int OfferClick(const std::vector<CDxTileHolder*>& holders, const Point& pt, const std::vector<void*>& contexts) {
    // Position i selects both the holder and its context, so contexts needs at least as many
    // entries as holders. The loop ends at the first taker, so list order decides who gets a press
    // where rectangles overlap.
    for (size_t i = 0; i < holders.size(); ++i)
        if (holders[i]->OnClick(&pt, &ClickLog::Record, contexts[i])) return static_cast<int>(i);
    // -1 cannot be mistaken for a holder, whose index starts at 0.
    return -1;
}

// Compares two copies of the layout for six holders: the rectangle the holder keeps and the one
// its tile carries on the render side. Sampled pixels then show that the tiles are really drawn
// there.
TEST_F(TileHolderTest, EachHolderMakesItsTileAndLaysItOutByItsRule) {
    CFilePrevDXTL prev;
    CFileNextDXTL next;
    CTargetDXTL target;
    CThtrModeEnblDXTL modeOn;
    CThtrModeDsblDXTL modeOff;
    CThtrDeleteDXTL remove;
    // Rectangles are in client coordinates of the 200 x 100 view, with right and bottom exclusive.
    // FileNext is 36 wide and ends 5 pixels short of the right side: 200 - 5 = 195, 195 - 36 =
    // 159. Target is 64 x 64 and centred: (200 - 64) / 2 = 68 and (100 - 64) / 2 = 18.
    struct Case {
        CDxTileHolder* holder;
        const char* name;
        RECT rect;
        int normalId;
    } cases[] = {
        {&prev, "FilePrev", {5, 25, 41, 75}, 301},
        {&next, "FileNext", {159, 25, 195, 75}, 297},
        {&target, "Target", {68, 18, 132, 82}, 619},
        {&modeOn, "ThtrModeEnbl", {175, 5, 195, 25}, 295},
        {&modeOff, "ThtrModeDsbl", {160, 5, 180, 25}, 308},
        // (30 - 38) / 2 + 30 truncates towards zero: 26.
        {&remove, "ThtrDelete", {12, 26, 50, 64}, 288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.holder->Create(&owner));
        EXPECT_NE(c.holder->GetTile(), 0u);
        EXPECT_EQ(c.holder->GetOwner(), &owner);
        EXPECT_TRUE(SameRect(c.holder->GetRect(), c.rect));
        CDxTile* tile = Tile(c.holder->GetTile());
        // ASSERT rather than EXPECT, because the next lines dereference the tile.
        ASSERT_NE(tile, nullptr);
        EXPECT_STREQ(tile->GetName(), c.name);
        EXPECT_TRUE(SameRect(tile->GetRect(), c.rect));
    }
    // Later holders lie over earlier ones; check the ones that nothing covers.
    Redraw();
    // The sample points avoid overlaps: x = 8 is left of ThtrDelete, which starts at 12 and covers
    // part of FilePrev.
    EXPECT_TRUE(Near(window.At(8, 30), PictureColour(301)));
    EXPECT_TRUE(Near(window.At(190, 70), PictureColour(297)));
    EXPECT_TRUE(Near(window.At(100, 50), PictureColour(619)));
    // (40, 40) lies in both FilePrev and ThtrDelete; the picture of ThtrDelete, created later, is
    // the one seen.
    EXPECT_TRUE(Near(window.At(40, 40), PictureColour(288)));
    // The two mode buttons overlap between x = 175 and 180, so the sample at 190 is past the right
    // edge of ThtrModeDsbl.
    EXPECT_TRUE(Near(window.At(190, 10), PictureColour(295)));
    EXPECT_TRUE(Near(window.At(100, 95), kGrey));

    // A new client size takes effect with the next Layout.
    FakeOwner wider(300, 100, Point{300, 200});
    CFileNextDXTL other;
    ASSERT_TRUE(other.Create(&wider));
    // The tile keeps its size and its distance from the right side: 300 - 5 = 295, 295 - 36 = 259.
    // Top and bottom stay at 25 and 75 because the height is still 100.
    EXPECT_TRUE(SameRect(other.GetRect(), (RECT{259, 25, 295, 75})));
}

// OnMouseMove answers 1 when the owner should redraw, which takes a change of hover on a visible
// holder; it does not answer whether the mouse is inside. The tile state follows: 1 under the
// mouse, 0 away from it.
TEST_F(TileHolderTest, HoverIsRequestedOnceOnEnteringAndOnceOnLeaving) {
    CFilePrevDXTL prev;
    ASSERT_TRUE(prev.Create(&owner));
    const uintptr_t id = prev.GetTile();
    const Point inside = owner.Screen(20, 50), alsoInside = owner.Screen(30, 60);
    // The client position is not the screen position: (20, 50) on the screen is outside.
    const Point clientSpot{20, 50};
    EXPECT_EQ(prev.OnMouseMove(&clientSpot), 0);
    EXPECT_EQ(prev.OnMouseMove(&inside), 1);
    EXPECT_EQ(Tile(id)->GetState(), 1);
    Redraw();
    EXPECT_TRUE(Near(window.At(20, 50), PictureColour(302)));
    // Still inside, so hover has not changed and no redraw is requested.
    EXPECT_EQ(prev.OnMouseMove(&alsoInside), 0);
    const Point outside = owner.Screen(100, 50);
    EXPECT_EQ(prev.OnMouseMove(&outside), 1);
    EXPECT_EQ(Tile(id)->GetState(), 0);
    EXPECT_EQ(prev.OnMouseMove(&outside), 0);
    Redraw();
    EXPECT_TRUE(Near(window.At(20, 50), PictureColour(301)));

    // Hidden: hover still tracked and shaded, but the owner is not asked to redraw, and no click.
    prev.SetVisible(0);
    EXPECT_FALSE(Tile(id)->IsVisible());
    EXPECT_EQ(prev.OnMouseMove(&inside), 0);
    // The move above answered 0, yet hover was recorded, so the return value must not be read as
    // the hover flag.
    EXPECT_EQ(prev.IsHover(), 1);
    EXPECT_EQ(Tile(id)->GetState(), 1);
    ClickLog log;
    std::pair<ClickLog*, int> context{&log, 7};
    EXPECT_FALSE(prev.OnClick(&inside, &ClickLog::Record, &context));
    EXPECT_TRUE(log.contexts.empty());
    prev.SetVisible(1);
    Redraw();
    EXPECT_TRUE(Tile(id)->IsVisible());
    // The hover picture appears with no further mouse move, because the state was already set to 1
    // while the tile was hidden.
    EXPECT_TRUE(Near(window.At(20, 50), PictureColour(302)));
}

// Disabled, hovered and normal share one tile state (3, 1 and 0), so the last writer wins.
// Entering replaces 3 with 1, and leaving writes 0 rather than going back to 3.
TEST_F(TileHolderTest, DisabledButtonShowsItsPictureUntilHoverReplacesIt) {
    CThtrDeleteDXTL remove;
    ASSERT_TRUE(remove.Create(&owner));
    const uintptr_t id = remove.GetTile();
    remove.Enable(0);
    Redraw();
    EXPECT_EQ(Tile(id)->GetState(), 3);
    EXPECT_TRUE(Near(window.At(30, 40), PictureColour(287)));
    const Point inside = owner.Screen(30, 40), outside = owner.Screen(150, 90);
    EXPECT_EQ(remove.OnMouseMove(&inside), 1);
    Redraw();
    EXPECT_TRUE(Near(window.At(30, 40), PictureColour(289)));
    EXPECT_EQ(remove.OnMouseMove(&outside), 1);
    Redraw();
    EXPECT_EQ(Tile(id)->GetState(), 0);
    // After the mouse has left, the normal picture 288 is shown, not the disabled 287 from the
    // start.
    EXPECT_TRUE(Near(window.At(30, 40), PictureColour(288)));
    // The enabled flag guards no hit test: a disabled button still takes a click.
    remove.Enable(0);
    EXPECT_EQ(remove.IsEnabled(), 0);
    EXPECT_TRUE(remove.OnClick(&inside, nullptr, nullptr));
}

TEST_F(TileHolderTest, OwnerOffersPressesInOrderAndTheTakerCallsBackWithItsContext) {
    CFilePrevDXTL prev;
    CFileNextDXTL next;
    CThtrModeEnblDXTL modeOn;
    CTargetDXTL target;
    for (CDxTileHolder* h : std::vector<CDxTileHolder*>{&prev, &next, &modeOn, &target}) ASSERT_TRUE(h->Create(&owner));
    ClickLog log;
    // The number in a pair equals its holder's index, so the log can be compared directly with
    // what OfferClick returns.
    std::pair<ClickLog*, int> c0{&log, 0}, c1{&log, 1}, c2{&log, 2}, c3{&log, 3};
    const std::vector<CDxTileHolder*> holders{&prev, &next, &modeOn, &target};
    const std::vector<void*> contexts{&c0, &c1, &c2, &c3};

    // (180, 50) is inside FileNext, x 159..195 and y 25..75, so FilePrev at index 0 declines and
    // index 1 takes it.
    EXPECT_EQ(OfferClick(holders, owner.Screen(180, 50), contexts), 1);
    // y = 15 is above FileNext's top of 25, so the offer passes on to ThtrModeEnbl at index 2.
    EXPECT_EQ(OfferClick(holders, owner.Screen(185, 15), contexts), 2);
    // The target marker takes no clicks; neither does empty view.
    EXPECT_EQ(OfferClick(holders, owner.Screen(100, 50), contexts), -1);
    EXPECT_EQ(OfferClick(holders, owner.Screen(100, 95), contexts), -1);
    // The two offers that nobody took left no entry: a holder that declines does not run the
    // callback.
    EXPECT_EQ(log.contexts, (std::vector<int>{1, 2}));
    // The arrows show their hover picture when pressed, the theater buttons do not.
    EXPECT_EQ(Tile(next.GetTile())->GetState(), 1);
    EXPECT_EQ(Tile(modeOn.GetTile())->GetState(), 0);
    // Right and bottom edges lie outside; a null callback still takes the press.
    const Point rightEdge = owner.Screen(195, 50), lastPixel = owner.Screen(194, 74);
    EXPECT_FALSE(next.OnClick(&rightEdge, nullptr, nullptr));
    EXPECT_TRUE(next.OnClick(&lastPixel, nullptr, nullptr));
    // A window that is gone takes nothing.
    owner.hasWindow = false;
    EXPECT_EQ(next.GetOwner(), nullptr);
    const Point onNext = owner.Screen(180, 50), away = owner.Screen(100, 95);
    EXPECT_FALSE(next.OnClick(&onNext, &ClickLog::Record, &c1));
    EXPECT_EQ(next.OnMouseMove(&away), 0);
    // Still the two entries from before, so the press on a holder without a window did not reach
    // the callback.
    EXPECT_EQ(log.contexts.size(), 2u);
}

TEST_F(TileHolderTest, ReleaseDeletesTheTileAndTheHolderCanBeCreatedAgain) {
    CFilePrevDXTL prev;
    ASSERT_TRUE(prev.Create(&owner));
    const uintptr_t first = prev.GetTile();
    // Hidden and hovered are both set away from their defaults first, so the checks after Release
    // can tell a reset from values that never changed.
    prev.SetVisible(0);
    const Point inside = owner.Screen(20, 50);
    prev.OnMouseMove(&inside);
    EXPECT_TRUE(prev.Release());
    EXPECT_EQ(Tile(first), nullptr);
    EXPECT_EQ(prev.GetTile(), 0u);
    EXPECT_EQ(prev.GetOwner(), nullptr);
    EXPECT_TRUE(SameRect(prev.GetRect(), RECT{}));
    EXPECT_EQ(prev.IsVisible(), 1);
    EXPECT_EQ(prev.IsHover(), 0);
    // The tile is already gone, so a second Release has nothing to delete and answers FALSE.
    EXPECT_FALSE(prev.Release());
    Redraw();
    EXPECT_TRUE(Near(window.At(20, 50), kGrey));

    ASSERT_TRUE(prev.Create(&owner));
    // The new tile has a different id, so an id remembered from before Release does not name it.
    EXPECT_NE(prev.GetTile(), first);
    Redraw();
    EXPECT_TRUE(Near(window.At(20, 50), PictureColour(301)));
}

TEST_F(TileHolderTest, CreateRefusesABadOwnerOrASecondCreate) {
    CFilePrevDXTL prev;
    EXPECT_FALSE(prev.Create(nullptr));
    // An owner whose window is gone is refused just like a null owner, and no tile id is left
    // behind.
    owner.hasWindow = false;
    EXPECT_FALSE(prev.Create(&owner));
    EXPECT_EQ(prev.GetTile(), 0u);
    owner.hasWindow = true;
    ASSERT_TRUE(prev.Create(&owner));
    const uintptr_t id = prev.GetTile();
    // A second Create fails and leaves the holder without an owner; its tile stays until Release.
    EXPECT_FALSE(prev.Create(&owner));
    EXPECT_EQ(prev.GetOwner(), nullptr);
    // Layout needs the owner, which the failed second Create took away.
    EXPECT_FALSE(prev.Layout());
    EXPECT_NE(Tile(id), nullptr);
    // Release goes by the tile id, so it still deletes the tile although the owner is lost.
    EXPECT_TRUE(prev.Release());
    EXPECT_EQ(Tile(id), nullptr);
    // Without its normal picture no tile is made.
    owner.sizes.erase(301);
    EXPECT_FALSE(prev.Create(&owner));
    // Looks at the render thread's own list, so a tile left behind by a failed Create would show
    // up even though the holder no longer knows its id.
    EXPECT_EQ(thread->GetExpander()->GetTiles().size(), 0u);
}

// The caller gives MoveTo the left edge; the top follows from the height in a row 50 pixels high.
// 38 high gives (50 - 38) / 2 = 6, 29 high gives 10 after truncation, and 26 high gives 12.
TEST_F(TileHolderTest, TheaterButtonsAreCentredInTheirRowByMoveTo) {
    CThtrBackDXTL back;       // 38 high
    CThtrControlDXTL control; // 29 high
    CThtrColorDXTL color;     // pictures chosen at run time: 26 high
    EXPECT_FALSE(back.MoveTo(10));  // no owner yet
    ASSERT_TRUE(back.Create(&owner));
    ASSERT_TRUE(control.Create(&owner));
    // This button has no pictures of its own, so Create fails until SetImages supplies them;
    // SetImages then makes the tile itself.
    EXPECT_FALSE(color.Create(&owner));
    // The picture order is normal, hover, disabled.
    ASSERT_TRUE(color.SetImages(&owner, 279, 280, 278));
    // There is no fixed place to lay this button out to: its x comes from MoveTo, so Layout
    // answers FALSE.
    EXPECT_FALSE(back.Layout());
    struct Case {
        CBasicTileHolder* holder;
        int x;
        RECT rect;
    } cases[] = {
        {&back, 10, {10, 6, 48, 44}},
        {&control, 60, {60, 10, 98, 39}},
        {&color, 110, {110, 12, 194, 38}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.holder->MoveTo(c.x));
        EXPECT_TRUE(SameRect(c.holder->GetRect(), c.rect));
        EXPECT_TRUE(SameRect(Tile(c.holder->GetTile())->GetRect(), c.rect));
    }
    // New pictures replace the tile.
    const uintptr_t old = color.GetTile();
    ASSERT_TRUE(color.SetImages(&owner, 288, 289, 287));
    EXPECT_EQ(Tile(old), nullptr);
    ASSERT_TRUE(color.MoveTo(110));
    Redraw();
    // Picture 288 is 38 x 38, so the button now covers x 110..148 and y 6..44, which includes this
    // point.
    EXPECT_TRUE(Near(window.At(120, 20), PictureColour(288)));
}

TEST_F(TileHolderTest, StitchButtonsUseTheWindowRectangle) {
    // The stitch page fills the desktop; here its window is (300, 200, 500, 300).
    CStchRecoverDXTL recover;
    CStchCalibDXTL calib;
    CStchResetDXTL reset;
    CStchExportDXTL exportButton;
    CStchEffectDXTL effect;
    CStchFrontBackDXTL frontBack;
    CStchUpDnDXTL upDown;
    CStchRotateDXTL rotate;
    CStchLittlePlanetDXTL littlePlanet;
    // The window's right and bottom, 500 and 300, are used without subtracting its origin. Reset
    // is 101 wide and ends at 500 - 5 = 495, so it starts at 394; Calib ends 5 pixels before that,
    // at 389. Export is 29 high and ends at 300 - 5 = 295, so its top is 266.
    const struct {
        CDxTileHolder* holder;
        RECT rect;
    } cases[] = {
        {&recover, {455, 5, 475, 25}},   {&calib, {288, 25, 389, 54}},   {&reset, {394, 25, 495, 54}},
        {&exportButton, {394, 266, 495, 295}}, {&effect, {288, 266, 389, 295}},
        // Radio buttons: icon, 5 pixels, caption ("Front-Back" 70, "Up-Down" 49, "Rotation" 56).
        {&frontBack, {5, 5, 96, 21}},    {&upDown, {150, 5, 220, 21}},   {&rotate, {250, 5, 331, 25}},
        // No caption: the icon and 5 empty pixels.
        {&littlePlanet, {227, 249, 283, 295}},
    };
    for (const auto& c : cases) {
        // GetName works before Create, so a failure inside Create is already labelled with its
        // holder.
        SCOPED_TRACE(c.holder->GetName());
        ASSERT_TRUE(c.holder->Create(&owner));
        EXPECT_TRUE(SameRect(c.holder->GetRect(), c.rect));
        EXPECT_TRUE(SameRect(Tile(c.holder->GetTile())->GetRect(), c.rect));
    }
    EXPECT_STREQ(Tile(littlePlanet.GetTile())->GetName(), "StchLP");
}

TEST_F(TileHolderTest, CaptionedButtonsCentreTheirCaptionOverEveryPicture) {
    CThtrTrimDXTL trim;
    ASSERT_TRUE(trim.Create(&owner));
    // 84 x 26, right = 200 - 20, top = (30 - 26) / 2 + 30.
    EXPECT_TRUE(SameRect(trim.GetRect(), (RECT{96, 32, 180, 58})));
    ASSERT_EQ(owner.texts.size(), 3u);  // normal, hover, disabled
    for (const auto& call : owner.texts) {
        EXPECT_EQ(call.text, "Export");
        // The caption is drawn into the picture, so its rectangle starts at (0, 0) and does not
        // depend on where the tile lies in the view.
        EXPECT_TRUE(SameRect(call.rect, (RECT{0, 0, 84, 26})));
        EXPECT_EQ(call.colour, 0xFFFFFFu);
        EXPECT_EQ(call.format, 0x40025u);
        EXPECT_EQ(call.look, CHolderOwner::AlphaText);
    }
    Redraw();
    // Caption 42 x 14 in the middle: x 117..159, y 38..52.
    EXPECT_TRUE(Near(window.At(138, 45), (Bgr{255, 255, 255})));
    // (100, 35) is inside the button but left of the caption, so it shows the bare picture, here
    // the normal one.
    EXPECT_TRUE(Near(window.At(100, 35), PictureColour(279)));
    trim.Enable(0);
    Redraw();
    EXPECT_TRUE(Near(window.At(100, 35), PictureColour(278)));
    // The caption was drawn into the disabled picture as well, so it survives the change of state.
    EXPECT_TRUE(Near(window.At(138, 45), (Bgr{255, 255, 255})));

    // The effect button travels with the reset button's name; both are placed by MoveTo.
    CThtrResetDXTL reset;
    CThtrEffectDXTL effect;
    ASSERT_TRUE(reset.Create(&owner));
    ASSERT_TRUE(effect.Create(&owner));
    EXPECT_STREQ(Tile(effect.GetTile())->GetName(), "ThtrReset");
    EXPECT_TRUE(effect.MoveTo(0));
    // 29 high in the 50 pixel row gives the top (50 - 29) / 2 = 10, as for the control button.
    EXPECT_TRUE(SameRect(effect.GetRect(), (RECT{0, 10, 101, 39})));
}

TEST_F(TileHolderTest, RadioButtonsShowTheirCheckedPictureAndTakeClicksWithoutHover) {
    CStchFrontBackDXTL frontBack;
    ASSERT_TRUE(frontBack.Create(&owner));
    // Two captions for two pictures, unchecked and checked; a radio button has no hover or
    // disabled one.
    ASSERT_EQ(owner.texts.size(), 2u);
    // The caption starts after the 16 pixel icon and the gap: 16 + 5 = 21, and 21 + 70 = 91.
    EXPECT_TRUE(SameRect(owner.texts[0].rect, (RECT{21, 0, 91, 16})));
    EXPECT_EQ(owner.texts[0].look, CHolderOwner::OutlinedText);
    Redraw();
    EXPECT_TRUE(Near(window.At(10, 10), PictureColour(526)));
    EXPECT_TRUE(Near(window.At(50, 10), (Bgr{255, 255, 255})));
    frontBack.SetCheck(1);
    Redraw();
    // The check is kept as tile state 2, with picture 525; unchecked is state 0, with picture 526.
    EXPECT_EQ(Tile(frontBack.GetTile())->GetState(), 2);
    EXPECT_TRUE(Near(window.At(10, 10), PictureColour(525)));
    frontBack.SetCheck(0);
    EXPECT_EQ(Tile(frontBack.GetTile())->GetState(), 0);

    const Point on = owner.Screen(50, 10);
    // The mouse is over the button, yet no redraw is requested and the state that carries the
    // check is left alone.
    EXPECT_EQ(frontBack.OnMouseMove(&on), 0);
    EXPECT_EQ(Tile(frontBack.GetTile())->GetState(), 0);
    ClickLog log;
    std::pair<ClickLog*, int> context{&log, 4};
    EXPECT_TRUE(frontBack.OnClick(&on, &ClickLog::Record, &context));
    EXPECT_EQ(log.contexts, std::vector<int>{4});
}

TEST_F(TileHolderTest, HorizonSwitchSitsTopLeftAndTurnsItsCaptionRedOnHover) {
    CHrznCrctEnblDXTL enable;
    CHrznCrctDsblPlsDXTL disablePlus;
    ASSERT_TRUE(enable.Create(&owner));
    // Icon 20 + "Horizontal Alignment" 140 + 5.
    EXPECT_TRUE(SameRect(enable.GetRect(), (RECT{5, 5, 170, 25})));
    ASSERT_TRUE(disablePlus.Create(&owner));
    EXPECT_EQ(owner.texts.back().text, "Horizontal Alignment +");
    // The fake owner's caption font is 7 pixels a character: 22 characters make 154, plus icon 20
    // and gap 5 gives 179.
    EXPECT_EQ(disablePlus.GetRect().right - disablePlus.GetRect().left, 179);
    EXPECT_STREQ(Tile(disablePlus.GetTile())->GetName(), "HrznCrctDsbl");
    EXPECT_TRUE(disablePlus.Place(1));
    // Placed here, the second switch starts at y = 55, clear of the first one, which ends at 25,
    // so the samples below see the first alone.
    EXPECT_TRUE(SameRect(disablePlus.GetRect(), (RECT{35, 55, 214, 75})));
    EXPECT_FALSE(enable.Layout());

    Redraw();
    EXPECT_TRUE(Near(window.At(10, 10), PictureColour(522)));
    EXPECT_TRUE(Near(window.At(100, 15), (Bgr{255, 255, 255})));
    const Point on = owner.Screen(100, 15);
    EXPECT_EQ(enable.OnMouseMove(&on), 1);
    Redraw();
    // Bgr holds blue first, so (0, 0, 255) is red. The icon keeps picture 522, since hover changes
    // the caption's colour and not the icon.
    EXPECT_TRUE(Near(window.At(100, 15), (Bgr{0, 0, 255})));
    EXPECT_TRUE(Near(window.At(10, 10), PictureColour(522)));

    CHrznCrctEnblDXTL unplaced;
    // Place fails on a holder that was never created.
    EXPECT_FALSE(unplaced.Place(0));
}

TEST_F(TileHolderTest, FileLabelFollowsItsTextAndStaysHiddenWhenMadeAnew) {
    CFileInfoDXTL label;
    // The label has no text of its own, so the plain Create fails.
    EXPECT_FALSE(label.Create(&owner));
    ASSERT_TRUE(label.Create(&owner, "IMG_0001.JPG"));
    // 12 characters of 8 x 16 with a pixel of outline around them, right edge 25 pixels in; the
    // text stands one pixel in.
    EXPECT_TRUE(SameRect(label.GetRect(), (RECT{77, 5, 175, 23})));
    EXPECT_EQ(owner.texts.back().look, CHolderOwner::FileLabelText);
    EXPECT_TRUE(SameRect(owner.texts.back().rect, (RECT{1, 1, 97, 17})));
    EXPECT_TRUE(label.SetLowered(1));
    // Lowering moves the label down by 70 pixels, from y = 5 to 75, and leaves x as it was.
    EXPECT_TRUE(SameRect(Tile(label.GetTile())->GetRect(), (RECT{77, 75, 175, 93})));
    Redraw();
    EXPECT_TRUE(Near(window.At(120, 80), (Bgr{255, 255, 255})));

    label.SetVisible(0);
    const uintptr_t old = label.GetTile();
    // Creating again is allowed here, unlike for the arrow buttons: the old tile is replaced,
    // while the lowered and hidden settings carry over. 8 characters give 8 * 8 + 2 = 66, and 175
    // - 66 = 109.
    ASSERT_TRUE(label.Create(&owner, 4000));  // "clip.mp4": 66 wide, still lowered
    EXPECT_EQ(Tile(old), nullptr);
    EXPECT_TRUE(SameRect(label.GetRect(), (RECT{109, 75, 175, 93})));
    EXPECT_FALSE(Tile(label.GetTile())->IsVisible());
    EXPECT_EQ(label.IsVisible(), 0);
    Redraw();
    EXPECT_TRUE(Near(window.At(120, 80), kGrey));
    // An empty text has nothing to show.
    EXPECT_FALSE(label.Create(&owner, static_cast<const char*>(nullptr)));
    // The failed Create has also dropped the tile of the earlier text, so the old name does not
    // linger.
    EXPECT_EQ(label.GetTile(), 0u);
}

TEST_F(TileHolderTest, WithoutARenderThreadHoldersGetNoTileAndSendNothing) {
    StopRenderThread();
    CFilePrevDXTL prev;
    // Create still succeeds without a render thread: the owner is kept and the rectangle worked
    // out, but the tile id stays 0.
    ASSERT_TRUE(prev.Create(&owner));
    EXPECT_EQ(prev.GetTile(), 0u);
    EXPECT_TRUE(SameRect(prev.GetRect(), (RECT{5, 25, 41, 75})));
    const Point inside = owner.Screen(20, 50);
    // Hover is decided on the window side from the holder's own rectangle, so it works without a
    // tile.
    EXPECT_EQ(prev.OnMouseMove(&inside), 1);
    EXPECT_TRUE(prev.SetVisible(1));
    EXPECT_TRUE(prev.Enable(0));
    // No tile: Release answers FALSE and keeps the owner.
    EXPECT_FALSE(prev.Release());
    EXPECT_EQ(prev.GetOwner(), &owner);
}

}  // namespace
