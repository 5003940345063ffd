// Writes the fuzz targets' seeds with our own writers: make_fuzz_seeds <corpus folder> makes
// <corpus folder>/<target>/<seed> for every target (ffmpeg makes the few movies). Seeds already
// there are replaced; other files (crashes found and kept) are left alone. Not run by the tests:
// the seeds are checked in.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/stitch/project_file.h"
#include "common/handoff/create_vid_bridge.h"
#include "common/ipc/pipe_msg.h"
#include "platform/image/jpeg_encoder.h"
#include "platform/profile/reg_document.h"
#include "tests/platform/image/jpeg_test_util.h"
#include "uploader/corv_yt_uploader.h"
#include "uploader/token_store.h"

namespace {

namespace fs = std::filesystem;

fs::path g_root;

fs::path Folder(const char* target) {
    const fs::path folder = g_root / target;
    fs::create_directories(folder);
    return folder;
}

void Put(const char* target, const std::string& name, std::string_view bytes) {
    std::ofstream(Folder(target) / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Put(const char* target, const std::string& name, const std::vector<uint8_t>& bytes) {
    Put(target, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> Bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void ProfileSeeds() {
    platform::RegDocument doc = platform::RegDocument::Parse(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool\\Settings]\r\n", nullptr);
    const std::string whole =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool\\Settings]\r\n"
        "\"InputPath\"=\"/home/user/Pictures/\"\r\n"
        "\"DebugLog\"=dword:00000001\r\n"
        "\"Quoted \\\"name\\\"\"=\"back\\\\slash\"\r\n"
        "@=\"default value\"\r\n"
        "\"YT00\"=hex:41,00,00,00,04,00,00,00,01,02,03,04,\\\r\n  05,06\r\n"
        "\"Lines\"=hex(1):6c,00,0a,00,6e,00,00,00,78,00,00,00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool\\Settings\\Sub]\r\n"
        "\"\xE6\x97\xA5\xE6\x9C\xAC\"=\"\xE8\xAA\x9E\"\r\n";
    Put("profile_text_fuzz", "settings", whole);
    Put("profile_text_fuzz", "settings_reserialized", platform::RegDocument::Parse(whole, nullptr).Serialize());
    Put("profile_text_fuzz", "empty", "");
    Put("profile_text_fuzz", "header_only", doc.Serialize());
    Put("profile_text_fuzz", "trailing_space_after_value",
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"A\"=dword:00000001 \r\n\"B\"=\"kept\"\r\n");
    Put("profile_text_fuzz", "bad_lines_between_good",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\A]\r\nnot a line\r\n\"A\"=hex:zz\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\B]\r\n\"B\"=\"under a refused key\"\r\n[HKEY_CURRENT_USER\\Software\\C]\r\n\"C\"=\"kept\"\r\n"
        "\"D\"=hex:01,\\\r\n");
    Put("profile_text_fuzz", "no_header", "[HKEY_CURRENT_USER\\Software\\A]\n\"A\"=\"x\"\n");
    Put("profile_text_fuzz", "bom_and_lf_only",
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\A]\n\"A\"=\"x\"\n");
}

void TokenSeeds() {
    ::setenv("XDG_CONFIG_HOME", "/nonexistent/orvika-fuzz", 1);
    Put("token_value_fuzz", "account", BuildTokenValue("user@example.com", "ya29.access-token", "1//refresh-token"));
    Put("token_value_fuzz", "account_unicode", BuildTokenValue("\xE5\x90\x8D\xE5\x89\x8D", "a", "r"));
    std::vector<uint8_t> cut = BuildTokenValue("name", "access", "refresh");
    cut.resize(cut.size() - 3);
    Put("token_value_fuzz", "refresh_token_cut", cut);
    Put("token_value_fuzz", "name_only", std::string_view("n\0a\0m\0e\0\0\0", 10));
    Put("token_value_fuzz", "huge_length", std::string_view("a\0\0\0\xff\xff\xff\x7f" "abc", 11));
}

void JpegSeeds() {
    Put("jpeg_decode_fuzz", "quarters_16x16", jpeg_test::QuartersJpeg(16, 16));
    Put("jpeg_decode_fuzz", "quarters_64x32", jpeg_test::QuartersJpeg(64, 32));
    Put("jpeg_decode_fuzz", "quarters_520x260", jpeg_test::QuartersJpeg(520, 260));
    Put("jpeg_decode_fuzz", "claims_16384x16383", jpeg_test::JpegClaiming(16384, 16383));
    Put("jpeg_decode_fuzz", "claims_4096x2048", jpeg_test::JpegClaiming(4096, 2048));
    std::vector<uint8_t> cut = jpeg_test::QuartersJpeg(64, 32);
    cut.resize(cut.size() / 2);
    Put("jpeg_decode_fuzz", "cut_in_half", cut);
}

void PipeSeeds() {
    for (int32_t id = -1; id <= kPipeMsgIdCount; ++id) {
        PipeMsg_t record{};
        record.id = id;
        record.seq = id % 3 == 0 ? 0 : id + 1;
        record.status = 1;
        // A little of everything in the body: numbers, a path, a count.
        const char16_t path[] = u"/home/user/Videos/R0010001.MP4";
        std::memcpy(record.body + 8, path, sizeof path);
        for (int i = 0; i < 8; ++i) record.body[i] = static_cast<uint8_t>(id * 7 + i);
        Put("pipe_reply_fuzz", "record_" + std::to_string(id), std::string_view(reinterpret_cast<const char*>(&record), sizeof record));
    }
    Put("pipe_reply_fuzz", "short_record", std::string_view("\x02\0\0\0\x01\0\0\0", 8));
}

void StitchSeeds(const fs::path& work) {
    ProjectFileData_t project;
    ResetProject(project);
    const fs::path plain = work / "plain.vrpj", full = work / "full.vrpj";
    CProjectFile::Write(plain.string(), project);
    Put("stitch_project_fuzz", "defaults", Bytes(plain));
    project.output.outputFileName = "/home/user/Videos/stitched.mp4";
    project.output.sizeIndex = 6;
    project.output.audioTrack = 1;
    project.output.rangeStart = RATIONAL_t(12, 300);
    project.output.rangeEnd = RATIONAL_t(250, 300);
    project.effect.sharpness = EffectSetting_t{1, 2};
    project.effect.rotationFlag = 1;
    project.effect.stitchPosition = SRATIONAL_t(-15, 10);
    project.upload.privacyKind = 2;
    project.upload.title = "A title";
    project.upload.description = "Four\nlines\nof\ntext";
    project.input[0].path = "/home/user/Videos/A.MP4";
    project.input[1].path = "/home/user/Videos/\xE6\x97\xA5.MP4";
    project.input[0].startOffset = RATIONAL_t(3, 900);
    project.input[1].rollAngle = SRATIONAL_t(-12, 100);
    project.input[1].radiusCoefficient = RATIONAL_t(1003, 1000);
    CProjectFile::Write(full.string(), project);
    const std::vector<uint8_t> bytes = Bytes(full);
    Put("stitch_project_fuzz", "full", bytes);
    // The older layouts: the same file read as sub-versions 0 and 1.
    for (uint8_t sub : {uint8_t{0}, uint8_t{1}}) {
        std::vector<uint8_t> older = bytes;
        older[33] = sub;
        Put("stitch_project_fuzz", "full_subversion_" + std::to_string(sub), older);
    }
    std::vector<uint8_t> cut = bytes;
    cut.resize(CProjectFile::kHeaderBytes + 20);
    Put("stitch_project_fuzz", "blob_cut", cut);
}

void HandoffSeeds(const fs::path& work) {
    const fs::path picture = work / "createVid.xml", upload = work / "corvytup.xml";
    CCreateVidBridge::WriteXML(CCreateVidBridge::Elements_t("/home/user/Videos/out.mp4",
                                                            {"/home/user/Pictures/R0010001.JPG", "/home/user/Pictures/R0010002.JPG"}),
                               picture.string());
    Put("handoff_fuzz", "picture_to_video", Bytes(picture));
    CCreateVidBridge::WriteXML(CCreateVidBridge::Elements_t(std::nullopt, {std::nullopt, "/tmp/]]>odd<name>&.jpg"}), picture.string());
    Put("handoff_fuzz", "picture_to_video_odd", Bytes(picture));
    const std::vector<UploadEntry_t> entries = {
        {"/home/user/Videos/a.mp4", "Title", "Two\nlines", "public"},
        {"/home/user/Videos/\xE6\x97\xA5.mp4", std::nullopt, "", "unlisted"},
    };
    CCorvYtUploader::WriteXMLFile(upload.string(), entries, 2, "user@example.com");
    Put("handoff_fuzz", "upload", Bytes(upload));
    CCorvYtUploader::WriteXMLFile(upload.string(), {}, -1, "");
    Put("handoff_fuzz", "upload_empty", Bytes(upload));
    Put("handoff_fuzz", "huge_count",
        "<?xml version=\"1.0\"?><INFORMATION><SRCFILE_NUM>2147483647</SRCFILE_NUM><FILENUM>99999999</FILENUM></INFORMATION>");
}

// `movie` with the size of its first box of `type` changed by `delta` (a child overrunning its
// parent, or a parent overrunning the file); empty when there is no such box.
std::vector<uint8_t> WithBoxSizeChanged(std::vector<uint8_t> movie, const char* type, int delta) {
    for (size_t at = 4; at + 4 <= movie.size(); ++at) {
        if (std::memcmp(&movie[at], type, 4) != 0) continue;
        uint32_t size = (uint32_t{movie[at - 4]} << 24) | (uint32_t{movie[at - 3]} << 16) | (uint32_t{movie[at - 2]} << 8) | movie[at - 1];
        size = static_cast<uint32_t>(static_cast<int64_t>(size) + delta);
        for (int k = 0; k < 4; ++k) movie[at - 4 + static_cast<size_t>(k)] = static_cast<uint8_t>(size >> (24 - 8 * k));
        return movie;
    }
    return {};
}

// Small movies as the engine's muxer lays them out (index at the end), one with its index first,
// one cut short.
void MovieSeeds(const fs::path& work) {
    struct Movie {
        const char* name;
        const char* options;
    } movies[] = {
        {"mpeg4_index_last", "-c:v mpeg4"},
        {"mpeg4_index_first", "-c:v mpeg4 -movflags +faststart"},
        {"mpeg4_no_udta", "-c:v mpeg4 -map_metadata -1 -fflags +bitexact"},
    };
    for (const Movie& movie : movies) {
        const fs::path out = work / (std::string(movie.name) + ".mp4");
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=32x16:rate=5:duration=0.4 " +
                                    std::string(movie.options) + " -q:v 20 '" + out.string() + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "make_fuzz_seeds: ffmpeg failed for %s\n", movie.name);
            continue;
        }
        const std::vector<uint8_t> bytes = Bytes(out);
        Put("mp4_writer_fuzz", movie.name, bytes);
        Put("media_fuzz", movie.name, bytes);
        if (std::string_view(movie.name) == "mpeg4_index_last") {
            Put("mp4_writer_fuzz", "mpeg4_cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 3 / 4)));
            // Box trees the writers once took for sound: a child overrunning its parent.
            Put("mp4_writer_fuzz", "trak_overruns_moov", WithBoxSizeChanged(bytes, "trak", 4));
            Put("mp4_writer_fuzz", "udta_overruns_moov", WithBoxSizeChanged(bytes, "udta", 4));
            Put("mp4_writer_fuzz", "moov_overruns_file", WithBoxSizeChanged(bytes, "moov", 8));
            Put("mp4_writer_fuzz", "moov_shorter_than_children", WithBoxSizeChanged(bytes, "moov", -4));
        }
    }
    Put("media_fuzz", "quarters_64x32", jpeg_test::QuartersJpeg(64, 32));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    g_root = argv[1];
    char pattern[] = "/tmp/orvika-fuzz-seeds-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path work = pattern;
    ::setenv("XDG_RUNTIME_DIR", work.c_str(), 1);
    ProfileSeeds();
    TokenSeeds();
    JpegSeeds();
    PipeSeeds();
    StitchSeeds(work);
    HandoffSeeds(work);
    MovieSeeds(work);
    fs::remove_all(work);
    return 0;
}
