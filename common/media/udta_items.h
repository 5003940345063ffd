#pragma once
#include <cstddef>
#include <cstdint>

#include "common/media/image_info.h"
#include "common/media/pose_track.h"

// Reader of the camera items inside a movie's "udta" box. Each item is {uint32 big-endian size
// including the 8-byte header, four-character tag, data}; values are big-endian.
namespace qivutil {

// What the items say beyond the fields they fill directly.
struct CameraItemValues_t {
    int32_t viewMode = 65535;  // "m cm"; 65535 when absent
    int32_t vrType = 65535;    // "m vr"; 65535 when absent
    bool gravitySeen = false;  // "Lvlm" / "lvlm"
};

// Reads the items of one "udta" payload into `info` (later boxes overwrite earlier values).
// `udtaBoxBytes` is the whole box's size: an item claiming that much or more ends the scan, as
// does a size below 8, a size of 0 or an item reaching past the payload. Items shorter than what
// their rule reads are ignored. "pose" and "pofs" are read only with `wantPoses`.
void ReadCameraItems(const uint8_t* payload, size_t length, uint64_t udtaBoxBytes, bool wantPoses,
                     ImageInfo_t& info, CameraItemValues_t& values, PoseTables_t& tables);

}  // namespace qivutil
