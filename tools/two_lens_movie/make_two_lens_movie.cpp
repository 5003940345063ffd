// make_two_lens_movie OUTPUT.mp4 [--no-pose] [--size WxH] [--seconds N] [--lean DEG] [--rock DEG] [--scene-roll DEG]
// Writes a two-lens test movie (see two_lens_movie.h) for trying the viewer by hand.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/two_lens_movie/two_lens_movie.h"

// Reads the arguments in one pass, later options overwriting earlier ones. An unknown option, one
// without its value or a second file name reaches the last branch, which empties output, so the
// usage text and status 2 follow. Status 1 means that WriteMovie returned an error text.
int main(int argc, char** argv) {
    two_lens_movie::Spec_t spec;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-pose") {
            spec.pose = false;
        } else if (arg == "--size" && i + 1 < argc) {
            // Both numbers must parse, as in 3840x1920. Setting argc to 0 ends the loop, so that a
            // later file name cannot refill the emptied output.
            if (std::sscanf(argv[++i], "%dx%d", &spec.width, &spec.height) != 2) output.clear(), argc = 0;
        } else if (arg == "--lean" && i + 1 < argc) {
            spec.leanDegrees = std::strtof(argv[++i], nullptr);
        } else if (arg == "--rock" && i + 1 < argc) {
            spec.rockDegrees = std::strtof(argv[++i], nullptr);
        } else if (arg == "--scene-roll" && i + 1 < argc) {
            spec.sceneRollDegrees = std::strtof(argv[++i], nullptr);
        } else if (arg == "--seconds" && i + 1 < argc) {
            // Text that is no number becomes 0 here, which WriteMovie refuses as not positive.
            spec.seconds = std::atoi(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
            output = arg;
        } else {
            output.clear();
            break;
        }
    }
    if (output.empty()) {
        std::fprintf(stderr, "usage: make_two_lens_movie OUTPUT.mp4 [--no-pose] [--size WxH] [--seconds N] [--lean DEG] [--rock DEG] [--scene-roll DEG]\n");
        return 2;
    }
    const std::string error = two_lens_movie::WriteMovie(spec, output);
    if (!error.empty()) {
        std::fprintf(stderr, "make_two_lens_movie: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
