#include "common/media/save_jpeg_with_exif.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/base/debug_log.h"
#include "common/base/os_file.h"
#include "common/base/path_util.h"
#include "common/base/qiv_exception.h"
#include "common/base/version_util.h"
#include "common/media/replacement_file.h"
#include "platform/base/known_folders.h"
#include "platform/image/image_property_set.h"
#include "platform/image/jpeg_encoder.h"

namespace {

using platform::ImageProperty;

std::string Format(const char* format, auto... values) {
    char text[128];
    const int n = std::snprintf(text, sizeof text, format, values...);
    return std::string(text, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
}

platform::CImagePropertySet BuildProperties(int32_t width, int32_t height, const char* model,
                                            const MakerNoteBuf_t* note, const platform::LocalTime& time) {
    const FileVersion version = GetOwnFileVersion();
    std::string software = Format("ORVIKA Panoscope(Win) v%d.%d.%d.%d", version.major, version.minor, version.build,
                                  version.revision);
    if (software.size() > 63) software.resize(63);
    static constexpr uint8_t kExifVersion[] = {'0', '2', '3', '0'};
    static constexpr uint8_t kFlashpixVersion[] = {'0', '1', '0', '0'};
    static constexpr uint8_t kComponents[] = {1, 2, 3, 0};

    std::vector<ImageProperty> items = {
        ImageProperty::Ascii(0x010F, kCameraMakerName),
        ImageProperty::Ascii(0x0110, model ? model : ""),
        ImageProperty::Undefined(0x9000, kExifVersion),
        ImageProperty::Ascii(0x0131, software),
        ImageProperty::Long(0xA002, static_cast<uint32_t>(width)),
        ImageProperty::Long(0xA003, static_cast<uint32_t>(height)),
        ImageProperty::Rational(0x011A, 72, 1),
        ImageProperty::Rational(0x011B, 72, 1),
        ImageProperty::Short(0x0213, 2),
        ImageProperty::Short(0x0128, 2),
        ImageProperty::Undefined(0xA000, kFlashpixVersion),
        ImageProperty::Undefined(0x9101, kComponents),
        ImageProperty::Short(0xA001, 1),
    };
    if (note && note->Length() > 0) items.push_back(ImageProperty::Undefined(0x927C, note->block));
    items.push_back(ImageProperty::Ascii(0x0132, Format("%04d:%02d:%02d %02d:%02d:%02d", time.year, time.month, time.day,
                                                        time.hour, time.minute, time.second)));
    platform::CImagePropertySet set;
    for (const ImageProperty& item : items) {
        // A property that cannot be set is left out; the picture is written without it.
        if (!set.Set(item)) LogPrint(1, QIV_HERE, "property 0x%04X not set\n", item.id);
    }
    return set;
}

// Writes all of `bytes` into the open file. SetSize flushes first, so a full disk is seen here
// rather than lost in the close.
bool WriteWhole(COSFile& file, const std::vector<uint8_t>& bytes) {
    const int64_t size = static_cast<int64_t>(bytes.size());
    return file.Write(bytes.data(), size) == size && file.SetSize(size) == 0;
}

}  // namespace

bool SaveJpegWithExif(const std::string& path, int32_t width, int32_t height, const uint8_t* pixels, const char* model,
                      const MakerNoteBuf_t* note, const platform::LocalTime& time, PictureProjection projection) {
    const platform::CImagePropertySet properties = BuildProperties(width, height, model, note, time);
    std::vector<platform::JpegSegment> segments;
    std::vector<uint8_t> exif = properties.BuildExifBlock();
    if (!exif.empty()) {
        std::vector<uint8_t> data = {'E', 'x', 'i', 'f', 0, 0};
        data.insert(data.end(), exif.begin(), exif.end());
        segments.push_back({0xE1, std::move(data)});
    }
    std::vector<uint8_t> jpeg;
    std::string error;
    if (!platform::CJpegEncoder::Encode(pixels, width, height, static_cast<size_t>(width) * 4,
                                        platform::CJpegEncoder::kDefaultQuality, segments, jpeg, &error)) {
        LogPrint(1, QIV_HERE, "%s\n", error.c_str());
        return false;
    }
    // The picture is made whole under a hidden name beside `path` and takes that name only then: a
    // failure at any step keeps a file already there as it was, and the hidden file goes.
    CReplacementFile picture(path);
    if (!picture.Create() || !WriteWhole(picture.File(), jpeg)) {
        LogPrint(1, QIV_HERE, "cannot write %s\n", path.c_str());
        return false;
    }
    picture.File().Close();
    if (projection == PictureProjection::Equirectangular && !xmp::_addXMP(picture.TempPath(), width, height))
        return false;
    return picture.Commit();
}

namespace xmp {
namespace {

constexpr int64_t kBlockBytes = 0x80000;

// The failing step's record, logged under the routine's plain name.
CQivException Failure(int line, int64_t value) { return SetException("_addXMP", line, value); }

// Creates the temporary file for this user only: never through a link, never another's file. A
// file of ours left by an earlier run is replaced.
bool CreatePrivateFile(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        struct stat st{};
        if (errno != EEXIST || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            return false;
        }
        ::unlink(path.c_str());
    }
    return false;
}

// Copies `from` (at its position) to `to` (at its position) to the end of `from`, block by block.
bool CopyRest(COSFile& from, COSFile& to, std::vector<uint8_t>& buffer) {
    for (;;) {
        const int64_t n = from.Read(buffer.data(), kBlockBytes);
        if (n < 0) return false;
        if (n == 0) return true;
        if (to.Write(buffer.data(), n) != n) return false;
    }
}

}  // namespace

std::string FormatPacket(int32_t width, int32_t height) {
    char packet[1024];
    const int n = std::snprintf(
        packet, sizeof packet,
        "<?xpacket begin=\"%c%c%c\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core 5.5.0\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
        "xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" GPano:UsePanoramaViewer=\"True\" "
        "GPano:ProjectionType=\"equirectangular\" GPano:CroppedAreaImageWidthPixels=\"%d\" "
        "GPano:CroppedAreaImageHeightPixels=\"%d\" GPano:FullPanoWidthPixels=\"%d\" GPano:FullPanoHeightPixels=\"%d\"/>"
        "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>",
        0xEF, 0xBB, 0xBF, width, height, width, height);
    return std::string(packet, n < 0 ? 0 : static_cast<size_t>(n));
}

bool _addXMP(const std::string& path, int32_t width, int32_t height) {
    COSFile jpeg;
    COSFile temp;
    std::string tempPath;
    bool tempCreated = false;
    bool keepTemp = false;
    bool ok = false;
    try {
        // 1. The packet; the console shows it once, as its length is taken from that write.
        const std::string packet = FormatPacket(width, height);
        LogPrint(1, nullptr, 0, "%s\n", packet.c_str());
        const uint32_t packetLength = static_cast<uint32_t>(packet.size());
        if (packetLength == 0 || packetLength + 31 > 0xFFFF) throw Failure(__LINE__, packetLength);

        // 2. The temporary file's path.
        tempPath = platform::TempFolder() + kTempFileName;
        if (!PathFitsMaxPath(tempPath)) throw Failure(__LINE__, static_cast<int64_t>(tempPath.size()));

        // 3. SOI.
        if (!jpeg.Open(path.c_str(), COSFile::kReadWrite)) throw Failure(__LINE__, errno);
        const int64_t fileSize = jpeg.GetSize();
        uint8_t soi[2] = {};
        if (jpeg.Read(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) throw Failure(__LINE__, soi[0] << 8 | soi[1]);

        // 4. The insertion point: after the first APP1 segment.
        int64_t insertAt = 0;
        for (;;) {
            uint8_t head[4];
            if (jpeg.Read(head, 4) != 4) throw Failure(__LINE__, jpeg.Tell());
            const int segmentLength = head[2] << 8 | head[3];
            // A scan or the end of the picture before an APP1, or a broken segment: nothing to insert after.
            if (head[0] != 0xFF || head[1] == 0xDA || head[1] == 0xD9 || segmentLength < 2) {
                throw Failure(__LINE__, head[0] << 8 | head[1]);
            }
            const int64_t next = jpeg.Tell() + segmentLength - 2;
            if (next > fileSize || jpeg.Seek(next, 0) != next) throw Failure(__LINE__, next);
            if (head[1] == 0xE1) {
                insertAt = next;
                break;
            }
        }
        if (insertAt <= 0) throw Failure(__LINE__, insertAt);

        // 5. The rest of the file into the temporary file.
        if (!CreatePrivateFile(tempPath)) throw Failure(__LINE__, errno);
        tempCreated = true;
        if (!temp.Open(tempPath.c_str(), COSFile::kReadWrite | COSFile::kCreate)) throw Failure(__LINE__, errno);
        std::vector<uint8_t> buffer(kBlockBytes);
        if (!CopyRest(jpeg, temp, buffer) || temp.Tell() != fileSize - insertAt || temp.SetSize(temp.Tell()) != 0) {
            throw Failure(__LINE__, temp.Tell());
        }

        // 6 and 7. The segment, then the rest back after it. The file only grows here; if a write
        // fails, the original rest goes back to the insertion point and the file to its old size.
        std::vector<uint8_t> segment = {0xFF, 0xE1, static_cast<uint8_t>((packetLength + 31) >> 8),
                                        static_cast<uint8_t>((packetLength + 31) & 0xFF)};
        segment.insert(segment.end(), kApp1Identifier, kApp1Identifier + sizeof kApp1Identifier);  // with its zero
        segment.insert(segment.end(), packet.begin(), packet.end());
        const bool rewritten = jpeg.Seek(insertAt, 0) == insertAt &&
                               jpeg.Write(segment.data(), static_cast<int64_t>(segment.size())) ==
                                   static_cast<int64_t>(segment.size()) &&
                               temp.SeekToBegin() == 0 && CopyRest(temp, jpeg, buffer) &&
                               jpeg.Tell() == fileSize + static_cast<int64_t>(segment.size()) &&
                               jpeg.SetSize(jpeg.Tell()) == 0;  // flushes: a full disk shows here
        if (!rewritten) {
            // A stream whose write failed may still hold the failed bytes: restore through a new one.
            jpeg.Close();
            const bool restored = jpeg.Open(path.c_str(), COSFile::kReadWrite) && jpeg.Seek(insertAt, 0) == insertAt &&
                                  temp.SeekToBegin() == 0 && CopyRest(temp, jpeg, buffer) &&
                                  jpeg.SetSize(fileSize) == 0;
            if (!restored) {
                keepTemp = true;
                LogPrint(1, nullptr, 0, "%s could not be restored; its bytes from %lld are kept in %s\n", path.c_str(),
                         static_cast<long long>(insertAt), tempPath.c_str());
            }
            throw Failure(__LINE__, restored ? 0 : -1);
        }
        ok = true;
    } catch (const CQivException& record) {
        LogException(record);
    }
    // 8. Clean up in every case.
    temp.Close();
    jpeg.Close();
    if (tempCreated && !keepTemp) ::unlink(tempPath.c_str());
    return ok;
}

}  // namespace xmp
