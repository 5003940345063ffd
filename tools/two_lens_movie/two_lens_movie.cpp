#include "tools/two_lens_movie/two_lens_movie.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "common/media/byte_order.h"
#include "common/media/camera_meta_items.h"
#include "common/media/udta_item_writer.h"

extern char** environ;

namespace two_lens_movie {
namespace {

// A two-lens model: the viewer takes its movies as two lenses side by side (lens type 5).
constexpr const char* kModel = "VANTO ORVIKA QV330XR";
constexpr int32_t kDenominator = 1000;

struct Vec_t {
    double x, y, z;
};

double RollRateDegreesPerSecond(const Spec_t& spec, double seconds) {
    const double w = 2.0 * std::numbers::pi / spec.rockPeriodSeconds;
    return spec.rockDegrees * w * std::cos(w * seconds);
}

// The model's sensor axes from the reader's: the reader turns (x, y, z) into (y, -x, -z).
Vec_t ToSensorAxes(const Vec_t& v) { return {-v.y, v.x, -v.z}; }

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    qivutil::WriteBe32(b, v);
    out.insert(out.end(), b, b + 4);
}

void PutSample(std::vector<uint8_t>& out, const Vec_t& v) {
    for (double c : {v.x, v.y, v.z}) {
        PutBe32(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(c * kDenominator))));
        PutBe32(out, kDenominator);
    }
}

std::string Quoted(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + ("'" + a + "'");
    return line;
}

// Runs a program found on PATH with `args` (args[0] its name) and waits for it; no shell.
bool RunProgram(const std::vector<std::string>& args, std::string* error) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ); rc != 0) {
        *error = "cannot start " + args[0] + ": " + std::strerror(rc);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *error = "lost " + args[0];
            return false;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = args[0] + " failed: " + Quoted(args);
        return false;
    }
    return true;
}

std::vector<std::string> FfmpegArgs(const Spec_t& spec, const std::string& output) {
    // The scene is an equirectangular picture at half the movie's size: a moving, tinted testsrc2
    // sky over a testsrc ground, a grid every 30 degrees and a yellow horizon, seen by two
    // 200-degree fisheye lenses looking front and back.
    const std::string half = std::to_string(spec.width / 2) + "x" + std::to_string(spec.height / 4);
    const std::string rate = ":r=" + std::to_string(spec.framesPerSecond) + ":d=" + std::to_string(spec.seconds);
    const std::string graph =
        "[0:v]lutrgb=r=val*0.45:g=val*0.75[sky];[1:v]lutrgb=g=val*0.8:b=val*0.35[ground];"
        "[sky][ground]vstack,drawgrid=w=iw/12:h=ih/6:t=2:c=white@0.9,"
        "drawbox=y=ih/2-2:w=iw:h=4:c=yellow:t=fill,"
        "v360=input=e:output=dfisheye:h_fov=200:v_fov=200:roll=" + std::to_string(spec.sceneRollDegrees) + ":w=" +
        std::to_string(spec.width) + ":h=" + std::to_string(spec.height) + ",format=yuv420p[v]";
    return {"ffmpeg", "-nostdin", "-v", "error", "-y",
            "-f", "lavfi", "-i", "testsrc2=s=" + half + rate,
            "-f", "lavfi", "-i", "testsrc=s=" + half + rate,
            "-f", "lavfi", "-i", "sine=f=440:r=48000:d=" + std::to_string(spec.seconds),
            "-filter_complex", graph, "-map", "[v]", "-map", "2:a",
            "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-g", std::to_string(spec.framesPerSecond),
            "-c:a", "aac", "-shortest", "-metadata", "creation_time=2026-01-02T03:04:05Z",
            "-f", "mp4", output};
}

}  // namespace

float RollDegrees(const Spec_t& spec, double seconds) {
    return static_cast<float>(spec.leanDegrees +
                              spec.rockDegrees * std::sin(2.0 * std::numbers::pi * seconds / spec.rockPeriodSeconds));
}

std::vector<uint8_t> PoseItemData(const Spec_t& spec) {
    const uint32_t frames = static_cast<uint32_t>(spec.framesPerSecond * spec.seconds);
    const uint32_t perFrame = static_cast<uint32_t>(spec.samplesPerFrame);
    const uint32_t count = frames * perFrame;
    const double sampleSeconds = 1.0 / (spec.framesPerSecond * static_cast<double>(spec.samplesPerFrame));

    std::vector<uint8_t> data(4, 0);  // the item's version word, which the reader skips
    for (uint32_t type : {0u, 1u}) {
        PutBe32(data, type);
        PutBe32(data, perFrame);
        PutBe32(data, 1);
        PutBe32(data, count);
        for (uint32_t k = 0; k < count; ++k) {
            // Each sample stands for the middle of its period, so that a frame's samples summed
            // over their periods give the turn over that frame.
            const double t = (k + 0.5) * sampleSeconds;
            // The camera turns about the reader's z axis: gravity (0, -1, 0) seen from a camera
            // turned by phi is (sin phi, -cos phi, 0).
            const double phi = RollDegrees(spec, t) * std::numbers::pi / 180.0;
            const Vec_t v = type == 0 ? Vec_t{0, 0, RollRateDegreesPerSecond(spec, t)}
                                      : Vec_t{std::sin(phi), -std::cos(phi), 0};
            PutSample(data, ToSensorAxes(v));
        }
    }
    return data;
}

std::vector<uint8_t> CameraItems(const Spec_t& spec) {
    CUdtaItemWriter w;
    w.AddText("\xa9" "fmt", std::to_string(spec.width) + "x" + std::to_string(spec.height));
    w.AddText("\xa9inf", kModel);
    w.AddU16("m cm", 0);  // a 360-degree picture ...
    w.AddU16("m vr", 2);  // ... of two lenses side by side
    w.AddGravity("Lvlm", qivutil::Gravity_t{});
    const qivutil::Rational_t zero{0, 1};
    for (const char* tag : {"ptch", "_yaw", "roll", "_cx_", "_cy_"}) w.AddRational(tag, zero);
    w.AddRational("rads", {1, 1});
    w.AddI32("iadj", 0);
    w.AddText("sver", "two_lens_movie");
    if (spec.pose) {
        const std::vector<uint8_t> pose = PoseItemData(spec);
        w.AddRaw("pose", pose.data(), pose.size());
    }
    return w.Bytes();
}

std::string WriteMovie(const Spec_t& spec, const std::string& path) {
    namespace fs = std::filesystem;
    if (spec.width <= 0 || spec.height <= 0 || spec.width != 2 * spec.height || spec.height % 8 != 0)
        return "the size must be two squares side by side, the height a multiple of 8";
    if (spec.framesPerSecond <= 0 || spec.seconds <= 0 || spec.samplesPerFrame <= 0 || !(spec.rockPeriodSeconds > 0))
        return "rates, length and rocking period must be positive";
    const fs::path target(path);
    if (fs::exists(target)) return "will not overwrite " + path;
    const fs::path partial =
        target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".part.mp4");
    std::string error;
    if (!RunProgram(FfmpegArgs(spec, partial.string()), &error)) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return error;
    }
    const std::vector<uint8_t> items = CameraItems(spec);
    std::error_code ec;
    if (!InsertCameraMetaItems(partial.string().c_str(), items.data(), items.size())) {
        fs::remove(partial, ec);
        return "cannot put the camera's items into " + partial.string();
    }
    // A link, unlike a rename, never replaces a file that appeared meanwhile.
    fs::create_hard_link(partial, target, ec);
    fs::remove(partial, ec);
    if (!fs::exists(target)) return "cannot name the movie " + path;
    return {};
}

}  // namespace two_lens_movie
