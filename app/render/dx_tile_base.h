#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/render/matrix.h"
#include "app/render/source_desc.h"
#include "platform/gfx/device.h"

// A rectangle in pixels of the view, left and top inclusive, right and bottom exclusive.
struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// One overlay image on the device: a dynamic R8G8B8A8 texture of the image's size and its view.
struct TileTexture_t {
    std::shared_ptr<platform::gfx::Texture2D> texture;
    std::shared_ptr<platform::gfx::ShaderResourceView> view;
    int32_t width = 0;
    int32_t height = 0;

    void Release();
};

// Base of the overlay objects drawn into the view after the picture (tiles, progress bar, time
// label). Render thread only.
class CDxTileBase {
public:
    explicit CDxTileBase(bool visible) : m_bVisible(visible) {}
    virtual ~CDxTileBase() = default;
    CDxTileBase(const CDxTileBase&) = delete;
    CDxTileBase& operator=(const CDxTileBase&) = delete;

    // Stores the flag; true when it changed, false when it already had that value.
    virtual bool SetVisible(bool visible);
    bool IsVisible() const { return m_bVisible; }

protected:
    bool m_bVisible;
};

namespace dxoverlay {

// Placement of an overlay quad of w x h pixels centred at (cx, cy) in a view of renderSize:
// World = scale (w / W, h / H, 1) x translation ((cx - W2) / W2, (H2 - cy) / H2, 0), W2 and H2 the
// integer halves of the render size.
qivexputil::CMatrix QuadWorld(const Size_t& renderSize, int32_t cx, int32_t cy, float w, float h);
// The overlay projection: identity with -0.05 at [2][2] and 0.5 at [3][2] (z' = -0.05 z + 0.5).
qivexputil::CMatrix OverlayProjection();
qivexputil::CMatrix Scale(float x, float y, float z);
qivexputil::CMatrix Translation(float x, float y, float z);
// "matWVP" = identity x world x OverlayProjection(). False without an effect or the variable.
bool SetOverlayWVP(platform::gfx::Effect* effect, const qivexputil::CMatrix& world);

// Overlay pictures are premultiplied (colour already times alpha), so they are blended with
// colour = source + destination x (1 - source alpha); blending them with source x source alpha
// would weight their soft edges by alpha twice and darken them. Vertex-colour quads are opaque and
// look the same either way. BindPremultipliedBlend binds that state; BindStraightBlend binds the
// renderer's common blend state again (source x alpha + destination x (1 - alpha); alpha written
// as the source's), as it was bound before the overlays were drawn.
void BindPremultipliedBlend(platform::gfx::Device* device);
void BindStraightBlend(platform::gfx::Device* device);

// Creates a dynamic R8G8B8A8 texture of width x height with a view and fills it from pixels (rows
// of width x 4 bytes, top row first, bytes unchanged). Releases entry first; on failure entry is
// empty. E_INVALIDARG for a null buffer, a size below 1, or a mapped row pitch below width x 4.
HRESULT CreateOverlayTexture(platform::gfx::Device* device, const void* pixels, int32_t width, int32_t height,
                             TileTexture_t& entry);
// Fills an existing texture of entry (same size) from pixels, as above.
HRESULT FillOverlayTexture(TileTexture_t& entry, const void* pixels);

// "%02llu:%02llu:%02llu" of hours, minutes and seconds; hours are not limited to two digits.
std::string FormatTime(uint64_t seconds);

// The digit strip of the progress bar and the time label: 24 vertices over 11 glyph cells (digits
// 0 to 9, then the colon). Glyph g is drawn as the 4 vertices from vertex 2g. Null on failure.
std::shared_ptr<platform::gfx::VertexBuffer> CreateDigitStrip(platform::gfx::Device* device);

}  // namespace dxoverlay
