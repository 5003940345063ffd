/*
 * Unrolls a single lens picture into an equirectangular one, in one of two ways. For Up and Down a
 * regular strip mesh is squeezed to the height that the lens covers; for the sideways directions
 * each vertex is turned into a direction and looked up on the lens, and a stencil mask handles the
 * area outside the field. buildMesh and renderMain both choose by g_nViewDir and have to agree,
 * which is why a new direction rebuilds the mesh. initialize has to succeed first, as it makes the
 * mesh, the mask and the rasterizer state.
 */
#include "app/projections/sg_eq_rect_expander.h"

#include <cmath>
#include <numbers>

#include "app/projections/lens_mesh.h"
#include "app/projections/source_outline.h"
#include "app/projections/view_math.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

Vertex_t MaskVertex(float x, float y) {
    // Value initialisation leaves the depth, texture coordinates and angle at 0.
    Vertex_t vertex{};
    vertex.position[0] = x;
    vertex.position[1] = y;
    for (int i = 0; i < 4; ++i) vertex.color[i] = kBlack[i];
    return vertex;
}

}  // namespace

CSGEqRectExpander::CSGEqRectExpander() { m_nViewDirSet = 1; }

// Relies on the order of the enumeration: the other LCD and Logo directions have to lie between
// these two values.
bool CSGEqRectExpander::IsSidewaysDirection(int32_t viewDir) {
    return viewDir >= ViewDir_LCDUp && viewDir <= ViewDir_LogoDown;
}

// Treats z as the lens axis. The angle from it, as a share of the half field, goes through the
// lens function to give the radius r, and the direction around the axis gives a and b on the unit
// circle. With a half field of 90 degrees, longitude 45 at latitude 0 asks the lens function for
// 0.5. Outputs passed as null are skipped.
float CSGEqRectExpander::directionToLens(float halfFieldOfView, float longitude, float latitude, float* a, float* b,
                                         float* angle) {
    const float x = std::sin(longitude) * std::cos(latitude);
    const float y = std::sin(latitude);
    const float z = std::cos(longitude) * std::cos(latitude);
    // atan2 covers the full 0..180 degrees, including z = 0 and directions behind the lens,
    // without a division.
    const float theta = std::atan2(std::sqrt(x * x + y * y), z);
    const float phi = std::atan2(y, x);
    const float halfField = DegreesToRadians(halfFieldOfView);
    // Beyond the field the lens polynomials turn back below 1 (to 0 for some lenses), which would map
    // directions behind the lens into the picture and hide them from the mask's search: they lie on
    // the circle instead.
    float r = 1.0f;
    // A half field of 0 would divide by zero; every direction then keeps r = 1 and counts as
    // outside.
    if (halfField > 0.0f && theta <= halfField) r = calcLensRadius(g_nLensType, theta / halfField, 0);
    if (a) *a = std::cos(phi) * r;
    if (b) *b = std::sin(phi) * r;
    if (angle) *angle = theta * 180.0f / kPi;
    return r;
}

HRESULT CSGEqRectExpander::createEqRectVertex(Device* device, VertexBufferPtr* out) {
    const LensCircle_t circle = CurrentLensCircle(getMaxU(), getMaxV());
    StripLayout_t layout;
    layout.halfWidth = 1.0f;
    layout.bottom = -1.0f;
    layout.rowHeight = 1.0f / 64.0f;
    layout.azimuthStart = 0.0f;
    // 256 steps of 1.40625 degrees are 360, so the width of 2 units holds exactly one turn. The
    // fraction of 1 takes in the lens right to its centre.
    layout.azimuthStep = 1.40625f;
    layout.fraction = 1.0f;
    layout.angleScale = getLensHalfAngle(0);
    const std::vector<Vertex_t> vertices =
        BuildStripVertices(circle, [this](float x) { return calcLensRadius(g_nLensType, x, 0); }, layout);
    const HRESULT hr = CreateMeshBuffer(device, vertices, out);
    if (hr < 0) LogException(SetException("CSGEqRectExpander::createEqRectVertex", __LINE__, hr));
    return hr;
}

HRESULT CSGEqRectExpander::createFrontEqRectVertex(Device* device, VertexBufferPtr* out) {
    const float umax = getMaxU();
    const float vmax = getMaxV();
    const float halfField = getLensHalfAngle(0);
    std::vector<Vertex_t> vertices;
    vertices.reserve(kPanoramaVertices);
    for (int row = 0; row < 128; ++row) {
        // Rows run alternately from right to left and from left to right. Each row thus starts at
        // the x where the last one ended, and the strip goes on without a long triangle across the
        // picture. In all 128 x 257 x 2 = 65792 vertices are made.
        const bool forward = row % 2 == 0;
        for (int column = 0; column < 257; ++column) {
            const float step = static_cast<float>(column) / 128.0f;
            const float x = forward ? 1.0f - step : -1.0f + step;
            for (int edge = 0; edge < 2; ++edge) {
                const float y = -1.0f + static_cast<float>(row + edge) / 64.0f;
                float a = 0, b = 0, angle = 0;
                // x of -1..1 becomes a longitude of -180..180 degrees and y a latitude of 90..-90.
                // The minus sign gives the top of the picture the smaller v, since texture rows
                // count downwards.
                directionToLens(halfField, x * kPi, -y * kPi / 2.0f, &a, &b, &angle);
                Vertex_t vertex{};
                vertex.position[0] = x;
                vertex.position[1] = y;
                for (float& c : vertex.color) c = 1.0f;
                // Moves the unit circle into the texture: with radius 0.5, umax 1 and offset 0, a
                // = -1 gives 0 and a = 1 gives 1.
                vertex.texcoord[0] = (g_fCircleRadius * a + 0.5f) * umax + g_fCircleOffsetU;
                vertex.texcoord[1] = (g_fCircleRadius * b + 0.5f) * vmax + g_fCircleOffsetV;
                vertex.angle = angle;
                vertices.push_back(vertex);
            }
        }
    }
    const HRESULT hr = CreateMeshBuffer(device, vertices, out);
    if (hr < 0) LogException(SetException("CSGEqRectExpander::createFrontEqRectVertex", __LINE__, hr));
    return hr;
}

std::vector<Vertex_t> CSGEqRectExpander::BuildMaskVertices() {
    const float halfField = getLensHalfAngle(0);
    // Each row of the picture's right half is outside the field from its border point to the right
    // edge (the angle from the axis grows with the longitude), so the mask is a ladder of quads
    // between the border points and the right edge. A fan from (1, 0) would also cover parts of a
    // field narrower than a hemisphere, whose outside is not star-shaped around that point.
    std::vector<Vertex_t> vertices;
    int previousRow = -1;
    for (int n = 0; n < 64; ++n) {
        // The factor is 2 / 63, so the 64 rows reach from -1 to 1 with both ends included.
        const float s = -1.0f + static_cast<float>(n) * 0.031746034f;
        const float longitude = s * kPi / 2.0f;
        // Bisection along the latitude (0..180 degrees) for the end of the lens's field; the field
        // is symmetric about the axis, so this latitude is the border's longitude in this row.
        float latitude = 0.0f;
        float step = 90.0f;
        float direction = 1.0f;
        bool reachedOutside = false;
        float lastOutside = 0.0f;
        // The moves halve from 90 degrees, so the search stays between 0 and 180, and the 16th
        // move is about 0.003 degrees. With a half field of 60 and s = 0 the probes are 90, 45,
        // 67.5, 56.25 and so on, closing in on 60, which puts the border at x = 1 / 3.
        for (int i = 0; i < 16; ++i) {
            latitude += direction * step;
            step *= 0.5f;
            // Longitude and latitude trade places compared with the picture. The angle from the
            // axis depends only on the product of their cosines, so r stays the same.
            const float r = directionToLens(halfField, longitude, DegreesToRadians(latitude), nullptr, nullptr, nullptr);
            if (r < 1.0f) {
                direction = 1.0f;
            } else {
                direction = -1.0f;
                reachedOutside = true;
                // The last probe may lie inside the field. Keeping the last one outside puts the
                // border on the outer side, so the mask does not cut into the picture.
                lastOutside = latitude;
            }
        }
        // No probe left the field, so the whole row is visible. With a half field of 100 this
        // happens at s = 1, where the angle stays at 90 degrees for any longitude.
        if (!reachedOutside) continue;
        const Vertex_t border = MaskVertex(lastOutside / 180.0f, s);
        const Vertex_t edge = MaskVertex(1.0f, s);
        if (previousRow >= 0 && previousRow != n - 1) {
            // Rows without an outside part in between: jump over them with degenerate triangles.
            const Vertex_t last = vertices.back();
            vertices.push_back(last);
            vertices.push_back(border);
        }
        // Two vertices per row, border then edge, so each pair of neighbouring rows encloses one
        // quad of the strip.
        vertices.push_back(border);
        vertices.push_back(edge);
        previousRow = n;
    }
    return vertices;
}

HRESULT CSGEqRectExpander::createMask(Device* device) {
    const std::vector<Vertex_t> vertices = BuildMaskVertices();
    m_pMaskVertexBuffer.reset();
    // Cleared before anything can fail: renderFront tests this count, so after an error or with an
    // empty mask it does not touch the buffer.
    m_nMaskVertices = 0;
    if (vertices.empty()) return S_OK;  // the lens sees all round: nothing to mask
    const HRESULT hr = CreateMeshBuffer(device, vertices, &m_pMaskVertexBuffer);
    if (hr < 0) {
        LogException(SetException("CSGEqRectExpander::createMask", __LINE__, hr));
        return hr;
    }
    m_nMaskVertices = static_cast<int32_t>(vertices.size());
    return S_OK;
}

std::shared_ptr<platform::gfx::RasterizerState> CSGEqRectExpander::createRastState(Device* device, float) {
    platform::gfx::RasterizerDesc desc;
    // The front mesh reverses direction from row to row, and the winding of its triangles with it;
    // culling either side would drop every other row.
    desc.cull_mode = platform::gfx::CullMode::None;
    desc.front_counter_clockwise = true;
    desc.scissor_enable = false;
    std::shared_ptr<platform::gfx::RasterizerState> state;
    const HRESULT hr = device ? device->CreateRasterizerState(desc, &state) : E_INVALIDARG;
    if (hr < 0) {
        LogException(SetException("CSGEqRectExpander::createRastState", __LINE__, hr));
        return nullptr;
    }
    return state;
}

// The old buffer is released first, so a failed build leaves no mesh of the former direction
// behind.
HRESULT CSGEqRectExpander::buildMesh(Device* device) {
    m_pMainVB.reset();
    return IsSidewaysDirection(g_nViewDir) ? createFrontEqRectVertex(device, &m_pMainVB)
                                           : createEqRectVertex(device, &m_pMainVB);
}

HRESULT CSGEqRectExpander::initialize(Device* device) {
    HRESULT hr = buildMesh(device);
    if (hr >= 0) hr = createMask(device);
    if (hr >= 0) {
        m_pRasterizer.reset();
        m_pRasterizer = createRastState(device, 0.0f);
        // createRastState reports failure only as null, which is turned into an error code here so
        // that initialize fails too.
        if (!m_pRasterizer) hr = E_FAIL;
    }
    if (hr < 0) LogException(SetException("CSGEqRectExpander::initialize", __LINE__, hr));
    return hr;
}

void CSGEqRectExpander::SetViewDir(Device* device, int32_t viewDir) {
    CBaseExpander::SetViewDir(device, viewDir);
    // Before the first source size there is nothing to build from; initialize picks the layout then.
    if (device && m_szTexture.width > 0 && m_szTexture.height > 0) buildMesh(device);
}

HRESULT CSGEqRectExpander::render(Device* device, Effect* effect, bool turned, int32_t pass) {
    const float c = getLensHalfAngle(0) / 180.0f;
    // The full height stands for 180 degrees from the axis, and the mesh gets only the lens's
    // share, pushed to the top. A half field of 90 gives c = 0.5: y of -1..1 shrinks to -0.5..0.5
    // and moves up to 0..1, and the rest keeps the clear colour.
    qivexputil::CMatrix world = MakeScale(1.0f, c, 1.0f);
    world.MultiplyBy(MakeTranslation(0.0f, 1.0f - c, 0.0f));
    const qivexputil::CMatrix turn = turned ? MakeRotationZ(kPi) : qivexputil::CMatrix();
    const qivexputil::CMatrix projection = MakeOrthoProjection();
    qivexputil::SetMatWVP(effect, &world, &turn, &projection);
    device->RSSetState(m_pRasterizer);
    const HRESULT hr = drawPanorama(device, effect, pass, m_pMainVB);
    if (hr < 0) {
        const CQivException e = SetException("CSGEqRectExpander::render", __LINE__, hr);
        LogException(e);
        // Failures leave as an exception after being logged, so callers only ever see success
        // codes returned from here and from renderFront.
        throw e;
    }
    return hr;
}

HRESULT CSGEqRectExpander::renderFront(Device* device, Effect* effect, bool turned, int32_t pass) {
    HRESULT hr = S_OK;
    if (m_nMaskVertices > 0) {
        // The mask has to be drawn before the picture, because the picture's draw state works on
        // the same stencil buffer, which renderMain has cleared to 0.
        device->OMSetDepthStencilState(m_pMaskDSState, 1);
        const qivexputil::CMatrix projection = MakeOrthoProjection();
        qivexputil::SetMatWVP(effect, &projection, nullptr, nullptr);
        hr = draw(device, effect, m_pMaskVertexBuffer, 4, static_cast<uint32_t>(m_nMaskVertices));
        if (hr >= 0) {
            // The mask vertices cover only the right half. Half a turn carries them to the left,
            // which fits because the field is symmetric from top to bottom as well.
            const qivexputil::CMatrix left = MakeRotationZ(kPi);
            qivexputil::SetMatWVP(effect, &left, &projection, nullptr);
            hr = draw(device, effect, m_pMaskVertexBuffer, 4, static_cast<uint32_t>(m_nMaskVertices));
        }
        // Switched even if a mask draw failed, so the mask state is not left set when the
        // exception is thrown.
        device->OMSetDepthStencilState(m_pDrawDSState, 1);
    }
    if (hr >= 0) {
        const qivexputil::CMatrix turn = turned ? MakeRotationZ(kPi) : qivexputil::CMatrix();
        const qivexputil::CMatrix projection = MakeOrthoProjection();
        qivexputil::SetMatWVP(effect, &turn, &projection, nullptr);
        device->RSSetState(m_pRasterizer);
        hr = drawPanorama(device, effect, pass, m_pMainVB);
    }
    if (hr < 0) {
        const CQivException e = SetException("CSGEqRectExpander::renderFront", __LINE__, hr);
        LogException(e);
        throw e;
    }
    return hr;
}

bool CSGEqRectExpander::renderPreviewLine(Device* device, Effect* effect) {
    const LensCircle_t circle = CurrentLensCircle(getMaxU(), getMaxV());
    // The picture takes in the whole lens, so its edge circle is the complete outline.
    return drawSourceOutline(
        device, effect, {AsSampledForViewDir(TraceLensCircle(circle, calcLensRadius(g_nLensType, 1.0f, 0), 256))});
}

HRESULT CSGEqRectExpander::renderMain(RenderContext_t& context, int32_t pass) {
    Device* device = context.device;
    Effect* effect = context.effect;
    device->RSSetViewports(MakeViewport(0, 0, m_szRender.width, m_szRender.height));
    RenderTarget_t& target = context.target;
    device->OMSetRenderTargets(target.rtv, target.dsv);
    constexpr float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (target.rtv) device->ClearRenderTargetView(target.rtv, kClear);
    // The stencil has to start at 0 in each pass through here, or marks from an earlier mask would
    // still count after the direction or lens has changed.
    if (target.dsv) device->ClearDepthStencilView(target.dsv, platform::gfx::CLEAR_DEPTH | platform::gfx::CLEAR_STENCIL, 1.0f, 0);

    switch (g_nViewDir) {
    case ViewDir_Up: return render(device, effect, false, pass);
    case ViewDir_Down: return render(device, effect, true, pass);
    case ViewDir_LCDUp: return renderFront(device, effect, false, pass);
    case ViewDir_LCDDown: return renderFront(device, effect, true, pass);
    case ViewDir_LogoUp:
        // Both Logo directions set the same quarter turn, pi / 2, and differ from each other by
        // the half turn of the mesh.
        qivexputil::SetEffectFloat(effect, "uvRotateRadius", 1.5707964f);
        return renderFront(device, effect, true, pass);
    case ViewDir_LogoDown:
        qivexputil::SetEffectFloat(effect, "uvRotateRadius", 1.5707964f);
        return renderFront(device, effect, false, pass);
    default:
        // An unknown direction is no error: the target is left cleared to black.
        return S_OK;
    }
}

bool CSGEqRectExpander::DragView(float dx, float) {
    if (m_szRender.width <= 0) return false;
    m_fPan += 2.0f * dx / static_cast<float>(m_szRender.width);
    if (m_fPan < 0.0f) m_fPan = 2.0f;
    else if (m_fPan > 2.0f) m_fPan = 0.0f;
    return true;
}

bool CSGEqRectExpander::SetViewAngle(float pan, float) {
    if (!isValidPercent(pan)) return false;
    m_fPan = pan * 3.6f;
    return true;
}

// Stepwise zoom is refused and the stored zoom stays as it is.
bool CSGEqRectExpander::Zoom(float) { return false; }

bool CSGEqRectExpander::SetZoom(float percent) {
    if (!isValidPercent(percent)) return false;
    setZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CSGEqRectExpander::GetViewAngle(float* pan, float* tilt) {
    if (pan) *pan = m_fPan / 3.6f;
    if (tilt) *tilt = m_fTilt / 3.6f;
    return true;
}

bool CSGEqRectExpander::GetZoom(float* percent) {
    getZoomPercent(percent, kMaxZoom, kMinZoom);
    return true;
}

bool CSGEqRectExpander::ResetView() {
    m_fZoom = 1.0f;
    m_fPan = 0.0f;
    m_fTilt = 0.0f;
    return true;
}
