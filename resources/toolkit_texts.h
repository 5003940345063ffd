#pragma once
// Texts of the toolkit's own dialogs (the file dialogs) that Debian's Qt translations lack for an
// interface language: Thai entirely, the others a few (toolkit/<code>.tsv).
#include <string>
#include <string_view>
#include <vector>

namespace resources {

struct ToolkitText {
    std::string context;      // the toolkit's translation context ("QFileDialog")
    std::string source;       // its English text
    std::string translation;  // UTF-8
};

// The texts of a string-table code ("th"); empty for a language that needs none. Any thread.
std::vector<ToolkitText> LoadToolkitTexts(std::string_view code);

}  // namespace resources
