/*
 * Maps font identifiers and face names to a fixed table of Noto Sans CJK faces and finds the
 * installed collection file that suits a face best. The lookups return pointers into that table,
 * which stay valid for the whole run. FontResourceFile uses only the weight of the entry and looks
 * at the disk anew on each call.
 */
#include "resources/font_resources.h"

#include <cstdlib>
#include <filesystem>
#include <iterator>

namespace resources {
namespace {

// No identifier or face name occurs twice, so the first match in a scan is the only one.
constexpr FontResource kFonts[] = {
    // Main program: Japanese faces when the interface language is Japanese, else Traditional Chinese.
    {0x88, "NotoSansCJKjp-Regular_Subset", "Noto Sans CJK JP", 400},
    {0x87, "NotoSansCJKjp-Medium_Subset", "Noto Sans CJK JP", 500},
    {0x86, "NotoSansCJKjp-Bold_Subset", "Noto Sans CJK JP", 700},
    {0x85, "NotoSansCJKjp-Black_Subset", "Noto Sans CJK JP", 900},
    {0x84, "NotoSansCJKtc-Regular_Subset", "Noto Sans CJK TC", 400},
    {0x83, "NotoSansCJKtc-Medium_Subset", "Noto Sans CJK TC", 500},
    {0x82, "NotoSansCJKtc-Bold_Subset", "Noto Sans CJK TC", 700},
    {0x81, "NotoSansCJKtc-Black_Subset", "Noto Sans CJK TC", 900},
    // Uploader.
    {146, "NotoSansCJKtc-RegularSS", "Noto Sans CJK TC", 400},
    {145, "NotoSansCJKtc-MediumSS", "Noto Sans CJK TC", 500},
    {144, "NotoSansCJKtc-BoldSS", "Noto Sans CJK TC", 700},
    {143, "NotoSansCJKtc-BlackSS", "Noto Sans CJK TC", 900},
};

struct WeightFile {
    int weight;
    const char* file;
};

// The collections (each holds every CJK family) by weight.
constexpr WeightFile kFiles[] = {
    {100, "NotoSansCJK-Thin.ttc"},   {300, "NotoSansCJK-Light.ttc"}, {350, "NotoSansCJK-DemiLight.ttc"},
    {400, "NotoSansCJK-Regular.ttc"}, {500, "NotoSansCJK-Medium.ttc"}, {700, "NotoSansCJK-Bold.ttc"},
    {900, "NotoSansCJK-Black.ttc"},
};

std::filesystem::path FontFolder() {
    // A variable that is set but empty counts as not set.
    if (const char* folder = std::getenv("ORVIKA_FONT_DIR"); folder && *folder) return folder;
    return "/usr/share/fonts/opentype/noto";
}

}  // namespace

const FontResource* FindFontResource(uint32_t id) {
    for (const FontResource& font : kFonts)
        if (font.id == id) return &font;
    return nullptr;
}

const FontResource* FindFontFace(std::string_view face_name) {
    for (const FontResource& font : kFonts)
        if (face_name == font.face_name) return &font;
    return nullptr;
}

std::string FontResourceFile(const FontResource& font) {
    const std::filesystem::path folder = FontFolder();
    // With only Light (300) and Bold (700) installed, a face of weight 500 is 200 away from both
    // and gets Light. This relies on kFiles being sorted from light to black.
    const WeightFile* best = nullptr;
    for (const WeightFile& candidate : kFiles) {
        // The overload with an error code does not throw, so a missing or unreadable folder just
        // counts as a weight that is not installed.
        std::error_code error;
        if (!std::filesystem::is_regular_file(folder / candidate.file, error)) continue;
        // Nearest weight; on a tie the lighter one (it comes first).
        if (!best || std::abs(candidate.weight - font.weight) < std::abs(best->weight - font.weight)) best = &candidate;
    }
    return best ? (folder / best->file).string() : std::string();
}

}  // namespace resources
