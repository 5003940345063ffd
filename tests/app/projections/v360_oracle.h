#pragma once
// FFmpeg's v360 filter as an outside reference for the views: it shares none of our code or
// conventions, so a view that agrees with it is right in orientation, handedness, field of view and
// lens mapping. The pictures are made at test time (lavfi sources, drawtext labels) and cached in
// the build folder; v360 runs with bilinear interpolation, as our sampler does.
//
// Agreement is judged over the pixels lit in both pictures: the PSNR of their colours and the median
// length of a dense optical flow (Farneback) from ours to the reference, which measures how far the
// content sits from where v360 puts it.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace v360_oracle {

inline std::string MediaDir() {
    static const std::string dir = [] {
        const std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/test_media/projections";
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output of a shell command (binary-safe); empty when it fails.
inline std::vector<uint8_t> RunBytes(const std::string& command) {
    std::vector<uint8_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
    if (pclose(pipe) != 0) out.clear();
    return out;
}

// A raw BGRA picture made once by ffmpeg from a lavfi graph (written under a temporary name, then
// renamed, so that test processes side by side never read half a file). Returns its path, or empty.
inline std::string LavfiPicture(const std::string& name, const std::string& graph) {
    const std::string path = MediaDir() + "/" + name + ".bgra";
    if (std::filesystem::exists(path)) return path;
    const std::string temporary = MediaDir() + "/tmp" + std::to_string(getpid()) + "_" + name + ".bgra";
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i \"" + graph +
                                "\" -frames:v 1 -pix_fmt bgra -f rawvideo '" + temporary + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::filesystem::rename(temporary, path);
    return path;
}

// The equirectangular test card of width x height (2:1): colour bars with a diagonal band and a
// noise field (testsrc2), a grid every 32 pixels, and text labels at the front, the sides, the
// back, up, down, the sky and the ground. Text read backwards shows a mirrored view at a glance.
// A slight blur keeps the one-pixel lines and the noise from turning into aliasing that depends on
// where each side's samples happen to fall.
inline std::string TextCard(int width, int height) {
    const std::string font = "fontfile=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc:fontsize=" +
                             std::to_string(height / 11) + ":fontcolor=black:borderw=3:bordercolor=white";
    auto label = [&](const char* text, double x, double y) {
        char place[96];
        std::snprintf(place, sizeof place, ":x=%d-tw/2:y=%d-th/2", static_cast<int>(x * width),
                      static_cast<int>(y * height));
        return ",drawtext=" + font + ":text='" + text + "'" + place;
    };
    const std::string graph = "testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) +
                              ":d=1,drawgrid=w=32:h=32:t=1:c=white@0.6" + label("FRONT", 0.5, 0.5) +
                              label("RIGHT", 0.75, 0.42) + label("LEFT", 0.25, 0.6) + label("BACK", 0.07, 0.47) +
                              label("UP 45", 0.53, 0.25) + label("DOWN 45", 0.6, 0.74) + label("SKY", 0.41, 0.07) +
                              label("GROUND", 0.68, 0.91) + ",gblur=sigma=2";
    return LavfiPicture("text_card_" + std::to_string(width) + "x" + std::to_string(height), graph);
}

// A card for handedness: mid grey with three coloured squares around the front (red right of and
// above the centre, green left of it, blue below it), so that the triangle red -> green -> blue
// turns one way in a view and the other way in its mirror image.
inline std::string MarkerCard(int width, int height) {
    const int s = height / 16;
    auto box = [&](double x, double y, const char* colour) {
        return ",drawbox=x=" + std::to_string(static_cast<int>(x * width) - s / 2) +
               ":y=" + std::to_string(static_cast<int>(y * height) - s / 2) + ":w=" + std::to_string(s) +
               ":h=" + std::to_string(s) + ":color=" + colour + ":t=fill";
    };
    const std::string graph = "color=c=0x808080:s=" + std::to_string(width) + "x" + std::to_string(height) +
                              ":d=1" + box(0.56, 0.42, "red") + box(0.45, 0.46, "lime") + box(0.52, 0.6, "blue");
    return LavfiPicture("marker_card_" + std::to_string(width) + "x" + std::to_string(height), graph);
}

// v360 applied to a raw picture (BGRA unless pixelFormat says otherwise): options after "v360="
// (input and output projection, angles, fields of view, size); BGRA pixels of the output, empty on
// failure.
inline std::vector<uint8_t> V360(const std::string& picture, int width, int height, const std::string& options,
                                 const std::string& pixelFormat = "bgra") {
    // A YUV 4:2:0 picture is remapped with its chroma brought to full size first (the chroma of
    // v360's own 4:2:0 output would be half as sharp as our views', which interpolate it per pixel).
    const bool yuv = pixelFormat != "bgra";
    const std::string command = "ffmpeg -nostdin -v error -f rawvideo -pix_fmt " + pixelFormat + " -s " +
                                std::to_string(width) + "x" + std::to_string(height) + " -i '" + picture +
                                "' -sws_flags bilinear+full_chroma_int+accurate_rnd -vf \"" +
                                (yuv ? "format=yuv444p," : "") + "v360=" + options +
                                ":interp=line\" -frames:v 1 -pix_fmt bgra -f rawvideo -";
    return RunBytes(command);
}

// A picture through v360 into a new raw file of the media folder (cached); its path, or empty.
inline std::string V360File(const std::string& picture, int width, int height, const std::string& options,
                            const std::string& name) {
    const std::string path = MediaDir() + "/" + name + ".bgra";
    if (std::filesystem::exists(path)) return path;
    const std::vector<uint8_t> pixels = V360(picture, width, height, options);
    if (pixels.empty()) return {};
    const std::string temporary = MediaDir() + "/tmp" + std::to_string(getpid()) + "_" + name + ".bgra";
    std::ofstream(temporary, std::ios::binary)
        .write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    std::filesystem::rename(temporary, path);
    return path;
}

// Our views' parameters as v360 options (see v360_oracle_test.cpp for how they relate).
namespace fields {

inline constexpr double kPi = 3.14159265358979323846;

inline double Degrees(double radians) { return radians * 180.0 / kPi; }

// Where the sphere views keep their focal factor: the equirectangular-source fish-eye and little
// planet share F = 2.9670596 / k and f = sqrt(1/a^2 + 1) / tan(F / 2).
inline double ErFocal(float zoom, double aspect) {
    const double k = std::pow(std::max(zoom - 0.5, 0.0), 2.5) / std::pow(1.5, 2.5) + 1.0;
    const double field = 2.967059645166576 / k;
    return std::sqrt(1.0 / (aspect * aspect) + 1.0) / std::tan(field / 2.0);
}

// v360 takes angles in -180..180.
inline double Wrapped(double degrees) { return std::remainder(degrees, 360.0); }

inline std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// v360's output projection with the fields of view of our views in a window of the aspect a.
inline std::string PerspectiveFields(double a, float zoom) {  // Magic Flat
    const double t = std::tan(0.567232) / zoom;
    return "flat:h_fov=" + Fixed(Degrees(2 * std::atan(a * t))) + ":v_fov=" + Fixed(Degrees(2 * std::atan(t)));
}
inline std::string EquisolidFields(double a, double focal) {  // fish-eye
    return "equisolid:h_fov=" + Fixed(Degrees(4 * std::asin(1 / focal))) +
           ":v_fov=" + Fixed(Degrees(4 * std::asin(1 / (focal * a))));
}
inline std::string StereographicFields(double a, double focal) {  // little planet
    return "sg:h_fov=" + Fixed(Degrees(4 * std::atan(1 / focal))) +
           ":v_fov=" + Fixed(Degrees(4 * std::atan(1 / (focal * a))));
}

}  // namespace fields

struct Agreement {
    double psnr_db = 0;          // over the pixels lit in both
    double median_shift_px = 1e9;  // median optical-flow length over the same pixels
    double lit_fraction = 0;     // of the picture, lit in both (rims left out)
};

inline bool Lit(const uint8_t* p) { return std::max({p[0], p[1], p[2]}) > 12; }

// ours and reference: BGRA, width x height, rows top first.
inline Agreement Compare(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& reference, int width,
                         int height) {
    Agreement result;
    const size_t pixels = static_cast<size_t>(width) * height;
    if (ours.size() < pixels * 4 || reference.size() < pixels * 4) return result;
    cv::Mat mask(height, width, CV_8U, cv::Scalar(0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = (static_cast<size_t>(y) * width + x) * 4;
            if (Lit(&ours[i]) && Lit(&reference[i])) mask.at<uint8_t>(y, x) = 255;
        }
    // The rim of a lit area is blended with, and moves with, what lies beyond it: judge the inside.
    cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
    cv::Mat a(height, width, CV_8UC4, const_cast<uint8_t*>(ours.data()));
    cv::Mat b(height, width, CV_8UC4, const_cast<uint8_t*>(reference.data()));
    cv::Mat grayA, grayB, flow;
    cv::cvtColor(a, grayA, cv::COLOR_BGRA2GRAY);
    cv::cvtColor(b, grayB, cv::COLOR_BGRA2GRAY);
    cv::calcOpticalFlowFarneback(grayA, grayB, flow, 0.5, 3, 15, 3, 5, 1.2, 0);
    double squared = 0;
    std::vector<float> lengths;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!mask.at<uint8_t>(y, x)) continue;
            const size_t i = (static_cast<size_t>(y) * width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                const double d = static_cast<double>(ours[i + c]) - reference[i + c];
                squared += d * d;
            }
            const cv::Point2f f = flow.at<cv::Point2f>(y, x);
            lengths.push_back(std::hypot(f.x, f.y));
        }
    if (lengths.empty()) return result;
    result.lit_fraction = static_cast<double>(lengths.size()) / static_cast<double>(pixels);
    const double mse = squared / (3.0 * static_cast<double>(lengths.size()));
    result.psnr_db = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
    std::nth_element(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2), lengths.end());
    result.median_shift_px = lengths[lengths.size() / 2];
    return result;
}

// The centre of the pixels of one marker colour (BGRA picture); false when there are too few.
enum class Marker { Red, Green, Blue };
inline bool MarkerCentre(const std::vector<uint8_t>& picture, int width, int height, Marker marker, double* cx,
                         double* cy) {
    double sx = 0, sy = 0;
    size_t n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &picture[(static_cast<size_t>(y) * width + x) * 4];
            const int b = p[0], g = p[1], r = p[2];
            const bool hit = marker == Marker::Red     ? r > 180 && g < 90 && b < 90
                             : marker == Marker::Green ? g > 180 && r < 90 && b < 90
                                                       : b > 180 && r < 90 && g < 90;
            if (!hit) continue;
            sx += x;
            sy += y;
            ++n;
        }
    if (n < 4) return false;
    *cx = sx / static_cast<double>(n);
    *cy = sy / static_cast<double>(n);
    return true;
}

// The turn of the triangle red -> green -> blue in a picture: +1 or -1 (the sign of its area in
// pixel coordinates), 0 when a marker is missing or the triangle is degenerate.
inline int MarkerTurn(const std::vector<uint8_t>& picture, int width, int height) {
    double x[3], y[3];
    const Marker markers[3] = {Marker::Red, Marker::Green, Marker::Blue};
    for (int i = 0; i < 3; ++i)
        if (!MarkerCentre(picture, width, height, markers[i], &x[i], &y[i])) return 0;
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (std::fabs(area) < 4.0) return 0;
    return area > 0 ? 1 : -1;
}

}  // namespace v360_oracle
