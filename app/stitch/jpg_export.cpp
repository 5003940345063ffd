/*
 * Turns an export choice into a stitched JPEG on disk. Size helpers translate between a choice
 * number, its pixel dimensions and a packed list entry, and a path helper proposes a file name not
 * yet in use. The export itself stores the choice in the project, drives rendering through
 * replaceable callbacks and hands the finished pixels to the JPEG writer. The default callbacks
 * reach the render thread through posted messages and a direct render call.
 */
#include "app/stitch/jpg_export.h"

#include <filesystem>
#include <vector>

#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "common/media/save_jpeg_with_exif.h"
#include "common/base/debug_log.h"
#include "common/base/path_util.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"

JpgOutputSize_t JpgOutputSize(int32_t sizeChoice) {
    switch (sizeChoice) {
    case 0: return {7680, 3840, 5};
    case 1: return {5760, 2880, 6};
    default: return {3840, 1920, 0};
    }
}

int JpgSizeEntryFor(int32_t sizeChoice) {
    const JpgOutputSize_t size = JpgOutputSize(sizeChoice);
    // Height sits in the high half and width in the low half, so 7680 x 3840 packs to 0x0F001E00.
    const uint32_t packed = static_cast<uint32_t>(size.height) << 16 | static_cast<uint32_t>(size.width);
    for (int i = 0; i < 3; ++i)
        if (kJpgSizeEntries[i].itemData == packed) return i;
    return 0;
}

// Looks at the width half only; any width other than 5760 or 7680 gives choice 2.
int32_t JpgSizeChoiceFromItemData(uint32_t itemData) {
    const uint32_t width = itemData & 0xFFFF;
    return width == 5760 ? 1 : width == 7680 ? 0 : 2;
}

JpgExport_t MakeJpgExportRecord(const ProjectFileData_t& project, bool rotationOn) {
    JpgExport_t record;
    record.sizeChoice = project.output.sizeIndex != 0 ? 1 : 0;
    record.rotationFlag = rotationOn ? 1 : 0;
    record.outputPath = project.output.outputFileName.value_or("");
    return record;
}

// With a record path, inputFolder is ignored: "/a/b.c/clip.mp4" proposes "/a/b.c/clip.jpg", then
// "clip(1).jpg" in the same folder. Otherwise inputFolder must end in a separator, since the name
// is appended directly.
std::optional<std::string> DefaultJpgOutputPath(const std::string& recordPath, const std::string& inputFolder) {
    std::string folder = inputFolder;
    std::string name = "NewPhoto";
    if (!recordPath.empty()) {
        // Only the file name loses its extension: a dot in a folder name is not one.
        const size_t slash = recordPath.rfind('/');
        folder = slash == std::string::npos ? std::string() : recordPath.substr(0, slash + 1);
        name = slash == std::string::npos ? recordPath : recordPath.substr(slash + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.resize(dot);
    }
    auto fits = [](const std::string& path) { return Utf8ToWide(path).size() <= kMaxOutputPathChars; };
    // Any directory entry counts as taken, a dangling link too.
    auto taken = [](const std::string& path, std::error_code& error) {
        const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
        // A missing file is the wanted outcome, so only other failures survive in error and end
        // the search.
        if (status.type() == std::filesystem::file_type::not_found) error.clear();
        return std::filesystem::exists(status);
    };
    std::error_code error;
    std::string candidate = folder + name + ".jpg";
    // taken must run before error is read, because it sets it. Suffixes stop at 99999, and an
    // overlong candidate ends the loop early since later ones are no shorter.
    for (int n = 1; taken(candidate, error) || error; ++n) {
        if (error || !fits(candidate) || n == 100000) return std::nullopt;
        candidate = folder + name + "(" + std::to_string(n) + ").jpg";
    }
    if (!fits(candidate)) return std::nullopt;
    return candidate;
}

PhotoExportRenderer RenderThreadPhotoRenderer() {
    PhotoExportRenderer renderer;
    renderer.setRenderSize = [](int32_t width, int32_t height) {
        CRenderThread* thread = GetRenderThread();
        if (!thread) return;
        auto* size = new RenderSizeMsg_t{width, height};
        // A successful post hands the message over; after a failed one it is still owned here.
        if (!thread->PostMsg(RTM_SET_RENDER_SIZE, reinterpret_cast<uintptr_t>(size))) delete size;
    };
    renderer.setVrExpMode = [](int32_t mode) {
        if (CRenderThread* thread = GetRenderThread()) thread->PostMsg(RTM_SET_VR_EXP_MODE, static_cast<uintptr_t>(mode));
    };
    renderer.render = [](uint8_t* buffer) { CRenderThread::Render(buffer); };
    return renderer;
}

bool RunStitchedPhotoExport(ProjectFileData_t& project, const JpgExport_t& chosen, const char* model,
                            const MakerNoteBuf_t* makerNote, const PhotoExportRenderer& renderer,
                            const platform::LocalTime& now) {
    // The project keeps the chosen path and size even when the export fails later.
    project.output.outputFileName = chosen.outputPath;
    const JpgOutputSize_t size = JpgOutputSize(chosen.sizeChoice);
    project.output.sizeIndex = size.sizeIndex;

    renderer.setRenderSize(size.width, size.height);
    // The largest picture needs 117,964,800 bytes; a machine without them gets no photo, not a crash.
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4);
    } catch (const std::bad_alloc&) {
        LogPrint(1, QIV_HERE, "no memory for a %dx%d picture\n", size.width, size.height);
        return false;
    }
    renderer.setVrExpMode(0);  // EqRect
    // The pixels must be complete when this returns, as the buffer is encoded next and freed on
    // return.
    renderer.render(buffer.data());
    renderer.setVrExpMode(1);  // MagicFlat, the preview's mode
    return SaveJpegWithExif(chosen.outputPath, size.width, size.height, buffer.data(), model, makerNote, now);
}

std::unique_ptr<MakerNoteBuf_t> BuildMakerNote() {
    int32_t active = 0;
    // Sent rather than posted because the answer is written into a local that is read on the next
    // line.
    CRenderThread::Send(RTM_IS_EFFECT_ACTIVE, &active);
    return MakeMakerNoteBuf(MakeMakerNote(0, 1, active != 0));
}
