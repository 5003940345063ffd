#pragma once
// Copies between an R8G8B8A8 texture of the graphics layer and an 8-bit three-channel OpenCV
// picture of the same size, for the seam alignment of the two-lens stitching. The picture takes the
// first three bytes of every texel in their order (blue, green, red in this layer). Render thread.
// Each copy logs the milliseconds of its phases at level 1.
#include <memory>
#include <opencv2/core.hpp>

#include "platform/gfx/device.h"

// dst becomes a CV_8UC3 picture of the texture's size. Throws the error record (CQivException)
// "texture_to_cvmat" with the result of a failing creation, copy or mapping.
void texture_to_cvmat(platform::gfx::Device* device, const std::shared_ptr<platform::gfx::Texture2D>& texture,
                      cv::Mat& dst);
// Writes src (CV_8UC3 of the texture's size) into the first three bytes of every texel; the fourth
// byte becomes 255. Throws the error record "cvmat_to_texture" for a failing step or a picture of
// another size or type.
void cvmat_to_texture(platform::gfx::Device* device, const cv::Mat& src,
                      const std::shared_ptr<platform::gfx::Texture2D>& texture);
