#pragma once
// The choices of the stitched-video export without its window: the output sizes offered for the
// sources' widths, the default output name, the project's size index, and the STITCH_START job
// made of the chosen settings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ipc/pipe_job_bodies.h"

// One output size of the list: packed (height << 16) | width, and the codec.
struct StchExportSize_t {
    uint32_t size = 0;
    int32_t codec = -1;  // 2 H.264, 1 MPEG-4 Part 2, -1 not chosen yet
};
inline constexpr int32_t kExportCodecH264 = 2;
inline constexpr int32_t kExportCodecMpeg4Part2 = 1;

constexpr uint32_t PackExportSize(uint32_t width, uint32_t height) { return height << 16 | width; }
constexpr int32_t ExportSizeWidth(uint32_t packed) { return static_cast<int32_t>(packed & 0xFFFF); }
constexpr int32_t ExportSizeHeight(uint32_t packed) { return static_cast<int32_t>(packed >> 16); }

// The sizes offered when the narrower source is minWidth pixels wide, in list order.
std::vector<StchExportSize_t> StchExportSizeList(int minWidth);
// "%ux%u", with "(MPEG4 Part2)" after it for that codec.
std::string StchExportSizeText(const StchExportSize_t& entry);
// The list entry first matching the packed size; 0 when none does.
int StchExportSizeSelection(const std::vector<StchExportSize_t>& list, uint32_t packed);

// The packed output size of a project size index: 0, 1, 2, 3 and 6 as the size table; any other
// index 720 x 360.
uint32_t VideoExportSizeOfIndex(int32_t sizeIndex);
// The project size index of a chosen video size; nothing for a size outside the table.
std::optional<int32_t> VideoExportIndexOfSize(uint32_t packed);

// The default output name: `recordPath` without its extension, else inputFolder + baseName,
// then "<folder><name>.<extension>", or the first "<folder><name>(n).<extension>" (n = 1, 2,
// ...) that names no existing file, so that the proposal never points at a file already there.
// Nothing when no free name fits maxChars UTF-16 units.
std::optional<std::string> FreeExportOutputPath(const std::string& recordPath, const std::string& inputFolder,
                                                const std::string& baseName, const std::string& extension,
                                                size_t maxChars);

// The STITCH_START body: codec flag 1 for anything but H.264, the path (at most 259 UTF-16
// units: longer paths give nothing), the size, the audio source (-1 none, 0 or 1), iadj, and the
// range as fractions of the stitched length.
std::optional<StitchJob_t> MakeStitchJob(const std::string& outputPath, const StchExportSize_t& size, int32_t audioTrack,
                                         int32_t iadj, int64_t startNum, int64_t startDen, int64_t endNum, int64_t endDen);
