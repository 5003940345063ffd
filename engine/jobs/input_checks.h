#pragma once
// What a trim or a join can tell of an input from its header and index before copying it.
#include <cstdint>
#include <string>

struct AVFormatContext;

// True when `input` (open, at `path`) ends before the media its index places, as a copy or download
// cut short does; logged as a read error naming the file. Its demuxer reports the cut as the end of
// the movie, so readers that get to the end ask here before they take it as one.
bool IsCutShort(AVFormatContext* input, const std::string& path);
