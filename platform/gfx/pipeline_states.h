#pragma once
#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

// Immutable pipeline states made by the device; binding null selects Direct3D's default state
// (rasterizer: solid, cull back faces, clockwise front; blend: off; depth-stencil: depth LESS with
// writes, no stencil).
class RasterizerState {
public:
    explicit RasterizerState(const RasterizerDesc& desc) : desc_(desc) {}
    const RasterizerDesc& GetDesc() const { return desc_; }
private:
    RasterizerDesc desc_;
};

class BlendState {
public:
    explicit BlendState(const BlendDesc& desc) : desc_(desc) {}
    const BlendDesc& GetDesc() const { return desc_; }
private:
    BlendDesc desc_;
};

class DepthStencilState {
public:
    explicit DepthStencilState(const DepthStencilDesc& desc) : desc_(desc) {}
    const DepthStencilDesc& GetDesc() const { return desc_; }
private:
    DepthStencilDesc desc_;
};

}  // namespace platform::gfx
