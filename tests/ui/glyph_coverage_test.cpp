// Every text of every string table has a glyph for each of its characters in the font the
// program draws that language with: no text shows as empty boxes. The font of a language is the
// interface font CreateUIFont gives while that language is chosen.
#include <gtest/gtest.h>

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <map>
#include <set>
#include <string>

#include "platform/ui/qt_bridge.h"
#include "resources/string_table.h"
#include "resources/ui_language.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/font_resource.h"

namespace {

// Restores English for the tests that follow.
class LanguageGuard {
public:
    ~LanguageGuard() { resources::SetStringLanguage("en"); }
};

TEST(GlyphCoverage, EachLanguageDrawsWithItsOwnFaces) {
    LanguageGuard guard;
    struct Case {
        const char* code;
        const char* face_prefix;
        const char* family;
        const char* script_family;
    };
    const Case cases[] = {
        {"en", "NotoSansCJKtc-", "Noto Sans CJK TC", ""},    {"ja", "NotoSansCJKjp-", "Noto Sans CJK JP", ""},
        {"zh_TW", "NotoSansCJKtc-", "Noto Sans CJK TC", ""}, {"zh_CN", "NotoSansCJKtc-", "Noto Sans CJK SC", ""},
        {"ko", "NotoSansCJKtc-", "Noto Sans CJK KR", ""},    {"th", "NotoSansCJKtc-", "Noto Sans CJK TC", "Noto Sans Thai"},
        {"ru", "NotoSansCJKtc-", "Noto Sans CJK TC", ""},    {"de", "NotoSansCJKtc-", "Noto Sans CJK TC", ""},
        {"pl", "NotoSansCJKtc-", "Noto Sans CJK TC", "Noto Sans"}, {"tr", "NotoSansCJKtc-", "Noto Sans CJK TC", "Noto Sans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        resources::SetStringLanguage(c.code);
        for (int style = 0; style <= 12; ++style) {
            const std::unique_ptr<CFont> font = CreateUIFont(style, 0);
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(font->face_name.rfind(c.face_prefix, 0), 0u) << font->face_name;
            EXPECT_EQ(font->family, c.family);
            EXPECT_EQ(font->script_family, c.script_family);
        }
    }
}

// Lays `text` out in `font` and returns what is wrong: characters drawn as the missing glyph, or
// drawn by a family other than the font's own ones (the toolkit's own fallback).
std::string CoverageProblems(const QFont& font, const std::set<QString>& families, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(1 << 20);
    }
    layout.endLayout();
    std::string problems;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QString family = run.rawFont().familyName();
        if (!families.count(family)) problems += " drawn in \"" + family.toStdString() + "\";";
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0) {
                problems += " a missing glyph in \"" + family.toStdString() + "\";";
                break;
            }
    }
    return problems;
}

TEST(GlyphCoverage, EveryCharacterOfEveryTableHasAGlyph) {
    LanguageGuard guard;
    // The weights the style table uses: Regular (0), Medium (6), Bold (9), Black (12).
    const int styles[] = {0, 6, 9, 12};
    for (const std::string& code : resources::LanguageCodes()) {
        SCOPED_TRACE(code);
        resources::SetStringLanguage(code);
        const std::map<uint32_t, std::string> table = resources::LoadStringTable(code);
        ASSERT_FALSE(table.empty());
        for (const int style : styles) {
            const std::unique_ptr<CFont> font = CreateUIFont(style, 0);
            ASSERT_NE(font, nullptr);
            const QFont qfont = platform::ui::ToQFont(*font);
            std::set<QString> families = {QString::fromStdString(font->family)};
            if (!font->script_family.empty()) families.insert(QString::fromStdString(font->script_family));
            for (const auto& [id, text] : table) {
                QString shown = QString::fromStdString(text);
                shown.replace(QChar('\n'), QChar(' '));
                const std::string problems = CoverageProblems(qfont, families, shown);
                EXPECT_TRUE(problems.empty()) << "style " << style << ", " << id << " \"" << text << "\":" << problems;
            }
        }
    }
}

}  // namespace
