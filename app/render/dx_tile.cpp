/*
 * Draws one textured overlay button per tile, choosing one of four images by state. All tiles
 * share one unit quad, which SetSource builds when it is missing and the last destructor drops, so
 * Draw works only after a SetSource has succeeded. SetSource uploads the images, SetState and
 * SetRect only store values, and Draw combines the quad, the current image and the transform
 * already set on the effect.
 */
#include "app/render/dx_tile.h"

#include "app/render/effect_setters.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {

// Shared by every tile; render thread only.
std::shared_ptr<platform::gfx::VertexBuffer> g_tileQuad;
int32_t g_nTileCount = 0;

// The quad spans -1 to 1 both ways, so the transform alone gives a tile its size and place.
// Texture v runs against y (y = 1 has v = 0), which puts the picture's top row at the top.
HRESULT createTileQuad(platform::gfx::Device* device) {
    if (!device) return E_FAIL;
    // Strip order: bottom-left, top-left, bottom-right, top-right.
    static const float kCorners[4][4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};
    Vertex_t quad[4] = {};
    for (int i = 0; i < 4; ++i) {
        quad[i].position[0] = kCorners[i][0];
        quad[i].position[1] = kCorners[i][1];
        for (float& channel : quad[i].color) channel = 1.0f;
        quad[i].texcoord[0] = kCorners[i][2];
        quad[i].texcoord[1] = kCorners[i][3];
    }
    const HRESULT hr = device->CreateVertexBuffer(quad, 4, &g_tileQuad);
    // A call that reports success but yields no buffer still counts as a failure.
    return hr < 0 ? hr : (g_tileQuad ? S_OK : E_FAIL);
}

}  // namespace

CDxTile::CDxTile(const char* name) : CDxTileBase(true), m_pszName(name ? name : "unknown") { ++g_nTileCount; }

CDxTile::~CDxTile() {
    for (TileTexture_t& image : m_images) image.Release();
    // Vertex buffers belong to a device, so the shared quad must not outlive the last tile. A
    // later SetSource builds it again.
    if (--g_nTileCount == 0) g_tileQuad.reset();
}

int32_t CDxTile::GetTileCount() { return g_nTileCount; }

HRESULT CDxTile::SetSource(platform::gfx::Device* device, const TileSource_t& source) {
    try {
        if (!g_tileQuad) {
            const HRESULT hr = createTileQuad(device);
            if (hr < 0) throw SetException("CDxTile::SetSource", __LINE__, hr);
        }
        // Needed although createTileQuad checks too: once the quad exists, that call is skipped.
        if (!device) throw SetException("CDxTile::SetSource", __LINE__, E_FAIL);
        for (int i = 0; i < 4; ++i) {
            TileTexture_t& image = m_images[i];
            if (!source.images[i]) {
                image.Release();
                continue;
            }
            // A texture's size is fixed at creation. Going from 32 x 32 to 48 x 48 makes a new
            // one, while an equal size refills the old one.
            if (image.texture && (image.width != source.width || image.height != source.height)) image.Release();
            HRESULT hr = S_OK;
            if (!image.texture)
                hr = dxoverlay::CreateOverlayTexture(device, source.images[i], source.width, source.height, image);
            else
                hr = dxoverlay::FillOverlayTexture(image, source.images[i]);
            // Stops at the first failure: states before this one keep their new images, and those
            // after it stay as they were.
            if (hr < 0) throw SetException("CDxTile::SetSource", __LINE__, hr);
        }
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
    return S_OK;
}

const char* CDxTile::GetName() const { return m_pszName; }

RECT CDxTile::GetRect() const { return m_rect; }

bool CDxTile::SetRect(const RECT& rect) {
    m_rect = rect;
    return true;
}

bool CDxTile::SetState(int32_t state) {
    m_nState = state;
    return true;
}

HRESULT CDxTile::Draw(platform::gfx::Device* device, platform::gfx::Effect* effect) {
    if (!m_bVisible) return S_OK;
    if (!device || !effect || !g_tileQuad) return E_INVALIDARG;
    platform::gfx::EffectTechnique* technique = effect->GetTechniqueByName("MyShader");
    if (!technique) return E_INVALIDARG;
    // SetState stores any value, so the range is checked here before it indexes the four images.
    if (m_nState < 0 || m_nState > 3) return E_FAIL;
    const TileTexture_t& image = m_images[m_nState];
    if (!image.texture || !image.view) {
        LogPrint(1, QIV_HERE, "tile \"%s\" has no image for state %d\n", m_pszName, m_nState);
        // S_FALSE is positive, so callers testing for hr < 0 don't take it as an error.
        return S_FALSE;
    }
    qivexputil::SetEffectResource(effect, "tex0", image.view);
    qivexputil::SetEffectInt(effect, "texWidth", image.width);
    qivexputil::SetEffectInt(effect, "texHeight", image.height);
    qivexputil::SetEffectInt(effect, "projType", 0);
    qivexputil::SetEffectInt(effect, "edgeAlpha", 0);
    qivexputil::SetEffectInt(effect, "srcType", 0);
    qivexputil::SetEffectFloat(effect, "alpha", 1.0f);

    device->IASetVertexBuffer(g_tileQuad);
    device->IASetPrimitiveTopology(platform::gfx::Topology::TriangleStrip);
    if (technique->GetPassCount() <= 2) return D3DERR_INVALIDCALL;
    HRESULT hr = technique->ApplyPass(2);
    if (hr < 0) {
        LogPrint(1, QIV_HERE, "pass 2 failed: 0x%08X\n", static_cast<uint32_t>(hr));
        return hr;
    }
    // Bound after ApplyPass so that this state holds for the draw whatever the pass sets.
    dxoverlay::BindPremultipliedBlend(device);
    hr = device->Draw(4, 0);
    // Runs even when the draw failed, so later drawing gets the common blend state back; hr keeps
    // the draw's result.
    dxoverlay::BindStraightBlend(device);
    return hr;
}
