#pragma once
// Plain types of the graphics layer: result codes, resource and state descriptions, viewports.
// Conventions shared by every call of this layer (those of Direct3D 10):
// - row 0 is the top row in textures, render targets, read-backs and presented pictures;
// - viewports are in pixels from the target's top-left corner;
// - clip space is Direct3D's (x and y in -1..1 with y up, z in 0..1);
// - 32-bit pixels are bytes blue, green, red, alpha (a 32-bit DIB's order) in every R8G8B8A8 texture,
//   target and read-back; the effect's passes write that order and ClearRenderTargetView takes its
//   colour as red, green, blue, alpha.
#include <cstdint>

#include "platform/base/win_defs.h"

inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = static_cast<HRESULT>(0x887A0006u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_RESET = static_cast<HRESULT>(0x887A0007u);
inline constexpr HRESULT DXGI_ERROR_DRIVER_INTERNAL_ERROR = static_cast<HRESULT>(0x887A0020u);

namespace platform::gfx {

// R32G32B32A32_FLOAT: render targets only (where the driver can draw into floats, see
// Device::SupportsFloatTargets), read back with Device::ReadBackFloats.
enum class Format { R8_UNORM, R8G8B8A8_UNORM, D24_UNORM_S8_UINT, R32G32B32A32_FLOAT };

// Default: GPU only. Dynamic: written by the CPU with Map(WriteDiscard), from any thread. Staging:
// CPU-readable copy target (CopyResource into it, then Map(Read)).
enum class Usage { Default, Dynamic, Staging };

enum BindFlags : uint32_t {
    BIND_NONE = 0,
    BIND_SHADER_RESOURCE = 1u << 0,
    BIND_RENDER_TARGET = 1u << 1,
    BIND_DEPTH_STENCIL = 1u << 2,
};

struct TextureDesc {
    int32_t width = 0;
    int32_t height = 0;
    Format format = Format::R8G8B8A8_UNORM;
    Usage usage = Usage::Default;
    uint32_t bind_flags = BIND_SHADER_RESOURCE;
};

// Initial contents of a texture: rows top first, row_pitch bytes apart.
struct SubresourceData {
    const void* data = nullptr;
    uint32_t row_pitch = 0;
};

enum class MapType { Read, WriteDiscard };

struct MappedTexture {
    void* data = nullptr;
    uint32_t row_pitch = 0;  // bytes; the row's byte width rounded up to a multiple of 256
};

enum class Topology { TriangleList, TriangleStrip, LineList, LineStrip };

struct Viewport {
    int32_t top_left_x = 0;
    int32_t top_left_y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float min_depth = 0.0f;
    float max_depth = 1.0f;
};

enum class CullMode { None, Front, Back };

struct RasterizerDesc {
    CullMode cull_mode = CullMode::Back;
    bool front_counter_clockwise = false;
    bool scissor_enable = false;  // kept for the description; this layer has no scissor rectangles
};

enum class Blend { Zero, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DestAlpha, InvDestAlpha,
                   DestColor, InvDestColor, BlendFactor, InvBlendFactor };
enum class BlendOp { Add, Subtract, RevSubtract, Min, Max };

enum ColorWriteMask : uint8_t {
    COLOR_WRITE_RED = 1, COLOR_WRITE_GREEN = 2, COLOR_WRITE_BLUE = 4, COLOR_WRITE_ALPHA = 8,
    COLOR_WRITE_ALL = 15,
};

// Blending of render target 0, the only target this layer binds.
struct BlendDesc {
    bool blend_enable = false;
    Blend src_blend = Blend::One;
    Blend dest_blend = Blend::Zero;
    BlendOp blend_op = BlendOp::Add;
    Blend src_blend_alpha = Blend::One;
    Blend dest_blend_alpha = Blend::Zero;
    BlendOp blend_op_alpha = BlendOp::Add;
    uint8_t write_mask = COLOR_WRITE_ALL;
};

enum class Comparison { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOp { Keep, Zero, Replace, IncrSat, DecrSat, Invert, Incr, Decr };

struct StencilFaceDesc {
    StencilOp fail_op = StencilOp::Keep;
    StencilOp depth_fail_op = StencilOp::Keep;
    StencilOp pass_op = StencilOp::Keep;
    Comparison func = Comparison::Always;
};

// The stencil test compares (reference & read_mask) FUNC (stencil & read_mask), as Direct3D does.
struct DepthStencilDesc {
    bool depth_enable = true;
    bool depth_write = true;
    Comparison depth_func = Comparison::Less;
    bool stencil_enable = false;
    uint8_t stencil_read_mask = 0xFF;
    uint8_t stencil_write_mask = 0xFF;
    StencilFaceDesc front_face;
    StencilFaceDesc back_face;
};

enum ClearFlags : uint32_t { CLEAR_DEPTH = 1, CLEAR_STENCIL = 2 };

}  // namespace platform::gfx
