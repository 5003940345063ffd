#pragma once
#include <string>

#include "engine/decode/ffmpeg_handles.h"

// Decodes a still picture file (JPEG, PNG, BMP ...) into one frame in its own pixel format.
// The name is taken literally (no image-sequence patterns). Null when the file cannot be read or
// decoded, also when it is damaged (cut short, its data missing or broken).
FramePtr ReadPicture(const std::string& utf8Path);
