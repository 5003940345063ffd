/*
 * Draws a scrolling strip of square frame thumbnails and asks its owner for them through one
 * callback. Pictures arrive singly in SetImage, which gathers them into blocks of kBlockFrames,
 * each with its own texture and vertices; a call with `finished` set closes the request, settles
 * the scroll position and may open the next one. Positions are in clip units, the window being 2
 * wide: frame n starts at n * GetThumbUnits() - 1 + m_fOffset. While m_nRequestPending is set,
 * scrolling is ignored and seeks are put off. The device is made when first needed.
 */
#include "app/stitch/film_strip_ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/render/effect_setters.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/clock.h"

using namespace platform::gfx;

namespace {

// The graphics layer has one effect, "MyShader"; its packed-picture pass draws the thumbnails
// (bytes blue, green, red, alpha pass through unchanged) and its vertex-colour pass the rim.
constexpr uint32_t kThumbPass = 2;
constexpr uint32_t kRimPass = 4;
constexpr float kCyan[4] = {0.0f, 1.0f, 1.0f, 1.0f};

qivexputil::CMatrix Scale(float x) {
    qivexputil::CMatrix m;
    m.m[0][0] = x;
    return m;
}

// Points are row vectors, so the shift sits in row 3, and Scale(s).Multiply(Translate(d)) turns x
// into s * x + d. Render builds its placement on that order.
qivexputil::CMatrix Translate(float x) {
    qivexputil::CMatrix m;
    m.m[3][0] = x;
    return m;
}

// Identity but z' = -0.05 z + 0.5: thumbnails (z 0) at depth 0.5, the rim (z 0.1) in front.
qivexputil::CMatrix Projection() {
    qivexputil::CMatrix m;
    m.m[2][2] = -0.05f;
    m.m[3][2] = 0.5f;
    return m;
}

Vertex_t MakeVertex(float x, float y, float z, float u, float v, const float colour[4]) {
    Vertex_t vertex{};
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.position[2] = z;
    for (int i = 0; i < 4; ++i) vertex.color[i] = colour[i];
    vertex.texcoord[0] = u;
    vertex.texcoord[1] = v;
    return vertex;
}

constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Turns a failed HRESULT into an exception. Just negative values count as failures; positive
// success codes pass.
void Check(HRESULT hr, const char* function, int line) {
    if (hr < 0) throw SetException(function, line, hr);
}

}  // namespace

// A slot whose frame is -1 is unfilled. Held frames are 0 or above, so frameHeld cannot match such
// a slot even when it lies between `first` and `last`.
CFilmStripCtrl::DrawParam_t::DrawParam_t() {
    std::fill(std::begin(values), std::end(values), -1);
    std::fill(std::begin(frames), std::end(frames), -1);
}

// The pop-up keeps `this` as the context of both callbacks, so it must not outlive this object,
// and the object must stay at its address.
CFilmStripCtrl::CFilmStripCtrl() : m_pPopUp(std::make_unique<CPopUpWnd>()) {
    m_pPopUp->SetCallbacks(
        [](int64_t frame, void* context) { static_cast<CFilmStripCtrl*>(context)->SelectFrame(frame); },
        [](WPARAM wParam, LPARAM lParam, void* context) {
            static_cast<CFilmStripCtrl*>(context)->ForwardMouseWheel(wParam, lParam);
        },
        this);
}

CFilmStripCtrl::~CFilmStripCtrl() {
    releaseDeviceObjects();
    ClearImages();
    m_pPopUp.reset();
}

uint32_t CFilmStripCtrl::NowMs() const { return platform::TickCountMs(); }

// The width of one thumbnail in clip units. Thumbnails are as wide as the strip is high, so a 1200
// x 120 strip gives 2 * 120 / 1200 = 0.2, ten to the window. Without a width it is 0, which
// callers dividing by it must check.
float CFilmStripCtrl::GetThumbUnits() const {
    return m_nWidth > 0 ? 2.0f * static_cast<float>(m_nHeight) / static_cast<float>(m_nWidth) : 0.0f;
}

// The smallest power of two not below n: 480 gives 512, 512 stays, and 0 or less gives 1. n must
// not exceed 2^30, the largest power an int32_t holds.
int32_t CFilmStripCtrl::nextPow2(int32_t n) {
    if (n <= 0) return 1;
    int32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// The blocks hold textures and vertex buffers of the device as well, which are not dropped here;
// Uninitialize and the destructor call ClearImages right after.
void CFilmStripCtrl::releaseDeviceObjects() {
    // The order of the device's own release: device first, then what was made on it.
    m_pRimVB.reset();
    m_pRasterizer.reset();
    m_pEffect.reset();
    m_pRTV.reset();
    m_pDSV.reset();
    m_pSwapChain.reset();
    m_pDevice.reset();
    m_bHasTechnique = false;
}

// Notes the size and the callback and creates the pop-up; m_bDeviceWanted leaves the device to
// ensureDevice. S_OK therefore says nothing about whether a device can be made.
HRESULT CFilmStripCtrl::Initialize(platform::ui::Window* owner, FilmStripCallback callback, void* context,
                                   int32_t thumbWidth, int32_t thumbHeight) {
    m_pfnCallback = callback;
    m_pContext = context;
    m_pOwner = owner;
    m_nThumbWidth = thumbWidth;
    m_nThumbHeight = thumbHeight;
    if (owner && owner->IsWindow()) {
        const Rect client = owner->GetClientRect();
        m_nWidth = client.Width();
        m_nHeight = client.Height();
    }
    m_bDeviceWanted = true;
    m_pPopUp->Create(owner);
    return S_OK;
}

// Returns at once when the device exists. After a failed attempt m_bDeviceWanted stays false, so
// later calls fail quickly until Initialize sets it again.
HRESULT CFilmStripCtrl::ensureDevice() {
    if (m_pDevice) return S_OK;
    if (!m_bDeviceWanted) return E_FAIL;
    // Tried once, as the strip's first picture needs it; a strip that never draws never loads the
    // graphics driver (on a machine without a GPU, tens of megabytes of rasteriser and compiler).
    m_bDeviceWanted = false;
    HRESULT hr = S_OK;
    m_pDevice = Device::Create(&hr);
    if (!m_pDevice) {
        LogPrint(1, "CFilmStripCtrl::Initialize", __LINE__, "no device: 0x%08X\n", static_cast<uint32_t>(hr));
        return hr < 0 ? hr : E_FAIL;
    }
    try {
        // The owner serves as the sink for presented pictures if it implements PresentSink;
        // otherwise the swap chain gets null.
        auto* sink = dynamic_cast<PresentSink*>(m_pOwner);
        Check(m_pDevice->CreateSwapChain(std::max(m_nWidth, 1), std::max(m_nHeight, 1), sink, &m_pSwapChain),
              "CFilmStripCtrl::Initialize", __LINE__);
        // Needs the swap chain made just before, since its back buffer becomes the render target.
        // The size is raised to at least 1 because the window may still be empty.
        Check(createTarget(std::max(m_nWidth, 1), std::max(m_nHeight, 1)), "CFilmStripCtrl::Initialize", __LINE__);
        Check(createEffect(), "CFilmStripCtrl::Initialize", __LINE__);
        Check(createRasterizer(), "CFilmStripCtrl::Initialize", __LINE__);
        Check(createRimVtx(), "CFilmStripCtrl::Initialize", __LINE__);
    } catch (const CQivException& e) {
        LogException(e);
        // Half-made objects are dropped together, so a non-null m_pDevice later means that the
        // whole set-up succeeded.
        releaseDeviceObjects();
        return static_cast<HRESULT>(e.value);
    }
    return S_OK;
}

// Makes the depth buffer and the view of the back buffer at the same size. Used at first set-up
// and again after each resize of the swap chain; on failure both views are cleared, which makes
// Render and SetImage refuse to work.
HRESULT CFilmStripCtrl::createTarget(int32_t width, int32_t height) {
    try {
        if (!m_pDevice || !m_pSwapChain) throw SetException("CFilmStripCtrl::createTarget", __LINE__, E_FAIL);
        TextureDesc depthDesc;
        depthDesc.width = width;
        depthDesc.height = height;
        depthDesc.format = Format::D24_UNORM_S8_UINT;
        depthDesc.bind_flags = BIND_DEPTH_STENCIL;
        std::shared_ptr<Texture2D> depth;
        Check(m_pDevice->CreateTexture2D(depthDesc, nullptr, &depth), "CFilmStripCtrl::createTarget", __LINE__);
        Check(m_pDevice->CreateDepthStencilView(depth, &m_pDSV), "CFilmStripCtrl::createTarget", __LINE__);
        std::shared_ptr<Texture2D> buffer;
        Check(m_pSwapChain->GetBuffer(0, &buffer), "CFilmStripCtrl::createTarget", __LINE__);
        Check(m_pDevice->CreateRenderTargetView(buffer, &m_pRTV), "CFilmStripCtrl::createTarget", __LINE__);
    } catch (const CQivException& e) {
        LogException(e);
        m_pDSV.reset();
        m_pRTV.reset();
        return static_cast<HRESULT>(e.value);
    }
    return S_OK;
}

HRESULT CFilmStripCtrl::createEffect() {
    try {
        Check(m_pDevice->CreateEffect(&m_pEffect), "CFilmStripCtrl::createEffect", __LINE__);
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
    // Without the technique the strip only clears and presents.
    m_bHasTechnique = m_pEffect->GetTechniqueByName("MyShader") != nullptr;
    return S_OK;
}

HRESULT CFilmStripCtrl::createRasterizer() {
    RasterizerDesc desc;
    // Nothing is culled, so the winding of the thumbnail and rim triangles does not matter.
    desc.cull_mode = CullMode::None;
    desc.front_counter_clockwise = true;
    desc.scissor_enable = false;
    std::shared_ptr<RasterizerState> state;
    const HRESULT hr = m_pDevice->CreateRasterizerState(desc, &state);
    if (hr < 0) {
        LogException(SetException("CFilmStripCtrl::createRasterizer", __LINE__, hr));
        m_pRasterizer.reset();
        return hr;
    }
    m_pRasterizer = std::move(state);
    m_pDevice->RSSetState(m_pRasterizer);
    return S_OK;
}

// The rim is four sides of two triangles each, between the square from -1 to 1 and an inner one at
// about 0.9. Render scales it to one thumbnail, so the band is 0.1 / 2 of the side: about 6 pixels
// on a strip 120 high.
HRESULT CFilmStripCtrl::createRimVtx() {
    constexpr float z = 0.1f;
    const float pts[24][2] = {
        // bottom
        {-1, -1}, {-0.9f, -0.9f}, {1, -1}, {-0.9f, -0.9f}, {0.9f, -0.9f}, {1, -1},
        // right
        {0.9f, -0.9f}, {1, 1}, {1, -1}, {0.9f, -0.9f}, {0.9f, 0.891f}, {1, 1},
        // top
        {0.9f, 0.891f}, {-1, 1}, {1, 1}, {0.9f, 0.891f}, {-0.891f, 0.891f}, {-1, 1},
        // left
        {-1, 1}, {-0.891f, 0.891f}, {-1, -1}, {-0.891f, 0.891f}, {-0.9f, -0.9f}, {-1, -1},
    };
    Vertex_t vertices[24];
    for (int i = 0; i < 24; ++i) vertices[i] = MakeVertex(pts[i][0], pts[i][1], z, 0.0f, 0.0f, kCyan);
    const HRESULT hr = m_pDevice->CreateVertexBuffer(vertices, 24, &m_pRimVB);
    if (hr < 0) LogException(SetException("CFilmStripCtrl::createRimVtx", __LINE__, hr));
    return hr;
}

HRESULT CFilmStripCtrl::createTexture(int32_t columns, std::shared_ptr<Texture2D>* texture,
                                      std::shared_ptr<ShaderResourceView>* view, int32_t* texWidth,
                                      int32_t* texHeight) {
    TextureDesc desc;
    // The atlas gets as many rows as columns, each side rounded up to a power of two. With 4
    // columns of 120 pixels, 480 becomes 512; the real size is handed back because createVtxBuf
    // needs it for its texture coordinates.
    desc.width = nextPow2(columns * m_nThumbWidth);
    desc.height = nextPow2(columns * m_nThumbHeight);
    desc.format = Format::R8G8B8A8_UNORM;
    desc.usage = Usage::Dynamic;
    desc.bind_flags = BIND_SHADER_RESOURCE;
    HRESULT hr = m_pDevice->CreateTexture2D(desc, nullptr, texture);
    if (hr >= 0) hr = m_pDevice->CreateShaderResourceView(*texture, view);
    if (hr < 0) {
        LogException(SetException("CFilmStripCtrl::createTexture", __LINE__, hr));
        return hr;
    }
    *texWidth = desc.width;
    *texHeight = desc.height;
    return S_OK;
}

// Builds one quad per slot. Block k spans x from 2k - 1 to 2k + 1 in steps of 0.2, so slot 3 of
// block 2 starts at 3.6. Render's scaling then turns this into window positions.
HRESULT CFilmStripCtrl::createVtxBuf(int32_t texWidth, int32_t texHeight, int64_t block,
                                     std::shared_ptr<VertexBuffer>* vertices) {
    const float du = static_cast<float>(m_nThumbWidth) / static_cast<float>(texWidth);
    const float dv = static_cast<float>(m_nThumbHeight) / static_cast<float>(texHeight);
    Vertex_t data[kBlockFrames * 6];
    float u = 0.0f;
    // v is the lower edge of the current atlas row, so the upper corners use v - dv.
    float v = dv;
    for (int j = 0; j < kBlockFrames; ++j) {
        const float x = 2.0f * static_cast<float>(block) - 1.0f + 0.2f * static_cast<float>(j);
        const Vertex_t a = MakeVertex(x, -1.0f, 0.0f, u, v, kWhite);
        const Vertex_t b = MakeVertex(x, 1.0f, 0.0f, u, v - dv, kWhite);
        const Vertex_t c = MakeVertex(x + 0.2f, 1.0f, 0.0f, u + du, v - dv, kWhite);
        const Vertex_t d = MakeVertex(x + 0.2f, -1.0f, 0.0f, u + du, v, kWhite);
        Vertex_t* quad = &data[j * 6];
        quad[0] = a;
        quad[1] = b;
        quad[2] = c;
        quad[3] = a;
        quad[4] = c;
        quad[5] = d;
        u += du;
        // After four cells u goes back to the left and v down one row. The half-cell tolerance
        // keeps rounding in the repeated additions from missing the wrap. The four must agree with
        // kAtlasColumns, by which SetImage places the pixels.
        if (u >= 4.0f * du - du * 0.5f) {
            u = 0.0f;
            v += dv;
        }
    }
    const HRESULT hr = m_pDevice->CreateVertexBuffer(data, kBlockFrames * 6, vertices);
    if (hr < 0) LogException(SetException("CFilmStripCtrl::createVtxBuf", __LINE__, hr));
    return hr;
}

// With no blocks the range comes out inverted, the largest int64_t and -1. SetImage calls it when
// more blocks are held than its bound allows, so there is a block to find.
void CFilmStripCtrl::getKeyRange(int64_t* lowest, int64_t* highest) const {
    *lowest = std::numeric_limits<int64_t>::max();
    *highest = -1;
    for (const auto& [key, block] : m_blocks) {
        *lowest = std::min(*lowest, key);
        *highest = std::max(*highest, key);
    }
}

void CFilmStripCtrl::removeBlock(int64_t block) { m_blocks.erase(block); }

void CFilmStripCtrl::ClearImages() {
    m_blocks.clear();
    // Makes the next picture set the scroll position anew, since the old offset belongs to the
    // frames just dropped.
    m_bFirstImage = 1;
}

void CFilmStripCtrl::Uninitialize() {
    // Cleared so that ensureDevice does not bring the device back; Render and SetImage fail until
    // the next Initialize.
    m_bDeviceWanted = false;
    releaseDeviceObjects();
    ClearImages();
    m_fSelectionPos = 0.0f;
    m_nSelectedFrame = 0;
}

HRESULT CFilmStripCtrl::Render() {
    try {
        // The views are checked separately because a failed resize can leave the device in place
        // without them.
        if (ensureDevice() < 0 || !m_pDevice || !m_pSwapChain || !m_pRTV || !m_pDSV) throw SetException("CFilmStripCtrl::Render", __LINE__, E_FAIL);
        m_pDevice->OMSetRenderTargets(m_pRTV, m_pDSV);
        Viewport viewport;
        viewport.width = static_cast<uint32_t>(std::max(m_nWidth, 0));
        viewport.height = static_cast<uint32_t>(std::max(m_nHeight, 0));
        m_pDevice->RSSetViewports(viewport);
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        Check(m_pDevice->ClearRenderTargetView(m_pRTV, black), "CFilmStripCtrl::Render", __LINE__);
        Check(m_pDevice->ClearDepthStencilView(m_pDSV, CLEAR_DEPTH | CLEAR_STENCIL, 1.0f, 0), "CFilmStripCtrl::Render",
              __LINE__);
        EffectTechnique* technique = m_bHasTechnique && m_pEffect ? m_pEffect->GetTechniqueByName("MyShader") : nullptr;
        if (technique && m_nWidth > 0) {
            m_pDevice->IASetPrimitiveTopology(Topology::TriangleList);
            const float w = static_cast<float>(m_nWidth);
            const float h = static_cast<float>(m_nHeight);
            // A block is 2 units wide and holds ten thumbnails of 2h / w, hence the factor 10h /
            // w. With the shift of f - 1 + m_fOffset, frame n starts at n * 2h / w - 1 +
            // m_fOffset. A strip of 1200 x 120 gives f = 1.
            const float f = 10.0f * h / w;
            const qivexputil::CMatrix thumbs = Scale(f).Multiply(Translate(f - 1.0f + m_fOffset)).Multiply(Projection());
            for (const auto& [key, block] : m_blocks) {
                // An empty block has nothing to draw, and the count below would not be positive.
                if (block.first > block.last) continue;
                if (!qivexputil::SetEffectResource(m_pEffect.get(), "tex0", block.view))
                    throw SetException("CFilmStripCtrl::Render", __LINE__, E_FAIL);
                m_pDevice->IASetVertexBuffer(block.vertices);
                qivexputil::SetMatWVP(m_pEffect.get(), &thumbs, nullptr, nullptr);
                Check(technique->ApplyPass(kThumbPass), "CFilmStripCtrl::Render", __LINE__);
                // Draws the filled range of slots: `first` 3 and `last` 5 give 18 vertices from
                // vertex 18 on.
                Check(m_pDevice->Draw(static_cast<uint32_t>((block.last - block.first + 1) * 6),
                                      static_cast<uint32_t>(6 * block.first)),
                      "CFilmStripCtrl::Render", __LINE__);
            }
            // The rim's square is 2 wide, so h / w scales it to one thumbnail, and m_fSelectionPos
            // moves its left edge onto the selected frame. It is drawn even when that frame is not
            // held at the moment.
            if (!m_blocks.empty()) {
                const qivexputil::CMatrix rim =
                    Scale(h / w).Multiply(Translate(h / w - 1.0f + m_fOffset + m_fSelectionPos)).Multiply(Projection());
                qivexputil::SetMatWVP(m_pEffect.get(), &rim, nullptr, nullptr);
                m_pDevice->IASetVertexBuffer(m_pRimVB);
                Check(technique->ApplyPass(kRimPass), "CFilmStripCtrl::Render", __LINE__);
                Check(m_pDevice->Draw(24, 0), "CFilmStripCtrl::Render", __LINE__);
            }
        }
        Check(m_pSwapChain->Present(0, 0), "CFilmStripCtrl::Render", __LINE__);
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
    return S_OK;
}

// Takes one thumbnail, or with `finished` set the end of a request, where `pixels`, `value` and
// `frame` are not read. Returns S_OK, 1 when the block already holds `value`, or a failure code. A
// picture must have m_nThumbWidth * 4 bytes per row without padding, m_nThumbHeight rows in all.
HRESULT CFilmStripCtrl::SetImage(int32_t finished, int32_t endOfFile, const uint8_t* pixels, int64_t value,
                                 int64_t frame) {
    if (ensureDevice() < 0 || !m_pDevice || !m_pSwapChain || !m_pRTV || !m_pDSV) {
        LogException(SetException("CFilmStripCtrl::SetImage", __LINE__, E_FAIL));
        return E_FAIL;
    }
    if (finished) {
        // Cleared first: requestChunks does nothing and SeekTo merely stores its argument while a
        // request is pending.
        m_nRequestPending = 0;
        // The end of the file is noted in the block with the highest key, where clampScroll and
        // requestChunks look for it.
        if (endOfFile && !m_blocks.empty()) m_blocks.rbegin()->second.endOfFile = 1;
        // Clamped before requestChunks, which decides from m_fOffset what is missing.
        clampScroll();
        requestChunks();
        Render();
        // The upper half is the denominator; a stored seek with a zero denominator is dropped.
        if (m_nDeferredSeek != 0 && (m_nDeferredSeek >> 16) != 0) {
            const uint32_t seek = m_nDeferredSeek;
            // Emptied before the call, because requestChunks may just have opened another request,
            // in which case SeekTo stores the seek here again for the next finish.
            m_nDeferredSeek = 0;
            SeekTo(static_cast<uint16_t>(seek & 0xFFFF), static_cast<uint16_t>(seek >> 16));
        } else {
            m_nDeferredSeek = 0;
        }
        return S_OK;
    }
    if (!pixels) {
        LogException(SetException("CFilmStripCtrl::SetImage", __LINE__, E_INVALIDARG));
        return E_INVALIDARG;
    }
    if (frame < 0) {
        // Negative frames have no block; the engine never sends them.
        LogException(SetException("CFilmStripCtrl::SetImage", __LINE__, E_INVALIDARG));
        return E_INVALIDARG;
    }
    // Splits the frame into block and slot: with ten frames to a block, frame 23 is slot 3 of
    // block 2.
    const int64_t k = frame / kBlockFrames;
    const int32_t s = static_cast<int32_t>(frame - kBlockFrames * k);
    if (m_bFirstImage) {
        m_bFirstImage = 0;
        // The first picture after a clear puts the start of its block at the window's left edge.
        // For frame 23 and a thumbnail of 0.2 units that is -20 * 0.2 = -4.
        m_fOffset = -static_cast<float>(kBlockFrames * k) * GetThumbUnits();
    }
    auto existing = m_blocks.find(k);
    if (existing != m_blocks.end()) {
        const DrawParam_t& block = existing->second;
        for (int32_t j = block.first; j <= block.last; ++j)
            if (block.values[j] == value) return 1;
    }
    // The change is made on a copy that enters m_blocks at the end, so a failure on the way leaves
    // the held block's slots and pixels as they were. The texture itself is shared between the
    // two.
    DrawParam_t building;
    const bool isNew = existing == m_blocks.end();
    const size_t rowBytes = static_cast<size_t>(m_nThumbWidth) * 4;
    const size_t copyPitch = rowBytes * kBlockFrames;
    try {
        if (isNew) {
            // The limit grows with the strip's width: 1200 x 120 gives 1200 / 1200 + 6 = 7. An
            // eighth block is still let in; from then on a new one first pushes out the block at
            // the far end, the highest if the new key is below the others, otherwise the lowest.
            const int64_t bound = m_nHeight > 0 ? m_nWidth / (10 * m_nHeight) + 6 : 6;
            if (static_cast<int64_t>(m_blocks.size()) > bound) {
                int64_t lowest = 0, highest = 0;
                getKeyRange(&lowest, &highest);
                removeBlock(k < lowest ? highest : lowest);
            }
            int32_t texWidth = 0, texHeight = 0;
            Check(createTexture(kAtlasColumns, &building.texture, &building.view, &texWidth, &texHeight),
                  "CFilmStripCtrl::SetImage", __LINE__);
            Check(createVtxBuf(texWidth, texHeight, k, &building.vertices), "CFilmStripCtrl::SetImage", __LINE__);
            // The block's own copy of its pixels is one row of thumbnails side by side, unlike the
            // atlas layout of the texture. It starts zeroed, and OnHover reads from it too.
            building.pixels.assign(copyPitch * static_cast<size_t>(m_nThumbHeight), 0);
        } else {
            building = existing->second;
        }
        // Widens the drawn range to take in this slot. Slots between the old range and the new one
        // are drawn as well, so pictures are best delivered next to one another.
        building.first = std::min(building.first, s);
        building.last = std::max(building.last, s);
        building.values[s] = value;
        building.frames[s] = frame;
        for (int32_t y = 0; y < m_nThumbHeight; ++y)
            std::memcpy(&building.pixels[static_cast<size_t>(y) * copyPitch + static_cast<size_t>(s) * rowBytes],
                        pixels + static_cast<size_t>(y) * rowBytes, rowBytes);
        MappedTexture mapped;
        // Mapping with discard gives up the texture's old content, so every slot is written again
        // from the block's copy, not just the new one.
        Check(building.texture->Map(0, MapType::WriteDiscard, &mapped), "CFilmStripCtrl::SetImage", __LINE__);
        auto* base = static_cast<uint8_t*>(mapped.data);
        for (int32_t j = 0; j < kBlockFrames; ++j) {
            // With 4 columns slot 5 goes to column 1 of row 1, the cell createVtxBuf gave it. Rows
            // are copied singly because the texture's row pitch may differ from the copy's.
            const size_t cellX = static_cast<size_t>(j % kAtlasColumns) * rowBytes;
            const size_t cellY = static_cast<size_t>(j / kAtlasColumns) * static_cast<size_t>(m_nThumbHeight);
            for (int32_t y = 0; y < m_nThumbHeight; ++y)
                std::memcpy(base + (cellY + static_cast<size_t>(y)) * mapped.row_pitch + cellX,
                            &building.pixels[static_cast<size_t>(y) * copyPitch + static_cast<size_t>(j) * rowBytes],
                            rowBytes);
        }
        building.texture->Unmap(0);
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
    m_blocks[k] = std::move(building);
    Render();
    return S_OK;
}

// Keeps the offset between the start of the file and, once its end is known, the last frame. True
// means that a limit applied, and ScrollBy then asks for no further frames.
bool CFilmStripCtrl::clampScroll() {
    if (m_fOffset > 0.0f) {
        m_fOffset = 0.0f;
        return true;
    }
    if (m_blocks.empty() || !m_blocks.rbegin()->second.endOfFile) return false;
    const DrawParam_t& top = m_blocks.rbegin()->second;
    const float t = GetThumbUnits();
    const int64_t e = top.frames[top.last];
    // The offset at which the last frame ends at the window's right edge. With frame 29 last and
    // 0.2 units each, it is 2 - 30 * 0.2 = -4.
    const float limit = 2.0f - static_cast<float>(e + 1) * t;
    int64_t total = 0;
    for (const auto& [key, block] : m_blocks) total += block.last - block.first + 1;
    // The number of thumbnails that fill the window, rounded up: 1250 x 120 gives 11.
    const int64_t fits = m_nHeight > 0 ? (m_nWidth + m_nHeight - 1) / m_nHeight : 0;
    if (total >= fits) {
        if (m_fOffset < limit) {
            m_fOffset = limit;
            return true;
        }
        return false;
    }
    // Fewer thumbnails than fill the window: they sit at the left when the lowest block starts at
    // its slot 0, otherwise against the right edge. This returns true even if the offset was
    // already there.
    m_fOffset = m_blocks.begin()->second.first == 0 ? 0.0f : limit;
    return true;
}

// Asks for frames the window has reached but the strip does not hold: code 0 for those before the
// lowest held frame, code 1 for those after the highest. The callback gets the address of
// m_nRequestPending to mark the request as open. The frame number is passed as a pointer to a
// local, so it must be read during the call.
void CFilmStripCtrl::requestChunks() {
    if (!m_pfnCallback || m_blocks.empty() || m_nRequestPending) return;
    const float t = GetThumbUnits();
    const int64_t kmin = m_blocks.begin()->first;
    const int64_t kmax = m_blocks.rbegin()->first;
    const DrawParam_t& bmin = m_blocks.begin()->second;
    const DrawParam_t& bmax = m_blocks.rbegin()->second;
    // The window's left edge lies before the first held frame. This side goes first, and one call
    // makes at most one request.
    if (m_fOffset > -t * static_cast<float>(kBlockFrames * kmin + bmin.first)) {
        int64_t lowest = std::numeric_limits<int64_t>::max();
        for (const auto& [key, block] : m_blocks) lowest = std::min(lowest, block.frames[block.first]);
        if (lowest > 0) m_pfnCallback(0, &lowest, &m_nRequestPending, m_pContext);
        return;
    }
    // With blocks filled up to slot 9 of block 2 and 0.2 units each, the limit is 2 - 29 * 0.2 =
    // -3.8: frames are requested as soon as the last thumbnail comes into view.
    if (m_fOffset < 2.0f - t * static_cast<float>(kBlockFrames * kmax + bmax.last - bmax.first) && !bmax.endOfFile) {
        int64_t highest = -1;
        for (const auto& [key, block] : m_blocks) highest = std::max(highest, block.frames[block.last]);
        m_pfnCallback(1, &highest, &m_nRequestPending, m_pContext);
    }
}

void CFilmStripCtrl::ScrollBy(int32_t dx) {
    if (m_blocks.empty() || m_nRequestPending) return;
    if (m_nHoveredFrame != -1) m_pPopUp->Hide(false);
    // Pixels to clip units: 60 pixels on a strip 1200 wide are 0.1. A positive dx moves the
    // pictures right, towards earlier frames.
    if (m_nWidth > 0) m_fOffset += 2.0f * static_cast<float>(dx) / static_cast<float>(m_nWidth);
    const bool changed = clampScroll();
    Render();
    if (!changed) requestChunks();
    if (m_pfnCallback) {
        const float t = GetThumbUnits();
        // The frame at the window's left edge, reported with code 4: an offset of -0.5 at 0.2
        // units each is 2.5, so frame 2.
        const int64_t first = t > 0.0f ? static_cast<int64_t>(std::floor(-m_fOffset / t)) : 0;
        m_pfnCallback(4, &first, nullptr, m_pContext);
    }
}

// The position is a fraction packed with the denominator in the upper half: 1 of 4 becomes
// 0x00040001. During a request it is stored, replacing an earlier one, and run when the request
// finishes.
void CFilmStripCtrl::SeekTo(uint16_t num, uint16_t den) {
    const uint32_t packed = (static_cast<uint32_t>(den) << 16) | num;
    if (m_nRequestPending) {
        m_nDeferredSeek = packed;
        return;
    }
    // Kept so that UpdateWndSize can repeat the seek at a new size.
    m_nLastSeek = packed;
    ClearImages();
    // With code 2 the packed number itself travels in the pointer argument; it is not an address
    // and must not be dereferenced.
    if (m_pfnCallback)
        m_pfnCallback(2, reinterpret_cast<const void*>(static_cast<uintptr_t>(packed)), &m_nRequestPending, m_pContext);
}

// A thumbnail is m_nHeight pixels wide, so x / height counts thumbnails from the left edge and
// -m_fOffset / t those scrolled past it. At height 120, x = 330 and an offset of -0.5 with t =
// 0.2, 2.75 + 2.5 gives frame 5. The result need not be a held frame.
int64_t CFilmStripCtrl::frameAt(int x) const {
    const float t = GetThumbUnits();
    if (m_nHeight <= 0 || t <= 0.0f) return 0;
    return static_cast<int64_t>(std::floor(static_cast<float>(x) / static_cast<float>(m_nHeight) - m_fOffset / t));
}

bool CFilmStripCtrl::frameHeld(int64_t frame, int64_t* value) const {
    if (frame < 0) return false;
    const auto it = m_blocks.find(frame / kBlockFrames);
    if (it == m_blocks.end()) return false;
    for (int32_t j = it->second.first; j <= it->second.last; ++j) {
        if (it->second.frames[j] == frame) {
            if (value) *value = it->second.values[j];
            return true;
        }
    }
    return false;
}

void CFilmStripCtrl::reportSelection(int64_t frame) {
    int64_t value = 0;
    // A frame that is not held has no value to report, so the callback is not called for it.
    if (!m_pfnCallback || !frameHeld(frame, &value)) return;
    FilmStripSelection_t selection;
    selection.frame = frame;
    selection.value = value;
    m_pfnCallback(3, &selection, nullptr, m_pContext);
}

void CFilmStripCtrl::OnLButton(bool down, Point point) {
    if (m_blocks.empty()) return;
    if (down) {
        m_nDownTime = NowMs();
        m_ptDown = point;
        return;
    }
    // A click is a release soon after the press and close to it; the frame is the one under the
    // press. An x of -1 means no press is open, and it is set again after each release so that a
    // second release does not count.
    if (NowMs() - m_nDownTime <= kClickMs && std::abs(point.x - m_ptDown.x) <= kClickSlop &&
        std::abs(point.y - m_ptDown.y) <= kClickSlop && m_ptDown.x != -1) {
        const int64_t n = frameAt(m_ptDown.x);
        m_nSelectedFrame = n;
        m_fSelectionPos = static_cast<float>(n) * GetThumbUnits();
        reportSelection(n);
        Render();
    }
    m_ptDown = {-1, -1};
    m_nDownTime = 0;
}

// Also reached from the pop-up's frame callback. The rim moves even to a frame that is not held;
// just the report is left out then.
HRESULT CFilmStripCtrl::SelectFrame(int64_t frame) {
    m_nSelectedFrame = frame;
    m_fSelectionPos = static_cast<float>(frame) * GetThumbUnits();
    reportSelection(frame);
    return Render();
}

void CFilmStripCtrl::OnHover(Point point) {
    if (m_blocks.empty()) return;
    const int64_t n = frameAt(point.x);
    // The pop-up is rebuilt when the frame under the pointer changes, not on each mouse move.
    if (n == m_nHoveredFrame) return;
    const Rect popUp = m_pPopUp->GetClientRect();
    Point screen = m_pOwner && m_pOwner->IsWindow() ? m_pOwner->ClientToScreen(point) : point;
    // Centres the pop-up over the pointer, with its lower edge at the pointer's height.
    screen.x -= popUp.Width() / 2;
    screen.y -= popUp.Height();
    // The preview shows the cache's 120 x 120 thumbnails whatever the strip's own size.
    constexpr int kSide = CPopUpWnd::kSlotSide;
    const size_t copyPitch = static_cast<size_t>(m_nThumbWidth) * 4 * kBlockFrames;
    for (int i = 0; i < CPopUpWnd::kSlots; ++i) {
        // Slot i shows frame n - 1 + i, beginning with the neighbour to the left. A frame that is
        // not held leaves its slot zeroed, with frame number -1.
        const int64_t m = n - 1 + i;
        int64_t* slotFrame = nullptr;
        CImage* bitmap = m_pPopUp->GetSlot(i, &slotFrame);
        if (!bitmap || !slotFrame) continue;
        *slotFrame = -1;
        std::vector<uint8_t> buffer(static_cast<size_t>(kSide) * kSide * 4, 0);
        if (m >= 0) {
            const auto it = m_blocks.find(m / kBlockFrames);
            const int32_t slot = static_cast<int32_t>(m - kBlockFrames * (m / kBlockFrames));
            // The copy below reads kSide pixels in both directions, so smaller thumbnails are left
            // out; of larger ones the upper left part is shown.
            if (it != m_blocks.end() && slot >= it->second.first && slot <= it->second.last &&
                m_nThumbWidth >= kSide && m_nThumbHeight >= kSide) {
                for (int y = 0; y < kSide; ++y)
                    std::memcpy(&buffer[static_cast<size_t>(y) * kSide * 4],
                                &it->second.pixels[static_cast<size_t>(y) * copyPitch +
                                                   static_cast<size_t>(slot) * m_nThumbWidth * 4],
                                static_cast<size_t>(kSide) * 4);
                *slotFrame = m;
            }
        }
        if (bitmap->IsNull()) bitmap->Create(kSide, kSide, 32);
        if (uint8_t* bits = bitmap->Bits())
            for (int y = 0; y < kSide; ++y)
                std::memcpy(bits + static_cast<size_t>(y) * bitmap->Pitch(), &buffer[static_cast<size_t>(y) * kSide * 4],
                            static_cast<size_t>(kSide) * 4);
    }
    m_pPopUp->Show(screen);
    m_nHoveredFrame = n;
}

void CFilmStripCtrl::HidePopUp() {
    if (m_nHoveredFrame == -1) return;
    m_pPopUp->Hide(false);
    m_nHoveredFrame = -1;
}

// Posted to the owner, so that the wheel acts on the strip while the pointer is over the pop-up.
void CFilmStripCtrl::ForwardMouseWheel(WPARAM wParam, LPARAM lParam) {
    if (m_pOwner) m_pOwner->PostMessage(WM_MOUSEWHEEL, wParam, lParam);
}

HRESULT CFilmStripCtrl::UpdateWndSize() {
    try {
        // A device that is still to be made is no error here; one that could not be made is.
        const bool deviceLater = !m_pDevice && m_bDeviceWanted;
        if (!deviceLater && (!m_pDevice || !m_pSwapChain))
            throw SetException("CFilmStripCtrl::UpdateWndSize", __LINE__, E_FAIL);
        if (!m_pOwner || !m_pOwner->IsWindow()) return S_OK;
        const Rect client = m_pOwner->GetClientRect();
        if (client.Width() == m_nWidth && client.Height() == m_nHeight) return S_OK;
        m_nWidth = client.Width();
        m_nHeight = client.Height();
        // Without a device yet there is nothing drawn to resize: the device comes at this size.
        if (deviceLater) return S_OK;
        // The views refer to the old back buffer, so they are unbound and released before the swap
        // chain replaces it; createTarget then makes new ones.
        m_pDevice->OMSetRenderTargets(nullptr, nullptr);
        m_pDSV.reset();
        m_pRTV.reset();
        Check(m_pSwapChain->ResizeBuffers(std::max(m_nWidth, 1), std::max(m_nHeight, 1)), "CFilmStripCtrl::UpdateWndSize",
              __LINE__);
        Check(createTarget(std::max(m_nWidth, 1), std::max(m_nHeight, 1)), "CFilmStripCtrl::UpdateWndSize", __LINE__);
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
    if (!m_blocks.empty()) {
        // The thumbnail width in clip units depends on the window's shape, so the rim's position
        // is worked out anew. The last seek is repeated to refill the strip, or put off if a
        // request is pending.
        m_fSelectionPos = static_cast<float>(m_nSelectedFrame) * GetThumbUnits();
        SeekTo(static_cast<uint16_t>(m_nLastSeek & 0xFFFF), static_cast<uint16_t>(m_nLastSeek >> 16));
    }
    return S_OK;
}
