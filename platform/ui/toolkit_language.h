#pragma once
// The toolkit's own dialogs (the file dialogs and their questions) in the interface language:
// its words from Qt's translations (Debian's qt6-translations-l10n), and its dates, numbers and
// kinds of file in that language's forms.
#include <string>
#include <vector>

namespace platform::ui {

// One text of the toolkit in a language, for what Qt's translations lack.
struct ToolkitTranslation {
    std::string context;      // the toolkit's translation context ("QFileDialog")
    std::string source;       // its English text
    std::string translation;  // UTF-8
};

// Makes the toolkit speak `language`, a code such as "ja", "zh_TW" or "pt": Qt's translation
// qtbase_<language>.qm, else that of another territory of the same language (Portuguese has only
// pt_BR), with `fill_ins` for the texts it lacks or in its place when there is none. Dates and
// numbers take the language's forms unless the locale already speaks it. "en" puts the toolkit's
// own English and the locale's forms back. Replaces an earlier choice. UI thread, once the
// application exists.
void SetToolkitLanguage(const std::string& language, const std::vector<ToolkitTranslation>& fill_ins);

// Whether the system's names of kinds of file ("MPEG-4 video", from shared-mime-info) exist in
// the toolkit's language; when they do not (Thai), the file dialogs name a file by its extension
// ("MP4 file") in the toolkit's words. UI thread.
bool FileKindNamesInToolkitLanguage();

}  // namespace platform::ui
