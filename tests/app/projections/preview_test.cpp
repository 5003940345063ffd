// The drawings that no part of the program asks for: each single-lens view's outline on its source
// picture (renderPreviewLine) and the band overviews of the panorama and throw-out views
// (renderPreview). The outline is checked against what the view really samples: the view's frame
// of a picture whose texels carry their own coordinates names every texel it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/projections/adjust_expander.h"
#include "app/projections/dome_expander.h"
#include "app/projections/front_expander.h"
#include "app/projections/in_dome_expander.h"
#include "app/projections/panorama_expander.h"
#include "app/projections/quad_expander.h"
#include "app/projections/ring_expander.h"
#include "app/projections/seg_expander.h"
#include "app/projections/sg_eq_rect_expander.h"
#include "app/projections/throw_out_expander.h"
#include "tests/app/projections/projection_test_fixture.h"
#include "tests/app/projections/throw_out_segments.h"

namespace {

using namespace projection_test;

// Reaches the base's protected drawing operations on any view: the member pointers are taken in a
// class derived from the base, which may name them, and calls through them dispatch as usual.
struct Reach : CBaseExpander {
    static bool PreviewLine(CBaseExpander& view, Device* device, Effect* effect) {
        return (view.*&Reach::renderPreviewLine)(device, effect);
    }
    static bool Preview(CBaseExpander& view, Device* device, Effect* effect, int32_t pass, const Size_t& size) {
        return (view.*&Reach::renderPreview)(device, effect, pass, size);
    }
    static HRESULT ReadBack(CBaseExpander& view, Device* device, const std::shared_ptr<Texture2D>& texture,
                            const Size_t& size, void* out) {
        return (view.*&Reach::renderOutBuf)(device, texture, size, out);
    }
};

// Pixels of the source picture (row by row), 1 for a member.
struct PixelSet {
    int width = 0, height = 0;
    std::vector<uint8_t> in;
    PixelSet(int w, int h) : width(w), height(h), in(static_cast<size_t>(w) * h, 0) {}
    bool Has(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && in[y * width + x]; }
    void Add(int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height) in[y * width + x] = 1;
    }
    int Count() const { return static_cast<int>(std::count(in.begin(), in.end(), 1)); }
};

// Every pixel of `set` grown (grow > 0) or shrunk by a square of radius |grow|.
PixelSet Morph(const PixelSet& set, int grow) {
    PixelSet out(set.width, set.height);
    const int r = std::abs(grow);
    for (int y = 0; y < set.height; ++y)
        for (int x = 0; x < set.width; ++x) {
            bool any = false, all = true;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const bool has = set.Has(x + dx, y + dy);
                    any = any || has;
                    all = all && has;
                }
            if (grow > 0 ? any : all) out.Add(x, y);
        }
    return out;
}

// The texels a frame shows: each pixel that shows the picture (red 200) names its texel in blue
// and green. Holes where the view shrinks the picture are closed.
PixelSet ShownTexels(const std::vector<uint8_t>& frame, int width, int height, const Size_t& source) {
    PixelSet shown(source.width, source.height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Pixel p = At(frame, width, x, y);
            if (std::abs(p.r - 200) <= 1) shown.Add(p.b, p.g);
        }
    return Morph(Morph(shown, 2), -2);
}

// The members of a set with a neighbour outside it.
PixelSet Border(const PixelSet& set) {
    PixelSet border(set.width, set.height);
    for (int y = 0; y < set.height; ++y)
        for (int x = 0; x < set.width; ++x)
            if (set.Has(x, y) && (!set.Has(x - 1, y) || !set.Has(x + 1, y) || !set.Has(x, y - 1) || !set.Has(x, y + 1)))
                border.Add(x, y);
    return border;
}

// The share of `a`'s members within `distance` pixels (in x and y) of a member of `b`.
double ShareNear(const PixelSet& a, const PixelSet& b, int distance) {
    const PixelSet near = Morph(b, distance);
    int count = 0, close = 0;
    for (size_t i = 0; i < a.in.size(); ++i)
        if (a.in[i]) {
            ++count;
            close += near.in[i];
        }
    return count == 0 ? 0.0 : static_cast<double>(close) / count;
}

struct OutlineCase {
    const char* name;
    int width, height;  // render size of the view
    int32_t viewDir;
    float circleOffsetU;
    std::function<std::unique_ptr<CBaseExpander>()> make;
    std::function<void(CBaseExpander&)> pose;  // view state after Attach
    int sourceHeight = 256;                    // a square picture unless given
};

template <class View, class... Args>
std::function<std::unique_ptr<CBaseExpander>()> Make(Args... args) {
    return [=] { return std::make_unique<View>(args...); };
}

std::function<void(CBaseExpander&)> Pose(float zoom, float pan, float tilt) {
    return [=](CBaseExpander& view) {
        view.m_fZoom = zoom;
        view.m_fPan = pan;
        view.m_fTilt = tilt;
    };
}

const std::function<void(CBaseExpander&)> kAsBuilt = [](CBaseExpander&) {};

class PreviewLineTest : public ProjectionRenderTest {
protected:
    // Where the view's outline and the border of what it samples stand, for one case.
    struct Fit {
        PixelSet outline{0, 0};
        PixelSet border{0, 0};
        PixelSet shown{0, 0};
    };

    // The lens circle smaller than the picture, so that what a view samples never touches its edge.
    void SetUpCase(const OutlineCase& c) {
        ResetRenderParameters();
        g_nViewDir = c.viewDir;
        g_fCircleRadius = 0.4f;
        g_fCircleOffsetU = c.circleOffsetU;
        if (sourceSize.height != c.sourceHeight) MakeSource(256, c.sourceHeight);
    }

    // The view's frame at its render size names the texels it shows; then its outline is drawn onto
    // a target of the picture's size. `between` runs in between (to spoil the outline on purpose).
    Fit Measure(const OutlineCase& c, const std::function<void()>& between = {}) {
        std::unique_ptr<CBaseExpander> view = c.make();
        EXPECT_EQ(view->Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
        c.pose(*view);
        const std::vector<uint8_t> frame =
            RenderAndSave(*view, c.width, c.height, std::string("preview_frame_") + c.name);
        Fit fit;
        fit.shown = ShownTexels(frame, c.width, c.height, sourceSize);
        fit.border = Border(fit.shown);
        if (between) between();

        fit.outline = DrawOutline(*view);
        SaveFit(fit, c.name);
        return fit;
    }

    // The view's outline drawn onto a target of the picture's size: its red pixels.
    PixelSet DrawOutline(CBaseExpander& view) {
        TexRes_t res;
        Helper helper;
        EXPECT_EQ(helper.createTexRes(sourceSize, device.get(), res), S_OK);
        device->OMSetRenderTargets(res.rtv, res.dsv);
        constexpr float kBlack[4] = {0, 0, 0, 1};
        device->ClearRenderTargetView(res.rtv, kBlack);
        device->ClearDepthStencilView(res.dsv, CLEAR_DEPTH | CLEAR_STENCIL, 1.0f, 0);
        EXPECT_TRUE(Reach::PreviewLine(view, device.get(), effect.get()));
        std::vector<uint8_t> picture(static_cast<size_t>(sourceSize.width) * sourceSize.height * 4);
        EXPECT_EQ(Reach::ReadBack(view, device.get(), res.texture, sourceSize, picture.data()), S_OK);
        PixelSet red(sourceSize.width, sourceSize.height);
        for (int y = 0; y < sourceSize.height; ++y)
            for (int x = 0; x < sourceSize.width; ++x) {
                const Pixel p = At(picture, sourceSize.width, x, y);
                if (p.r > 200 && p.g < 50 && p.b < 50) red.Add(x, y);
            }
        return red;
    }

    // For a person to look at: what the view samples in grey, its border white, the outline red.
    void SaveFit(const Fit& fit, const std::string& name) {
        std::vector<uint8_t> picture(fit.shown.in.size() * 4, 0);
        for (size_t i = 0; i < fit.shown.in.size(); ++i) {
            uint8_t* p = &picture[i * 4];
            const uint8_t grey = fit.border.in[i] ? 255 : fit.shown.in[i] ? 90 : 0;
            p[0] = p[1] = p[2] = grey;
            if (fit.outline.in[i]) p[0] = p[1] = 0, p[2] = 255;
            p[3] = 255;
        }
        WriteBgraPng(TestOutputFolder("projections") + "/preview_line_" + name + ".png", picture.data(),
                     fit.shown.width, fit.shown.height, fit.shown.width * 4);
    }
};

// Each view's outline runs along the border of what its frame shows, all the way round: nearly every
// red pixel lies within 2 pixels of that border, and nearly every border pixel within 2 of the line.
TEST_F(PreviewLineTest, OutlineIsTheBorderOfWhatTheViewShows) {
    const std::vector<OutlineCase> cases = {
        {"front_turned", 640, 480, ViewDir_Up, 0.0f, Make<CFrontExpander>(1.0f, 1.0f), Pose(2.0f, 0.5f, 0.0f)},
        {"front43_inscribed", 640, 480, ViewDir_Up, 0.0f, Make<CFrontExpander>(0.8f, 0.6f), Pose(1.0f, 0.3f, 0.0f)},
        {"front169_lcd_down", 640, 360, ViewDir_LCDDown, 0.0f,
         Make<CFrontExpander>(16.0f / std::sqrt(337.0f), 9.0f / std::sqrt(337.0f)), Pose(1.5f, -0.4f, 0.0f)},
        {"front_picture", 640, 480, ViewDir_Up, 0.0f, Make<CFrontExpander>(1.0f, 1.0f), Pose(2.0f, 0.3f, -0.2f), 192},
        {"adjust", 640, 480, ViewDir_Up, 0.0f, Make<CAdjustExpander>(), Pose(2.0f, 0.2f, 0.1f)},
        {"in_dome", 640, 360, ViewDir_Up, 0.0f, Make<CInDomeExpander>(), Pose(1.5f, 30.0f, 50.0f)},
        {"in_dome_logo_up", 640, 360, ViewDir_LogoUp, 0.05f, Make<CInDomeExpander>(), Pose(1.8f, 90.0f, 10.0f)},
        {"quad", 480, 640, ViewDir_Up, 0.0f, Make<CQuadExpander>(), Pose(2.0f, 20.0f, 30.0f)},
        {"panorama", 640, 360, ViewDir_Up, 0.0f, Make<CPanoramaExpander>(), Pose(1.5f, 0.3f, 0.0f)},
        {"panorama_whole_turn_down", 640, 360, ViewDir_Down, 0.0f, Make<CPanoramaExpander>(), Pose(1.0f, -0.6f, 0.0f)},
        {"seg", 640, 360, ViewDir_Up, 0.0f, Make<CSegExpander>(), Pose(3.0f, -1.2f, 0.1f)},
        {"throw_out_segments_down", 640, 360, ViewDir_Down, 0.0f, Make<ThrowOutSegments>(), Pose(3.0f, 0.4f, -0.2f)},
        {"sg_eq_rect", 640, 320, ViewDir_Up, 0.0f, Make<CSGEqRectExpander>(), kAsBuilt},
        {"sg_eq_rect_logo_down", 640, 320, ViewDir_LogoDown, 0.05f, Make<CSGEqRectExpander>(), kAsBuilt},
    };
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpCase(c);
        const Fit fit = Measure(c);
        EXPECT_GT(fit.shown.Count(), 2000);
        ASSERT_GT(fit.outline.Count(), 100);
        EXPECT_GT(ShareNear(fit.outline, fit.border, 2), 0.97);
        EXPECT_GT(ShareNear(fit.border, fit.outline, 2), 0.97);
    }
}

// The dome and ring views hide parts of their mesh behind others, so what they sample is no
// measure of their outline: it is the edges of their mesh, which reach round the lens (the dome's
// lower edge, the ring's lower and upper edges), as the mesh's own vertices place them.
TEST_F(PreviewLineTest, DomeAndRingOutlinesAreTheirMeshesEdges) {
    const auto edge = [](const std::vector<Vertex_t>& mesh, size_t band, size_t side) {
        std::vector<LinePoint_t> line;
        for (size_t j = 0; j < 257; ++j) {
            const Vertex_t& v = mesh[band * 514 + 2 * j + side];
            line.push_back({v.texcoord[0], v.texcoord[1]});
        }
        return line;
    };
    for (const int32_t lensType : {0, 2, 7}) {
        SCOPED_TRACE(lensType);
        ResetRenderParameters();
        g_fCircleRadius = 0.4f;
        g_fCircleOffsetV = -0.03f;
        CDomeExpander dome;
        dome.SetLensType(lensType);
        ASSERT_EQ(dome.Attach(device.get(), sourceSize, {640, 480}), S_OK);
        CRingExpander ring;
        ASSERT_EQ(ring.Attach(device.get(), sourceSize, {640, 480}), S_OK);
        const std::vector<Vertex_t> cap = dome.createDomeVertex();
        const std::vector<Vertex_t> cylinder = ring.createRingVertex();
        struct Row {
            const char* name;
            CBaseExpander& view;
            std::vector<std::vector<LinePoint_t>> edges;
        } rows[] = {{"dome", dome, {edge(cap, 0, 0)}}, {"ring", ring, {edge(cylinder, 0, 0), edge(cylinder, 127, 1)}}};
        for (Row& row : rows) {
            SCOPED_TRACE(row.name);
            PixelSet edges(sourceSize.width, sourceSize.height);
            for (const auto& line : row.edges)
                for (size_t i = 0; i + 1 < line.size(); ++i)
                    for (int k = 0; k < 64; ++k) {
                        const float t = static_cast<float>(k) / 64.0f;
                        edges.Add(static_cast<int>((line[i].x + (line[i + 1].x - line[i].x) * t) * sourceSize.width),
                                  static_cast<int>((line[i].y + (line[i + 1].y - line[i].y) * t) * sourceSize.height));
                    }
            const PixelSet outline = DrawOutline(row.view);
            ASSERT_GT(outline.Count(), 100);
            EXPECT_GT(ShareNear(outline, edges, 1), 0.99);
            EXPECT_GT(ShareNear(edges, outline, 1), 0.99);
        }
    }
}

// The check can fail: outlines drawn after the lens circle moved by about 8 texels, or shrank, stand
// off the border of what the frame showed.
TEST_F(PreviewLineTest, OutlineOffTheBorderIsRejected) {
    const OutlineCase window{"in_dome", 640, 360, ViewDir_Up, 0.0f, Make<CInDomeExpander>(), Pose(1.5f, 30.0f, 50.0f)};
    const OutlineCase circle{"sg_eq_rect", 640, 320, ViewDir_Up, 0.0f, Make<CSGEqRectExpander>(), kAsBuilt};
    const OutlineCase band{"panorama", 640, 360, ViewDir_Up, 0.0f, Make<CPanoramaExpander>(), Pose(1.5f, 0.3f, 0.0f)};
    const std::function<void()> shift = [] { g_fCircleOffsetU += 0.03f; };
    const std::function<void()> shrink = [] { g_fCircleRadius = 0.37f; };
    for (const OutlineCase* c : {&window, &circle, &band})
        for (const auto& spoil : {shift, shrink}) {
            SCOPED_TRACE(c->name);
            SetUpCase(*c);
            const Fit fit = Measure(*c, spoil);
            ASSERT_GT(fit.outline.Count(), 100);
            EXPECT_LT(ShareNear(fit.outline, fit.border, 2), 0.7);
        }
}

struct OverviewCase {
    const char* name;
    int32_t viewDir;
    float zoom, pan, tilt;
    bool throwOut;  // else the panorama view
};

class BandOverviewTest : public ProjectionRenderTest {};

// The overview shows one turn of the band, the band's height filling the target, turned with the
// view direction; what the view shows stays bright (wrapping round the turn's end), the rest is
// dimmed to 30 %. Render size 320 x 180 for the view, 512 x 128 for the overview.
TEST_F(BandOverviewTest, OneTurnWithWhatTheViewShowsBright) {
    constexpr OverviewCase kCases[] = {
        {"panorama_across_the_end", ViewDir_Up, 1.5f, 0.8f, 0.0f, false},
        {"panorama_down", ViewDir_Down, 3.0f, -0.3f, 0.1f, false},
        {"throw_out", ViewDir_Up, 3.0f, -1.2f, 0.1f, true},
        {"throw_out_down", ViewDir_Down, 2.5f, 0.5f, -0.2f, true},
    };
    constexpr int kWidth = 512, kHeight = 128, kViewWidth = 320, kViewHeight = 180;
    const float f = 0.8f;
    const float halfHeight = f / kPi;
    for (const OverviewCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ResetRenderParameters();
        g_nViewDir = c.viewDir;
        std::unique_ptr<CBaseExpander> view;
        if (c.throwOut)
            view = std::make_unique<CThrowOutExpander>();
        else
            view = std::make_unique<CPanoramaExpander>();
        ASSERT_EQ(view->Attach(device.get(), sourceSize, {kViewWidth, kViewHeight}), S_OK);
        view->m_fZoom = c.zoom;
        view->m_fPan = c.pan;
        view->m_fTilt = c.tilt;
        Render(*view, kViewWidth, kViewHeight);  // the effect's values of a frame

        TexRes_t res;
        Helper helper;
        ASSERT_EQ(helper.createTexRes({kWidth, kHeight}, device.get(), res), S_OK);
        device->OMSetRenderTargets(res.rtv, res.dsv);
        constexpr float kBlack[4] = {0, 0, 0, 1};
        device->ClearRenderTargetView(res.rtv, kBlack);
        device->ClearDepthStencilView(res.dsv, CLEAR_DEPTH | CLEAR_STENCIL, 1.0f, 0);
        ASSERT_TRUE(Reach::Preview(*view, device.get(), effect.get(), 2, {kWidth, kHeight}));
        std::vector<uint8_t> pixels(kWidth * kHeight * 4);
        ASSERT_EQ(Reach::ReadBack(*view, device.get(), res.texture, {kWidth, kHeight}, pixels.data()), S_OK);
        WriteBgraPng(TestOutputFolder("projections") + "/band_overview_" + c.name + ".png", pixels.data(), kWidth,
                     kHeight, kWidth * 4);

        // What the view shows, in the overview's plane (after the direction matrix): how far
        // inside (> 0) the point (x, y) lies, in units of the overview's pixels.
        const float a = static_cast<float>(kViewWidth) / kViewHeight;
        const float pixelX = 2.0f / kWidth, pixelY = 2.0f * halfHeight / kHeight;
        const auto inside = [&](float x, float y) {
            float best = -1e9f;
            const auto window = [&](float left, float right, float bottom, float top) {
                for (int k = -2; k <= 2; ++k) {
                    const float xs = x + 2.0f * static_cast<float>(k);
                    best = std::max(best, std::min({(xs - left) / pixelX, (right - xs) / pixelX, (y - bottom) / pixelY,
                                                    (top - y) / pixelY}));
                }
            };
            if (!c.throwOut) {
                // renderMain: X = (x + pan) zoom, Y = (y + tilt) zoom a (the view is narrower than pi / f).
                window(-1.0f / c.zoom - c.pan, 1.0f / c.zoom - c.pan, -1.0f / (c.zoom * a) - c.tilt,
                       1.0f / (c.zoom * a) - c.tilt);
            } else {
                // renderSegments' segments in the strip's plane, taken to the band: x / 2 - 1, y f / pi.
                const float wide = std::floor(kViewHeight * c.zoom);  // getSegmentViewport's a
                const float S = wide > kViewWidth ? wide / kViewWidth : 1.0f;
                const float R = std::min<float>(kViewWidth, wide) / kViewHeight;
                for (int i = 0; i < 2; ++i) {
                    const float shift = static_cast<float>(i) * 2.0f / S + c.pan + (1.0f - 1.0f / S);
                    window((-1.0f / S - shift) / 2.0f - 1.0f, (1.0f / S - shift) / 2.0f - 1.0f,
                           (-1.0f / (S * R) - c.tilt) * halfHeight, (1.0f / (S * R) - c.tilt) * halfHeight);
                }
            }
            return best;
        };
        int bright = 0, dim = 0, bad = 0;
        for (int py = 2; py < kHeight; py += 4)
            for (int px = 2; px < kWidth; px += 4) {
                float x = 0, y = 0;
                Ndc(px, py, 0, 0, kWidth, kHeight, &x, &y);
                const float qx = x, qy = y * halfHeight;
                const float margin = inside(qx, qy);
                if (std::fabs(margin) < 2.0f || std::fabs(std::fabs(y) - 1.0f) < 0.04f) continue;
                // The band's point: turned back for Down; azimuth (2 - x) 180, radius 1 .. 1 - f upward.
                const float turn = c.viewDir == ViewDir_Down ? -1.0f : 1.0f;
                const float bx = turn * qx, by = turn * qy;
                const Expected e =
                    Circle().At(1.0f - (by + halfHeight) / (2.0f * halfHeight) * f, (2.0f - bx) * 180.0f);
                const float scale = margin > 0 ? 1.0f : 0.3f;
                const Pixel p = At(pixels, kWidth, px, py);
                const bool ok = std::fabs(p.b - scale * (e.u * 256.0f - 0.5f)) <= 2.0f &&
                                std::fabs(p.g - scale * (e.v * 256.0f - 0.5f)) <= 2.0f &&
                                std::fabs(p.r - scale * 200.0f) <= 2.0f;
                if (!ok && bad < 5)
                    ADD_FAILURE() << "pixel " << px << "," << py << " got (" << p.b << "," << p.g << "," << p.r
                                  << ") expected " << scale << " x (" << e.u * 256.0f - 0.5f << ","
                                  << e.v * 256.0f - 0.5f << ",200)";
                bad += ok ? 0 : 1;
                (margin > 0 ? bright : dim) += 1;
            }
        EXPECT_EQ(bad, 0);
        EXPECT_GT(bright, 100);
        EXPECT_GT(dim, 100);
    }
}

}  // namespace
