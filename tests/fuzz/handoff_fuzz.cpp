// The two hand-off files, picture-to-video (createVid.xml) and upload (corvytup.xml): any file is
// read or refused without harm; a job that was read is written and reads back the same.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "common/handoff/create_vid_bridge.h"
#include "tests/fuzz/fuzz_support.h"
#include "uploader/corv_yt_uploader.h"

namespace {

// Works as a round trip: what the first read accepts is written to a second file and read once
// more, and the two jobs are compared. A refused input or a refused write ends the run quietly,
// since neither is a failure here.
void PictureToVideo(const std::string& path) {
    const std::unique_ptr<CCreateVidBridge::Elements_t> job = CCreateVidBridge::ReadXML(path);
    if (!job) return;
    fuzz::Check(job->srcFileNum == static_cast<int32_t>(job->srcFiles.size()), "the count sizes the list");
    // Made with no bytes, it only reserves a name for WriteXML to fill and removes the file when
    // the function returns.
    const fuzz::TempFile written(nullptr, 0, "createVid-again.xml");
    if (!CCreateVidBridge::WriteXML(*job, written.path())) return;
    const std::unique_ptr<CCreateVidBridge::Elements_t> again = CCreateVidBridge::ReadXML(written.path());
    // Has to stay ahead of the two checks below, which dereference the result; a failed check
    // aborts, so they are not reached with null.
    fuzz::Check(again != nullptr, "a written picture-to-video job reads back");
    fuzz::Check(again->destFile == job->destFile, "its destination reads back");
    fuzz::Check(again->srcFiles == job->srcFiles, "its pictures read back");
}

void Upload(const std::string& path) {
    std::vector<UploadEntry_t> entries;
    int32_t count = 0, index = 0;
    std::optional<std::string> name;
    if (!CCorvYtUploader::ReadXML(path, &entries, &count, &index, &name)) return;
    const fuzz::TempFile written(nullptr, 0, "corvytup-again.xml");
    // A missing account name is written as an empty one, and the last check still demands that it
    // reads back as missing.
    if (!CCorvYtUploader::WriteXMLFile(written.path(), entries, index, name.value_or(""))) return;
    std::vector<UploadEntry_t> entries_again;
    int32_t count_again = 0, index_again = 0;
    std::optional<std::string> name_again;
    fuzz::Check(CCorvYtUploader::ReadXML(written.path(), &entries_again, &count_again, &index_again, &name_again),
                "a written upload job reads back");
    fuzz::Check(entries_again == entries, "its files read back");
    fuzz::Check(index_again == index, "its account index reads back");
    fuzz::Check(name_again == name, "its account name reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::TempFile input(data, size, "handoff.xml");
    // A partly written input would test other bytes than the ones libFuzzer keeps.
    if (!input.written()) return 0;
    ::chmod(input.path().c_str(), 0600);  // as the programs write them
    PictureToVideo(input.path());
    Upload(input.path());
    return 0;
}
