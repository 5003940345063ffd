// The walls of the tree, read from the sources' #include lines: dependencies point one way
// (programs -> app -> ui -> common -> platform, and within app and the engine from the pages down
// to the pieces they share), the toolkit stays inside the window layer, OpenCV stays out of the
// renderer's headers, and test support stays out of the product. A new include that crosses one
// fails here with the file and the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Include {
    std::string file;  // relative to the source root
    int line;
    std::string target;  // as written between the quotes or angle brackets
};

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool IsSource(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".cpp" || ext == ".h";
}

// Every #include of the product's sources (not tests/, bench/ nor the build folders).
const std::vector<Include>& ProductIncludes() {
    static const std::vector<Include> includes = [] {
        std::vector<Include> found;
        static const std::regex directive(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
        const fs::path root(ORVIKA_SOURCE_DIR);
        for (const char* top : {"platform", "common", "ui", "resources", "app", "engine", "uploader", "tools"}) {
            for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
                if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
                std::ifstream in(entry.path());
                std::string text;
                for (int number = 1; std::getline(in, text); ++number) {
                    std::smatch match;
                    if (std::regex_search(text, match, directive)) {
                        found.push_back({fs::relative(entry.path(), root).generic_string(), number, match[1]});
                    }
                }
            }
        }
        return found;
    }();
    return includes;
}

struct Wall {
    const char* from;                      // the files under this folder ...
    std::vector<const char*> except_from;  // ... but not under these ...
    std::vector<const char*> may_not;      // ... include nothing under these
};

TEST(IncludeWalls, FoldersPointDownOnly) {
    const std::vector<Wall> walls = {
        {"platform/", {}, {"common/", "ui/", "resources/", "app/", "engine/", "uploader/", "tools/", "tests/"}},
        {"common/", {}, {"ui/", "resources/", "app/", "engine/", "uploader/", "tools/", "tests/"}},
        {"resources/", {}, {"ui/", "app/", "engine/", "uploader/", "tools/", "tests/"}},
        {"ui/", {}, {"app/", "engine/", "uploader/", "tools/", "tests/"}},
        {"uploader/", {}, {"app/", "engine/", "tools/", "tests/"}},
        // The engine has no windows and no graphics.
        {"engine/", {}, {"app/", "ui/", "resources/", "uploader/", "platform/ui/", "platform/gfx/", "tools/", "tests/"}},
        // The engine's floors, from the bottom: the output file, decoding, encoding (the jobs encode
        // as exports do), the jobs; the film strips, the stitch and the command thread beside them.
        {"engine/output/", {}, {"engine/decode/", "engine/encode/", "engine/jobs/", "engine/filmstrip/", "engine/stitch/",
                                "engine/command/"}},
        {"engine/decode/", {}, {"engine/encode/", "engine/jobs/", "engine/filmstrip/", "engine/stitch/", "engine/command/"}},
        {"engine/encode/", {}, {"engine/jobs/", "engine/filmstrip/", "engine/stitch/", "engine/command/"}},
        {"engine/jobs/", {}, {"engine/filmstrip/", "engine/stitch/", "engine/command/"}},
        {"app/", {}, {"engine/", "tools/", "tests/"}},
        // The floors of the main program, from the bottom: the engine pipe, the pages' base and the
        // renderer; the projections; the camera link; merge and sharing; the viewer's pieces the
        // Wi-Fi page shares; the pages; the shell.
        {"app/pipe/", {}, {"app/page/", "app/render/", "app/projections/", "app/camera/", "app/share/", "app/viewer/",
                           "app/playback/", "app/stitch/", "app/shell/"}},
        {"app/page/", {}, {"app/render/", "app/projections/", "app/camera/", "app/share/", "app/viewer/", "app/playback/",
                           "app/stitch/", "app/shell/"}},
        {"app/render/", {}, {"app/projections/", "app/camera/", "app/share/", "app/viewer/", "app/playback/",
                             "app/stitch/", "app/shell/"}},
        {"app/projections/", {}, {"app/camera/", "app/share/", "app/viewer/", "app/playback/", "app/stitch/", "app/shell/"}},
        {"app/camera/", {"app/camera/page/"}, {"app/camera/page/", "app/share/", "app/viewer/", "app/playback/",
                                               "app/stitch/", "app/shell/"}},
        {"app/share/", {}, {"app/camera/page/", "app/viewer/", "app/playback/", "app/stitch/", "app/shell/"}},
        {"app/viewer/", {}, {"app/camera/", "app/share/", "app/playback/", "app/stitch/", "app/shell/"}},
        // The pages are side by side: none uses another.
        {"app/camera/page/", {}, {"app/playback/", "app/stitch/", "app/shell/"}},
        {"app/playback/", {}, {"app/camera/page/", "app/stitch/", "app/shell/"}},
        {"app/stitch/", {}, {"app/camera/", "app/playback/", "app/shell/"}},
    };
    for (const Include& include : ProductIncludes()) {
        for (const Wall& wall : walls) {
            if (!StartsWith(include.file, wall.from)) continue;
            bool excepted = false;
            for (const char* except : wall.except_from) excepted = excepted || StartsWith(include.file, except);
            if (excepted) continue;
            for (const char* below : wall.may_not) {
                EXPECT_FALSE(StartsWith(include.target, below))
                    << include.file << ":" << include.line << " includes " << include.target;
            }
        }
    }
}

TEST(IncludeWalls, TheToolkitStaysInsideTheWindowLayer) {
    static const std::regex toolkit(R"(^(Q[A-Za-z]+|Qt[A-Za-z]+/.*|qpa/.*|private/q.*)$)");
    for (const Include& include : ProductIncludes()) {
        if (StartsWith(include.file, "platform/ui/")) continue;
        EXPECT_FALSE(std::regex_match(include.target, toolkit)) << include.file << ":" << include.line << " includes "
                                                                << include.target;
    }
}

TEST(IncludeWalls, OpenCvStaysInTheFilesThatComputeWithIt) {
    // The renderer's target tracking keeps OpenCV in its source; the two-lens view's seam
    // alignment is OpenCV work throughout, and its headers are included by its own files only.
    for (const Include& include : ProductIncludes()) {
        if (!StartsWith(include.target, "opencv2/")) continue;
        const bool renderer_source = StartsWith(include.file, "app/render/") && include.file.ends_with(".cpp");
        const bool two_lens = StartsWith(include.file, "app/projections/two_lens/");
        EXPECT_TRUE(renderer_source || two_lens) << include.file << ":" << include.line << " includes " << include.target;
    }
    for (const Include& include : ProductIncludes()) {
        if (StartsWith(include.file, "app/projections/two_lens/")) continue;
        for (const char* header : {"app/projections/two_lens/seam_alignment.h", "app/projections/two_lens/texture_mat_copy.h",
                                   "app/projections/two_lens/dg_eq_rect_expander.h"}) {
            EXPECT_NE(include.target, header) << include.file << ":" << include.line << " includes " << include.target;
        }
    }
}

TEST(IncludeWalls, TestSupportStaysOutOfTheProduct) {
    for (const Include& include : ProductIncludes()) {
        // The test peers and the test support itself.
        if (StartsWith(include.file, "tools/") || include.file.find("/testing/") != std::string::npos) continue;
        const bool testing = include.target.find("/testing/") != std::string::npos;
        EXPECT_FALSE(testing) << include.file << ":" << include.line << " includes " << include.target;
    }
}

TEST(IncludeWalls, NoProductLibraryLinksTestSupport) {
    const fs::path root(ORVIKA_SOURCE_DIR);
    int read = 0;
    for (const char* top : {"platform", "common", "ui", "resources", "app", "engine", "uploader"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            if (entry.path().filename() != "CMakeLists.txt") continue;
            const std::string file = fs::relative(entry.path(), root).generic_string();
            if (file.find("/testing/") != std::string::npos) continue;
            ++read;
            std::ifstream in(entry.path());
            std::string text;
            for (int number = 1; std::getline(in, text); ++number) {
                EXPECT_EQ(text.find("_testing"), std::string::npos) << file << ":" << number << ": " << text;
            }
        }
    }
    EXPECT_GT(read, 30);
}

TEST(IncludeWalls, TheReaderSeesEveryFolder) {
    // A guard for the guard: the walls above were checked against real include lines.
    size_t app = 0, engine = 0, platform = 0;
    for (const Include& include : ProductIncludes()) {
        app += StartsWith(include.file, "app/");
        engine += StartsWith(include.file, "engine/");
        platform += StartsWith(include.file, "platform/ui/") && StartsWith(include.target, "Q");
    }
    EXPECT_GT(app, 1000u);
    EXPECT_GT(engine, 100u);
    EXPECT_GT(platform, 10u);
}

}  // namespace
