#pragma once
#include <cstddef>
#include <cstdint>

namespace qivutil {

// The Spherical Video V1 box: a 441-byte "uuid" box (ffcc8263-f855-4a93-8814-587a02521fdd)
// holding the RDF/XML that marks a video as stitched, equirectangular 360-degree video.
constexpr size_t kSphericalV1BoxBytes = 441;
const uint8_t* SphericalV1Box();

}  // namespace qivutil

// Makes the Spherical Video V1 box the last child of the file's first H.264 or MPEG-4 Visual
// track; that track and every box around it ("moov") grow by 441 bytes. Only files with their
// media data before their index are handled (as the muxer writes them), so no chunk offset moves.
//
// The new file is written to a unique temporary file next to the output and renamed over it when
// complete: on any failure the output is left exactly as it was. False for a file that cannot be
// read, a malformed box tree (a box overrunning its parent or the file, a truncated header),
// "moov" before "mdat", no H.264 / MPEG-4 Visual track, or a failed write. Any thread; different outputs may be edited at the same time.
bool InjectSphericalV1(const char* utf8Path);
bool InjectSphericalV1(const char16_t* path);
