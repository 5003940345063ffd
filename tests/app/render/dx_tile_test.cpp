#include <gtest/gtest.h>

#include <memory>

#include "app/render/dx_tile.h"
#include "tests/app/render/overlay_test_fixture.h"

namespace {

using namespace overlaytest;
using gfxtest::IsColour;

const float kBlack[4] = {0, 0, 0, 1};

class DxTileTest : public OverlayFixture {
protected:
    // What the renderer does for each tile: place the quad on the tile's rectangle, then draw it.
    HRESULT DrawTile(CDxTile& tile) {
        const RECT r = tile.GetRect();
        const int32_t w = r.right - r.left;
        const int32_t h = r.bottom - r.top;
        dxoverlay::SetOverlayWVP(effect.get(), dxoverlay::QuadWorld(renderSize, r.left + w / 2, r.top + h / 2,
                                                                    static_cast<float>(w), static_cast<float>(h)));
        return tile.Draw(device.get(), effect.get());
    }

    // A tile of size x size with a red normal image and, when withHover, a green hover image.
    std::unique_ptr<CDxTile> MakeTile(int size, bool withHover, const RECT& rect) {
        red = SolidPicture(size, size, 0, 0, 255);
        green = SolidPicture(size, size, 0, 255, 0);
        TileSource_t source;
        source.name = "play";
        source.images[0] = red.data();
        source.images[1] = withHover ? green.data() : nullptr;
        source.width = size;
        source.height = size;
        auto tile = std::make_unique<CDxTile>(source.name);
        EXPECT_EQ(tile->SetSource(device.get(), source), S_OK);
        tile->SetRect(rect);
        return tile;
    }

    std::vector<uint8_t> red, green;
};

TEST_F(DxTileTest, TileLandsExactlyOnItsRectangleInItsStateImage) {
    BeginView(160, 120, kBlack);
    const RECT rect{10, 20, 74, 84};
    auto tile = MakeTile(64, true, rect);
    EXPECT_STREQ(tile->GetName(), "play");
    ASSERT_EQ(DrawTile(*tile), S_OK);
    auto pixels = ReadView();
    for (int y = 15; y < 90; ++y)
        for (int x = 5; x < 80; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            ASSERT_TRUE(IsColour(At(pixels, view.width, x, y), inside ? 255 : 0, 0, 0));
        }

    tile->SetState(1);
    ASSERT_EQ(DrawTile(*tile), S_OK);
    pixels = ReadView();
    EXPECT_TRUE(IsColour(At(pixels, view.width, 40, 50), 0, 255, 0));
    SaveView("tile_hover", pixels, view.width, view.height);
}

TEST_F(DxTileTest, StatesWithoutAPictureAndHiddenTilesDrawNothing) {
    BeginView(64, 64, kBlack);
    auto tile = MakeTile(16, false, RECT{8, 8, 24, 24});
    struct Case {
        int32_t state;
        bool visible;
        HRESULT result;
    };
    const Case cases[] = {{1, true, S_FALSE}, {3, true, S_FALSE}, {7, true, E_FAIL}, {-1, true, E_FAIL}, {0, false, S_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " visible " << c.visible);
        tile->SetState(c.state);
        tile->SetVisible(c.visible);
        EXPECT_EQ(DrawTile(*tile), c.result);
        EXPECT_TRUE(IsColour(At(ReadView(), view.width, 16, 16), 0, 0, 0));
    }
    EXPECT_TRUE(tile->SetVisible(true));
    EXPECT_FALSE(tile->SetVisible(true)) << "already visible";
    tile->SetState(0);
    EXPECT_EQ(DrawTile(*tile), S_OK);
    EXPECT_TRUE(IsColour(At(ReadView(), view.width, 16, 16), 255, 0, 0));
    EXPECT_EQ(tile->Draw(device.get(), nullptr), E_INVALIDARG);
}

TEST_F(DxTileTest, SourceChangesAndTheSharedQuadFollowTheTiles) {
    BeginView(64, 64, kBlack);
    ASSERT_EQ(CDxTile::GetTileCount(), 0);
    {
        auto first = MakeTile(16, true, RECT{0, 0, 16, 16});
        auto second = MakeTile(16, false, RECT{16, 0, 32, 16});
        EXPECT_EQ(CDxTile::GetTileCount(), 2);
        first.reset();
        EXPECT_EQ(DrawTile(*second), S_OK) << "the quad outlives the first tile";

        // A new source of another size replaces the images; a missing hover image drops it.
        auto blue = SolidPicture(8, 8, 255, 0, 0);
        TileSource_t source;
        source.images[0] = blue.data();
        source.width = 8;
        source.height = 8;
        ASSERT_EQ(second->SetSource(device.get(), source), S_OK);
        EXPECT_EQ(DrawTile(*second), S_OK);
        EXPECT_TRUE(IsColour(At(ReadView(), view.width, 20, 4), 0, 0, 255));

        TileSource_t broken = source;
        broken.width = 0;
        EXPECT_EQ(second->SetSource(device.get(), broken), E_INVALIDARG);
        EXPECT_EQ(second->SetSource(nullptr, source), E_FAIL);
    }
    EXPECT_EQ(CDxTile::GetTileCount(), 0);
    CDxTile unnamed(nullptr);
    EXPECT_STREQ(unnamed.GetName(), "unknown");
    EXPECT_EQ(unnamed.Draw(device.get(), effect.get()), E_INVALIDARG) << "no quad before a source";
}

// Tile pictures are premultiplied: a half-transparent red edge over a light background must stay
// as light as the picture says, not be weighted by its alpha a second time.
TEST_F(DxTileTest, PremultipliedSoftEdgesAreNotDarkened) {
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    BeginView(32, 32, grey);
    // Red 255 at alpha 128, premultiplied: red byte 128.
    auto soft = SolidPicture(16, 16, 0, 0, 128, 128);
    TileSource_t source;
    source.images[0] = soft.data();
    source.width = 16;
    source.height = 16;
    CDxTile tile("edge");
    ASSERT_EQ(tile.SetSource(device.get(), source), S_OK);
    tile.SetRect(RECT{8, 8, 24, 24});
    ASSERT_EQ(DrawTile(tile), S_OK);
    const auto pixels = ReadView();
    // over: c = src + dst x (1 - a) = 128 + 128 x 127/255 = 192 red; 0 + 64 = 64 green and blue.
    // Blending the premultiplied value as straight alpha would give 128 x 128/255 + 64 = 128 red.
    EXPECT_TRUE(IsColour(At(pixels, view.width, 16, 16), 192, 64, 64, 2));
    EXPECT_TRUE(IsColour(At(pixels, view.width, 2, 2), 128, 128, 128, 1));
}

}  // namespace
