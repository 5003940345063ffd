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
    const bool japanese = resources::GetUserDefaultUILanguage() == 1041;
    const std::string face = std::string(japanese ? "NotoSansCJKjp-" : "NotoSansCJKtc-") + kStyles[style].weight_name + "_Subset";
    return CreateFaceFont(face.c_str(), kStyles[style].height_px, flags);
}
