#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/media/image_info.h"

// Poses out of a camera's motion data: the tables of a movie's "pose" item, a movie's per-frame
// pose track and the single levelling pose of a tilted photo.
namespace qivutil {

// One table of a "pose" item: 0 angular rate (deg/s), 1 acceleration (g).
struct PoseTable_t {
    uint32_t type = 0;
    uint32_t perFrameNum = 0;
    uint32_t perFrameDen = 0;
    std::vector<Vec3_t> samples;
};

struct PoseTables_t {
    PoseTable_t table[4];
    bool seen = false;  // a "pose" item was parsed
};

// Parses a "pose" item's data into `tables` (earlier contents replaced). Never reads past `length`:
// a table whose header or samples would not fit ends the parse, keeping the tables before it.
void ParsePoseItem(const uint8_t* data, size_t length, PoseTables_t& tables);

// The single matrix that levels a photo from its gravity vector (count 1, axes 0 and 1 at 1/1).
void BuildStillPose(ImageInfo_t& info);

// Builds info.pose from tables 0 and 1 and the "pofs" offsets already in info.pose.axes. Leaves
// the pose count 0 when the tables cannot make a track: no samples, fewer than one rate sample per
// frame, or no usable frame rate.
void BuildMoviePoseTrack(ImageInfo_t& info, const PoseTables_t& tables);

}  // namespace qivutil
