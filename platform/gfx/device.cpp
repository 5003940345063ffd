/*
 * Runs a Direct3D-style drawing interface on OpenGL ES 3 over a surfaceless EGL display. The state
 * setters only store their arguments in Device::Impl; Draw turns the stored state into GL calls
 * or, while recording, hashes it into a DrawRecord and issues none. Vertex buffers, textures, swap
 * chains and effects are created on the device's shared GlCore, which holds the context, two
 * framebuffers and the current program. GL work needs that context current, so methods go through
 * Begin or MakeCurrent first. Targets keep blue first and their top row as row 0, which the
 * clears, colour mask and winding allow for.
 */
#include "platform/gfx/device.h"

#include <atomic>
#include <cstring>
#include <string>
#include <mutex>

#include "platform/gfx/gl_device_core.h"

namespace platform::gfx {

namespace {

// EGL_MESA_platform_surfaceless: a display without any window system, as on a build machine.
EGLDisplay SurfacelessDisplay() {
    // One display serves every device in the process; the lock keeps two threads that create
    // devices together from both initialising it.
    static std::mutex mutex;
    static EGLDisplay display = EGL_NO_DISPLAY;
    std::lock_guard lock(mutex);
    if (display != EGL_NO_DISPLAY) return display;
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_platform_display) return EGL_NO_DISPLAY;
    EGLDisplay candidate = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (candidate == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(candidate, &major, &minor)) return EGL_NO_DISPLAY;
    // Stored only once eglInitialize has succeeded, so a failed attempt is tried again by the next
    // call.
    display = candidate;
    return display;
}

// A value outside the enum falls through to GL_ALWAYS, which lets everything pass.
GLenum GlComparison(Comparison c) {
    switch (c) {
    case Comparison::Never: return GL_NEVER;
    case Comparison::Less: return GL_LESS;
    case Comparison::Equal: return GL_EQUAL;
    case Comparison::LessEqual: return GL_LEQUAL;
    case Comparison::Greater: return GL_GREATER;
    case Comparison::NotEqual: return GL_NOTEQUAL;
    case Comparison::GreaterEqual: return GL_GEQUAL;
    case Comparison::Always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

// The names cross over: GL_INCR is the saturating form, so IncrSat at 255 stays 255, while Incr
// maps to GL_INCR_WRAP and goes from 255 to 0. The decrements pair up the same way at 0.
GLenum GlStencilOp(StencilOp op) {
    switch (op) {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

// Serves both the colour and the alpha factors. In an alpha position GL takes the alpha part of a
// colour factor, so GL_SRC_COLOR means source alpha there.
GLenum GlBlend(Blend b) {
    switch (b) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

// Subtract is source minus destination and RevSubtract the reverse: with both factors One, source
// 0.8 and destination 0.3 give 0.5 and -0.5, the latter stored as 0 in a normalised target. Min
// and Max ignore the factors.
GLenum GlBlendOp(BlendOp op) {
    switch (op) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// Decides how Draw groups the vertices: a rectangle takes four as TriangleStrip, the device's
// default, and six as TriangleList.
GLenum GlTopology(Topology t) {
    switch (t) {
    case Topology::TriangleList: return GL_TRIANGLES;
    case Topology::TriangleStrip: return GL_TRIANGLE_STRIP;
    case Topology::LineList: return GL_LINES;
    case Topology::LineStrip: return GL_LINE_STRIP;
    }
    return GL_TRIANGLE_STRIP;
}

}  // namespace

// A GL name can be deleted only with its context current, so the buffer shares ownership of the
// core. When the context cannot be made current the delete is skipped, as it would act on whatever
// context the thread holds, or on none.
VertexBuffer::Impl::~Impl() {
    if (buffer && core->MakeCurrent()) glDeleteBuffers(1, &buffer);
}

VertexBuffer::VertexBuffer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as the unique_ptr's deleter requires.
VertexBuffer::~VertexBuffer() = default;
uint32_t VertexBuffer::GetVertexCount() const { return impl_->count; }

// What the setters have bound, kept by shared_ptr so that a caller may drop its own reference
// while an object is bound. A null rasterizer, blend or depth_stencil stands for a
// default-constructed description.
struct Device::Impl {
    std::shared_ptr<GlCore> core;
    std::shared_ptr<VertexBuffer> vertex_buffer;
    Topology topology = Topology::TriangleStrip;
    std::shared_ptr<RasterizerState> rasterizer;
    Viewport viewport;
    std::shared_ptr<RenderTargetView> target;
    std::shared_ptr<DepthStencilView> depth;
    std::shared_ptr<BlendState> blend;
    float blend_factor[4] = {0, 0, 0, 0};
    std::shared_ptr<DepthStencilState> depth_stencil;
    uint32_t stencil_ref = 0;
    // The core points at this member between BeginRecording and EndRecording, so it has to stay at
    // one address; Impl lives on the heap and is not moved.
    DrawRecorder recorder;
    std::shared_ptr<RenderTargetView> capture_target;  // set during a coordinate capture
    std::shared_ptr<DepthStencilView> capture_depth;
    int software = -1;  // unknown until first asked
    // Cached answer of SupportsFloatTargets: -1 not asked yet, 0 no, 1 yes.
    int float_targets = -1;

    // Describes the draw into the recorder instead of making it.
    HRESULT Record(uint32_t vertex_count, uint32_t start_vertex) {
        // These follow the conditions on which Draw itself fails, with recorder.applied in the
        // place of a current program. Clearing faithful lets EndRecording tell the caller that the
        // list does not stand for what real drawing would do.
        if (!vertex_buffer || !target || !recorder.applied) {
            recorder.faithful = false;  // the draw would fail
            return E_FAIL;
        }
        // Added in 64 bits so that the sum cannot wrap: start 0xFFFFFFFF with count 2 gives
        // 0x100000001, which is refused, where 32 bits would give 1 and pass.
        if (static_cast<uint64_t>(start_vertex) + vertex_count > vertex_buffer->GetVertexCount()) return E_INVALIDARG;
        // Starts from the state of the current pass; its hash value seeds the one below, so what
        // the pass recorded counts as well as the device state added here.
        DrawRecord record = recorder.pass;
        StateHash hash(record.state);
        hash.Add(vertex_buffer->impl().serial).Add(start_vertex).Add(vertex_count).Add(topology);
        hash.Add(viewport.top_left_x).Add(viewport.top_left_y).Add(viewport.width).Add(viewport.height);
        hash.Add(viewport.min_depth).Add(viewport.max_depth);
        // The texture identifies the target, not the view, so two views of one texture hash alike.
        const Texture2D* colour = target->GetResource().get();
        hash.Add(colour).Add(colour->GetDesc().width).Add(colour->GetDesc().height);
        hash.Add(depth ? depth->GetResource().get() : nullptr);
        // A missing state object is hashed as the default description, just as the Apply methods
        // use it, so null and an explicit default object give the same hash. The blend and
        // depth-stencil states below follow the same rule.
        const RasterizerDesc r = rasterizer ? rasterizer->GetDesc() : RasterizerDesc{};
        hash.Add(r.cull_mode).Add(r.front_counter_clockwise);
        const BlendDesc b = blend ? blend->GetDesc() : BlendDesc{};
        hash.Add(b.blend_enable).Add(b.src_blend).Add(b.dest_blend).Add(b.blend_op).Add(b.src_blend_alpha);
        hash.Add(b.dest_blend_alpha).Add(b.blend_op_alpha).Add(b.write_mask);
        for (float f : blend_factor) hash.Add(f);
        const DepthStencilDesc ds = depth_stencil ? depth_stencil->GetDesc() : DepthStencilDesc{};
        hash.Add(ds.depth_enable).Add(ds.depth_write).Add(ds.depth_func).Add(ds.stencil_enable);
        hash.Add(ds.stencil_read_mask).Add(ds.stencil_write_mask).Add(stencil_ref);
        for (const StencilFaceDesc& face : {ds.front_face, ds.back_face})
            hash.Add(face.fail_op).Add(face.depth_fail_op).Add(face.pass_op).Add(face.func);
        record.state = hash.value();
        // A hash cannot be read back, so whether the draw blends and where it goes are also kept
        // in plain form.
        record.blend = b.blend_enable;
        record.target = colour;
        recorder.draws.push_back(record);
        return S_OK;
    }

    // Binds a framebuffer to clear the target or the depth-stencil. One that the next drawing
    // draws into is cleared through the drawing's own framebuffer: the same attachments, so the
    // rasteriser takes the clear into the drawing's pass (tile by tile, as it draws) instead of
    // finishing a pass of its own over the whole buffer first.
    bool BindForClear(RenderTargetView* colour, DepthStencilView* depth_view) {
        // It is enough that either view is one of the bound pair; both bound attachments then go
        // onto draw_fbo. The clear calls name the buffer they touch, so the other attachment keeps
        // its contents.
        const bool drawn = (colour && colour == target.get()) || (depth_view && depth_view == depth.get());
        // With a depth view bound but no colour target there is no drawing to share a framebuffer
        // with, since Draw fails without a target; such a clear goes through scratch_fbo.
        if (drawn && target)
            return BindFramebuffer(core->draw_fbo, &target->GetResource()->impl(),
                                   depth ? &depth->GetResource()->impl() : nullptr);
        return BindFramebuffer(core->scratch_fbo, colour ? &colour->GetResource()->impl() : nullptr,
                               depth_view ? &depth_view->GetResource()->impl() : nullptr);
    }

    // Ready to issue GL calls: not lost and the context current.
    HRESULT Begin() {
        // A lost device is recognised before any GL or EGL call is made. Both failures come back
        // as the same code, which callers return unchanged.
        if (core->IsLost() || !core->MakeCurrent()) return DXGI_ERROR_DEVICE_REMOVED;
        return S_OK;
    }

    // Translates the bound rasterizer state at each Draw. Culling relies on the glFrontFace call
    // further down, which redefines what GL counts as front so that Front and Back keep their
    // Direct3D meaning.
    void ApplyRasterizer() {
        const RasterizerDesc desc = rasterizer ? rasterizer->GetDesc() : RasterizerDesc{};
        if (desc.cull_mode == CullMode::None) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(desc.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
        }
        // The vertex stage mirrors y so that row 0 is the top; that turns Direct3D's clockwise
        // into GL's counter-clockwise.
        glFrontFace(desc.front_counter_clockwise ? GL_CW : GL_CCW);
        glDisable(GL_SCISSOR_TEST);
    }

    // The write mask is set whether blending is on or off, because it applies to plain writes too.
    // Draw calls this before its capture overrides, which would otherwise be undone.
    void ApplyBlend() {
        const BlendDesc desc = blend ? blend->GetDesc() : BlendDesc{};
        if (desc.blend_enable) {
            glEnable(GL_BLEND);
            // Colour and alpha have their own factors and operations. With SrcAlpha and
            // InvSrcAlpha under Add, a source of 1.0 at alpha 0.25 over a destination of 0.4 gives
            // 0.25 + 0.3 = 0.55.
            glBlendFuncSeparate(GlBlend(desc.src_blend), GlBlend(desc.dest_blend), GlBlend(desc.src_blend_alpha),
                                GlBlend(desc.dest_blend_alpha));
            glBlendEquationSeparate(GlBlendOp(desc.blend_op), GlBlendOp(desc.blend_op_alpha));
            glBlendColor(blend_factor[0], blend_factor[1], blend_factor[2], blend_factor[3]);
        } else {
            glDisable(GL_BLEND);
        }
        // Targets hold blue, green, red, alpha: the red write bit guards channel 2.
        glColorMask((desc.write_mask & COLOR_WRITE_BLUE) != 0, (desc.write_mask & COLOR_WRITE_GREEN) != 0,
                    (desc.write_mask & COLOR_WRITE_RED) != 0, (desc.write_mask & COLOR_WRITE_ALPHA) != 0);
    }

    void ApplyDepthStencil() {
        const DepthStencilDesc desc = depth_stencil ? depth_stencil->GetDesc() : DepthStencilDesc{};
        if (desc.depth_enable) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GlComparison(desc.depth_func));
            // With depth_write off the test still rejects hidden fragments, but those that pass
            // leave the stored depth as it was.
            glDepthMask(desc.depth_write ? GL_TRUE : GL_FALSE);
        } else {
            glDisable(GL_DEPTH_TEST);
            // GL writes no depth while the test is disabled, so depth_write has no effect without
            // depth_enable.
            glDepthMask(GL_FALSE);
        }
        // The reference value and both masks are common to the two faces; the comparison and the
        // three operations are set for each face.
        if (desc.stencil_enable) {
            glEnable(GL_STENCIL_TEST);
            // Faces are mirrored with y (see ApplyRasterizer), and GL decides front and back after
            // that, with glFrontFace set to match, so front stays front.
            glStencilFuncSeparate(GL_FRONT, GlComparison(desc.front_face.func), static_cast<GLint>(stencil_ref),
                                  desc.stencil_read_mask);
            glStencilFuncSeparate(GL_BACK, GlComparison(desc.back_face.func), static_cast<GLint>(stencil_ref),
                                  desc.stencil_read_mask);
            // GL takes the operations in this order: stencil test failed, stencil passed but depth
            // failed, both passed.
            glStencilOpSeparate(GL_FRONT, GlStencilOp(desc.front_face.fail_op), GlStencilOp(desc.front_face.depth_fail_op),
                                GlStencilOp(desc.front_face.pass_op));
            glStencilOpSeparate(GL_BACK, GlStencilOp(desc.back_face.fail_op), GlStencilOp(desc.back_face.depth_fail_op),
                                GlStencilOp(desc.back_face.pass_op));
            glStencilMask(desc.stencil_write_mask);
        } else {
            glDisable(GL_STENCIL_TEST);
            // Opens all eight stencil bits again, so that a narrow write mask from an earlier draw
            // does not linger in the context.
            glStencilMask(0xFF);
        }
    }
};

Device::Device(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Device::~Device() {
    // Unbind first so that the bound objects go before the context they live in.
    impl_->vertex_buffer.reset();
    impl_->target.reset();
    impl_->depth.reset();
}

// Builds the display, context and core in that order, and leaves the new context current on the
// calling thread.
std::unique_ptr<Device> Device::Create(HRESULT* result) {
    HRESULT dummy = S_OK;
    HRESULT& hr = result ? *result : dummy;
    // Set to failure first, so each early return below already reports E_FAIL; only the last step
    // changes it to S_OK.
    hr = E_FAIL;
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) return nullptr;
    // EGL keeps the bound API per thread, so it is set here on the creating thread before
    // eglCreateContext, which makes a context for whichever API is bound.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return nullptr;
    const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // Surfaceless contexts may be made without a config (EGL_KHR_no_config_context); take one when
    // offered so that older drivers work too.
    if (!eglChooseConfig(display, config_attributes, &config, 1, &configs) || configs < 1) config = nullptr;
    const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    // No share context is passed, so textures and buffers of one device cannot be used by another.
    EGLContext context = eglCreateContext(display, config ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                          context_attributes);
    if (context == EGL_NO_CONTEXT) return nullptr;

    auto impl = std::make_unique<Impl>();
    impl->core = std::make_shared<GlCore>();
    impl->core->display = display;
    impl->core->context = context;
    if (!impl->core->MakeCurrent()) return nullptr;
    // Two framebuffers keep the jobs apart: draw_fbo holds the attachments of drawing, while
    // scratch_fbo is re-attached freely for copies, row reads and clears of views that are not
    // bound.
    glGenFramebuffers(1, &impl->core->scratch_fbo);
    glGenFramebuffers(1, &impl->core->draw_fbo);
    // One vertex array serves all draws; Draw sets its attribute pointers anew each time.
    glGenVertexArrays(1, &impl->core->vao);
    // GL's default alignment of 4 rounds each row up, so a row of 5 bytes would be taken as 8.
    // With 1, rows are taken at their exact length.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    hr = S_OK;
    return std::unique_ptr<Device>(new Device(std::move(impl)));
}

HRESULT Device::CreateTexture2D(const TextureDesc& desc, const SubresourceData* initial,
                                std::shared_ptr<Texture2D>* out) {
    return CreateTextureOnCore(impl_->core, desc, initial, out);
}

// The out pointer is emptied before the other checks, so a failed call leaves null in it and not
// an older object. Making a view issues no GL call, so the context need not be current; only the
// loss of the device is checked.
HRESULT Device::CreateShaderResourceView(const std::shared_ptr<Texture2D>& texture,
                                         std::shared_ptr<ShaderResourceView>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    if (impl_->core->IsLost()) return DXGI_ERROR_DEVICE_REMOVED;
    if (!texture || !(texture->GetDesc().bind_flags & BIND_SHADER_RESOURCE)) return E_INVALIDARG;
    *out = std::make_shared<ShaderResourceView>(texture);
    return S_OK;
}

// No framebuffer is built here; the texture is attached by BindFramebuffer when something is drawn
// or cleared. The bind flag must have been given when the texture was created.
HRESULT Device::CreateRenderTargetView(const std::shared_ptr<Texture2D>& texture,
                                       std::shared_ptr<RenderTargetView>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    if (impl_->core->IsLost()) return DXGI_ERROR_DEVICE_REMOVED;
    if (!texture || !(texture->GetDesc().bind_flags & BIND_RENDER_TARGET)) return E_INVALIDARG;
    *out = std::make_shared<RenderTargetView>(texture);
    return S_OK;
}

// Checks the bind flag, not the size or format; the view meets its colour target only when Draw or
// a clear attaches the two together.
HRESULT Device::CreateDepthStencilView(const std::shared_ptr<Texture2D>& texture,
                                       std::shared_ptr<DepthStencilView>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    if (impl_->core->IsLost()) return DXGI_ERROR_DEVICE_REMOVED;
    if (!texture || !(texture->GetDesc().bind_flags & BIND_DEPTH_STENCIL)) return E_INVALIDARG;
    *out = std::make_shared<DepthStencilView>(texture);
    return S_OK;
}

// The vertices are copied into a GL buffer during the call, so the caller may free its array
// afterwards. A null array or a count of 0 is refused.
HRESULT Device::CreateVertexBuffer(const Vertex_t* vertices, uint32_t count, std::shared_ptr<VertexBuffer>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    if (!vertices || count == 0) return E_INVALIDARG;
    if (HRESULT hr = impl_->Begin(); hr != S_OK) return hr;
    auto impl = std::make_unique<VertexBuffer::Impl>();
    // Counts across all devices and threads and is not reused, so Record can tell a new buffer
    // from a freed one whose address it happens to take.
    static std::atomic<uint64_t> next_serial{1};
    // Set before anything can fail: if the upload goes wrong, impl is destroyed on return and its
    // destructor needs the core to delete the GL buffer.
    impl->core = impl_->core;
    impl->count = count;
    impl->serial = next_serial++;
    // GL keeps errors until they are read. Earlier ones are drained here so that the check after
    // the upload speaks of this upload alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenBuffers(1, &impl->buffer);
    glBindBuffer(GL_ARRAY_BUFFER, impl->buffer);
    // The vertex size is widened before the multiplication, so the byte count is computed in
    // GLsizeiptr and not in 32 bits on a 64-bit platform.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(Vertex_t)) * count, vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return E_OUTOFMEMORY;
    *out = std::make_shared<VertexBuffer>(std::move(impl));
    return S_OK;
}

// GL ES has no state objects, so this and the two creators below only wrap the description. It is
// translated into GL calls by the Apply methods at each Draw, which is why no current context is
// needed.
HRESULT Device::CreateRasterizerState(const RasterizerDesc& desc, std::shared_ptr<RasterizerState>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    if (impl_->core->IsLost()) return DXGI_ERROR_DEVICE_REMOVED;
    *out = std::make_shared<RasterizerState>(desc);
    return S_OK;
}

HRESULT Device::CreateBlendState(const BlendDesc& desc, std::shared_ptr<BlendState>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    if (impl_->core->IsLost()) return DXGI_ERROR_DEVICE_REMOVED;
    *out = std::make_shared<BlendState>(desc);
    return S_OK;
}

HRESULT Device::CreateDepthStencilState(const DepthStencilDesc& desc, std::shared_ptr<DepthStencilState>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    if (impl_->core->IsLost()) return DXGI_ERROR_DEVICE_REMOVED;
    *out = std::make_shared<DepthStencilState>(desc);
    return S_OK;
}

HRESULT Device::CreateSwapChain(int32_t width, int32_t height, PresentSink* sink, std::shared_ptr<SwapChain>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    if (impl_->core->IsLost()) return DXGI_ERROR_DEVICE_REMOVED;
    return CreateSwapChainOnCore(impl_->core, width, height, sink, out);
}

HRESULT Device::CreateEffect(std::shared_ptr<Effect>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    if (HRESULT hr = impl_->Begin(); hr != S_OK) return hr;
    return CreateEffectOnCore(impl_->core, out);
}

// The setters make no GL call, so they need no current context and cannot report an error. What is
// bound when Draw runs is what counts; with a null vertex buffer Draw returns E_FAIL.
void Device::IASetVertexBuffer(std::shared_ptr<VertexBuffer> buffer) { impl_->vertex_buffer = std::move(buffer); }
void Device::IASetPrimitiveTopology(Topology topology) { impl_->topology = topology; }
void Device::RSSetState(std::shared_ptr<RasterizerState> state) { impl_->rasterizer = std::move(state); }
void Device::RSSetViewports(const Viewport& viewport) { impl_->viewport = viewport; }

// Both bindings are replaced together: passing a null depth removes the earlier one, and later
// draws then have no depth-stencil attachment.
void Device::OMSetRenderTargets(std::shared_ptr<RenderTargetView> target, std::shared_ptr<DepthStencilView> depth) {
    impl_->target = std::move(target);
    impl_->depth = std::move(depth);
}

void Device::OMSetBlendState(std::shared_ptr<BlendState> state, const float blend_factor[4], uint32_t) {
    impl_->blend = std::move(state);
    // A null blend_factor means 1 in all four channels, as in Direct3D.
    for (int i = 0; i < 4; ++i) impl_->blend_factor[i] = blend_factor ? blend_factor[i] : 1.0f;
}

void Device::OMSetDepthStencilState(std::shared_ptr<DepthStencilState> state, uint32_t stencil_ref) {
    impl_->depth_stencil = std::move(state);
    // The reference value belongs to the device and not to the state object, so one state object
    // can serve draws with different values.
    impl_->stencil_ref = stencil_ref;
}

// Clears the whole target whatever the viewport and blend state are. It also works on a view that
// is not bound, through BindForClear.
HRESULT Device::ClearRenderTargetView(const std::shared_ptr<RenderTargetView>& target, const float color[4]) {
    if (!target || !color) return E_INVALIDARG;
    if (HRESULT hr = impl_->Begin(); hr != S_OK) return hr;
    if (!impl_->BindForClear(target.get(), nullptr)) return E_FAIL;
    // glClearBufferfv obeys the scissor test and the colour mask. Without these two lines a mask
    // left by an earlier draw, say red only, would keep the other channels from being cleared.
    // Draw sets its own mask again.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The caller passes red, green, blue, alpha: {1, 0.5, 0, 1} is stored as {0, 0.5, 1, 1}. Green
    // and alpha keep their places.
    const GLfloat stored[4] = {color[2], color[1], color[0], color[3]};  // kept blue first
    glClearBufferfv(GL_COLOR, 0, stored);
    return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

HRESULT Device::ClearDepthStencilView(const std::shared_ptr<DepthStencilView>& depth, uint32_t clear_flags,
                                      float depth_value, uint8_t stencil_value) {
    if (!depth) return E_INVALIDARG;
    if (HRESULT hr = impl_->Begin(); hr != S_OK) return hr;
    if (!impl_->BindForClear(nullptr, depth.get())) return E_FAIL;
    glDisable(GL_SCISSOR_TEST);
    // The clears obey the depth and stencil write masks, which a draw with depth writes off leaves
    // closed, so both are opened first. The next Draw sets them again from its own state.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    const GLint stencil = stencil_value;
    // Both parts are cleared in one call when both are asked for, so a packed depth-stencil buffer
    // need not keep one part while the other is written. With neither flag nothing is cleared and
    // the call still succeeds.
    if ((clear_flags & CLEAR_DEPTH) && (clear_flags & CLEAR_STENCIL)) {
        glClearBufferfi(GL_DEPTH_STENCIL, 0, depth_value, stencil);
    } else if (clear_flags & CLEAR_DEPTH) {
        glClearBufferfv(GL_DEPTH, 0, &depth_value);
    } else if (clear_flags & CLEAR_STENCIL) {
        glClearBufferiv(GL_STENCIL, 0, &stencil);
    }
    return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

// Checks the bindings, attaches the target, translates the stored state, points the attributes at
// the vertex buffer and draws. Nothing from the previous draw is assumed, so clears and copies may
// leave their own GL state behind.
HRESULT Device::Draw(uint32_t vertex_count, uint32_t start_vertex) {
    Impl& d = *impl_;
    // Tested before Begin, so a recorded draw needs no current context and leaves the GL state
    // alone.
    if (d.core->recorder) return d.Record(vertex_count, start_vertex);
    if (HRESULT hr = impl_->Begin(); hr != S_OK) return hr;
    // Drawing also needs a program that was made current through the core; 0 means there is none.
    if (!d.vertex_buffer || !d.target || d.core->current_program == 0) return E_FAIL;
    if (static_cast<uint64_t>(start_vertex) + vertex_count > d.vertex_buffer->GetVertexCount()) return E_INVALIDARG;
    // Comes after the checks, so an empty draw with a missing target or a start beyond the buffer
    // still reports its error.
    if (vertex_count == 0) return S_OK;
    // During a coordinate capture the capture pair replaces both attachments. The normal target
    // must still be bound, because the check above asks for it, but it is not drawn into; a null
    // capture depth means no depth attachment even when a normal one is bound.
    const bool capturing = d.capture_target != nullptr;
    RenderTargetView* colour = capturing ? d.capture_target.get() : d.target.get();
    DepthStencilView* depth = capturing ? d.capture_depth.get() : d.depth.get();
    if (!BindFramebuffer(d.core->draw_fbo, &colour->GetResource()->impl(), depth ? &depth->GetResource()->impl() : nullptr))
        return E_FAIL;
    // The top-left corner goes to GL unchanged, although GL counts from the bottom: the vertex
    // stage mirrors y, so row 0 of the target is its top and no height minus y is needed.
    glViewport(d.viewport.top_left_x, d.viewport.top_left_y, static_cast<GLsizei>(d.viewport.width),
               static_cast<GLsizei>(d.viewport.height));
    glDepthRangef(d.viewport.min_depth, d.viewport.max_depth);
    d.ApplyRasterizer();
    d.ApplyBlend();
    if (capturing) {
        // Coordinates are written whole: floats do not blend.
        glDisable(GL_BLEND);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    // Applies to a capture too, so depth and stencil tests are configured as for the normal draw
    // and work against whatever capture_depth holds.
    d.ApplyDepthStencil();

    glBindVertexArray(d.core->vao);
    // Must be bound before the pointers are set, since each glVertexAttribPointer call records the
    // buffer bound at that moment.
    glBindBuffer(GL_ARRAY_BUFFER, d.vertex_buffer->impl().buffer);
    const GLsizei stride = sizeof(Vertex_t);
    // Locations 0 to 3 are position, colour, texture coordinate and angle, with 3, 4, 2 and 1
    // floats; the vertex shader has to use the same numbers. The offsets come from Vertex_t, so
    // reordering its fields is harmless, but changing a field's type or length needs a change
    // here.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex_t, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex_t, color)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex_t, texcoord)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex_t, angle)));
    glDrawArrays(GlTopology(d.topology), static_cast<GLint>(start_vertex), static_cast<GLsizei>(vertex_count));
    // The vertex array keeps its own references to the buffer, so unbinding does not disturb the
    // pointers just set.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return S_OK;
    return error == GL_OUT_OF_MEMORY ? E_OUTOFMEMORY : E_FAIL;
}

// Picks the route by where the pixels live: staging textures have theirs in the CPU-side shadow, a
// dynamic source has its newest ones there, and the rest are copied on the GPU. Copying a texture
// onto itself is refused.
HRESULT Device::CopyResource(const std::shared_ptr<Texture2D>& destination, const std::shared_ptr<Texture2D>& source) {
    if (!destination || !source || destination == source) return E_INVALIDARG;
    const TextureDesc& dd = destination->GetDesc();
    const TextureDesc& sd = source->GetDesc();
    // There is no scaling or conversion, so size and format must match exactly. Depth-stencil
    // textures and dynamic destinations are refused.
    if (dd.width != sd.width || dd.height != sd.height || dd.format != sd.format ||
        dd.format == Format::D24_UNORM_S8_UINT || dd.usage == Usage::Dynamic)
        return E_INVALIDARG;
    if (HRESULT hr = impl_->Begin(); hr != S_OK) return hr;
    Texture2D::Impl& dst = destination->impl();
    Texture2D::Impl& src = source->impl();
    if (dd.usage == Usage::Staging) {
        if (sd.usage == Usage::Staging) {
            // Both sides are plain memory, so this is a copy of the shadow without a GL transfer.
            dst.shadow = src.shadow;
            return S_OK;
        }
        // A staging destination receives the pixels in its shadow at its own row pitch, ready for
        // the CPU to read.
        return ReadTexturePixels(*impl_->core, src, dst.shadow.data(), dst.row_pitch) ? S_OK : E_FAIL;
    }
    if (sd.usage == Usage::Dynamic) {
        // The CPU copy is the newest picture; upload it straight into the destination.
        std::lock_guard lock(src.map_mutex);
        dst.Upload(src.shadow.data(), src.row_pitch);
    } else if (sd.usage == Usage::Staging) {
        dst.Upload(src.shadow.data(), src.row_pitch);
    } else {
        // glCopyTexSubImage2D reads from the bound framebuffer, so the source is attached to
        // scratch_fbo while the destination is bound as a texture.
        if (!BindFramebuffer(impl_->core->scratch_fbo, &src, nullptr)) return E_FAIL;
        // Uses a unit set aside for such work, so the textures bound on the other units stay in
        // place.
        glActiveTexture(kScratchTextureUnit);
        glBindTexture(GL_TEXTURE_2D, dst.texture);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, sd.width, sd.height);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

namespace {

// Shared check of ReadBackRows and UpdateRows. The pitch must hold a full row and be a multiple of
// 4, because GL counts row length in pixels: at width 100, pitches 400 and 512 pass while 396 and
// 402 do not. At height 480, first row 470 allows 10 rows but not 11.
bool RowsOnGpu(const std::shared_ptr<Texture2D>& texture, int32_t first_row, int32_t rows, const void* memory,
               uint32_t pitch) {
    if (!texture || !memory || rows < 0 || first_row < 0) return false;
    const TextureDesc& desc = texture->GetDesc();
    return desc.format == Format::R8G8B8A8_UNORM && desc.usage == Usage::Default && first_row + rows <= desc.height &&
           pitch >= static_cast<uint32_t>(desc.width) * 4 && pitch % 4 == 0;
}

}  // namespace

// Reads a band of rows; the first one lands at the start of destination. With first_row 100 and
// rows 50, destination row 0 is texture row 100 and row 49 is texture row 149.
HRESULT Device::ReadBackRows(const std::shared_ptr<Texture2D>& texture, int32_t first_row, int32_t rows,
                             void* destination, uint32_t destination_pitch) {
    if (!RowsOnGpu(texture, first_row, rows, destination, destination_pitch)) return E_INVALIDARG;
    if (HRESULT hr = impl_->Begin(); hr != S_OK) return hr;
    if (rows == 0) return S_OK;
    // Row 0 of a target is its top, which is GL's row 0 here (the vertex stage mirrors y).
    if (!BindFramebuffer(impl_->core->scratch_fbo, &texture->impl(), nullptr)) return E_FAIL;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Tells GL the distance between rows in pixels: a pitch of 512 bytes is 128 pixels, so at
    // width 100 the last 28 of each row are skipped.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(destination_pitch / 4));
    glReadPixels(0, first_row, texture->GetDesc().width, rows, GL_RGBA, GL_UNSIGNED_BYTE, destination);
    // Pixel-store settings belong to the context; left in place, this row length would also govern
    // later reads. 0 means the width being read.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

// The reverse of ReadBackRows: row 0 of source goes to texture row first_row, and rows outside the
// band keep their contents.
HRESULT Device::UpdateRows(const std::shared_ptr<Texture2D>& texture, int32_t first_row, int32_t rows,
                           const void* source, uint32_t source_pitch) {
    if (!RowsOnGpu(texture, first_row, rows, source, source_pitch)) return E_INVALIDARG;
    if (HRESULT hr = impl_->Begin(); hr != S_OK) return hr;
    if (rows == 0) return S_OK;
    glActiveTexture(kScratchTextureUnit);
    glBindTexture(GL_TEXTURE_2D, texture->impl().texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(source_pitch / 4));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first_row, texture->GetDesc().width, rows, GL_RGBA, GL_UNSIGNED_BYTE, source);
    // Reset for the same reason as the pack length: a later upload with another pitch would
    // otherwise be read with this one.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

// Reads a whole four-byte-per-pixel texture into the caller's memory, which must hold height times
// destination_pitch bytes.
HRESULT Device::ReadBack(const std::shared_ptr<Texture2D>& texture, void* destination, uint32_t destination_pitch) {
    if (!texture || !destination) return E_INVALIDARG;
    const TextureDesc& desc = texture->GetDesc();
    if (desc.format != Format::R8G8B8A8_UNORM || destination_pitch < static_cast<uint32_t>(desc.width) * 4)
        return E_INVALIDARG;
    if (HRESULT hr = impl_->Begin(); hr != S_OK) return hr;
    Texture2D::Impl& t = texture->impl();
    if (desc.usage == Usage::Staging) {
        // The two pitches may differ, so rows are copied one by one. At width 100, 400 bytes are
        // written per row; with a destination pitch of 512 the other 112 are left untouched.
        for (int32_t y = 0; y < desc.height; ++y)
            std::memcpy(static_cast<uint8_t*>(destination) + static_cast<size_t>(y) * destination_pitch,
                        t.shadow.data() + static_cast<size_t>(y) * t.row_pitch, static_cast<size_t>(desc.width) * 4);
        return S_OK;
    }
    return ReadTexturePixels(*impl_->core, t, static_cast<uint8_t*>(destination), destination_pitch) ? S_OK : E_FAIL;
}

// Replaces the whole picture of a default or dynamic texture. The smallest pitch depends on the
// format, so BytesPerPixel is used here where ReadBack can rely on 4.
HRESULT Device::UpdateTexture(const std::shared_ptr<Texture2D>& texture, const void* source, uint32_t source_pitch) {
    if (!texture || !source) return E_INVALIDARG;
    const TextureDesc& desc = texture->GetDesc();
    if (desc.usage == Usage::Staging || desc.format == Format::D24_UNORM_S8_UINT ||
        source_pitch < static_cast<uint32_t>(desc.width) * BytesPerPixel(desc.format))
        return E_INVALIDARG;
    if (HRESULT hr = impl_->Begin(); hr != S_OK) return hr;
    texture->impl().Upload(static_cast<const uint8_t*>(source), source_pitch);
    return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

HRESULT Device::ReadBackFloats(const std::shared_ptr<Texture2D>& texture, float* destination) {
    if (!texture || !destination || texture->GetDesc().format != Format::R32G32B32A32_FLOAT) return E_INVALIDARG;
    if (HRESULT hr = impl_->Begin(); hr != S_OK) return hr;
    // Four floats of 4 bytes make 16 bytes per pixel, with no gap between rows. A texture of 100
    // by 50 has rows of 1600 bytes and needs room for 20000 floats.
    const uint32_t pitch = static_cast<uint32_t>(texture->GetDesc().width) * 16;
    return ReadTexturePixels(*impl_->core, texture->impl(), reinterpret_cast<uint8_t*>(destination), pitch) ? S_OK
                                                                                                        : E_FAIL;
}

// Starts with an empty recorder, dropping any draws left from before. The pointer in the core is
// the switch that Draw tests, so it is set last.
void Device::BeginRecording() {
    impl_->recorder = DrawRecorder{};
    impl_->core->recorder = &impl_->recorder;
}

// Turns real drawing back on and hands over the list; the recorder's copy is moved out, and the
// next BeginRecording starts afresh.
std::vector<DrawRecord> Device::EndRecording(bool* faithful) {
    impl_->core->recorder = nullptr;
    if (faithful) *faithful = impl_->recorder.faithful;
    return std::move(impl_->recorder.draws);
}

// Until EndCoordinateCapture, draws go into this pair instead of the bound one. A null target
// leaves capturing off, both for Draw, which tests the pointer, and for users of the core, which
// see the flag.
void Device::BeginCoordinateCapture(std::shared_ptr<RenderTargetView> target, std::shared_ptr<DepthStencilView> depth) {
    impl_->capture_target = std::move(target);
    impl_->capture_depth = std::move(depth);
    impl_->core->capture_coordinates = impl_->capture_target != nullptr;
}

void Device::EndCoordinateCapture() {
    impl_->capture_target.reset();
    impl_->capture_depth.reset();
    impl_->core->capture_coordinates = false;
}

bool Device::SupportsFloatTargets() {
    // The extension list is read once and the answer kept. A failure to make the context current
    // is not cached, so a later call can still find out.
    if (impl_->float_targets < 0) {
        if (!impl_->core->MakeCurrent()) return false;
        const GLubyte* extensions = glGetString(GL_EXTENSIONS);
        impl_->float_targets =
            extensions && std::strstr(reinterpret_cast<const char*>(extensions), "GL_EXT_color_buffer_float") ? 1 : 0;
    }
    return impl_->float_targets == 1;
}

bool Device::IsSoftwareRasteriser() {
    if (impl_->software < 0) {
        const std::string name = GetRendererName();
        // An empty name means the renderer could not be asked; it is reported as not software but
        // not remembered.
        if (name.empty()) return false;
        // llvmpipe and softpipe are Mesa's renderers that draw on the CPU.
        impl_->software = name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos;
    }
    return impl_->software == 1;
}

HRESULT Device::GetDeviceRemovedReason() {
    return impl_->core->IsLost() ? DXGI_ERROR_DEVICE_REMOVED : S_OK;
}

// The flag is set in the shared core, so it reaches objects created from this device as well.
void Device::InjectDeviceLossForTesting() { impl_->core->lost = true; }

std::string Device::GetRendererName() {
    if (!impl_->core->MakeCurrent()) return {};
    const GLubyte* name = glGetString(GL_RENDERER);
    return name ? reinterpret_cast<const char*>(name) : "";
}

// A context can be current on only one thread at a time, so a thread calls this before another
// takes the context over or before it ends.
void ReleaseThreadContext() {
    const EGLDisplay display = eglGetCurrentDisplay();
    // Unbinding needs the display of the current context; when none is current there is nothing to
    // unbind, and only EGL's per-thread data is released.
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
}

}  // namespace platform::gfx
