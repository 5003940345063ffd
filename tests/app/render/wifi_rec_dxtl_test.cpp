// The Wi-Fi Control page's record, stop and photo buttons: one shared place at the bottom centre
// of the live view, hover pictures, the disabled picture, and the owner's callback on a press.
#include <gtest/gtest.h>

#include <vector>

#include "app/render/wifi_rec_dxtl.h"
#include "tests/app/render/holder_test_fixture.h"

namespace {

using namespace holdertest;

// A 200 x 100 live view whose client area starts at (300, 200) on the screen.
class WiFiRecDXTLTest : public HolderRenderTest {
protected:
    WiFiRecDXTLTest() : HolderRenderTest(200, 100) { owner.sizes[365] = {39, 26}; }
};

struct PressLog {
    std::vector<int> contexts;
    struct Entry {
        PressLog* log;
        int value;
    };
    static void Record(void* context) {
        auto* entry = static_cast<Entry*>(context);
        entry->log->contexts.push_back(entry->value);
    }
};

TEST_F(WiFiRecDXTLTest, TheThreeButtonsShareThePlaceAtTheBottomCentre) {
    CWiFiRecDXTL rec;
    CWiFiRecStopDXTL stop;
    CWiFiPhotoDXTL photo;
    const struct {
        CDxTileHolder* holder;
        const char* name;
        RECT rect;  // in the 200 x 100 view
        int normalId;
        RECT oddRect;  // in a 151 x 75 view: the halves truncate
    } cases[] = {
        {&rec, "Rec", {55, 54, 144, 80}, 369, {31, 29, 120, 55}},
        {&stop, "RecStop", {55, 54, 144, 80}, 372, {31, 29, 120, 55}},
        {&photo, "Photo", {80, 54, 119, 80}, 366, {56, 29, 95, 55}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.holder->GetTile(), 0u);
        EXPECT_TRUE(c.holder->Layout());  // no owner yet: nothing to do, still TRUE
        EXPECT_TRUE(SameRect(c.holder->GetRect(), RECT{}));
        ASSERT_TRUE(c.holder->Create(&owner));
        EXPECT_STREQ(c.holder->GetName(), c.name);
        EXPECT_TRUE(SameRect(c.holder->GetRect(), c.rect));
        CDxTile* tile = Tile(c.holder->GetTile());
        ASSERT_NE(tile, nullptr);
        EXPECT_STREQ(tile->GetName(), c.name);
        EXPECT_TRUE(SameRect(tile->GetRect(), c.rect));
        // One at a time on the view, as the page shows them.
        for (const auto& other : cases)
            if (other.holder->GetTile()) other.holder->SetVisible(other.holder == c.holder);
        Redraw();
        // Clear of the edges: a quad of odd width is drawn half a pixel off.
        EXPECT_TRUE(Near(window.At(c.rect.left + 2, c.rect.top + 2), PictureColour(c.normalId)));
        EXPECT_TRUE(Near(window.At(c.rect.right - 3, c.rect.bottom - 3), PictureColour(c.normalId)));
        EXPECT_TRUE(Near(window.At(c.rect.left - 3, c.rect.top + 5), kGrey));
        EXPECT_TRUE(Near(window.At(c.rect.left + 5, c.rect.bottom + 2), kGrey));
    }

    // A new client size takes effect with the next Layout; a window that is gone moves nothing.
    FakeOwner odd(151, 75, Point{300, 200});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.holder->Release());
        ASSERT_TRUE(c.holder->Create(&odd));
        EXPECT_TRUE(SameRect(c.holder->GetRect(), c.oddRect));
    }
    odd.hasWindow = false;
    EXPECT_TRUE(rec.Layout());
    EXPECT_TRUE(SameRect(rec.GetRect(), cases[0].oddRect));
}

TEST_F(WiFiRecDXTLTest, HoverAndDisabledPicturesFollowThePointer) {
    CWiFiRecDXTL rec;
    ASSERT_TRUE(rec.Create(&owner));
    const uintptr_t id = rec.GetTile();
    const Point inside = owner.Screen(100, 70), alsoInside = owner.Screen(60, 60), outside = owner.Screen(100, 30);
    const Point clientSpot{100, 70};  // the same spot in client coordinates lies off the tile
    EXPECT_EQ(rec.OnMouseMove(&clientSpot), 0);
    EXPECT_EQ(rec.OnMouseMove(&inside), 1);
    EXPECT_EQ(rec.OnMouseMove(&alsoInside), 0);
    EXPECT_EQ(Tile(id)->GetState(), 1);
    Redraw();
    EXPECT_TRUE(Near(window.At(100, 70), PictureColour(370)));
    EXPECT_EQ(rec.OnMouseMove(&outside), 1);
    EXPECT_EQ(rec.OnMouseMove(&outside), 0);
    Redraw();
    EXPECT_TRUE(Near(window.At(100, 70), PictureColour(369)));

    // The disabled picture travels as the fourth image, not as the pressed one.
    rec.Enable(0);
    Redraw();
    EXPECT_EQ(Tile(id)->GetState(), 3);
    EXPECT_TRUE(Near(window.At(100, 70), PictureColour(368)));
    EXPECT_EQ(rec.OnMouseMove(&inside), 1);
    Redraw();
    EXPECT_TRUE(Near(window.At(100, 70), PictureColour(370)));
    EXPECT_EQ(rec.OnMouseMove(&outside), 1);
    Redraw();
    EXPECT_TRUE(Near(window.At(100, 70), PictureColour(369)));

    // Hidden: hover is still tracked but the owner is not asked to redraw.
    rec.SetVisible(0);
    EXPECT_EQ(rec.OnMouseMove(&inside), 0);
    EXPECT_EQ(rec.IsHover(), 1);
    EXPECT_EQ(Tile(id)->GetState(), 1);
}

TEST_F(WiFiRecDXTLTest, APressOnTheShownButtonCallsBackWithItsContextAfterShowingHover) {
    CWiFiRecDXTL rec;
    CWiFiRecStopDXTL stop;
    CWiFiPhotoDXTL photo;
    const std::vector<CDxTileHolder*> holders{&rec, &stop, &photo};
    for (CDxTileHolder* h : holders) ASSERT_TRUE(h->Create(&owner));
    PressLog log;
    PressLog::Entry contexts[] = {{&log, 1}, {&log, 0}, {&log, 2}};
    // The page offers a press to Rec, RecStop and Photo in this order; the first that takes it ends.
    auto offer = [&](const Point& pt) {
        for (size_t i = 0; i < holders.size(); ++i)
            if (holders[i]->OnClick(&pt, &PressLog::Record, &contexts[i])) return static_cast<int>(i);
        return -1;
    };
    auto show = [&](int rec_shown, int stop_shown, int photo_shown) {
        rec.SetVisible(rec_shown);
        stop.SetVisible(stop_shown);
        photo.SetVisible(photo_shown);
    };

    show(1, 0, 0);  // movie idle
    EXPECT_EQ(offer(owner.Screen(56, 55)), 0);
    EXPECT_EQ(Tile(rec.GetTile())->GetState(), 1);
    EXPECT_EQ(Tile(stop.GetTile())->GetState(), 0);
    show(0, 1, 0);  // recording
    EXPECT_EQ(offer(owner.Screen(143, 79)), 1);
    show(0, 0, 1);  // photo idle: the record buttons' place beside the photo button is empty view
    EXPECT_EQ(offer(owner.Screen(60, 60)), -1);
    EXPECT_EQ(offer(owner.Screen(100, 60)), 2);
    EXPECT_EQ(Tile(photo.GetTile())->GetState(), 1);
    // Right and bottom edges lie outside.
    EXPECT_EQ(offer(owner.Screen(119, 60)), -1);
    EXPECT_EQ(offer(owner.Screen(100, 80)), -1);
    show(0, 0, 0);  // not connected
    EXPECT_EQ(offer(owner.Screen(100, 60)), -1);
    EXPECT_EQ(log.contexts, (std::vector<int>{1, 0, 2}));

    // A null callback still takes the press; a window that is gone takes none.
    show(1, 0, 0);
    const Point onRec = owner.Screen(100, 60);
    EXPECT_TRUE(rec.OnClick(&onRec, nullptr, nullptr));
    owner.hasWindow = false;
    EXPECT_FALSE(rec.OnClick(&onRec, &PressLog::Record, &contexts[0]));
    EXPECT_EQ(log.contexts.size(), 3u);
}

TEST_F(WiFiRecDXTLTest, CreateRefusesABadOwnerOrASecondTileAndMakesDoWithMissingExtraPictures) {
    CWiFiPhotoDXTL photo;
    EXPECT_FALSE(photo.Create(nullptr));
    owner.hasWindow = false;
    EXPECT_FALSE(photo.Create(&owner));
    owner.hasWindow = true;
    ASSERT_TRUE(photo.Create(&owner));
    const uintptr_t id = photo.GetTile();
    EXPECT_FALSE(photo.Create(&owner));
    EXPECT_EQ(photo.GetOwner(), nullptr);
    EXPECT_EQ(photo.GetTile(), id);  // Release still deletes it
    EXPECT_TRUE(photo.Release());
    EXPECT_EQ(Tile(id), nullptr);

    // Without a disabled picture the tile is still made; without the normal one there is none.
    owner.sizes.erase(365);
    ASSERT_TRUE(photo.Create(&owner));
    EXPECT_TRUE(photo.Release());
    owner.sizes.erase(366);
    EXPECT_FALSE(photo.Create(&owner));
    EXPECT_EQ(photo.GetTile(), 0u);
    Sync();
    EXPECT_EQ(thread->GetExpander()->GetTiles().size(), 0u);

    // Without a render thread the holder takes the window but gets no tile, and sends nothing later.
    CWiFiRecDXTL rec;
    StopRenderThread();
    ASSERT_TRUE(rec.Create(&owner));
    EXPECT_EQ(rec.GetTile(), 0u);
    EXPECT_TRUE(SameRect(rec.GetRect(), (RECT{55, 54, 144, 80})));
    const Point inside = owner.Screen(100, 70);
    EXPECT_EQ(rec.OnMouseMove(&inside), 1);
    EXPECT_TRUE(rec.OnClick(&inside, nullptr, nullptr));
    EXPECT_FALSE(rec.Release());
}

}  // namespace
