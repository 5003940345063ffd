#include "ui/font_resource.h"

#include "common/base/qiv_exception.h"
#include "resources/font_resources.h"
#include "resources/ui_language.h"

namespace {

struct UIFontStyle {
    const char* weight_name;
    int height_px;
};

constexpr UIFontStyle kStyles[] = {
    {"Regular", -14}, {"Regular", -12}, {"Regular", -11}, {"Regular", -10}, {"Regular", -9},
    {"Regular", -24}, {"Medium", -16},  {"Medium", -14},  {"Medium", -10},  {"Bold", -18},
    {"Bold", -14},    {"Bold", -12},    {"Black", -12},
};

// Where the bundled face sets do not suit a language: the Noto CJK family of the
// language's own region (Simplified Chinese and Korean shapes instead of the Traditional Chinese
// ones), and a family for letters the CJK faces have no glyphs for (Thai; the Latin Extended-A
// letters of Polish and Turkish such as "ł", "ę", "ş", "ğ", "ı").
struct LanguageFamilies {
    uint16_t language;
    const char* cjk_family;     // null: the face's own family
    const char* script_family;  // null: none needed
};

constexpr LanguageFamilies kLanguageFamilies[] = {
    {2052, "Noto Sans CJK SC", nullptr},
    {1042, "Noto Sans CJK KR", nullptr},
    {1054, nullptr, "Noto Sans Thai"},
    {1045, nullptr, "Noto Sans"},
    {1055, nullptr, "Noto Sans"},
};

}  // namespace

int LoadFontResource(uint32_t id) {
    try {
        const resources::FontResource* font = resources::FindFontResource(id);
        if (!font) throw SetException(QIV_HERE, static_cast<int64_t>(id));
        const std::string file = resources::FontResourceFile(*font);
        if (file.empty()) throw SetException(QIV_HERE, static_cast<int64_t>(id));
        const int handle = platform::ui::AddFontFile(file);
        if (handle == 0) throw SetException(QIV_HERE, static_cast<int64_t>(id));
        return handle;
    } catch (const CQivException& e) {
        LogException(e);
        return 0;
    }
}

void RemoveFontResource(int handle) { platform::ui::RemoveFontFile(handle); }

std::unique_ptr<CFont> CreateFaceFont(const char* face_name, int height_px, uint32_t flags) {
    const resources::FontResource* face = face_name ? resources::FindFontFace(face_name) : nullptr;
    if (!face) return nullptr;
    auto font = std::make_unique<CFont>();
    font->face_name = face->face_name;
    font->family = face->family;
    font->weight = platform::ui::NearestInstalledWeight(face->family, face->weight);
    font->height_px = height_px;
    font->italic = flags & UI_FONT_ITALIC;
    font->underline = flags & UI_FONT_UNDERLINE;
    font->strike_out = flags & UI_FONT_STRIKEOUT;
    font->antialiased = !(flags & UI_FONT_NO_ANTIALIAS);
    return font;
}

std::unique_ptr<CFont> CreateUIFont(int style, uint32_t flags) {
    if (style < 0 || style >= static_cast<int>(std::size(kStyles))) return nullptr;
    const uint16_t language = resources::GetUserDefaultUILanguage();
    const bool japanese = language == 1041;
    const std::string face = std::string(japanese ? "NotoSansCJKjp-" : "NotoSansCJKtc-") + kStyles[style].weight_name + "_Subset";
    std::unique_ptr<CFont> font = CreateFaceFont(face.c_str(), kStyles[style].height_px, flags);
    for (const LanguageFamilies& entry : kLanguageFamilies) {
        if (entry.language != language) continue;
        if (entry.cjk_family) font->family = entry.cjk_family;
        if (entry.script_family) font->script_family = entry.script_family;
    }
    return font;
}
