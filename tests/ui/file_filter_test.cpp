// The file dialogs' filters: named in the interface language, each with its patterns.
#include <gtest/gtest.h>

#include "resources/string_table.h"
#include "ui/file_filter.h"

namespace {

// Expected strings hold a name, its pattern in brackets, then ";;" and the entry for all files. An
// upper-case "JPG" gives the pattern *.jpg, and "mov", which has no name of its own, shows its
// pattern in place of one.
TEST(FileFilter, KindsOfFileAreNamedInTheInterfaceLanguage) {
    struct Case {
        const char* language;
        const char* extension;
        const char* filter;
    };
    const Case cases[] = {
        {"en", "mp4", "MP4 files (*.mp4);;All files (*)"},
        {"en", "JPG", "JPEG files (*.jpg);;All files (*)"},
        {"en", "vrpj", "Project files (*.vrpj);;All files (*)"},
        {"en", "mov", "*.mov (*.mov);;All files (*)"},
        {"ja", "mp4", "MP4 ファイル (*.mp4);;すべてのファイル (*)"},
        {"de", "vrpj", "Projektdateien (*.vrpj);;Alle Dateien (*)"},
        {"th", "jpg", "ไฟล์ JPEG (*.jpg);;ไฟล์ทั้งหมด (*)"},
    };
    for (const Case& c : cases) {
        // The language is shared state, not an argument, so it has to be set before the filter is
        // asked for.
        resources::SetStringLanguage(c.language);
        EXPECT_EQ(FileFilterFor(c.extension), c.filter) << c.language << " " << c.extension;
    }
    resources::SetStringLanguage("pl");
    EXPECT_EQ(MediaFileFilters(), "Obsługiwane pliki (*.mp4 *.jpg);;Pliki MP4 (*.mp4);;Pliki JPEG (*.jpg);;Wszystkie pliki (*)");
    // Back to English, as the choice would otherwise carry over into later tests.
    resources::SetStringLanguage("en");
}

}  // namespace
