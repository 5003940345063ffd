#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/draw_record.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/pipeline_states.h"
#include "platform/gfx/swap_chain.h"
#include "platform/gfx/texture_2d.h"
#include "platform/gfx/vertex.h"
#include "platform/gfx/vertex_buffer.h"

namespace platform::gfx {

// The graphics device: one OpenGL ES 3 context on EGL's surfaceless platform (Mesa; llvmpipe where
// there is no GPU), shared by every target made on it, with Direct3D 10's shape and conventions
// (see gfx_types.h). A device and everything made on it are used on one thread at a time, the
// render thread; the one exception is Map/Unmap of dynamic textures, which any thread may call.
// Several devices may exist; each call makes its own context current on the calling thread.
//
// Device loss: once lost (a real context loss, or InjectDeviceLossForTesting), every operation that
// returns a result answers DXGI_ERROR_DEVICE_REMOVED and draws nothing, until the owner releases the
// device with everything on it and creates a new one.
class Device {
public:
    struct Impl;
    // Null when EGL or the context cannot be had; *result (when given) says why.
    static std::unique_ptr<Device> Create(HRESULT* result = nullptr);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Resources. *out is reset on failure. A texture needs width and height of 1 or more (at most
    // 16384); depth-stencil textures are D24_UNORM_S8_UINT with BIND_DEPTH_STENCIL only.
    HRESULT CreateTexture2D(const TextureDesc& desc, const SubresourceData* initial,
                            std::shared_ptr<Texture2D>* out);
    HRESULT CreateShaderResourceView(const std::shared_ptr<Texture2D>& texture,
                                     std::shared_ptr<ShaderResourceView>* out);
    HRESULT CreateRenderTargetView(const std::shared_ptr<Texture2D>& texture,
                                   std::shared_ptr<RenderTargetView>* out);
    HRESULT CreateDepthStencilView(const std::shared_ptr<Texture2D>& texture,
                                   std::shared_ptr<DepthStencilView>* out);
    HRESULT CreateVertexBuffer(const Vertex_t* vertices, uint32_t count, std::shared_ptr<VertexBuffer>* out);
    HRESULT CreateRasterizerState(const RasterizerDesc& desc, std::shared_ptr<RasterizerState>* out);
    HRESULT CreateBlendState(const BlendDesc& desc, std::shared_ptr<BlendState>* out);
    HRESULT CreateDepthStencilState(const DepthStencilDesc& desc, std::shared_ptr<DepthStencilState>* out);
    HRESULT CreateSwapChain(int32_t width, int32_t height, PresentSink* sink, std::shared_ptr<SwapChain>* out);
    // The effect "MyShader"; every pass's programs are compiled here.
    HRESULT CreateEffect(std::shared_ptr<Effect>* out);

    // Pipeline. Bound objects are kept alive while bound; null unbinds or selects the default state.
    void IASetVertexBuffer(std::shared_ptr<VertexBuffer> buffer);
    void IASetPrimitiveTopology(Topology topology);
    void RSSetState(std::shared_ptr<RasterizerState> state);
    void RSSetViewports(const Viewport& viewport);  // may exceed the target; the excess is clipped
    void OMSetRenderTargets(std::shared_ptr<RenderTargetView> target, std::shared_ptr<DepthStencilView> depth);
    void OMSetBlendState(std::shared_ptr<BlendState> state, const float blend_factor[4], uint32_t sample_mask);
    void OMSetDepthStencilState(std::shared_ptr<DepthStencilState> state, uint32_t stencil_ref);

    // Clears ignore viewport and states, as Direct3D's do. colour: red, green, blue, alpha.
    HRESULT ClearRenderTargetView(const std::shared_ptr<RenderTargetView>& target, const float color[4]);
    HRESULT ClearDepthStencilView(const std::shared_ptr<DepthStencilView>& depth, uint32_t clear_flags,
                                  float depth_value, uint8_t stencil_value);
    // Draws with the pass last applied through the effect. E_FAIL without a pass, a vertex buffer or
    // a render target; E_INVALIDARG when the range exceeds the buffer.
    HRESULT Draw(uint32_t vertex_count, uint32_t start_vertex);
    // Same size and format. Any source usage; a staging destination receives a CPU copy.
    HRESULT CopyResource(const std::shared_ptr<Texture2D>& destination, const std::shared_ptr<Texture2D>& source);
    // Rows first_row .. first_row + rows - 1 (top first) of an R8G8B8A8 texture on the GPU (render
    // target or shader resource, not staging) into or from memory, pitch bytes apart (at least
    // width x 4): a part of the picture without a copy of the whole.
    HRESULT ReadBackRows(const std::shared_ptr<Texture2D>& texture, int32_t first_row, int32_t rows, void* destination,
                         uint32_t destination_pitch);
    HRESULT UpdateRows(const std::shared_ptr<Texture2D>& texture, int32_t first_row, int32_t rows, const void* source,
                       uint32_t source_pitch);
    // Reads an R8G8B8A8 (render-target) texture into memory: rows top first, destination_pitch bytes
    // apart (at least width x 4).
    HRESULT ReadBack(const std::shared_ptr<Texture2D>& texture, void* destination, uint32_t destination_pitch);

    // Any colour texture on the GPU (not staging): its whole picture from memory, rows top first,
    // source_pitch bytes apart (at least width x bytes per pixel).
    HRESULT UpdateTexture(const std::shared_ptr<Texture2D>& texture, const void* source, uint32_t source_pitch);
    // Reads an R32G32B32A32_FLOAT render target: width x height x 4 floats, rows top first.
    HRESULT ReadBackFloats(const std::shared_ptr<Texture2D>& texture, float* destination);

    // Recording: from BeginRecording to EndRecording, ApplyPass and Draw describe each draw (a
    // DrawRecord, in order) instead of making it. Anything else that would reach the GPU meanwhile
    // (clears, copies, uploads, read-backs, making resources) still happens, but makes the recording
    // unfaithful: it then does not describe everything the same calls do when drawn.
    void BeginRecording();
    std::vector<DrawRecord> EndRecording(bool* faithful);
    // Coordinate capture: until EndCoordinateCapture, draws go into `target` (R32G32B32A32_FLOAT, of
    // the bound target's size) with `depth` instead of the bound target, without blending, and the
    // picture passes (0 to 3) write the texture coordinates each pixel samples (u, v, 1, 1) instead
    // of its colour. Every other state applies as it would.
    void BeginCoordinateCapture(std::shared_ptr<RenderTargetView> target, std::shared_ptr<DepthStencilView> depth);
    void EndCoordinateCapture();
    // Whether the driver draws into R32G32B32A32_FLOAT targets (GL_EXT_color_buffer_float).
    bool SupportsFloatTargets();
    // Whether the device runs on the CPU (Mesa's llvmpipe or softpipe) rather than a GPU.
    bool IsSoftwareRasteriser();

    // S_OK, or DXGI_ERROR_DEVICE_REMOVED once the device is lost.
    HRESULT GetDeviceRemovedReason();
    void InjectDeviceLossForTesting();
    std::string GetRendererName();  // e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"

    Impl& impl() { return *impl_; }

private:
    explicit Device(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Leaves the calling thread without a current context and frees the driver's state for it. A
// thread that drew calls this before it ends: a context still current on a thread that is ending
// races the driver's own per-thread clean-up against whoever destroys the device next.
void ReleaseThreadContext();

}  // namespace platform::gfx
