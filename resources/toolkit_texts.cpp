#include "resources/toolkit_texts.h"

#include "resources/embedded_blob.h"

extern const resources::EmbeddedBlob kToolkitTextBlobs[];
extern const size_t kToolkitTextBlobs_count;

namespace resources {
namespace {

std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

std::vector<ToolkitText> Parse(std::string_view data) {
    std::vector<ToolkitText> texts;
    while (!data.empty()) {
        const size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        const size_t first = line.find('\t');
        const size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
        if (second == std::string_view::npos) continue;
        texts.push_back({std::string(line.substr(0, first)), Unescape(line.substr(first + 1, second - first - 1)),
                         Unescape(line.substr(second + 1))});
    }
    return texts;
}

}  // namespace

std::vector<ToolkitText> LoadToolkitTexts(std::string_view code) {
    for (size_t i = 0; i < kToolkitTextBlobs_count; ++i)
        if (code == kToolkitTextBlobs[i].key)
            return Parse({reinterpret_cast<const char*>(kToolkitTextBlobs[i].data), kToolkitTextBlobs[i].size});
    return {};
}

}  // namespace resources
