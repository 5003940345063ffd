// The profile's text: whatever a file holds parses without harm, and what the parser kept is
// written so that it parses again, without a problem, to the very same document.
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/reg_document.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> problems;
    const platform::RegDocument first = platform::RegDocument::Parse(text, &problems);
    const std::string written = first.Serialize();
    std::vector<std::string> again_problems;
    const platform::RegDocument again = platform::RegDocument::Parse(written, &again_problems);
    fuzz::Check(again_problems.empty(), "a written profile parses without problems");
    fuzz::Check(again.Serialize() == written, "a written profile reads back as the same document");
    if (problems.empty()) fuzz::Check(platform::RegDocument::Parse(written, nullptr).Serialize() == written, "stable");
    return 0;
}
