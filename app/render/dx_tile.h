#pragma once
#include <cstdint>

#include "app/render/dx_tile_base.h"

// What a window-side holder hands to the renderer to make a tile. The holders fill all but result;
// the render thread adds result. The tile itself reads name, images, width and height only.
struct TileSource_t {
    const char* name = "unknown";  // not owned; must outlive the tile (the holders pass literals)
    // Normal, hover, pressed or checked, disabled: packed premultiplied pixels (bytes blue, green,
    // red, alpha), width x 4 bytes a row, top row first; null where a state has no image.
    void* images[4] = {nullptr, nullptr, nullptr, nullptr};
    int32_t width = 0;   // size of every one of the images
    int32_t height = 0;
    uintptr_t* result = nullptr;  // where the render thread writes the new tile's identifier
};

// An overlay button, marker or label: a textured rectangle with up to four state images. Render
// thread only. Every living tile shares one quad vertex buffer, made by the first SetSource and
// released when the last tile goes, so all tiles must be deleted before their device is.
class CDxTile : public CDxTileBase {
public:
    // Visible, state 0, empty rectangle, no images; name is kept as a pointer (null reads "unknown").
    explicit CDxTile(const char* name);
    ~CDxTile() override;

    // (Re)creates the four images from the source (a texture whose size changed is made anew, a
    // state without an image loses its texture). S_OK, or the first failure (E_FAIL without a device
    // or when a texture or view cannot be had; E_INVALIDARG for an image size below 1).
    virtual HRESULT SetSource(platform::gfx::Device* device, const TileSource_t& source);
    virtual const char* GetName() const;
    virtual RECT GetRect() const;
    virtual bool SetRect(const RECT& rect);   // always true
    virtual bool SetState(int32_t state);     // stored unchecked (0 normal, 1 hover, 2 checked, 3 disabled); true
    int32_t GetState() const { return m_nState; }
    // Draws the current state's image with the "matWVP" the caller has set for the rectangle
    // (CBaseExpander::renderDxTiles), premultiplied-blended. 0 when hidden; S_FALSE when the state has
    // no image (nothing drawn); E_INVALIDARG without device, effect, quad or technique "MyShader";
    // E_FAIL for a state outside 0..3; D3DERR_INVALIDCALL when pass 2 is missing.
    virtual HRESULT Draw(platform::gfx::Device* device, platform::gfx::Effect* effect);

    // Tiles alive in the process (for tests).
    static int32_t GetTileCount();

private:
    TileTexture_t m_images[4];
    int32_t m_nState = 0;
    RECT m_rect;
    const char* m_pszName;
};
