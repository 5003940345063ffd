/*
 * Splits tab-separated text into rows and resolves escapes in single fields. The views handed to
 * the callback point into `data` and their array is reused for the next row, so a callback has to
 * copy what it keeps.
 */
#include "resources/tsv_table.h"

#include <vector>

namespace resources {

void ForEachTsvRow(std::string_view data, size_t fields, const std::function<void(const std::string_view* field)>& row) {
    std::vector<std::string_view> split(fields);
    while (!data.empty()) {
        const size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        size_t found = 0;
        // With two fields, "5\ta\tb" splits into "5" and "a\tb".
        for (; found + 1 < fields; ++found) {
            const size_t tab = line.find('\t');
            if (tab == std::string_view::npos) break;
            split[found] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        }
        if (found + 1 < fields) continue;
        // This slot exists only when `fields` is at least 1.
        split[found] = line;
        row(split.data());
    }
}

std::string UnescapeTsvText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

}  // namespace resources
