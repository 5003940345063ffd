/*
 * Turns one language's blob into a list of translations in the order of its rows, parsed anew on
 * each call.
 */
#include "resources/toolkit_texts.h"

#include "resources/embedded_blob.h"
#include "resources/tsv_table.h"

extern const resources::EmbeddedBlob kToolkitTextBlobs[];
extern const size_t kToolkitTextBlobs_count;

namespace resources {

// Rows "<context>\t<source>\t<translation>".
std::vector<ToolkitText> LoadToolkitTexts(std::string_view code) {
    std::vector<ToolkitText> texts;
    const EmbeddedBlob* blob = FindBlob(kToolkitTextBlobs, kToolkitTextBlobs_count, code);
    if (blob == nullptr) return texts;
    ForEachTsvRow(blob->Text(), 3, [&](const std::string_view* field) {
        // The context is taken as it stands; only the source and the translation have their
        // escapes resolved.
        texts.push_back({std::string(field[0]), UnescapeTsvText(field[1]), UnescapeTsvText(field[2])});
    });
    return texts;
}

}  // namespace resources
