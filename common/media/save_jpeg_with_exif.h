#pragma once
#include <cstdint>
#include <string>

#include "common/media/maker_note.h"
#include "platform/base/clock.h"

// Writer of stitched photos and viewer snapshots: a JPEG with a fixed set of EXIF properties (the
// camera maker note among them), followed, for an equirectangular picture, by an XMP packet with
// the GPano properties of a full equirectangular panorama.

// The Make property: the maker of the cameras whose pictures the suite writes.
inline constexpr const char* kCameraMakerName = "VANTO";

// Encodes width x height pixels (4 bytes each: blue, green, red, ignored; top row first, 4 x width
// bytes a row, as the render thread delivers them) at the encoder's default quality with the
// properties Make, Model (`model`, may be null for none), ExifVersion "0230", Software
// "ORVIKA Panoscope(Win) v%d.%d.%d.%d", PixelX/YDimension, X/YResolution 72/1, YCbCrPositioning 2,
// ResolutionUnit 2, FlashpixVersion "0100", ComponentsConfiguration 1 2 3 0, ColorSpace 1, the
// MakerNote (only when `note` holds bytes) and DateTime of `time`, writes it under a hidden name
// beside `path` (CReplacementFile), for an equirectangular picture inserts the XMP packet there
// with _addXMP (a flat view is no panorama, and viewers would wrap it around the sphere), and only
// then renames it to `path`, over a file already there, whose permissions it takes. False when the
// picture cannot be encoded, written, given its XMP packet or renamed: a file already under `path`
// then stays as it was and no hidden file is left. The calling thread.
enum class PictureProjection { Equirectangular, Flat };
bool SaveJpegWithExif(const std::string& path, int32_t width, int32_t height, const uint8_t* pixels, const char* model,
                      const MakerNoteBuf_t* note, const platform::LocalTime& time,
                      PictureProjection projection = PictureProjection::Equirectangular);

namespace xmp {

// The XMP packet (UTF-8, no white space between its parts) for a width x height panorama.
std::string FormatPacket(int32_t width, int32_t height);

// The XMP standard's APP1 identifier: its namespace URI (28 characters); a zero byte follows it.
inline constexpr char kApp1Identifier[] = "http://ns.adobe.com/xap/1.0/";

// The temporary file of the insertion, in the user's temporary folder.
inline constexpr const char* kTempFileName = "kqwxmp.tmp";

// Inserts the XMP APP1 segment right after the first APP1 segment (the EXIF segment) of an existing
// JPEG file, moving the rest of the file through the temporary file in 512 KiB blocks. True when
// every step succeeded. A file that does not start with SOI, or whose segments reach its end or
// its scan before an APP1, is left unchanged. When rewriting the file in place fails, its original
// bytes are put back (the temporary file is kept, and logged, only if even that fails). Two
// insertions must not run at the same time: the temporary file has one name per user.
bool _addXMP(const std::string& path, int32_t width, int32_t height);

}  // namespace xmp
