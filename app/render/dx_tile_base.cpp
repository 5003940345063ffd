/*
 * Supplies what the overlay objects share: image textures, placement matrices, blend states, time
 * text and the digit strip's vertices. An image goes through CreateOverlayTexture once and can
 * then be refilled through FillOverlayTexture while its size stays the same. To place a quad,
 * QuadWorld turns pixels into a world matrix, and SetOverlayWVP joins that with the overlay
 * projection and hands it to the effect. The two blend functions are meant as a pair around a
 * draw.
 */
#include "app/render/dx_tile_base.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/render/effect_setters.h"

using platform::gfx::Blend;
using platform::gfx::BlendDesc;
using platform::gfx::BlendOp;
using qivexputil::CMatrix;

// Zeroing the size along with the pointers keeps the entry consistent: FillOverlayTexture rejects
// an entry without a texture or with a size below 1.
void TileTexture_t::Release() {
    view.reset();
    texture.reset();
    width = 0;
    height = 0;
}

bool CDxTileBase::SetVisible(bool visible) {
    if (m_bVisible == visible) return false;
    m_bVisible = visible;
    return true;
}

namespace dxoverlay {

CMatrix Scale(float x, float y, float z) {
    CMatrix m;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// The offsets sit in the fourth row, so points are row vectors and matrices apply from left to
// right.
CMatrix Translation(float x, float y, float z) {
    CMatrix m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Leaves x and y alone and maps z = 0 to depth 0.5, so flat overlay quads land in the middle of
// the 0 to 1 depth range.
CMatrix OverlayProjection() {
    CMatrix p;
    p.m[2][2] = -0.05f;
    p.m[3][2] = 0.5f;
    return p;
}

// In a 1920 x 1080 view, a 192 x 108 quad centred at (480, 270) gets scale 0.1 and offset (-0.5,
// 0.5). Its left edge is then -0.6, which is pixel 384 = 480 - 96. The y term is turned round
// because pixels count down and clip space counts up. Both render sizes must be at least 2, as
// their integer halves are divisors.
CMatrix QuadWorld(const Size_t& renderSize, int32_t cx, int32_t cy, float w, float h) {
    const int32_t w2 = renderSize.width / 2;
    const int32_t h2 = renderSize.height / 2;
    const CMatrix s = Scale(w / static_cast<float>(renderSize.width), h / static_cast<float>(renderSize.height), 1.0f);
    const CMatrix t = Translation(static_cast<float>(cx - w2) / static_cast<float>(w2),
                                  static_cast<float>(h2 - cy) / static_cast<float>(h2), 0.0f);
    // Scale comes first; the other order would shrink the offset as well.
    return s.Multiply(t);
}

bool SetOverlayWVP(platform::gfx::Effect* effect, const CMatrix& world) {
    const CMatrix projection = OverlayProjection();
    return qivexputil::SetMatWVP(effect, &world, nullptr, &projection);
}

namespace {

// Only the colour source factor differs between the two states. Alpha uses One and Zero, so the
// target takes the source's alpha. If the state can't be created, the one bound before stays in
// force.
void bindBlend(platform::gfx::Device* device, Blend source) {
    if (!device) return;
    BlendDesc desc;
    desc.blend_enable = true;
    desc.src_blend = source;
    desc.dest_blend = Blend::InvSrcAlpha;
    desc.blend_op = BlendOp::Add;
    desc.src_blend_alpha = Blend::One;
    desc.dest_blend_alpha = Blend::Zero;
    desc.blend_op_alpha = BlendOp::Add;
    std::shared_ptr<platform::gfx::BlendState> state;
    if (device->CreateBlendState(desc, &state) < 0) return;
    const float factor[4] = {0, 0, 0, 0};
    device->OMSetBlendState(state, factor, 0xFFFFFFFFu);
}

}  // namespace

void BindPremultipliedBlend(platform::gfx::Device* device) { bindBlend(device, Blend::One); }

void BindStraightBlend(platform::gfx::Device* device) { bindBlend(device, Blend::SrcAlpha); }

HRESULT FillOverlayTexture(TileTexture_t& entry, const void* pixels) {
    if (!entry.texture || !pixels || entry.width < 1 || entry.height < 1) return E_INVALIDARG;
    platform::gfx::MappedTexture mapped;
    // WriteDiscard drops the old contents, so every row has to be written again below.
    const HRESULT hr = entry.texture->Map(0, platform::gfx::MapType::WriteDiscard, &mapped);
    if (hr < 0) return hr;
    const size_t rowBytes = static_cast<size_t>(entry.width) * 4;
    // Rows would overlap or run past the mapping with a smaller pitch. The texture is unmapped
    // before leaving so that it doesn't stay locked.
    if (mapped.row_pitch < rowBytes) {
        entry.texture->Unmap(0);
        return E_INVALIDARG;
    }
    const auto* source = static_cast<const uint8_t*>(pixels);
    auto* destination = static_cast<uint8_t*>(mapped.data);
    // Copied row by row because the device may pad its rows: a width of 3 needs 12 bytes, but the
    // pitch may be larger. The source rows are tightly packed.
    for (int32_t y = 0; y < entry.height; ++y)
        std::memcpy(destination + static_cast<size_t>(y) * mapped.row_pitch, source + y * rowBytes, rowBytes);
    entry.texture->Unmap(0);
    return S_OK;
}

HRESULT CreateOverlayTexture(platform::gfx::Device* device, const void* pixels, int32_t width, int32_t height,
                             TileTexture_t& entry) {
    entry.Release();
    if (!device) return E_FAIL;
    if (!pixels || width < 1 || height < 1) return E_INVALIDARG;
    platform::gfx::TextureDesc desc{width, height, platform::gfx::Format::R8G8B8A8_UNORM,
                                    platform::gfx::Usage::Dynamic, platform::gfx::BIND_SHADER_RESOURCE};
    HRESULT hr = device->CreateTexture2D(desc, nullptr, &entry.texture);
    if (hr < 0 || !entry.texture) {
        entry.Release();
        return hr < 0 ? hr : E_FAIL;
    }
    hr = device->CreateShaderResourceView(entry.texture, &entry.view);
    if (hr < 0 || !entry.view) {
        entry.Release();
        return hr < 0 ? hr : E_FAIL;
    }
    // The size must be stored before the fill, which reads it from the entry and rejects the zeros
    // left by Release.
    entry.width = width;
    entry.height = height;
    hr = FillOverlayTexture(entry, pixels);
    if (hr < 0) entry.Release();
    return hr;
}

// 3725 gives 01:02:05 and 360000 gives 100:00:00. Even the largest 64-bit value fits the buffer.
std::string FormatTime(uint64_t seconds) {
    char text[64];
    std::snprintf(text, sizeof(text), "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600,
                  (seconds % 3600) / 60, seconds % 60);
    return text;
}

// Twelve vertex pairs, top before bottom, bound 11 cells, and neighbouring cells share a pair. The
// colon is glyph 10 and uses vertices 20 to 23. A glyph keeps its own place in the strip, so its
// centre is x = -1 + (2g + 1) / 11, which is 0 only for glyph 5.
std::shared_ptr<platform::gfx::VertexBuffer> CreateDigitStrip(platform::gfx::Device* device) {
    if (!device) return nullptr;
    Vertex_t vertices[24] = {};
    float x = -1.0f;
    float u = 0.0f;
    for (int c = 0; c < 12; ++c) {
        for (int row = 0; row < 2; ++row) {
            Vertex_t& v = vertices[2 * c + row];
            v.position[0] = x;
            v.position[1] = row == 0 ? 1.0f : -1.0f;
            v.texcoord[0] = u;
            v.texcoord[1] = row == 0 ? 0.0f : 1.0f;
            for (float& channel : v.color) channel = 1.0f;
        }
        // One cell is 2/11 of the quad's width in x and 1/11 of the texture in u.
        x += 0.18181819f;
        u += 0.09090909f;
    }
    std::shared_ptr<platform::gfx::VertexBuffer> buffer;
    if (device->CreateVertexBuffer(vertices, 24, &buffer) < 0) return nullptr;
    return buffer;
}

}  // namespace dxoverlay
