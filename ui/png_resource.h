#pragma once
// Pictures from the program's PNG resources.
#include <cstdint>

#include "ui/ui_types.h"

// Loads PNG resource `id` into `image`, replacing what it held; with `premultiply` a 32-bit
// picture is premultiplied (PremultiplyImage). On failure the error is logged and the result is
// false: a missing resource leaves the image's previous picture, a picture that cannot be decoded
// leaves the image empty.
bool LoadPngResource(uint32_t id, CImage& image, bool premultiply);

// Premultiplies a 32-bit picture in place: each pixel with alpha A below 255 gets its blue, green
// and red bytes replaced by byte * A / 255 (integer division). Other depths are left as they are.
void PremultiplyImage(CImage& image);
