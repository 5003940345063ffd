#pragma once
// A two-lens movie as the two-lens cameras record it, made at run time for the tests and for trying
// the viewer by hand: both fisheye pictures side by side (ffmpeg's v360 looking at a moving lavfi
// scene with a grid and a bright horizon), H.264 with AAC sound, tagged with the camera's items so
// the viewer recognises it, and, when asked, a "pose" item of a camera that leans and rocks.
//
// The pose item holds two tables sampled `samplesPerFrame` times a video frame: 0 the angular
// rates (degrees per second), 1 the accelerations (g). The camera turns about one axis only, by
// RollDegrees(t); the reader's pose track of such a movie follows that angle. The stored samples
// are in the model's sensor axes: the reader turns (x, y, z) into (y, -x, -z) for this model.
#include <cstdint>
#include <string>
#include <vector>

namespace two_lens_movie {

struct Spec_t {
    int width = 3840;  // both lenses; each lens is a height x height square
    int height = 1920;
    int framesPerSecond = 30;
    int seconds = 20;
    bool pose = true;
    int samplesPerFrame = 20;  // the rate the rolling-shutter correction reads per frame
    float leanDegrees = 15.0f;  // steady lean of the camera
    float rockDegrees = 10.0f;  // amplitude of the rocking on top of the lean
    float rockPeriodSeconds = 4.0f;
    // v360's roll of the lens pictures (degrees). With -leanDegrees (and no rocking) the pictures
    // are those of the leaning camera: the horizon correction then shows the horizon level.
    float sceneRollDegrees = 0.0f;
};

// The camera's turn about its rocking axis (degrees) at `seconds` into the movie.
float RollDegrees(const Spec_t& spec, double seconds);

// The data of the "pose" item (without the item's own size and tag).
std::vector<uint8_t> PoseItemData(const Spec_t& spec);

// The camera's items for the movie's "udta" box: model, two-lens layout, lens parameters and,
// with spec.pose, the "pose" item.
std::vector<uint8_t> CameraItems(const Spec_t& spec);

// Writes the movie to `path`: made under a hidden name beside it and renamed only when complete,
// so a failed run leaves nothing. Runs `ffmpeg` from PATH without a shell. Returns an empty
// string on success, else what failed.
std::string WriteMovie(const Spec_t& spec, const std::string& path);

}  // namespace two_lens_movie
