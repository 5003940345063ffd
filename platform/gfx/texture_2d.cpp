/*
 * Creates textures on a shared GL context and moves pixels between CPU memory and the GPU. Default
 * textures live on the GPU alone, staging textures in a CPU copy alone, and dynamic textures in
 * both. A writer fills a dynamic texture's CPU copy between Map and Unmap, or swaps in a whole
 * buffer with ExchangeShadow; both just mark it dirty. SyncToGpu later uploads it on the device
 * thread, so writers need no GL context. One mutex keeps the copy from changing during that
 * upload.
 */
#include "platform/gfx/texture_2d.h"

#include <cstring>

#include "platform/gfx/gl_device_core.h"

namespace platform::gfx {

namespace {

struct GlFormat {
    GLenum internal_format;
    GLenum format;
    GLenum type;
};

// Channels are not reordered: the first byte of a four-byte pixel lands in the red channel,
// whatever colour it stands for. Depth-stencil textures use a renderbuffer and do not come through
// here.
GlFormat GlFormatOf(Format format) {
    switch (format) {
    case Format::R8_UNORM: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case Format::R32G32B32A32_FLOAT: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    default: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    }
}

}  // namespace

// GL deletes names in the context current on the calling thread, so the texture's own context must
// be made current first. Staging textures hold no GL names and return at once.
Texture2D::Impl::~Impl() {
    if (!texture && !renderbuffer) return;
    if (!core->MakeCurrent()) return;  // a lost context took its objects with it
    if (texture) glDeleteTextures(1, &texture);
    if (renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
}

void Texture2D::Impl::Upload(const uint8_t* rows, uint32_t pitch) {
    const uint32_t bpp = BytesPerPixel(desc.format);
    glActiveTexture(kScratchTextureUnit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / bpp));
    const GlFormat gl = GlFormatOf(desc.format);
    // GL counts the row length in whole texels, so one call works only if the pitch divides
    // evenly. With 4-byte pixels, a pitch of 512 gives 128 texels; 1030 would truncate to 257 and
    // skew the picture by 2 bytes a row, so such rows go up one by one.
    if (pitch % bpp == 0) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, desc.width, desc.height, gl.format, gl.type, rows);
    } else {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        for (int32_t y = 0; y < desc.height; ++y)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, desc.width, 1, gl.format, gl.type,
                            rows + static_cast<size_t>(y) * pitch);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Takes the mutex that Map holds until Unmap, so it waits for a writer on another thread. It must
// not be called by the thread that has the texture mapped.
void Texture2D::Impl::SyncToGpu() {
    if (desc.usage != Usage::Dynamic || !texture) return;
    std::lock_guard lock(map_mutex);
    if (!dirty) return;
    Upload(shadow.data(), row_pitch);
    dirty = false;
}

HRESULT CreateTextureOnCore(const std::shared_ptr<GlCore>& core, const TextureDesc& desc,
                            const SubresourceData* initial, std::shared_ptr<Texture2D>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    if (core->IsLost()) return DXGI_ERROR_DEVICE_REMOVED;
    if (desc.width < 1 || desc.height < 1 || desc.width > 16384 || desc.height > 16384) return E_INVALIDARG;
    const bool depth = desc.format == Format::D24_UNORM_S8_UINT;
    if (depth != ((desc.bind_flags & BIND_DEPTH_STENCIL) != 0)) return E_INVALIDARG;
    if (depth && (desc.usage != Usage::Default || desc.bind_flags != BIND_DEPTH_STENCIL)) return E_INVALIDARG;
    if (desc.usage == Usage::Staging && desc.bind_flags != BIND_NONE) return E_INVALIDARG;
    // The CPU copy is the source of a dynamic texture's pixels, so the next upload would replace
    // anything drawn into it.
    if (desc.usage == Usage::Dynamic && (desc.bind_flags & BIND_RENDER_TARGET)) return E_INVALIDARG;
    if (initial && (!initial->data || initial->row_pitch < desc.width * BytesPerPixel(desc.format)))
        return E_INVALIDARG;
    if (!core->MakeCurrent()) return DXGI_ERROR_DEVICE_REMOVED;

    auto impl = std::make_unique<Texture2D::Impl>();
    impl->core = core;
    impl->desc = desc;
    // GL errors stay recorded until read. Draining old ones makes the check at the end report just
    // this creation's failures.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (depth) {
        glGenRenderbuffers(1, &impl->renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, impl->renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, desc.width, desc.height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    } else {
        if (desc.usage != Usage::Default) {
            impl->row_pitch = RowPitchFor(desc.width, desc.format);
            // One row and a little more past the picture, so that a reader's loads of the 2 x 2
            // neighbourhood of a texel in the last row or column stay inside the copy.
            impl->shadow.assign(static_cast<size_t>(impl->row_pitch) * (desc.height + 1) + kShadowSlack, 0);
        }
        if (desc.usage != Usage::Staging) {
            const GlFormat gl = GlFormatOf(desc.format);
            glActiveTexture(kScratchTextureUnit);
            glGenTextures(1, &impl->texture);
            glBindTexture(GL_TEXTURE_2D, impl->texture);
            glTexStorage2D(GL_TEXTURE_2D, 1, gl.internal_format, desc.width, desc.height);
            // 32-bit floats are not filterable in GLES 3.
            const GLint filter = desc.format == Format::R32G32B32A32_FLOAT ? GL_NEAREST : GL_LINEAR;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        if (initial) {
            if (impl->texture) impl->Upload(static_cast<const uint8_t*>(initial->data), initial->row_pitch);
            // A dynamic texture gets the initial pixels in both places, so it starts out not
            // dirty. Rows are copied singly because the pitches may differ: 100 four-byte pixels
            // can arrive 400 bytes apart but lie 512 apart in the copy.
            if (!impl->shadow.empty()) {
                const uint32_t row = desc.width * BytesPerPixel(desc.format);
                for (int32_t y = 0; y < desc.height; ++y)
                    std::memcpy(impl->shadow.data() + static_cast<size_t>(y) * impl->row_pitch,
                                static_cast<const uint8_t*>(initial->data) + static_cast<size_t>(y) * initial->row_pitch,
                                row);
            }
        }
    }
    // On failure impl's destructor deletes the GL objects made so far, and out stays null from the
    // reset above.
    if (glGetError() != GL_NO_ERROR) return E_OUTOFMEMORY;
    *out = std::make_shared<Texture2D>(std::move(impl));
    return S_OK;
}

Texture2D::Texture2D(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Texture2D::~Texture2D() = default;

const TextureDesc& Texture2D::GetDesc() const { return impl_->desc; }

HRESULT Texture2D::Map(uint32_t subresource, MapType type, MappedTexture* mapped) {
    if (!mapped || subresource != 0) return E_INVALIDARG;
    *mapped = {};
    const bool dynamic_write = impl_->desc.usage == Usage::Dynamic && type == MapType::WriteDiscard;
    const bool staging_read = impl_->desc.usage == Usage::Staging && type == MapType::Read;
    if (!dynamic_write && !staging_read) return E_INVALIDARG;
    if (impl_->core->IsLost()) return DXGI_ERROR_DEVICE_REMOVED;
    // The exchange claims the texture in one step, so a second Map is refused before it reaches
    // the mutex instead of blocking on it.
    if (impl_->mapped.exchange(true)) return E_INVALIDARG;
    if (dynamic_write) impl_->map_mutex.lock();  // released by Unmap on the same thread
    mapped->data = impl_->shadow.data();
    mapped->row_pitch = impl_->row_pitch;
    return S_OK;
}

// Swaps the caller's filled buffer with the CPU copy, avoiding a pixel copy, and gives the old one
// back for reuse. Rows must lie row_pitch apart. The resize keeps the copy at full length even if
// storage comes in empty; the added bytes are zero and are uploaded as such.
bool Texture2D::ExchangeShadow(std::vector<uint8_t>& storage, uint32_t* row_pitch) {
    if (impl_->desc.usage != Usage::Dynamic || impl_->mapped.load()) return false;
    std::lock_guard lock(impl_->map_mutex);
    storage.resize(impl_->shadow.size());
    storage.swap(impl_->shadow);
    // What the texture holds now is undefined, as after Map(WriteDiscard); the next use uploads it.
    impl_->dirty = true;
    if (row_pitch) *row_pitch = impl_->row_pitch;
    return true;
}

void Texture2D::Unmap(uint32_t subresource) {
    if (subresource != 0 || !impl_->mapped.load()) return;
    if (impl_->desc.usage == Usage::Dynamic) {
        // Set while the mutex is still held, because SyncToGpu reads and clears the flag under it.
        impl_->dirty = true;
        impl_->map_mutex.unlock();
    }
    impl_->mapped = false;
}

}  // namespace platform::gfx
