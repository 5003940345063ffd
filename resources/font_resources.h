#pragma once
// The fonts the programs register at start, by resource identifier: faces of Noto Sans CJK from
// the system's font folder (Debian's fonts-noto-cjk), each with the face name the drawing code
// asks for.
#include <cstdint>
#include <string>
#include <string_view>

namespace resources {

struct FontResource {
    uint32_t id;
    const char* face_name;  // e.g. "NotoSansCJKjp-Regular_Subset"
    const char* family;     // the family that carries the face, e.g. "Noto Sans CJK JP"
    int weight;             // 400 regular, 500 medium, 700 bold, 900 black
};

// Null for an identifier without a font.
const FontResource* FindFontResource(uint32_t id);
const FontResource* FindFontFace(std::string_view face_name);

// The font file holding the face, or of the nearest installed weight when that weight is not
// installed; empty when no file of the family's collection exists. The folder is
// $ORVIKA_FONT_DIR when set, else /usr/share/fonts/opentype/noto.
std::string FontResourceFile(const FontResource& font);

}  // namespace resources
