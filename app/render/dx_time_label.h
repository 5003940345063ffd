#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/render/dx_tile_base.h"

// Creation record of the time label: the digit image (glyphs 0 to 9 and the colon in 11 equal cells;
// packed premultiplied pixels, width x 4 bytes a row, top row first). The buffer stays the sender's.
struct TimeLabelImage_t {
    void* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// A time text "hh:mm:ss" drawn from a digit strip, centred in its rectangle with every glyph
// rect width / 11 wide and rect height high. Render thread only. Hidden until shown.
class CDxTimeLabel : public CDxTileBase {
public:
    CDxTimeLabel();
    ~CDxTimeLabel() override;

    // Releases the strip, the texture and its view; rectangle, time and visibility stay.
    virtual void releaseResources();
    virtual void SetRect(const RECT& rect);
    RECT GetRect() const { return m_rect; }
    // Makes the digit strip when missing, then (re)creates the digit image. E_FAIL without a
    // device, E_INVALIDARG for a missing image or a row pitch that is too small.
    virtual HRESULT SetResource(platform::gfx::Device* device, const TimeLabelImage_t& image);
    virtual void SetTime(int64_t seconds);
    int64_t GetTime() const { return m_nSeconds; }
    // 0 when hidden or drawn; E_INVALIDARG without device, effect, technique, strip or image;
    // D3DERR_INVALIDCALL when pass 2 is missing; a failing pass apply its HRESULT.
    virtual HRESULT Draw(platform::gfx::Device* device, platform::gfx::Effect* effect, const Size_t& renderSize);

    static std::string formatTime(uint64_t seconds);

protected:
    virtual std::shared_ptr<platform::gfx::VertexBuffer> createNumberVtxBuf(platform::gfx::Device* device);

private:
    TileTexture_t m_digits;
    int64_t m_nSeconds = 0;
    std::shared_ptr<platform::gfx::VertexBuffer> m_digitsVB;
    RECT m_rect;
};
