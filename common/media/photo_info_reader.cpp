// The photo path of the media-information reader: picture size, EXIF model and date, and the
// camera's maker note.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/media/exif_reader.h"
#include "common/media/image_info.h"
#include "common/media/jpeg_parser.h"
#include "common/media/maker_note.h"
#include "common/media/pose_track.h"

namespace qivutil {
namespace {

// ASCII item text up to its NUL or its end.
std::string AsciiText(const ExifItem_t& item) {
    // Without a NUL the search yields the end, so the whole value is taken.
    const auto nul = std::find(item.value.begin(), item.value.end(), uint8_t{0});
    return std::string(item.value.begin(), nul);
}

// Leaves info.model untouched when the item is missing or not ASCII. Longer text is cut to leave
// room for the NUL, and padding spaces are dropped before GetProductKind sees the name. One
// character is kept, so a text of spaces becomes a single space.
void ReadModel(const CExifReader& exif, ImageInfo_t& info) {
    const auto item = GetExifItem(exif, kTagModel);
    if (!item || item->type != kExifAscii) return;
    std::string text = AsciiText(*item).substr(0, sizeof info.model - 1);
    while (text.size() > 1 && text.back() == ' ') text.pop_back();
    std::memcpy(info.model, text.c_str(), text.size() + 1);
}

// One parsed number is enough: a text holding only a year sets it and puts 0 in the other fields,
// because v starts at zero. Text that does not begin with a number changes nothing.
void ReadDateTime(const CExifReader& exif, ImageInfo_t& info) {
    const auto item = GetExifItem(exif, kTagDateTime);
    if (!item || item->type != kExifAscii) return;
    int v[6] = {};
    if (std::sscanf(AsciiText(*item).c_str(), "%d:%d:%d %d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) < 1) {
        return;
    }
    info.year = static_cast<uint16_t>(v[0]);
    info.month = static_cast<uint8_t>(v[1]);
    info.day = static_cast<uint8_t>(v[2]);
    info.hour = static_cast<uint8_t>(v[3]);
    info.minute = static_cast<uint8_t>(v[4]);
    info.second = static_cast<uint8_t>(v[5]);
}

// The file's creation time (its last change where the file system keeps none), local time.
void DateFromFile(const char* utf8Path, ImageInfo_t& info) {
    struct statx st{};
    if (statx(AT_FDCWD, utf8Path, 0, STATX_BTIME | STATX_MTIME, &st) != 0) {
        LogPrint(1, nullptr, 0, "err:%d\n", errno);
        return;
    }
    // statx reports in stx_mask which times it could supply, so the creation time is used only if
    // its bit is set.
    const time_t seconds = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec;
    struct tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return;
    // tm_year counts from 1900 and tm_mon from 0.
    info.year = static_cast<uint16_t>(local.tm_year + 1900);
    info.month = static_cast<uint8_t>(local.tm_mon + 1);
    info.day = static_cast<uint8_t>(local.tm_mday);
    info.hour = static_cast<uint8_t>(local.tm_hour);
    info.minute = static_cast<uint8_t>(local.tm_min);
    info.second = static_cast<uint8_t>(local.tm_sec);
}

// Steps that need the opened picture; false only for a known camera's unmarked maker note.
bool ReadPicture(const CJpegParser& jpeg, ImageInfo_t& info) {
    info.width = jpeg.Width();
    info.height = jpeg.Height();
    info.fmtText[0] = '\0';
    CExifReader exif;
    exif.Parse(jpeg.Exif().data(), jpeg.Exif().size());
    ReadModel(exif, info);
    ReadDateTime(exif, info);
    info.codecKind = 0;
    // The product comes from the model read above, and ParseMakerNote needs it to work out the
    // orientation.
    info.product = GetProductKind(info.model);
    info.modelKnown = info.product != -1 ? 1 : 0;
    // Another maker's photo is a success with size, model and date only; its maker note is not
    // interpreted.
    if (!info.modelKnown) return true;

    const auto note = GetExifItem(exif, kTagMakerNote);
    MakerNoteValues_t values;
    if (!note || note->type != kExifUndefined) {
        ResolveViewKind(info, -1, -1);  // no maker note: the aspect rule
        return true;
    }
    // On failure the size, model and date already stored in info stay there.
    if (!ParseMakerNote(note->value.data(), note->value.size(), info, values)) return false;
    ResolveViewKind(info, values.viewMode, values.vrType);

    // Clears poses left in a reused info, so that skipping BuildStillPose leaves none.
    info.pose.count = 0;
    info.pose.matrices.clear();
    // Zero gravity gives no direction to build a pose from, and -1 marks an orientation that could
    // not be determined.
    if (info.orientation != -1 && !(info.gravity == Gravity_t{})) BuildStillPose(info);
    return true;
}

}  // namespace

// Reads into a separate ImageInfo_t, so on failure the caller's info is unchanged and on success
// only the six date and time fields are replaced. Unlike _getJpgInfo it does not fall back on the
// file's own time; a missing or zero year returns false.
bool GetJpgExifDate(const char* utf8Path, ImageInfo_t* info) {
    if (info == nullptr) return false;
    ImageInfo_t dated;
    COSFile file;
    if (!file.Open(utf8Path, COSFile::kRead)) return false;
    CJpegParser jpeg;
    if (jpeg.Parse(file)) {
        CExifReader exif;
        exif.Parse(jpeg.Exif().data(), jpeg.Exif().size());
        ReadDateTime(exif, dated);
    }
    file.Close();
    if (dated.year == 0) return false;
    info->year = dated.year;
    info->month = dated.month;
    info->day = dated.day;
    info->hour = dated.hour;
    info->minute = dated.minute;
    info->second = dated.second;
    return true;
}

// Fills info from the picture, then supplies a date if there is none. The result tells whether the
// picture was read, not whether a date was found.
bool _getJpgInfo(const char* utf8Path, ImageInfo_t* info) {
    if (info == nullptr) return false;
    bool result = false;
    COSFile file;
    if (file.Open(utf8Path, COSFile::kRead)) {
        CJpegParser jpeg;
        if (jpeg.Parse(file)) {
            result = ReadPicture(jpeg, *info);
        } else {
            LogPrint(1, QIV_HERE, "not a readable JPEG: %s\n", utf8Path);
        }
        file.Close();
    }
    // Runs even when opening or parsing failed, so info may gain a date although the result is
    // false. A year already in info on entry also prevents the fallback.
    if (info->year == 0) DateFromFile(utf8Path, *info);
    return result;
}

}  // namespace qivutil
