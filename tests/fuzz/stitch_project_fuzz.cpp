// Stitch project files: any file is read or refused without harm; a project that was read is
// written, read again and written again to the very same bytes.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/stitch/project_file.h"
#include "common/base/os_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool ReadProject(const std::string& path, ProjectFileData_t& project) {
    ResetProject(project);
    COSFile file;
    if (!file.Open(path.c_str(), COSFile::kRead)) return false;
    CProjectFile reader;
    return reader.Read(file, project) == 0;
}

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::TempFile input(data, size, "input.vrpj");
    ProjectFileData_t project;
    if (!input.written() || !ReadProject(input.path(), project)) return 0;

    const fuzz::TempFile first(nullptr, 0, "first.vrpj"), second(nullptr, 0, "second.vrpj");
    if (CProjectFile::Write(first.path(), project) != CProjectFile::WriteResult::kWritten) return 0;
    ProjectFileData_t again;
    fuzz::Check(ReadProject(first.path(), again), "a written project reads back");
    fuzz::Check(CProjectFile::Write(second.path(), again) == CProjectFile::WriteResult::kWritten, "it is written again");
    fuzz::Check(Bytes(first.path()) == Bytes(second.path()), "a project read back is written to the same bytes");
    return 0;
}
