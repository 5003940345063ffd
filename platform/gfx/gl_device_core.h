#pragma once
// Private to platform/gfx: the only header that names EGL and GL types. Public headers never
// include it.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/gfx/draw_record.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/swap_chain.h"
#include "platform/gfx/texture_2d.h"
#include "platform/gfx/vertex_buffer.h"

namespace platform::gfx {

// What a recording collects (Device::BeginRecording).
struct DrawRecorder {
    bool faithful = true;     // nothing but draws and pass changes reached the context
    bool applied = false;     // a pass was applied since recording began
    DrawRecord pass;          // the last applied pass's part of the next draw's record
    std::vector<DrawRecord> draws;
};

// The GL context of one device, shared by the device and everything made on it, so that a resource
// released after its device still finds its context.
struct GlCore {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::atomic<bool> lost{false};
    GLuint scratch_fbo = 0;  // clears, copies and read-backs
    GLuint draw_fbo = 0;     // the bound render target and depth-stencil
    GLuint vao = 0;
    GLuint current_program = 0;  // set by EffectTechnique::ApplyPass
    DrawRecorder* recorder = nullptr;  // set while draws are recorded instead of made
    bool capture_coordinates = false;  // picture passes write their texture coordinates

    // Makes the context current on the calling thread. False (and the core marked lost) when the
    // context cannot be made current.
    bool MakeCurrent();
    bool IsLost() const { return lost.load(); }
    ~GlCore();
};

// FNV-1a over the values added, for the state of recorded draws.
class StateHash {
public:
    explicit StateHash(uint64_t seed = 14695981039346656037ull) : value_(seed) {}
    void AddBytes(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 1099511628211ull;
    }
    // Scalars, enumerations and pointers only: structures may hold padding of any value.
    template <class T>
        requires(std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>)
    StateHash& Add(T value) {
        AddBytes(&value, sizeof value);
        return *this;
    }
    uint64_t value() const { return value_; }

private:
    uint64_t value_;
};

// Texture unit used for uploads and copies, so that the effect's units 0 to 2 stay as applied.
inline constexpr GLenum kScratchTextureUnit = GL_TEXTURE7;

uint32_t BytesPerPixel(Format format);
uint32_t RowPitchFor(int32_t width, Format format);  // rounded up to 256 bytes

struct Texture2D::Impl {
    std::shared_ptr<GlCore> core;
    TextureDesc desc;
    GLuint texture = 0;       // colour textures that live on the GPU (not staging)
    GLuint renderbuffer = 0;  // depth-stencil
    uint32_t row_pitch = 0;   // of the CPU copy
    std::vector<uint8_t> shadow;  // CPU copy of dynamic and staging textures
    std::mutex map_mutex;         // dynamic textures: held from Map to Unmap and during uploads
    std::atomic<bool> mapped{false};
    bool dirty = false;           // the CPU copy holds pixels not yet uploaded (guarded by map_mutex)

    ~Impl();
    // Uploads pending pixels of a dynamic texture; device thread with the context current.
    void SyncToGpu();
    // Uploads rows (top first, pitch apart) into the GPU texture.
    void Upload(const uint8_t* rows, uint32_t pitch);
};

struct VertexBuffer::Impl {
    std::shared_ptr<GlCore> core;
    GLuint buffer = 0;
    uint32_t count = 0;
    uint64_t serial = 0;  // unique for the process, unlike the object's address
    ~Impl();
};

// Attaches a colour texture (or none) and a depth-stencil renderbuffer (or none) to a framebuffer
// and binds it as GL_FRAMEBUFFER. False when the framebuffer is incomplete.
bool BindFramebuffer(GLuint fbo, Texture2D::Impl* color, Texture2D::Impl* depth);

// Reads a GPU colour texture into memory: rows top first, pitch apart; R8 textures give one byte
// per pixel, R8G8B8A8 four.
bool ReadTexturePixels(GlCore& core, Texture2D::Impl& texture, uint8_t* destination, uint32_t pitch);

HRESULT CreateEffectOnCore(const std::shared_ptr<GlCore>& core, std::shared_ptr<Effect>* out);
HRESULT CreateSwapChainOnCore(const std::shared_ptr<GlCore>& core, int32_t width, int32_t height,
                              PresentSink* sink, std::shared_ptr<SwapChain>* out);
// Makes a texture on the core (used by the device and by swap chains).
HRESULT CreateTextureOnCore(const std::shared_ptr<GlCore>& core, const TextureDesc& desc,
                            const SubresourceData* initial, std::shared_ptr<Texture2D>* out);

}  // namespace platform::gfx
