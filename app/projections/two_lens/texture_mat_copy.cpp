/*
 * Moves pictures between a texture of four bytes a texel and an OpenCV matrix of three. The
 * whole-picture pair goes through an in-between texture that the CPU can map, taken from the
 * optional cache or made for the one call, and repacks the texels in a loop. The row pair has the
 * device read or update just the wanted rows and leaves the repacking to cvtColor. A negative
 * HRESULT becomes a thrown error record, so callers have no return code to test.
 */
#include "app/projections/two_lens/texture_mat_copy.h"

#include <cstring>
#include <opencv2/imgproc.hpp>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/clock.h"

using namespace platform::gfx;

namespace {

// Counts per millisecond of the performance counter; read once, -1 until then.
int64_t g_counterFrequency = -1;

// The frequency is in ticks per second, hence the factor 1000: 20000 ticks at 10000000 per second
// are 2 ms. A frequency of 0 gives 0.0 rather than a division by zero.
double ElapsedMs(int64_t from, int64_t to) {
    if (g_counterFrequency < 0) g_counterFrequency = platform::PerformanceFrequency();
    return g_counterFrequency > 0 ? static_cast<double>(to - from) * 1000.0 / static_cast<double>(g_counterFrequency)
                                  : 0.0;
}

void Check(HRESULT hr, const char* function, int line) {
    if (hr < 0) throw SetException(function, line, hr);
}

// A texture like desc from the cache when it holds one made on this device, else a new one (kept
// in the cache when there is one).
std::shared_ptr<Texture2D> InBetween(Device* device, const TextureDesc& desc, TextureMatCopyCache* cache,
                                     std::shared_ptr<Texture2D> TextureMatCopyCache::*slot, const char* function,
                                     int line) {
    // Textures belong to the device that made them, so a cache filled on another device is emptied
    // whole, both slots, before it is looked at.
    if (cache && cache->device != device) cache->Release();
    if (cache && cache->*slot) {
        // Comparing the size is enough: a slot is filled by one caller, which asks for the same
        // format, usage and bind flags each time.
        const TextureDesc& kept = (cache->*slot)->GetDesc();
        if (kept.width == desc.width && kept.height == desc.height) return cache->*slot;
    }
    std::shared_ptr<Texture2D> made;
    Check(device->CreateTexture2D(desc, nullptr, &made), function, line);
    // The cache is written only after the creation succeeded; a failure has thrown by now.
    if (cache) {
        cache->device = device;
        cache->*slot = made;
    }
    return made;
}

}  // namespace

void texture_to_cvmat(Device* device, const std::shared_ptr<Texture2D>& texture, cv::Mat& dst,
                      TextureMatCopyCache* cache) {
    static const char* const kName = "texture_to_cvmat";
    if (!device || !texture) throw SetException(kName, __LINE__, E_INVALIDARG);
    const TextureDesc& desc = texture->GetDesc();
    int64_t t0 = platform::PerformanceCounter();
    const std::shared_ptr<Texture2D> staging =
        InBetween(device, TextureDesc{desc.width, desc.height, Format::R8G8B8A8_UNORM, Usage::Staging, BIND_NONE},
                  cache, &TextureMatCopyCache::staging, kName, __LINE__);
    int64_t t1 = platform::PerformanceCounter();
    LogPrint(1, kName, __LINE__, "Create %.3f\n", ElapsedMs(t0, t1));
    // The source need not be readable by the CPU; its contents are copied to the staging texture,
    // and only that one is mapped.
    Check(device->CopyResource(staging, texture), kName, __LINE__);
    int64_t t2 = platform::PerformanceCounter();
    LogPrint(1, kName, __LINE__, "Tex copy %.3f\n", ElapsedMs(t1, t2));
    MappedTexture mapped;
    Check(staging->Map(0, MapType::Read, &mapped), kName, __LINE__);
    int64_t t3 = platform::PerformanceCounter();
    LogPrint(1, kName, __LINE__, "Map %.3f\n", ElapsedMs(t2, t3));
    dst.create(desc.height, desc.width, CV_8UC3);
    for (int i = 0; i < desc.height; ++i) {
        // Rows are found by row_pitch, which may exceed width x 4 because of padding; the cast to
        // size_t keeps the product out of 32-bit arithmetic.
        const uint8_t* in = static_cast<const uint8_t*>(mapped.data) + static_cast<size_t>(mapped.row_pitch) * i;
        uint8_t* out = dst.ptr<uint8_t>(i);
        for (int j = 0; j < desc.width; ++j) {
            out[3 * j] = in[4 * j];
            out[3 * j + 1] = in[4 * j + 1];
            out[3 * j + 2] = in[4 * j + 2];
        }
    }
    staging->Unmap(0);
    LogPrint(1, kName, __LINE__, "Mat copy %.3f\n", ElapsedMs(t3, platform::PerformanceCounter()));
}

void cvmat_to_texture(Device* device, const cv::Mat& src, const std::shared_ptr<Texture2D>& texture,
                      TextureMatCopyCache* cache) {
    static const char* const kName = "cvmat_to_texture";
    if (!device || !texture) throw SetException(kName, __LINE__, E_INVALIDARG);
    const TextureDesc& desc = texture->GetDesc();
    // The loop below indexes src by the texture's size, so another size or type would read outside
    // the matrix.
    if (src.type() != CV_8UC3 || src.cols != desc.width || src.rows != desc.height)
        throw SetException(kName, __LINE__, E_INVALIDARG);
    int64_t t0 = platform::PerformanceCounter();
    const std::shared_ptr<Texture2D> dynamic = InBetween(
        device, TextureDesc{desc.width, desc.height, Format::R8G8B8A8_UNORM, Usage::Dynamic, BIND_SHADER_RESOURCE},
        cache, &TextureMatCopyCache::dynamic, kName, __LINE__);
    int64_t t1 = platform::PerformanceCounter();
    LogPrint(1, kName, __LINE__, "Create %.3f\n", ElapsedMs(t0, t1));
    MappedTexture mapped;
    Check(dynamic->Map(0, MapType::WriteDiscard, &mapped), kName, __LINE__);
    int64_t t2 = platform::PerformanceCounter();
    LogPrint(1, kName, __LINE__, "Map %.3f\n", ElapsedMs(t1, t2));
    for (int i = 0; i < desc.height; ++i) {
        const uint8_t* in = src.ptr<uint8_t>(i);
        uint8_t* out = static_cast<uint8_t*>(mapped.data) + static_cast<size_t>(mapped.row_pitch) * i;
        for (int j = 0; j < desc.width; ++j) {
            out[4 * j] = in[3 * j];
            out[4 * j + 1] = in[3 * j + 1];
            out[4 * j + 2] = in[3 * j + 2];
            out[4 * j + 3] = 255;  // the discarded buffer's old bytes are undefined
        }
    }
    // The dynamic texture has to be unmapped before the GPU may copy from it.
    dynamic->Unmap(0);
    int64_t t3 = platform::PerformanceCounter();
    LogPrint(1, kName, __LINE__, "Mat copy %.3f\n", ElapsedMs(t2, t3));
    Check(device->CopyResource(texture, dynamic), kName, __LINE__);
    LogPrint(1, kName, __LINE__, "Tex copy %.3f\n", ElapsedMs(t3, platform::PerformanceCounter()));
}

void texture_rows_to_cvmat(Device* device, const std::shared_ptr<Texture2D>& texture, int firstRow, int rows,
                           cv::Mat& dst, cv::Mat* rgba) {
    static const char* const kName = "texture_to_cvmat";
    if (!device || !texture || rows < 0) throw SetException(kName, __LINE__, E_INVALIDARG);
    cv::Mat local;
    // With a caller's rgba matrix, create() below keeps its memory as long as the size stays the
    // same, so repeated calls do not allocate; without one, a local matrix serves this call.
    cv::Mat& rows4 = rgba ? *rgba : local;
    // An empty range yields an empty matrix of the right width and type and never reaches the
    // device; rgba is left as it was.
    if (rows == 0) {
        dst.create(0, texture->GetDesc().width, CV_8UC3);
        return;
    }
    rows4.create(rows, texture->GetDesc().width, CV_8UC4);
    Check(device->ReadBackRows(texture, firstRow, rows, rows4.data, static_cast<uint32_t>(rows4.step[0])), kName,
          __LINE__);
    // The first three bytes of every texel, in their order.
    cv::cvtColor(rows4, dst, cv::COLOR_BGRA2BGR);
}

void cvmat_to_texture_rows(Device* device, const cv::Mat& src, const std::shared_ptr<Texture2D>& texture, int firstRow,
                           cv::Mat* rgba) {
    static const char* const kName = "cvmat_to_texture";
    if (!device || !texture) throw SetException(kName, __LINE__, E_INVALIDARG);
    if (src.type() != CV_8UC3 || src.cols != texture->GetDesc().width) throw SetException(kName, __LINE__, E_INVALIDARG);
    // Nothing to write; cvtColor would throw on an empty matrix.
    if (src.rows == 0) return;
    cv::Mat local;
    cv::Mat& rows4 = rgba ? *rgba : local;
    cv::cvtColor(src, rows4, cv::COLOR_BGR2BGRA);  // the fourth byte 255
    Check(device->UpdateRows(texture, firstRow, src.rows, rows4.data, static_cast<uint32_t>(rows4.step[0])), kName,
          __LINE__);
}
