#pragma once
// Where an MP4 track's edit list starts showing its media, read from the file's own boxes.
#include <cstdint>
#include <string>

// True when the MP4 or QuickTime file at `path` (not fragmented) has a track `trackId` that stores
// samples, has no composition offsets (as sound), and has an edit list whose every edit that shows
// media starts at or past the end of the media the track stores (the sum of its sample durations):
// the movie plays none of it. FFmpeg's demuxer does not mark such a track's last sample as hidden
// (it takes the edit to start inside it) and drops its samples only after decoding, so its index
// alone does not tell. False when the file cannot be read or holds no such track.
bool EditsStartPastStoredMedia(const std::string& path, uint32_t trackId);
