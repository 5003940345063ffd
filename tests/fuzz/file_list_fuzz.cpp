// libFuzzer target for the camera's file-list document: the input is decoded in both dialects
// with a small limit of files, so that the limit's path is reached too; a document that is not
// read as a list (cut off, malformed, no list, too many files) must add no record. See
// tests/fuzz/CMakeLists.txt. Seeds: tests/fuzz/corpus/file_list_fuzz.
#include <cstdint>
#include <string>
#include <vector>

#include "app/camera/file_list_parser.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::optional<std::string> MakePath(const std::optional<std::string>& path, const char* extension) {
    if (!path) return std::nullopt;
    const size_t dot = path->rfind('.');
    return (dot == std::string::npos ? *path : path->substr(0, dot)) + "." + extension;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The camera's answer as the HTTP worker hands it on: text up to its first zero byte.
    const std::string document(reinterpret_cast<const char*>(data), size);
    for (const FileListDialect dialect : {FileListDialect::kFirstOrThird, FileListDialect::kSecond}) {
        std::vector<reviewfileinfo::FileInfo_t> files(1);  // records are appended after those there
        const FileListResult result = ParseFileList(document.c_str(), dialect, &MakePath, 64, files);
        fuzz::Check(result == FileListResult::kRead || files.size() == 1, "a document not read as a list added records");
        for (const reviewfileinfo::FileInfo_t& file : files) {
            reviewfileinfo::FileInfo_t copy;
            copy.Assign(file);
        }
    }
    return 0;
}
