/*
 * Chooses the photo or movie reader by file extension and holds the conversions from raw camera
 * metadata to ImageInfo_t values. Model text becomes a product kind, view mode and VR type a
 * picture layout, gravity an orientation, and MP4 seconds a date. ResolveViewKind needs modelKnown
 * set beforehand, and width and height as well for modes that fall through to the aspect ratio.
 */
#include "common/media/image_info.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "common/base/text_util.h"

namespace qivutil {
namespace {

std::string ExtensionOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

float RationalValue(const Rational_t& r) {
    return r.den == 0 ? 0.0f : static_cast<float>(r.num) / static_cast<float>(r.den);
}

int32_t AspectViewKind(ImageInfo_t& info) {
    if (info.height == 0) return -1;
    // Scaling by 100 keeps two decimals in integer arithmetic: 3840 x 1920 gives 200, which is
    // equirectangular, and 1920 x 1080 gives 177, which is flat.
    const int64_t r = int64_t{info.width} * 100 / info.height;
    if (r >= 199 && r <= 201) {
        // This overwrites any tilt and orientation set before the call, so the order of calls
        // matters.
        info.gravity = Gravity_t{};
        info.orientation = 0;
        return kViewEquirect;
    }
    return r == 100 ? kViewFisheye : kViewFlat;
}

}  // namespace

bool GetImageInfo(const char16_t* path, ImageInfo_t* info, bool wantPoses) {
    if (path == nullptr) return false;
    return GetImageInfo(WideToUtf8(path).c_str(), info, wantPoses);
}

bool GetImageInfo(const char* utf8Path, ImageInfo_t* info, bool wantPoses) {
    if (info == nullptr) return false;
    *info = ImageInfo_t{};
    if (utf8Path == nullptr) return false;
    const std::string extension = ExtensionOf(utf8Path);
    if (strcasecmp(extension.c_str(), "jpg") == 0) return _getJpgInfo(utf8Path, info);
    if (strcasecmp(extension.c_str(), "mp4") == 0) return _getMovieInfo(utf8Path, info, wantPoses);
    return false;
}

int32_t GetProductKind(const char* model) {
    static constexpr struct {
        const char* model;
        int32_t product;
    } kProducts[] = {
        {"VANTO ORVIKA QV110", kProductQV110},
        {"VANTO ORVIKA QV110 4K", kProductQV110_4K},
        {"VANTO ORVIKA QV330XR", kProductQV330},
        {"ORVIKA QV330XR", kProductQV330},
        {"VANTO ORVIKA QV4400XS 4K", kProductQV330},
        {"ORVIKA QV4400XS 4K", kProductQV330},
    };
    if (model == nullptr) return -1;
    for (const auto& entry : kProducts) {
        if (std::strcmp(model, entry.model) == 0) return entry.product;
    }
    return -1;
}

void ResolveViewKind(ImageInfo_t& info, int32_t mode, int32_t vrType) {
    if (info.modelKnown == 0) {
        info.viewKind = -1;
    } else if (mode == 0) {
        // Mode 0 relies on the VR type alone: a type other than 1 or 2 gives -1, without trying
        // the aspect ratio.
        info.viewKind = vrType == 1 ? kViewEquirect : vrType == 2 ? kViewDualLens : -1;
    } else if (mode == 1) {
        info.viewKind = kViewFisheye;
    } else if (mode == 2) {
        info.viewKind = kViewFlat;
    } else {
        info.viewKind = AspectViewKind(info);
    }
}

int32_t GetOrientation(const Gravity_t& gravity, int32_t product) {
    const float x = RationalValue(gravity.x), y = RationalValue(gravity.y), z = RationalValue(gravity.z);
    // z is tested before x, so a tilt with x = 0.8 and z = 0.6 gives 3 for every product.
    if (z < -0.5f) return 2;
    if (z > 0.5f) return 3;
    if (x < -0.5f || x > 0.5f) {
        if (x > 0) return product == kProductQV110 ? 5 : product == kProductQV110_4K ? 0 : 4;
        return product == kProductQV110 ? 4 : product == kProductQV110_4K ? 1 : 5;
    }
    if (y >= 0) return product == kProductQV110_4K ? 5 : 1;
    return product == kProductQV110_4K ? 4 : 0;
}

void Mp4TimeToDate(ImageInfo_t& date, uint64_t seconds) {
    static constexpr int kMonthStarts[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    date.second = static_cast<uint8_t>(seconds % 60);
    seconds /= 60;
    date.minute = static_cast<uint8_t>(seconds % 60);
    seconds /= 60;
    date.hour = static_cast<uint8_t>(seconds % 24);
    uint64_t days = seconds / 24;
    auto isLeap = [](uint64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    // Whole 400-year cycles first, so that a hostile 64-bit time cannot keep the loop busy.
    uint64_t year = 1904 + days / 146097 * 400;
    // 146097 days make one 400-year cycle, so the loop below steps over at most 399 years.
    days %= 146097;
    for (;;) {
        const uint64_t yearDays = isLeap(year) ? 366 : 365;
        if (days < yearDays) break;
        days -= yearDays;
        ++year;
    }
    const bool leap = isLeap(year);
    // Scans down from December to the last month starting on or before the day. Day 59 of 1904,
    // counted from 0, lies before March, which starts at 60 in a leap year, so it is February 59 -
    // 31 + 1 = 29.
    int month = 11;
    while (month > 0 && days < static_cast<uint64_t>(kMonthStarts[month] + (leap && month >= 2 ? 1 : 0))) --month;
    days -= kMonthStarts[month] + (leap && month >= 2 ? 1 : 0);
    date.year = static_cast<uint16_t>(year);
    date.month = static_cast<uint8_t>(month + 1);
    date.day = static_cast<uint8_t>(days + 1);
}

}  // namespace qivutil
