// CBaseExpander: the effect, the stock meshes and states, the drawing helpers and the frame sequence.
#include "app/render/base_expander.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "app/render/effect_setters.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

using namespace platform::gfx;

namespace {

// Only negative codes throw; success codes such as S_FALSE (1) pass. The methods below catch the
// record, log it and return its value, so a failure leaves them as an HRESULT. The caller passes
// __LINE__, so the record names the failing call and not this helper.
void Check(HRESULT hr, const char* function, int line) {
    if (hr < 0) throw SetException(function, line, hr);
}

Vertex_t MakeVertex(float x, float y, const float color[4], float u, float v) {
    // Value-initialised, so a field that is not set below is zero and not stack garbage.
    Vertex_t vertex{};
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.position[2] = 0.0f;
    for (int i = 0; i < 4; ++i) vertex.color[i] = color[i];
    vertex.texcoord[0] = u;
    vertex.texcoord[1] = v;
    vertex.angle = 0.0f;
    return vertex;
}

constexpr float kWhite[4] = {1, 1, 1, 1};
constexpr float kBlackOpaque[4] = {0, 0, 0, 1};
// Black at 70 percent opacity: with m_pBlender bound, 30 percent of what lies beneath remains, so
// a channel of 200 becomes 60.
constexpr float kDim[4] = {0, 0, 0, 0.7f};
// The binding calls take a blend factor, but no blend mode made here reads it.
constexpr float kNoBlendFactor[4] = {0, 0, 0, 0};
constexpr float kIdentityFilter[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};

}  // namespace

HRESULT CBaseExpander::CreateEffect(Device* device, std::shared_ptr<Effect>* effect) {
    try {
        if (!device || !effect) throw SetException("CBaseExpander::CreateEffect", __LINE__, D3DERR_INVALIDCALL);
        Check(device->CreateEffect(effect), "CBaseExpander::CreateEffect", __LINE__);
        // The drawing helpers look this technique up by name on each draw, so an effect without it
        // is refused here, once, at creation.
        if (!(*effect)->GetTechniqueByName("MyShader"))
            throw SetException("CBaseExpander::CreateEffect", __LINE__, E_FAIL);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        // The effect may already have been created when the technique check fails; dropping it
        // keeps the caller from holding one that cannot draw. The test covers the null-pointer
        // case, which arrives here too.
        if (effect) effect->reset();
        return static_cast<HRESULT>(e.value);
    }
}

CBaseExpander::~CBaseExpander() {
    delete[] g_pFramePoints;
    g_pFramePoints = nullptr;
}

HRESULT CBaseExpander::SetSourceSize(Device* device, const Size_t& source, const Size_t& texture) {
    try {
        if (!device) throw SetException("CBaseExpander::SetSourceSize", __LINE__, E_FAIL);
        // Both sizes are stored before anything is built, so that the vertex builders and the
        // class's own initialize() find the new values.
        m_szSource = source;
        m_szTexture = texture;
        m_pGlobalVB.reset();
        m_pGlobalVB = createGlobalVtx(device);
        m_pPanoramaVB.reset();
        m_pPanoramaVB = createPanoramaVtx(device);
        Check(createCommonRasterizer(device), "CBaseExpander::SetSourceSize", __LINE__);
        Check(createCommonBlender(device), "CBaseExpander::SetSourceSize", __LINE__);
        Check(createCommonDSState(device), "CBaseExpander::SetSourceSize", __LINE__);
        Check(createGlobalMask(device), "CBaseExpander::SetSourceSize", __LINE__);
        const Vertex_t dim[4] = {MakeVertex(-1, -1, kDim, 0, 0), MakeVertex(-1, 1, kDim, 0, 0),
                                 MakeVertex(1, -1, kDim, 0, 0), MakeVertex(1, 1, kDim, 0, 0)};
        m_pDimVB.reset();
        Check(device->CreateVertexBuffer(dim, 4, &m_pDimVB), "CBaseExpander::SetSourceSize", __LINE__);
        // Comes last, so a derived class can rely on the stock buffers and states being in place.
        Check(initialize(device), "CBaseExpander::SetSourceSize", __LINE__);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

HRESULT CBaseExpander::createCommonRasterizer(Device* device) {
    RasterizerDesc desc;
    // Culling has to stay off: the panorama strip runs right to left in one row and left to right
    // in the next, so its winding flips from row to row and culling would drop every other row.
    desc.cull_mode = CullMode::None;
    desc.front_counter_clockwise = true;
    desc.scissor_enable = false;
    m_pRasterizer.reset();
    const HRESULT hr = device->CreateRasterizerState(desc, &m_pRasterizer);
    if (hr < 0) return hr;
    device->RSSetState(m_pRasterizer);
    return S_OK;
}

HRESULT CBaseExpander::createCommonBlender(Device* device) {
    BlendDesc desc;
    desc.blend_enable = true;
    desc.src_blend = Blend::SrcAlpha;
    desc.dest_blend = Blend::InvSrcAlpha;
    desc.blend_op = BlendOp::Add;
    // The alpha channel is not blended: One and Zero write the source's alpha straight into the
    // target, while the colour channels mix by source alpha. RenderAll unbinds blending at the
    // start of a frame, so a view that wants it must bind m_pBlender again.
    desc.src_blend_alpha = Blend::One;
    desc.dest_blend_alpha = Blend::Zero;
    desc.blend_op_alpha = BlendOp::Add;
    desc.write_mask = COLOR_WRITE_ALL;
    m_pBlender.reset();
    const HRESULT hr = device->CreateBlendState(desc, &m_pBlender);
    if (hr < 0) return hr;
    device->OMSetBlendState(m_pBlender, kNoBlendFactor, 0xFFFFFFFFu);
    return S_OK;
}

HRESULT CBaseExpander::createCommonDSState(Device* device) {
    // The mask writes stencil only. Depth comparison Never rejects every fragment, so neither
    // colour nor depth changes, but the stencil test passes and the depth-fail operation Replace
    // stores the reference value, 1, wherever the mask's triangles lie.
    DepthStencilDesc mask;
    mask.depth_enable = true;
    mask.depth_write = false;
    mask.depth_func = Comparison::Never;
    mask.stencil_enable = true;
    mask.stencil_read_mask = mask.stencil_write_mask = 0xFF;
    mask.front_face = {StencilOp::Keep, StencilOp::Replace, StencilOp::Replace, Comparison::Always};
    mask.back_face = mask.front_face;
    DepthStencilDesc drawing;
    drawing.depth_enable = true;
    drawing.depth_write = true;
    drawing.depth_func = Comparison::LessEqual;
    drawing.stencil_enable = true;
    drawing.stencil_read_mask = drawing.stencil_write_mask = 0xFF;
    // With reference 1, Greater passes where the stencil still holds 0 (1 > 0) and fails where the
    // mask wrote 1 (1 > 1 is false), so drawing is kept out of the masked area. Keep on a pass
    // leaves the 0 in place, so several draws may overlap.
    drawing.front_face = {StencilOp::Replace, StencilOp::Keep, StencilOp::Keep, Comparison::Greater};
    drawing.back_face = drawing.front_face;
    m_pMaskDSState.reset();
    m_pDrawDSState.reset();
    HRESULT hr = device->CreateDepthStencilState(mask, &m_pMaskDSState);
    if (hr >= 0) hr = device->CreateDepthStencilState(drawing, &m_pDrawDSState);
    if (hr < 0) return hr;
    // The reference value 1 is part of the scheme: it must equal the one renderGlobalMask binds
    // and exceed the 0 that RenderAll clears the stencil to.
    device->OMSetDepthStencilState(m_pDrawDSState, 1);
    return S_OK;
}

HRESULT CBaseExpander::createGlobalMask(Device* device) {
    const std::vector<Vertex_t> vertices = buildGlobalMaskVertices();
    m_pMaskVB.reset();
    return device->CreateVertexBuffer(vertices.data(), kMaskVertices, &m_pMaskVB);
}

// Builds a ring as one triangle strip: its inner edge is the unit circle and its outer edge a
// square reaching to 2 in clip space, so everything in the window outside the circle is covered.
// Outer and inner points alternate, 64 pairs at 5.625 degree steps.
std::vector<Vertex_t> CBaseExpander::buildGlobalMaskVertices() {
    std::vector<Vertex_t> vertices(kMaskVertices);
    const float root2 = std::sqrt(2.0f);
    for (int k = 0; k < 64; ++k) {
        const float a = 5.625f * static_cast<float>(k) / 360.0f * 2.0f * std::numbers::pi_v<float>;
        const float c = std::cos(a);
        const float s = std::sin(a);
        float x = c * root2;
        float y = s * root2;
        // Pushes the point of radius sqrt(2) onto the square of half side 1: the coordinate that
        // is out of range is clamped to a side. At k = 0, (1.414, 0) becomes (1, 0) and is stored
        // as (2, 0); at k = 16, which is 90 degrees, the outer point is (0, 2) and the inner one
        // (0, 1).
        if (std::fabs(y) >= 1.0f) y = y < 0 ? -1.0f : 1.0f;
        else x = x < 0 ? -1.0f : 1.0f;
        vertices[2 * k] = MakeVertex(2 * x, 2 * y, kBlackOpaque, 0, 0);
        vertices[2 * k + 1] = MakeVertex(c, s, kBlackOpaque, 0, 0);
    }
    // Repeating the first pair closes the ring. Indices 0..129 are written, so kMaskVertices must
    // not be below 130.
    vertices[128] = vertices[0];
    vertices[129] = vertices[1];
    return vertices;
}

// Makes the full-window quad in strip order. Returns null for a missing device or a failed
// creation; draw() then refuses the null buffer with E_INVALIDARG.
CBaseExpander::VertexBufferPtr CBaseExpander::createGlobalVtx(Device* device) {
    // The margin cut from each side of the picture: 0 for a circle radius of 0.5, and 0.05 for a
    // radius of 0.4. The circle offsets then shift the whole cut-out without changing its size.
    const float m = (0.5f - g_fCircleRadius) * 0.5f;
    const float umax = getMaxU();
    const float vmax = getMaxV();
    const float du = g_fCircleOffsetU;
    const float dv = g_fCircleOffsetV;
    const Vertex_t vertices[4] = {
        MakeVertex(-1, -1, kWhite, m + du, vmax - m + dv),
        MakeVertex(-1, 1, kWhite, m + du, m + dv),
        MakeVertex(1, -1, kWhite, umax - m + du, vmax - m + dv),
        MakeVertex(1, 1, kWhite, umax - m + du, m + dv),
    };
    VertexBufferPtr buffer;
    if (!device || device->CreateVertexBuffer(vertices, 4, &buffer) < 0) return nullptr;
    return buffer;
}

CBaseExpander::VertexBufferPtr CBaseExpander::createPanoramaVtx(Device* device) {
    if (!device) return nullptr;
    const std::vector<Vertex_t> vertices = buildPanoramaVertices();
    VertexBufferPtr buffer;
    if (device->CreateVertexBuffer(vertices.data(), kPanoramaVertices, &buffer) < 0) return nullptr;
    return buffer;
}

// Unrolls the lens circle into a grid of 128 rows, from y = -h with lens radius 1 up to y = h with
// radius 1 - m_fRadiusRange. The grid is a single triangle strip: rows alternate in direction, so
// each row begins at the side where the last one ended and no joining triangles are needed.
std::vector<Vertex_t> CBaseExpander::buildPanoramaVertices() {
    std::vector<Vertex_t> vertices(kPanoramaVertices);
    const float h = getPanoramaHalfHeight();
    const float dy = h / 64.0f;
    const float dr = m_fRadiusRange / 128.0f;
    const float umax = getMaxU();
    const float vmax = getMaxV();
    const float deg = std::numbers::pi_v<float> / 180.0f;
    float y = -h;
    float r = 1.0f;
    bool forward = true;
    size_t n = 0;
    for (int row = 0; row < 128; ++row) {
        // r1 belongs to the row's lower edge and r2 to its upper edge. The next row's r1 is
        // computed from the same r as this r2, so neighbouring rows share their texture
        // coordinates and show no seam.
        const float r1 = calcLensRadius(g_nLensType, r, 0) * g_fCircleRadius * 2.0f;
        const float r2 = calcLensRadius(g_nLensType, r - dr, 0) * g_fCircleRadius * 2.0f;
        float x = forward ? 1.0f : -1.0f;
        float p = 0.0f;
        // 256 steps of 1/128 take x across 2 units, doubled to -2..2 in the vertex, while p turns
        // by 256 x 2.8125 = 720 degrees. The mesh thus holds two full turns, one for each window
        // width.
        for (int column = 0; column < 257; ++column) {
            const float c = std::cos(p * deg);
            const float s = std::sin(p * deg);
            // Polar to texture coordinates: r1 = 1 at p = 0 gives (0.5 + 0.5) x umax, the
            // picture's right edge, and r1 = 0 its middle.
            vertices[n++] = MakeVertex(2 * x, y, kWhite, (r1 * c * 0.5f + 0.5f) * umax + g_fCircleOffsetU,
                                       (r1 * s * 0.5f + 0.5f) * vmax + g_fCircleOffsetV);
            vertices[n++] = MakeVertex(2 * x, y + dy, kWhite, (r2 * c * 0.5f + 0.5f) * umax + g_fCircleOffsetU,
                                       (r2 * s * 0.5f + 0.5f) * vmax + g_fCircleOffsetV);
            if (forward) {
                x -= 1.0f / 128.0f;
                p += 2.8125f;
            } else {
                x += 1.0f / 128.0f;
                // Running p backwards keeps the rows aligned: at x = 0 a forward row has p = 360
                // and a backward row p = -360, the same direction in the lens circle.
                p -= 2.8125f;
            }
        }
        y += dy;
        r -= dr;
        forward = !forward;
    }
    // 128 rows of 257 pairs make 65792 vertices; kPanoramaVertices sizes the vector and the buffer
    // and has to change together with these loop bounds.
    return vertices;
}

HRESULT CBaseExpander::draw(Device* device, Effect* effect, const VertexBufferPtr& buffer, int32_t pass, uint32_t count) {
    return drawPart(device, effect, buffer, pass, 0, count);
}

// Draws count vertices from start on as a triangle strip with one pass of the technique. Errors
// carry the name of draw(), which is the same call with start 0. Matrices, textures and states
// must have been set by the caller beforehand.
HRESULT CBaseExpander::drawPart(Device* device, Effect* effect, const VertexBufferPtr& buffer, int32_t pass,
                                uint32_t start, uint32_t count) {
    try {
        if (!device || !effect || !buffer) throw SetException("CBaseExpander::draw", __LINE__, E_INVALIDARG);
        EffectTechnique* technique = effect->GetTechniqueByName("MyShader");
        if (!technique) throw SetException("CBaseExpander::draw", __LINE__, E_INVALIDARG);
        device->IASetVertexBuffer(buffer);
        device->IASetPrimitiveTopology(Topology::TriangleStrip);
        if (pass < 0 || static_cast<uint32_t>(pass) >= technique->GetPassCount())
            throw SetException("CBaseExpander::draw", __LINE__, D3DERR_INVALIDCALL);
        Check(technique->ApplyPass(static_cast<uint32_t>(pass)), "CBaseExpander::draw", __LINE__);
        // Draw takes the count first and the start second, the other way round from this method's
        // parameters.
        Check(device->Draw(count, start), "CBaseExpander::draw", __LINE__);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

HRESULT CBaseExpander::drawRect(Device* device, Effect* effect, int32_t pass, const VertexBufferPtr& buffer) {
    return draw(device, effect, buffer, pass, 4);
}

HRESULT CBaseExpander::drawPanorama(Device* device, Effect* effect, int32_t pass, const VertexBufferPtr& buffer) {
    return draw(device, effect, buffer, pass, kPanoramaVertices);
}

// Makes a vertex buffer for this one call and draws it as a connected line strip in a single
// colour. Without an effect or its technique nothing is drawn and the result is still S_OK.
HRESULT CBaseExpander::drawLines(Device* device, Effect* effect, const LinePoint_t* points, uint16_t count,
                                 const float color[4]) {
    try {
        if (!device || !points || !color || count == 0)
            throw SetException("CBaseExpander::drawLines", __LINE__, E_INVALIDARG);
        std::vector<Vertex_t> vertices(count);
        for (uint16_t i = 0; i < count; ++i) vertices[i] = MakeVertex(points[i].x, points[i].y, color, 0.5f, 0.5f);
        VertexBufferPtr buffer;
        Check(device->CreateVertexBuffer(vertices.data(), count, &buffer), "CBaseExpander::drawLines", __LINE__);
        EffectTechnique* technique = effect ? effect->GetTechniqueByName("MyShader") : nullptr;
        if (technique) {
            device->IASetVertexBuffer(buffer);
            device->IASetPrimitiveTopology(Topology::LineStrip);
            // Pass 4 is also the one the mask and the dim quad use, whose vertices have no
            // meaningful texture coordinates.
            Check(technique->ApplyPass(4), "CBaseExpander::drawLines", __LINE__);
            Check(device->Draw(count, 0), "CBaseExpander::drawLines", __LINE__);
        }
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

// The result is kept and returned last, so the drawing state is bound again even when the mask
// could not be drawn; otherwise later draws would fail the depth test everywhere. The mask works
// only after the stencil has been cleared to 0 for the frame.
HRESULT CBaseExpander::renderGlobalMask(Device* device, Effect* effect) {
    if (device) device->OMSetDepthStencilState(m_pMaskDSState, 1);
    const HRESULT hr = draw(device, effect, m_pMaskVB, 4, kMaskVertices);
    if (device) device->OMSetDepthStencilState(m_pDrawDSState, 1);
    return hr;
}

HRESULT CBaseExpander::renderDimQuad(Device* device, Effect* effect) { return draw(device, effect, m_pDimVB, 4, 4); }

HRESULT CBaseExpander::createTexRes(const Size_t& size, Device* device, TexRes_t& res) {
    res.width = static_cast<uint16_t>(size.width);
    res.height = static_cast<uint16_t>(size.height);
    try {
        if (size.width <= 0 || size.height <= 0 || !device)
            throw SetException("CBaseExpander::createTexRes", __LINE__, E_INVALIDARG);
        // The old resources go before the new ones are made, so both sets do not occupy memory at
        // once.
        res.Release();
        TextureDesc colour{size.width, size.height, Format::R8G8B8A8_UNORM, Usage::Default,
                           BIND_SHADER_RESOURCE | BIND_RENDER_TARGET};
        Check(device->CreateTexture2D(colour, nullptr, &res.texture), "CBaseExpander::createTexRes", __LINE__);
        // Only the view of the depth texture is put into res; this pointer ends with the block.
        std::shared_ptr<Texture2D> depth;
        TextureDesc depthDesc{size.width, size.height, Format::D24_UNORM_S8_UINT, Usage::Default, BIND_DEPTH_STENCIL};
        Check(device->CreateTexture2D(depthDesc, nullptr, &depth), "CBaseExpander::createTexRes", __LINE__);
        Check(device->CreateDepthStencilView(depth, &res.dsv), "CBaseExpander::createTexRes", __LINE__);
        Check(device->CreateRenderTargetView(res.texture, &res.rtv), "CBaseExpander::createTexRes", __LINE__);
        Check(device->CreateShaderResourceView(res.texture, &res.srv), "CBaseExpander::createTexRes", __LINE__);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        // Any step may have failed, so whatever was made so far is dropped and the caller never
        // gets a half-filled set.
        res.Release();
        return static_cast<HRESULT>(e.value);
    }
}

HRESULT CBaseExpander::renderOutBuf(Device* device, const std::shared_ptr<Texture2D>& source, const Size_t& size,
                                    void* destination) {
    try {
        if (!device || !source || !destination || size.width <= 0 || size.height <= 0)
            throw SetException("CBaseExpander::renderOutBuf", __LINE__, E_INVALIDARG);
        const TextureDesc& desc = source->GetDesc();
        if (desc.width != size.width || desc.height != size.height) {
            // The caller's buffer is sized for `size`; copying another picture into it would
            // either overrun it or leave it half filled.
            LogPrint(1, "CBaseExpander::renderOutBuf", __LINE__, "size mismatch: texture %dx%d, buffer %dx%d\n",
                     desc.width, desc.height, size.width, size.height);
            throw SetException("CBaseExpander::renderOutBuf", __LINE__, E_INVALIDARG);
        }
        // The staging texture is kept between calls and remade only when the size changes, so
        // reading back each frame does not allocate.
        if (!m_pStaging || m_pStaging->GetDesc().width != size.width || m_pStaging->GetDesc().height != size.height) {
            m_pStaging.reset();
            TextureDesc staging{size.width, size.height, Format::R8G8B8A8_UNORM, Usage::Staging, BIND_NONE};
            Check(device->CreateTexture2D(staging, nullptr, &m_pStaging), "CBaseExpander::renderOutBuf", __LINE__);
        }
        Check(device->CopyResource(m_pStaging, source), "CBaseExpander::renderOutBuf", __LINE__);
        MappedTexture mapped;
        Check(m_pStaging->Map(0, MapType::Read, &mapped), "CBaseExpander::renderOutBuf", __LINE__);
        // The destination is tightly packed, width x 4 bytes a row, and must hold height such
        // rows; the mapped rows may be padded. A picture 1920 wide copies 7680 bytes a row and
        // steps by row_pitch in the source.
        const size_t rowBytes = static_cast<size_t>(size.width) * 4;
        for (int32_t y = 0; y < size.height; ++y)
            std::memcpy(static_cast<uint8_t*>(destination) + rowBytes * y,
                        static_cast<const uint8_t*>(mapped.data) + static_cast<size_t>(mapped.row_pitch) * y, rowBytes);
        m_pStaging->Unmap(0);
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}

// Wraps the view's own two-argument renderMain with the two flags. Passes 2 and 3 are the ones
// RenderAll picks for RGBA frames. The flags are cleared whatever the result, so overlays and
// later draws do not inherit them.
HRESULT CBaseExpander::renderMain(RenderContext_t& context, int32_t pass, bool inversed) {
    qivexputil::SetEffectBool(context.effect, "inversed", inversed);
    qivexputil::SetEffectBool(context.effect, "isColorInversed", pass == 2 || pass == 3);
    const HRESULT hr = renderMain(context, pass);
    qivexputil::SetEffectBool(context.effect, "inversed", false);
    qivexputil::SetEffectBool(context.effect, "isColorInversed", false);
    return hr;
}

HRESULT CBaseExpander::renderMain(RenderContext_t&, int32_t) { return S_OK; }

// The failure code stands for a view without sub views: RenderAll tests for it and skips their
// presentation without reporting an error.
HRESULT CBaseExpander::renderSubTargets(RenderContext_t&, int32_t) { return E_NOTIMPL; }

// Binds the three planes of a YUV frame. filterOut is optional and receives g_bFilter as 1 or 0,
// which RenderAll uses as the pass number.
bool CBaseExpander::bindSourceTextures(RenderContext_t& context, Effect* effect, int32_t* filterOut) {
    if (filterOut) *filterOut = g_bFilter ? 1 : 0;
    qivexputil::SetEffectResource(effect, "tex0", context.sourceViews[0]);
    qivexputil::SetEffectResource(effect, "tex1", context.sourceViews[1]);
    return qivexputil::SetEffectResource(effect, "tex2", context.sourceViews[2]);
}

// Both branches write all four values, so nothing from an earlier frame stays in the effect when
// the adjustment is switched off. The neutral filter has a single 1 in its centre and leaves a
// pixel unchanged by its neighbours.
void CBaseExpander::setColorAdjust(Effect* effect) {
    if (g_bColorAdjust) {
        qivexputil::SetEffectFloat(effect, "contrast", g_fContrast);
        qivexputil::SetEffectFloat(effect, "brightness", g_fBrightness);
        qivexputil::SetEffectFloat(effect, "saturation", g_fSaturation);
        qivexputil::SetEffectFilter(effect, g_fFilter);
    } else {
        qivexputil::SetEffectFloat(effect, "contrast", 1.0f);
        qivexputil::SetEffectFloat(effect, "brightness", 1.0f);
        qivexputil::SetEffectFloat(effect, "saturation", 1.0f);
        qivexputil::SetEffectFilter(effect, kIdentityFilter);
    }
}

// Renders one frame: chooses the pass, resets the effect and device state, draws in memory or
// through renderMain, copies to destination if one is given, then draws overlays and presents.
// Presentation happens only for a window without a destination. Any failing step throws to the
// end, where it is logged and returned.
HRESULT CBaseExpander::RenderAll(RenderContext_t& context, void* destination) {
    try {
        Effect* effect = context.effect;
        Device* device = context.device;
        if (!effect || !device) throw SetException("CBaseExpander::RenderAll", __LINE__, E_FAIL);
        int32_t pass = 0;
        int32_t yuvType = 0;
        if (context.frameKind == FrameKind_RGBA) {
            qivexputil::SetEffectResource(effect, "tex0", context.sourceViews[0]);
            pass = g_bFilter ? 3 : 2;
        } else if (context.frameKind >= FrameKind_YUV420P && context.frameKind <= FrameKind_YUVJ422P) {
            int32_t filter = 0;
            bindSourceTextures(context, effect, &filter);
            pass = filter ? 1 : 0;
            // The range test relies on the planar YUV kinds being numbered without a gap; the kind
            // itself goes to the shader as yuvType. RGBA frames leave it at 0.
            yuvType = context.frameKind;
        } else {
            throw SetException("CBaseExpander::RenderAll", __LINE__, E_NOTIMPL);
        }
        qivexputil::SetEffectInt(effect, "texWidth", m_szTexture.width);
        qivexputil::SetEffectInt(effect, "texHeight", m_szTexture.height);
        setColorAdjust(effect);
        try {
            qivexputil::SetEffectColor(effect, "colorCoeff", g_fColorCoeff[0], g_fColorCoeff[1], g_fColorCoeff[2]);
        } catch (const CQivException& e) {
            // Thrown again under the setter's name with the same value; a throw inside this
            // handler goes on to the outer catch.
            throw SetException("qivexputil::SetEffectColor", __LINE__, e.value);
        }
        qivexputil::SetEffectInt(effect, "colorPreset", g_nColorPreset);
        // Neutral defaults, so a view's renderMain has to set only what it needs and cannot pick
        // up the previous view's values.
        qivexputil::SetEffectInt(effect, "projType", 0);
        qivexputil::SetEffectInt(effect, "edgeAlpha", 0);
        qivexputil::SetEffectInt(effect, "srcType", 0);
        qivexputil::SetEffectInt(effect, "yuvType", yuvType);
        qivexputil::SetEffectFloat(effect, "uvRotateRadius", 0.0f);
        qivexputil::SetEffectBool(effect, "calcLatLngToUVInShader", false);

        RenderTarget_t& target = context.target;
        device->OMSetRenderTargets(target.rtv, target.dsv);
        device->OMSetBlendState(nullptr, kNoBlendFactor, 0xFFFFFFFFu);
        device->RSSetState(m_pRasterizer);
        // The viewport is what the target really holds: an off-screen texture has no window.
        int32_t targetWidth = 0;
        int32_t targetHeight = 0;
        target.GetSize(&targetWidth, &targetHeight);
        device->RSSetViewports(Viewport{0, 0, static_cast<uint32_t>(std::max(targetWidth, 0)),
                                        static_cast<uint32_t>(std::max(targetHeight, 0)), 0.0f, 1.0f});
        qivexputil::SetMatWVP(effect, nullptr, nullptr, nullptr);
        qivexputil::SetEffectFloat(effect, "alpha", 1.0f);
        // A window's view that the CPU makes faster than the rasteriser draws it goes into the
        // window's memory picture instead, and from there into the caller's buffer when one is given
        // (of the window's size, as the buffer read back from the window is).
        const bool windowSized = target.swapChain && target.swapChain->GetWidth() == m_szRender.width &&
                                 target.swapChain->GetHeight() == m_szRender.height;
        // The order of the tests matters: drawInMemory is not called for an off-screen target, nor
        // when a destination is given but the window's size differs from m_szRender, since the
        // copy below is sized by m_szRender.
        const bool inMemory =
            !target.offscreen && (!destination || windowSized) && drawInMemory(context, pass);
        context.cpuRemapDrawn = inMemory;
        if (!inMemory) {
            // Only the GPU path samples the source textures, so the in-memory path skips this
            // step.
            if (context.syncSourceTextures)
                Check(context.syncSourceTextures(), "CBaseExpander::RenderAll", __LINE__);
            if (target.rtv)
                Check(device->ClearRenderTargetView(target.rtv, kBlackOpaque), "CBaseExpander::RenderAll", __LINE__);
            // Depth 1 lets the first draw pass LessEqual, and stencil 0 is what m_pDrawDSState
            // needs to pass and what the mask then overwrites with 1.
            if (target.dsv)
                Check(device->ClearDepthStencilView(target.dsv, CLEAR_DEPTH | CLEAR_STENCIL, 1.0f, 0),
                      "CBaseExpander::RenderAll", __LINE__);
            qivexputil::SetMatWVP(effect, nullptr, nullptr, nullptr);
        }

        if (inMemory && destination) {
            const size_t rowBytes = static_cast<size_t>(m_szRender.width) * 4;
            // One copy for the whole picture: the memory picture has no padding between its rows.
            std::memcpy(destination, target.swapChain->CpuPixels(), rowBytes * static_cast<size_t>(m_szRender.height));
        } else if (inMemory) {
            // Overlays are drawn over the picture in the back buffer.
            if (anyOverlayShown(context))
                Check(target.swapChain->UploadCpuPixels(), "CBaseExpander::RenderAll", __LINE__);
        } else if (!destination) {
            Check(renderMain(context, pass, false), "CBaseExpander::RenderAll", __LINE__);
        } else if (target.offscreen) {
            if (!target.texture) throw SetException("CBaseExpander::RenderAll", __LINE__, E_INVALIDARG);
            // Views lay themselves out by m_szRender, so it takes the texture's size for this
            // draw. With a window of 1280 x 720 and a texture of 1920 x 1080, the view is drawn
            // and read back at 1920 x 1080.
            const Size_t saved = m_szRender;
            const Size_t size{target.texture->GetDesc().width, target.texture->GetDesc().height};
            m_szRender = size;
            HRESULT hr = renderMain(context, pass, true);
            if (hr >= 0) hr = renderOutBuf(device, target.texture, size, destination);
            // Restored before Check can throw; otherwise a failed draw would leave the window's
            // later frames at the texture's size.
            m_szRender = saved;
            Check(hr, "CBaseExpander::RenderAll", __LINE__);
        } else {
            Check(renderMain(context, pass, true), "CBaseExpander::RenderAll", __LINE__);
            if (!target.swapChain) throw SetException("CBaseExpander::RenderAll", __LINE__, E_INVALIDARG);
            std::shared_ptr<Texture2D> backBuffer;
            Check(target.swapChain->GetBuffer(0, &backBuffer), "CBaseExpander::RenderAll", __LINE__);
            // The back buffer must have the size of m_szRender, or renderOutBuf refuses the copy.
            // The destination therefore holds m_szRender.width x height x 4 bytes.
            Check(renderOutBuf(device, backBuffer, m_szRender, destination), "CBaseExpander::RenderAll", __LINE__);
        }

        // Overlays are drawn with the same effect, so the picture's colour changes are taken back
        // first.
        qivexputil::SetEffectFloat(effect, "contrast", 1.0f);
        qivexputil::SetEffectFloat(effect, "brightness", 1.0f);
        qivexputil::SetEffectFloat(effect, "saturation", 1.0f);
        qivexputil::SetEffectInt(effect, "colorPreset", 0);
        qivexputil::SetEffectFloat(effect, "uvRotateRadius", 0.0f);

        const bool overlays = anyOverlayShown(context);
        // Runs after the copies above, so a destination buffer holds the picture without these
        // overlays.
        Check(renderOverlays(context), "CBaseExpander::RenderAll", __LINE__);

        if (!destination && !target.offscreen && target.swapChain) {
            // Without overlays the memory picture can be presented directly; with them it was
            // uploaded to the back buffer above and drawn over, so the back buffer has to be
            // presented.
            if (inMemory && !overlays)
                Check(target.swapChain->PresentCpuPixels(), "CBaseExpander::RenderAll", __LINE__);
            else
                Check(target.swapChain->Present(0, 0), "CBaseExpander::RenderAll", __LINE__);
            // Sub views are drawn after the main window has been presented. A failure code here
            // merely skips their presentation and does not fail the frame.
            if (renderSubTargets(context, pass) >= 0) {
                for (RenderTarget_t& sub : context.subViews)
                    if (sub.swapChain) Check(sub.swapChain->Present(0, 0), "CBaseExpander::RenderAll", __LINE__);
            }
        }
        return S_OK;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
}
