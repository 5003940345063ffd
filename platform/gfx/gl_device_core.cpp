/*
 * Looks after the EGL context and the framebuffer helpers that GL work in this layer relies on. GL
 * calls need MakeCurrent to have succeeded first; it also notes a lost context and tells an active
 * recorder that real work took place. Reading a texture back attaches it to the scratch
 * framebuffer and copies its pixels out at the caller's row pitch.
 */
#include "platform/gfx/gl_device_core.h"

namespace platform::gfx {

bool GlCore::MakeCurrent() {
    // Whatever reaches the context while draws are being recorded is work the recording leaves out.
    if (recorder) recorder->faithful = false;
    if (eglGetCurrentContext() == context) return true;
    // No surface is attached, so drawing and reading have to go through framebuffer objects.
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return true;
    if (eglGetError() == EGL_CONTEXT_LOST) lost = true;
    return false;
}

GlCore::~GlCore() {
    if (context == EGL_NO_CONTEXT) return;
    if (MakeCurrent()) {
        if (scratch_fbo) glDeleteFramebuffers(1, &scratch_fbo);
        if (draw_fbo) glDeleteFramebuffers(1, &draw_fbo);
        if (vao) glDeleteVertexArrays(1, &vao);
    }
    // A context that is still current would outlive eglDestroyContext, so it is released first.
    if (eglGetCurrentContext() == context) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    // The display stays initialised for the process: other devices may still use it.
}

uint32_t BytesPerPixel(Format format) {
    switch (format) {
    case Format::R8_UNORM: return 1u;
    case Format::R32G32B32A32_FLOAT: return 16u;
    default: return 4u;
    }
}

// Rounds up to a multiple of 256: 100 pixels of 4 bytes are 400 bytes and give 512, while 256
// bytes stay 256.
uint32_t RowPitchFor(int32_t width, Format format) {
    const uint32_t bytes = static_cast<uint32_t>(width) * BytesPerPixel(format);
    return (bytes + 255u) & ~255u;
}

// Null detaches, so nothing from the previous use of the framebuffer remains. It stays bound on
// return, even when the result is false.
bool BindFramebuffer(GLuint fbo, Texture2D::Impl* color, Texture2D::Impl* depth) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color ? color->texture : 0, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depth ? depth->renderbuffer : 0);
    const GLenum draw_buffer = color ? GL_COLOR_ATTACHMENT0 : GL_NONE;
    glDrawBuffers(1, &draw_buffer);
    glReadBuffer(draw_buffer);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool ReadTexturePixels(GlCore& core, Texture2D::Impl& texture, uint8_t* destination, uint32_t pitch) {
    if (!texture.texture) return false;
    texture.SyncToGpu();
    if (!BindFramebuffer(core.scratch_fbo, &texture, nullptr)) return false;
    const int32_t width = texture.desc.width;
    const int32_t height = texture.desc.height;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (texture.desc.format == Format::R32G32B32A32_FLOAT) {
        if (pitch % 16 != 0) return false;
        // The row length counts pixels, hence the division by 16 and the check before it. It is
        // context state and must return to 0, or later reads would be spaced wrongly.
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / 16));
        glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, destination);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        return glGetError() == GL_NO_ERROR;
    }
    if (texture.desc.format == Format::R8G8B8A8_UNORM) {
        // For a width of 100 and a pitch of 512 this is 128 pixels, so GL skips 28 after each row.
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
        if (pitch % 4 == 0) {
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, destination);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            return glGetError() == GL_NO_ERROR;
        }
        // The temporary buffer below has no gaps between rows.
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    // R8 (and odd pitches): RGBA is the one read format GLES guarantees; repack row by row.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (glGetError() != GL_NO_ERROR) return false;
    const uint32_t bpp = BytesPerPixel(texture.desc.format);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = rgba.data() + static_cast<size_t>(y) * width * 4;
        uint8_t* out = destination + static_cast<size_t>(y) * pitch;
        for (int32_t x = 0; x < width; ++x) {
            // A single-channel texture reads back as RGBA with its value in red, the first of each
            // four bytes.
            if (bpp == 1) out[x] = in[x * 4];
            else for (int c = 0; c < 4; ++c) out[x * 4 + c] = in[x * 4 + c];
        }
    }
    return true;
}

}  // namespace platform::gfx
