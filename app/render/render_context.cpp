/*
 * Works out a render target's size from whichever resource it has, and drops an off-screen
 * target's resources.
 */
#include "app/render/render_context.h"

void RenderTarget_t::GetSize(int32_t* width, int32_t* height) const {
    int32_t w = 0;
    int32_t h = 0;
    // An off-screen target without a texture falls through to the swap chain, then to the view's
    // resource.
    if (offscreen && texture) {
        w = texture->GetDesc().width;
        h = texture->GetDesc().height;
    } else if (swapChain) {
        w = swapChain->GetWidth();
        h = swapChain->GetHeight();
    } else if (rtv && rtv->GetResource()) {
        w = rtv->GetResource()->GetDesc().width;
        h = rtv->GetResource()->GetDesc().height;
    }
    if (width) *width = w;
    if (height) *height = h;
}

void TexRes_t::Release() {
    texture.reset();
    dsv.reset();
    rtv.reset();
    srv.reset();
}
