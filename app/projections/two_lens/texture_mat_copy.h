#pragma once
// Copies between an R8G8B8A8 texture of the graphics layer and an 8-bit three-channel OpenCV
// picture of the same size, for the seam alignment of the two-lens stitching. The picture takes the
// first three bytes of every texel in their order (blue, green, red in this layer). Render thread.
// Each copy logs the milliseconds of its phases at level 1.
#include <memory>
#include <opencv2/core.hpp>

#include "platform/gfx/device.h"

// The in-between textures of the copies (a staging copy to read, a dynamic one to write), kept for
// the next copy of the same size on the same device so that a copy per frame does not allocate and
// clear two full-size pictures each time. Its owner releases it with the device's other objects.
struct TextureMatCopyCache {
    platform::gfx::Device* device = nullptr;
    std::shared_ptr<platform::gfx::Texture2D> staging;
    std::shared_ptr<platform::gfx::Texture2D> dynamic;
    void Release() { *this = TextureMatCopyCache{}; }
};

// dst becomes a CV_8UC3 picture of the texture's size. Throws the error record (CQivException)
// "texture_to_cvmat" with the result of a failing creation, copy or mapping. cache: optional.
void texture_to_cvmat(platform::gfx::Device* device, const std::shared_ptr<platform::gfx::Texture2D>& texture,
                      cv::Mat& dst, TextureMatCopyCache* cache = nullptr);
// The same for rows firstRow .. firstRow + rows - 1 of an R8G8B8A8 texture that lives on the GPU
// (a render target): dst becomes CV_8UC3 of rows x the texture's width, and src (CV_8UC3 of the
// texture's width) is written from firstRow on. No in-between texture; rgba holds the four-byte
// rows between calls (optional). Throw as the whole-picture copies do.
void texture_rows_to_cvmat(platform::gfx::Device* device, const std::shared_ptr<platform::gfx::Texture2D>& texture,
                           int firstRow, int rows, cv::Mat& dst, cv::Mat* rgba = nullptr);
void cvmat_to_texture_rows(platform::gfx::Device* device, const cv::Mat& src,
                           const std::shared_ptr<platform::gfx::Texture2D>& texture, int firstRow,
                           cv::Mat* rgba = nullptr);
// Writes src (CV_8UC3 of the texture's size) into the first three bytes of every texel; the fourth
// byte becomes 255. Throws the error record "cvmat_to_texture" for a failing step or a picture of
// another size or type. cache: optional.
void cvmat_to_texture(platform::gfx::Device* device, const cv::Mat& src,
                      const std::shared_ptr<platform::gfx::Texture2D>& texture, TextureMatCopyCache* cache = nullptr);
