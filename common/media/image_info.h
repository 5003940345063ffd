#pragma once
#include <cstdint>
#include <vector>

#include "common/media/pose_math.h"

// What a camera photo or movie is: size, date, model and product kind, picture layout, tilt, lens
// parameters, codec, frame rate, audio format and, on request, one pose matrix per movie frame.
namespace qivutil {

struct Rational_t {
    int32_t num = 0;
    int32_t den = 1;
    bool operator==(const Rational_t&) const = default;
};
static_assert(sizeof(Rational_t) == 8);

struct Gravity_t {
    Rational_t x{0, 1};
    Rational_t y{-1, 1};
    Rational_t z{0, 1};
    bool operator==(const Gravity_t&) const = default;
};
static_assert(sizeof(Gravity_t) == 24);

// Product kinds by camera model text (GetProductKind); -1 for any other model.
enum ProductKind : int32_t { kProductQV110 = 0, kProductQV110_4K = 1, kProductQV330 = 2 };

// Picture layouts, the values of SourceKind.
enum ViewKind : int32_t { kViewFisheye = 0, kViewDualLens = 1, kViewEquirect = 2, kViewFlat = 3 };

struct ImageInfo_t {
    struct FramePose_t {
        // One sensor table: samples of x, y, z with their rate per video frame.
        struct AxisParam_t {
            uint32_t count = 0;
            std::vector<Vec3_t> samples;  // `count` samples, owned
            int32_t perFrameNum = 0;
            int32_t perFrameDen = 1;
            int16_t lc = 0;  // start offset in samples ("pofs" item)
            int16_t rs = 0;  // shift in samples ("pofs" item)
            virtual ~AxisParam_t() = default;
            AxisParam_t() = default;
            AxisParam_t(const AxisParam_t&) = default;
            AxisParam_t& operator=(const AxisParam_t&) = default;
        };

        uint32_t count = 0;            // number of pose matrices (frames); 0 = none
        int32_t highRateDual = 0;      // highRate and a two-lens picture
        int32_t highRate = 0;          // the sensor track has more than one sample per frame
        std::vector<PoseMatrix_t> matrices;  // `count` matrices, owned
        AxisParam_t axes[3];           // 0 angular rate (deg/s), 1 acceleration (g), 2 never filled
    };

    uint16_t year = 0;  // 0 = no date
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t codecKind = -1;  // 0 JPEG, 1 "mp4v", 2 "avc1", 3 "hvc1", -1 not determined
    int32_t viewKind = -1;   // ViewKind, -1 not determined
    char model[64] = {};
    char fmtText[64] = {};   // movie "\xa9fmt" item; empty for photos
    int32_t product = -1;    // ProductKind, -1 not determined
    int32_t modelKnown = 0;  // 1 when product != -1
    int32_t iadj = -1;       // lens-adjustment flag 0 / 1, -1 not determined
    char tkvr[11] = {};
    char fwvr[11] = {};
    int32_t width = 0, height = 0;  // pixels
    uint64_t frameCount = 0;        // samples of the video track
    int64_t duration = 0;           // video track duration in timeScale units
    int64_t timeScale = 0;          // video track units per second
    uint64_t sampleDelta = 0;       // first non-zero sample duration, timeScale units
    float frameRate = 0;            // timeScale / sampleDelta; 0 when either is unknown
    uint16_t eis[2] = {0, 0};
    uint16_t eis2[2] = {0, 0};
    FramePose_t pose;
    int32_t audioChannels = 0;
    int64_t audioRateNum = 0, audioRateDen = 1;  // rate x 10000 over 10000
    int32_t audioBits = 0;
    Gravity_t gravity;        // camera tilt
    int32_t orientation = -1; // 0..5, -1 not determined
    // The six second-lens parameters, kept together in this order for the two-lens renderer.
    Rational_t lensPitch, lensYaw, lensRoll, lensCenterX, lensCenterY, lensRadius;

    ImageInfo_t() = default;
    ImageInfo_t(const ImageInfo_t&) = default;
    ImageInfo_t& operator=(const ImageInfo_t&) = default;  // deep copy, poses included
    virtual ~ImageInfo_t() = default;
};

// Fills `info` from a ".jpg" or ".mp4" file (extension compared without regard to case); the record
// is first reset to its defaults. `wantPoses` asks for the per-frame pose track of a movie.
// False for a null record, another extension, a file that cannot be read, or a photo of a known
// camera whose maker note has no byte-order mark. Keeps no state between calls; any thread.
bool GetImageInfo(const char16_t* path, ImageInfo_t* info, bool wantPoses = false);
bool GetImageInfo(const char* utf8Path, ImageInfo_t* info, bool wantPoses = false);

// The photo and movie paths of GetImageInfo (the record is not reset first).
bool _getJpgInfo(const char* utf8Path, ImageInfo_t* info);
// The date of a photo's EXIF DateTime into info's date fields. False, with the fields untouched,
// when the photo names no date or cannot be read (GetImageInfo then takes the file's date).
bool GetJpgExifDate(const char* utf8Path, ImageInfo_t* info);
bool _getMovieInfo(const char* utf8Path, ImageInfo_t* info, bool wantPoses);

// Product kind of a camera model text: exact, case-sensitive comparison; -1 when unknown.
int32_t GetProductKind(const char* model);

// Sets info.viewKind from the camera's view mode and VR type (65535 / -1 when absent), falling
// back to the picture's aspect ratio.
void ResolveViewKind(ImageInfo_t& info, int32_t mode, int32_t vrType);

// Which way the camera points (0..5) from its gravity vector and product kind.
int32_t GetOrientation(const Gravity_t& gravity, int32_t product);

// Seconds since 1904-01-01 00:00:00 (MP4 time) to a calendar date, no time-zone conversion.
void Mp4TimeToDate(ImageInfo_t& date, uint64_t seconds);

}  // namespace qivutil
