/*
 * Works out what a stitched export needs before it starts: the sizes to offer, a file name that is
 * not taken, and the job record for the engine. Sizes travel as one packed number and are split
 * into width and height for the text and the job. Two switch functions convert between packed
 * sizes and size indexes. Functions that can fail return an empty optional, and none of them
 * creates a file.
 */
#include "app/stitch/stitch_export_settings.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/base/text_util.h"

// Larger sizes come first and 720x360 is always there, so the list is never empty. A minWidth of
// 2048 gives 3840x1920 in both codecs, then 2880x1440, 1920x960, 1440x720 and 720x360; below 1072
// only the last remains.
std::vector<StchExportSize_t> StchExportSizeList(int minWidth) {
    std::vector<StchExportSize_t> list;
    if (minWidth >= 2880) list.push_back({PackExportSize(5760, 2880), kExportCodecMpeg4Part2});
    if (minWidth >= 2048) {
        list.push_back({PackExportSize(3840, 1920), kExportCodecH264});
        list.push_back({PackExportSize(3840, 1920), kExportCodecMpeg4Part2});
    }
    if (minWidth >= 1440) list.push_back({PackExportSize(2880, 1440), kExportCodecH264});
    if (minWidth >= 1072) {
        list.push_back({PackExportSize(1920, 960), kExportCodecH264});
        list.push_back({PackExportSize(1440, 720), kExportCodecH264});
    }
    list.push_back({PackExportSize(720, 360), kExportCodecH264});
    return list;
}

std::string StchExportSizeText(const StchExportSize_t& entry) {
    std::string text = std::to_string(ExportSizeWidth(entry.size)) + "x" + std::to_string(ExportSizeHeight(entry.size));
    if (entry.codec == kExportCodecMpeg4Part2) text += "(MPEG4 Part2)";
    return text;
}

// Only the size is compared, so 3840x1920 finds its first entry, the H.264 one. A size not in the
// list selects entry 0.
int StchExportSizeSelection(const std::vector<StchExportSize_t>& list, uint32_t packed) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].size == packed) return static_cast<int>(i);
    return 0;
}

uint32_t VideoExportSizeOfIndex(int32_t sizeIndex) {
    switch (sizeIndex) {
    case 0: return PackExportSize(3840, 1920);
    case 1: return PackExportSize(2880, 1440);
    case 2: return PackExportSize(1920, 960);
    case 3: return PackExportSize(1440, 720);
    case 6: return PackExportSize(5760, 2880);
    // Index 4 lands here, as does any index without a case of its own.
    default: return PackExportSize(720, 360);
    }
}

std::optional<int32_t> VideoExportIndexOfSize(uint32_t packed) {
    switch (packed) {
    case PackExportSize(720, 360): return 4;
    case PackExportSize(1440, 720): return 3;
    case PackExportSize(1920, 960): return 2;
    case PackExportSize(2880, 1440): return 1;
    case PackExportSize(3840, 1920): return 0;
    case PackExportSize(5760, 2880): return 6;
    default: return std::nullopt;
    }
}

std::optional<std::string> FreeExportOutputPath(const std::string& recordPath, const std::string& inputFolder,
                                                const std::string& baseName, const std::string& extension,
                                                size_t maxChars) {
    std::string folder = inputFolder;
    std::string name = baseName;
    if (!recordPath.empty()) {
        // Only the file name loses its extension: a dot in a folder name is not one.
        const size_t slash = recordPath.rfind('/');
        folder = slash == std::string::npos ? std::string() : recordPath.substr(0, slash + 1);
        name = slash == std::string::npos ? recordPath : recordPath.substr(slash + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.resize(dot);
    }
    auto fits = [&](const std::string& path) { return Utf8ToWide(path).size() <= maxChars; };
    // Any directory entry counts as taken, a dangling link too.
    auto taken = [](const std::string& path, std::error_code& error) {
        const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
        // A missing entry is the free name being sought, not a failure, so its error is dropped;
        // another error stays set and ends the search.
        if (status.type() == std::filesystem::file_type::not_found) error.clear();
        return std::filesystem::exists(status);
    };
    std::error_code error;
    // The parts are joined as they are, so inputFolder must bring its closing slash and extension
    // must come without a dot.
    std::string candidate = folder + name + "." + extension;
    // If clip.mp4 is taken, clip(1).mp4 is tried next, and so on up to clip(99999).mp4. taken()
    // has to run before error is read, because it sets it.
    for (int n = 1; taken(candidate, error) || error; ++n) {
        if (error || !fits(candidate) || n == 100000) return std::nullopt;
        candidate = folder + name + "(" + std::to_string(n) + ")." + extension;
    }
    if (!fits(candidate)) return std::nullopt;
    return candidate;
}

std::optional<StitchJob_t> MakeStitchJob(const std::string& outputPath, const StchExportSize_t& size, int32_t audioTrack,
                                         int32_t iadj, int64_t startNum, int64_t startDen, int64_t endNum, int64_t endDen) {
    StitchJob_t job{};
    // A path of exactly kPipePathChars is refused too, which leaves a place for the terminating
    // zero.
    if (outputPath.empty() || Utf8ToWide(outputPath).size() >= kPipePathChars) return std::nullopt;
    if (!CopyToWideField(outputPath, job.outputPath, kPipePathChars)) return std::nullopt;
    job.codecFlag = size.codec != kExportCodecH264 ? 1 : 0;
    job.width = ExportSizeWidth(size.size);
    job.height = ExportSizeHeight(size.size);
    // The field is one 32-bit -1 for "no sound"; the engine reads its first byte.
    const int32_t audio = audioTrack == 0 || audioTrack == 1 ? audioTrack : -1;
    // Copying all four bytes makes each of them 0xFF for -1, so the first byte alone also reads as
    // -1.
    std::memcpy(&job.audioSource, &audio, sizeof audio);
    job.iadj = iadj != 0 ? 1 : 0;
    job.start = {startNum, startDen};
    job.end = {endNum, endDen};
    return job;
}
