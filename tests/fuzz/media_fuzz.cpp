// libFuzzer target for the JPEG and MP4 readers: the input is read as a photo and as a movie
// (with poses), and its bytes are handed straight to the EXIF, maker-note, camera-item and pose
// parsers. See tests/fuzz/CMakeLists.txt.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/media/exif_reader.h"
#include "common/media/image_info.h"
#include "common/media/maker_note.h"
#include "common/media/pose_track.h"
#include "common/media/udta_items.h"

namespace {

std::string TempPath(const char* extension) {
    return "/tmp/orvika-media-fuzz-" + std::to_string(::getpid()) + extension;
}

void ReadAsFile(const uint8_t* data, size_t size, const char* extension) {
    const std::string path = TempPath(extension);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        qivutil::ImageInfo_t info;
        qivutil::GetImageInfo(path.c_str(), &info, true);
        std::remove(path.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAsFile(data, size, ".jpg");
    ReadAsFile(data, size, ".mp4");

    qivutil::CExifReader exif;
    exif.Parse(data, size);
    qivutil::ImageInfo_t info;
    qivutil::MakerNoteValues_t values;
    qivutil::ParseMakerNote(data, size, info, values);
    qivutil::CameraItemValues_t items;
    qivutil::PoseTables_t tables;
    qivutil::ReadCameraItems(data, size, size + 8, true, info, items, tables);
    if (tables.seen) {
        info.frameRate = 30;
        info.modelKnown = 1;
        qivutil::BuildMoviePoseTrack(info, tables);
    }
    return 0;
}
