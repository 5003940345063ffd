#pragma once
#include <cstddef>
#include <cstdint>

// Replaces the contents of an MP4 file's first "udta" box (in file order) with camera items built
// by CUdtaItemWriter / MakeCameraMetaItems, editing the file in place.
//
// When the box ends its file (the last box of "moov", "moov" the last box of the file, as the
// muxer writes the engine's outputs), the box takes exactly the items, every box around it is
// resized by the difference and the file ends right after the items (no stale bytes behind
// "moov"). Anywhere else the items are written only when they fit in the old box, the rest of it
// becoming a "free" box, so that no following box is overwritten; otherwise nothing changes.
//
// False (file unchanged) for no items, a file that cannot be opened for writing, no "udta" box, a
// malformed box before it, or items that do not fit. Runs on the caller's thread; callers must not
// edit the same file at the same time.
bool InsertCameraMetaItems(const char* utf8Path, const uint8_t* items, size_t length);
bool InsertCameraMetaItems(const char16_t* path, const uint8_t* items, size_t length);
