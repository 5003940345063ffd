#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/media/maker_note.h"
#include "app/stitch/project_file_data.h"
#include "platform/base/clock.h"

// The stitched photo export of the stitch page, without its two dialogs: the settings record, the
// default output name, the size choices, and the steps that draw the stitched picture at the
// chosen size and write it with SaveJpegWithExif.

// The settings record of the photo export dialog.
struct JpgExport_t {
    int32_t sizeChoice = 0;    // 0 7680 x 3840, 1 5760 x 2880, 2 3840 x 1920
    int32_t rotationFlag = 0;  // the page's rotation flag, carried through
    std::string outputPath;    // UTF-8; at most kMaxOutputPathChars UTF-16 units
};

// The output path field of the dialog holds 259 characters.
inline constexpr size_t kMaxOutputPathChars = 259;

// One entry of the size list: its text and its item data (height << 16) | width.
struct JpgSizeEntry_t {
    const char* text;
    uint32_t itemData;
};
inline constexpr JpgSizeEntry_t kJpgSizeEntries[3] = {
    {"7680x3840", 0x0F001E00},
    {"5760x2880", 0x0B401680},
    {"3840x1920", 0x07800F00},
};

// The output picture of a size choice and the project size index it stores: 0 -> 7680 x 3840 and
// index 5, 1 -> 5760 x 2880 and index 6, any other -> 3840 x 1920 and index 0.
struct JpgOutputSize_t {
    int32_t width;
    int32_t height;
    int32_t sizeIndex;
};
JpgOutputSize_t JpgOutputSize(int32_t sizeChoice);

// The size list entry selected for a record's sizeChoice (0 for a choice that matches none).
int JpgSizeEntryFor(int32_t sizeChoice);
// The sizeChoice of a selected entry's item data: 1 for width 5760, 0 for 7680, else 2.
int32_t JpgSizeChoiceFromItemData(uint32_t itemData);

// The record the page opens the dialog with: sizeChoice 1 when the project's size index is not 0,
// else 0; the rotation flag; the project's output name ("" when it has none).
JpgExport_t MakeJpgExportRecord(const ProjectFileData_t& project, bool rotationOn);

// The dialog's default output path: the record's path without its extension (folder and name),
// or inputFolder + "NewPhoto" when the record has none; then "<folder><name>.jpg", or the first
// "<folder><name>(n).jpg" (n = 1, 2, ...) that names no existing file. Nothing when no free name
// fits kMaxOutputPathChars.
std::optional<std::string> DefaultJpgOutputPath(const std::string& recordPath, const std::string& inputFolder);

// The renderer calls of the export: the render thread's messages in the program, a stand-in in
// tests. All are called on the page's thread.
struct PhotoExportRenderer {
    std::function<void(int32_t width, int32_t height)> setRenderSize;  // posted RTM_SET_RENDER_SIZE
    std::function<void(int32_t vrExpMode)> setVrExpMode;               // posted RTM_SET_VR_EXP_MODE
    // Sent RTM_RENDER into width x height x 4 bytes (blue, green, red, fourth; top row first).
    std::function<void(uint8_t* buffer)> render;
};
// The render thread's calls (none of them does anything when there is no render thread).
PhotoExportRenderer RenderThreadPhotoRenderer();

// The maker note of a stitched photo: view kinds 0 and 1, the effect byte from the render thread
// (RTM_IS_EFFECT_ACTIVE; no render thread counts as no effect). UI thread.
std::unique_ptr<MakerNoteBuf_t> BuildMakerNote();

// Steps after the dialog's OK: the project's output name and size index from the record, the
// stitched picture drawn at the chosen size in EqRect (the preview goes back to MagicFlat), then
// written with `makerNote` and `model` (source A's camera model) at `now`. The render size is not
// given back here: the page does it after its completion dialog. True when the photo was written.
bool RunStitchedPhotoExport(ProjectFileData_t& project, const JpgExport_t& chosen, const char* model,
                            const MakerNoteBuf_t* makerNote, const PhotoExportRenderer& renderer,
                            const platform::LocalTime& now);
