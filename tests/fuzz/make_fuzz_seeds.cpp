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
#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_media_bodies.h"
#include "common/ipc/pipe_msg.h"
#include "platform/image/jpeg_encoder.h"
#include "platform/profile/reg_document.h"
#include "tests/platform/image/jpeg_test_util.h"
#include "uploader/corv_yt_uploader.h"
#include "uploader/token_store.h"

namespace {

namespace fs = std::filesystem;

// Set once by main before the first seed is made; both forms of Put reach it through Folder.
fs::path g_root;

// Makes the target's folder on first use. A folder that exists is no error, so later seeds and
// later runs simply reuse it.
fs::path Folder(const char* target) {
    const fs::path folder = g_root / target;
    fs::create_directories(folder);
    return folder;
}

// Opening for output truncates, which is how a seed of the same name gets replaced. Binary mode
// and the explicit size keep NUL bytes and line ends as given. A bare literal converts to a view
// that stops at its first NUL, so seeds with NUL bytes inside must pass their length.
void Put(const char* target, const std::string& name, std::string_view bytes) {
    std::ofstream(Folder(target) / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lets the byte vectors of the encoders and of Bytes share the one writing path above.
void Put(const char* target, const std::string& name, const std::vector<uint8_t>& bytes) {
    Put(target, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A file that cannot be opened gives an empty vector, not an error, so a writer that failed before
// this shows up as an empty seed.
std::vector<uint8_t> Bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void ProfileSeeds() {
    // Just the header and one key without values; it is serialised further down as the smallest
    // document that our own writer produces.
    platform::RegDocument doc = platform::RegDocument::Parse(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool\\Settings]\r\n", nullptr);
    // One document with a sample of each form of value: plain and escaped strings, a number, the
    // unnamed default, a hex list continued over a line end by a backslash, a typed hex list, and
    // a subkey with a UTF-8 name and value.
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
    // The same document once parsed and serialised, so the corpus holds the writer's own layout
    // beside the hand-written one.
    Put("profile_text_fuzz", "settings_reserialized", platform::RegDocument::Parse(whole, nullptr).Serialize());
    Put("profile_text_fuzz", "empty", "");
    Put("profile_text_fuzz", "header_only", doc.Serialize());
    // The blank sits between the number and its line end; the good line after it shows whether
    // reading goes on.
    Put("profile_text_fuzz", "trailing_space_after_value",
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"A\"=dword:00000001 \r\n\"B\"=\"kept\"\r\n");
    // Broken lines alternate with good ones, and the text ends in a continuation backslash with no
    // line left to continue it.
    Put("profile_text_fuzz", "bad_lines_between_good",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\A]\r\nnot a line\r\n\"A\"=hex:zz\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\B]\r\n\"B\"=\"under a refused key\"\r\n[HKEY_CURRENT_USER\\Software\\C]\r\n\"C\"=\"kept\"\r\n"
        "\"D\"=hex:01,\\\r\n");
    Put("profile_text_fuzz", "no_header", "[HKEY_CURRENT_USER\\Software\\A]\n\"A\"=\"x\"\n");
    // The byte order mark is spelled as its three UTF-8 bytes, and the lines end in LF without CR,
    // unlike the other seeds with a header.
    Put("profile_text_fuzz", "bom_and_lf_only",
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\A]\n\"A\"=\"x\"\n");
}

void TokenSeeds() {
    ::setenv("XDG_CONFIG_HOME", "/nonexistent/orvika-fuzz", 1);
    Put("token_value_fuzz", "account", BuildTokenValue("user@example.com", "ya29.access-token", "1//refresh-token"));
    Put("token_value_fuzz", "account_unicode", BuildTokenValue("\xE5\x90\x8D\xE5\x89\x8D", "a", "r"));
    std::vector<uint8_t> cut = BuildTokenValue("name", "access", "refresh");
    // Takes three bytes off the end, so the value stops before the length it was built with.
    cut.resize(cut.size() - 3);
    Put("token_value_fuzz", "refresh_token_cut", cut);
    // Ten bytes: four characters of two bytes each and a two-byte terminator, with nothing after
    // them. The length must be given, because the second byte is already NUL.
    Put("token_value_fuzz", "name_only", std::string_view("n\0a\0m\0e\0\0\0", 10));
    // Eleven bytes: a one-character name with its terminator, four bytes that read as 2147483647
    // in little-endian order, and only three bytes after them. The literal is split because a hex
    // escape takes in all the hex digits that follow, and "abc" would be read as part of it.
    Put("token_value_fuzz", "huge_length", std::string_view("a\0\0\0\xff\xff\xff\x7f" "abc", 11));
}

void JpegSeeds() {
    Put("jpeg_decode_fuzz", "quarters_16x16", jpeg_test::QuartersJpeg(16, 16));
    Put("jpeg_decode_fuzz", "quarters_64x32", jpeg_test::QuartersJpeg(64, 32));
    // Larger than the 256 x 128 of the target's thumbnail use, while the two pictures above fit
    // within it.
    Put("jpeg_decode_fuzz", "quarters_520x260", jpeg_test::QuartersJpeg(520, 260));
    // The sizes are picked around the target's two pixel limits, 4194304 and 67108864. 16384 x
    // 16383 is 268419072 pixels, over both; 4096 x 2048 is 8388608, over the first only.
    Put("jpeg_decode_fuzz", "claims_16384x16383", jpeg_test::JpegClaiming(16384, 16383));
    Put("jpeg_decode_fuzz", "claims_4096x2048", jpeg_test::JpegClaiming(4096, 2048));
    std::vector<uint8_t> cut = jpeg_test::QuartersJpeg(64, 32);
    cut.resize(cut.size() / 2);
    Put("jpeg_decode_fuzz", "cut_in_half", cut);
}

void PipeSeeds() {
    // Runs one past the known identifiers at either end, so -1 and kPipeMsgIdCount give records of
    // no known message.
    for (int32_t id = -1; id <= kPipeMsgIdCount; ++id) {
        PipeMsg_t record{};
        record.id = id;
        // Mixes zero and non-zero sequence numbers: identifier 3 gets 0 and identifier 4 gets 5.
        // Identifier -1 gets 0 too, by way of id + 1.
        record.seq = id % 3 == 0 ? 0 : id + 1;
        record.status = 1;
        // A little of everything in the body: numbers, a path, a count.
        const char16_t path[] = u"/home/user/Videos/R0010001.MP4";
        // Starts at byte 8 to leave room for the eight number bytes set next; sizeof takes the
        // terminating NUL along.
        std::memcpy(record.body + 8, path, sizeof path);
        // Gives each record different leading bytes, cut to eight bits: identifier 2 gives 14 to
        // 21, and -1 gives 249 to 255 and then 0.
        for (int i = 0; i < 8; ++i) record.body[i] = static_cast<uint8_t>(id * 7 + i);
        // The seed is the structure as it lies in memory, so a change to the layout of PipeMsg_t
        // makes the checked-in records stale and they have to be made again.
        Put("pipe_reply_fuzz", "record_" + std::to_string(id), std::string_view(reinterpret_cast<const char*>(&record), sizeof record));
    }
    // Eight bytes are far less than a record, whose body alone has 1096.
    Put("pipe_reply_fuzz", "short_record", std::string_view("\x02\0\0\0\x01\0\0\0", 8));
}

// The project writer takes a path, so each project goes through the work folder and is read back
// as bytes. The damaged seeds are then cut or patched from the full one, which keeps them valid up
// to the changed place.
void StitchSeeds(const fs::path& work) {
    ProjectFileData_t project;
    ResetProject(project);
    const fs::path plain = work / "plain.vrpj", full = work / "full.vrpj";
    CProjectFile::Write(plain.string(), project);
    Put("stitch_project_fuzz", "defaults", Bytes(plain));
    // From here the fields get values of their own, among them negative fractions, a text of
    // several lines and a path outside ASCII, so that the full seed differs from the defaults in
    // many places.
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
        // Only this one byte changes and the rest stays in the current layout. The offset is a
        // bare number: if the header's layout changes, it must follow, or the two seeds would
        // patch some other byte.
        older[33] = sub;
        Put("stitch_project_fuzz", "full_subversion_" + std::to_string(sub), older);
    }
    std::vector<uint8_t> cut = bytes;
    // Keeps the whole header and the first 20 bytes after it, so what the header announces ends
    // early.
    cut.resize(CProjectFile::kHeaderBytes + 20);
    Put("stitch_project_fuzz", "blob_cut", cut);
}

void HandoffSeeds(const fs::path& work) {
    const fs::path picture = work / "createVid.xml", upload = work / "corvytup.xml";
    // The path is passed on purpose: without one, as engine_request_fuzz calls it, WriteXML picks
    // the place itself.
    CCreateVidBridge::WriteXML(CCreateVidBridge::Elements_t("/home/user/Videos/out.mp4",
                                                            {"/home/user/Pictures/R0010001.JPG", "/home/user/Pictures/R0010002.JPG"}),
                               picture.string());
    Put("handoff_fuzz", "picture_to_video", Bytes(picture));
    // No destination, a first picture without a path, and a second whose name holds "]]>", the end
    // mark of a CDATA section, along with characters that XML reserves. The writer has to escape
    // these for the name to survive.
    CCreateVidBridge::WriteXML(CCreateVidBridge::Elements_t(std::nullopt, {std::nullopt, "/tmp/]]>odd<name>&.jpg"}), picture.string());
    Put("handoff_fuzz", "picture_to_video_odd", Bytes(picture));
    // The second entry has no title and an empty description, so the seed holds both a missing and
    // an empty text.
    const std::vector<UploadEntry_t> entries = {
        {"/home/user/Videos/a.mp4", "Title", "Two\nlines", "public"},
        {"/home/user/Videos/\xE6\x97\xA5.mp4", std::nullopt, "", "unlisted"},
    };
    CCorvYtUploader::WriteXMLFile(upload.string(), entries, 2, "user@example.com");
    Put("handoff_fuzz", "upload", Bytes(upload));
    // The smallest upload job: no files, a negative account index and an empty account name. It
    // overwrites the file of the seed before, which Put has already copied.
    CCorvYtUploader::WriteXMLFile(upload.string(), {}, -1, "");
    Put("handoff_fuzz", "upload_empty", Bytes(upload));
    // Pictures without a path and an empty destination: written again, each reads back as it was.
    Put("handoff_fuzz", "damaged_paths",
        "<?xml version=\"1.0\"?>\n<INFORMATION><DESTFILE><![CDATA[]]></DESTFILE><SRCFILE_NUM>4</SRCFILE_NUM>"
        "<SRCFILE><PATH/></SRCFILE><SRCFILE><PATH><![CDATA[]]></PATH></SRCFILE><SRCFILE><PATH>  </PATH></SRCFILE>"
        "</INFORMATION>\n");
    // The counts announce 2147483647 and 99999999 entries while none follows. handoff_fuzz demands
    // that a job it could read has a count equal to the length of its list.
    Put("handoff_fuzz", "huge_count",
        "<?xml version=\"1.0\"?><INFORMATION><SRCFILE_NUM>2147483647</SRCFILE_NUM><FILENUM>99999999</FILENUM></INFORMATION>");
}

// `movie` with the size of its first box of `type` changed by `delta` (a child overrunning its
// parent, or a parent overrunning the file); empty when there is no such box.
std::vector<uint8_t> WithBoxSizeChanged(std::vector<uint8_t> movie, const char* type, int delta) {
    // Starts at 4 because the box's size lies in the four bytes before its type. This is a plain
    // search for the four letters, not a walk through the boxes, so the first match anywhere in
    // the file is taken.
    for (size_t at = 4; at + 4 <= movie.size(); ++at) {
        if (std::memcmp(&movie[at], type, 4) != 0) continue;
        // Box sizes are big-endian: the bytes 00 00 01 00 mean 256.
        uint32_t size = (uint32_t{movie[at - 4]} << 24) | (uint32_t{movie[at - 3]} << 16) | (uint32_t{movie[at - 2]} << 8) | movie[at - 1];
        // Goes through a signed 64-bit value so that a negative change works: 256 with -4 becomes
        // 252.
        size = static_cast<uint32_t>(static_cast<int64_t>(size) + delta);
        // Puts the size back most significant byte first, with shifts of 24, 16, 8 and 0. No byte
        // is added or removed, so the size no longer agrees with what surrounds it.
        for (int k = 0; k < 4; ++k) movie[at - 4 + static_cast<size_t>(k)] = static_cast<uint8_t>(size >> (24 - 8 * k));
        return movie;
    }
    // Put then writes a seed of no bytes under the name it was given.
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
    // Each movie serves two targets, and only the one with its index last is also cut and patched:
    // there the moov box ends the file, which the sizes changed below depend on.
    for (const Movie& movie : movies) {
        const fs::path out = work / (std::string(movie.name) + ".mp4");
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=32x16:rate=5:duration=0.4 " +
                                    std::string(movie.options) + " -q:v 20 '" + out.string() + "'";
        // A failure costs only this movie's seeds; the loop goes on with the next.
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "make_fuzz_seeds: ffmpeg failed for %s\n", movie.name);
            continue;
        }
        const std::vector<uint8_t> bytes = Bytes(out);
        Put("mp4_writer_fuzz", movie.name, bytes);
        Put("media_fuzz", movie.name, bytes);
        if (std::string_view(movie.name) == "mpeg4_index_last") {
            // Keeps the first three quarters, for example 3000 of 4000 bytes. The index is at the
            // end, so the cut takes at least its tail.
            Put("mp4_writer_fuzz", "mpeg4_cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 3 / 4)));
            // Box trees the writers once took for sound: a child overrunning its parent.
            Put("mp4_writer_fuzz", "trak_overruns_moov", WithBoxSizeChanged(bytes, "trak", 4));
            Put("mp4_writer_fuzz", "udta_overruns_moov", WithBoxSizeChanged(bytes, "udta", 4));
            // The moov box is the last one, so 8 more bytes reach past the end of the file.
            Put("mp4_writer_fuzz", "moov_overruns_file", WithBoxSizeChanged(bytes, "moov", 8));
            // Here the parent is the one that is wrong: it ends 4 bytes before its last child
            // does.
            Put("mp4_writer_fuzz", "moov_shorter_than_children", WithBoxSizeChanged(bytes, "moov", -4));
        }
    }
    // media_fuzz gets a still picture as well as movies.
    Put("media_fuzz", "quarters_64x32", jpeg_test::QuartersJpeg(64, 32));
}

// The sign-in's redirect listener: requests separated as its target separates them (an empty
// piece is an idle connection). The state is the one the target expects.
void RedirectSeeds() {
    const std::string state = "fUzZsTaTe0123456789abcdefghijklmnopqrstuvwx";
    // Must match the separator in the target byte for byte, or a whole seed would be taken as a
    // single request.
    const std::string next = "\n--next--\n";
    // Builds a complete, well-formed request. Seeds that need a broken request line or head spell
    // out their text themselves.
    auto get = [](const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nAccept: text/html\r\n\r\n"; };
    // The good request that most seeds below end with, so that a listener which mishandled the
    // pieces before it would miss the code. Its %2F stands for a slash and tests the decoding of
    // the value.
    const std::string code = get("/?state=" + state + "&code=4%2F0AX4XfWh-code&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fyoutube");
    Put("redirect_listener_fuzz", "code", code);
    Put("redirect_listener_fuzz", "denied", get("/?error=access_denied&state=" + state));
    Put("redirect_listener_fuzz", "empty_code", get("/?state=" + state + "&code="));
    Put("redirect_listener_fuzz", "favicon_then_code", get("/favicon.ico") + next + code);
    std::string idle;
    // Eighteen separators in a row make eighteen empty pieces ahead of the code; the two after it
    // add two more behind.
    for (int i = 0; i < 18; ++i) idle += next;
    Put("redirect_listener_fuzz", "idle_connections_then_code", idle + code + next + next);
    // In order: a wrong state, no state at all, the right state given twice, and then the good
    // request.
    Put("redirect_listener_fuzz", "forged_states_then_code",
        get("/?state=guess&code=forged") + next + get("/?code=forged") + next +
            get("/?state=" + state + "&state=" + state + "&code=twice") + next + code);
    // In order: another method, another path, another protocol version, a request line with
    // nothing after the method, a target without a leading slash, and then the good request.
    Put("redirect_listener_fuzz", "other_methods_and_paths",
        "POST /?state=" + state + "&code=x HTTP/1.1\r\nContent-Length: 0\r\n\r\n" + next + get("/callback?state=" + state + "&code=x") +
            next + "GET /?state=" + state + "&code=x HTTP/2\r\n\r\n" + next + "GET\r\n\r\n" + next + "GET x HTTP/1.1\r\n\r\n" + next + code);
    // One header value of 17000 characters makes the head long while its request line stays good.
    Put("redirect_listener_fuzz", "head_too_long", "GET /?state=" + state + "&code=x HTTP/1.1\r\nCookie: " + std::string(17000, 'c') +
                                                        "\r\n\r\n" + next + code);
    // The first piece stops inside its Host line, so the blank line that ends a head never
    // arrives.
    Put("redirect_listener_fuzz", "cut_head_then_code", "GET /?state=" + state + "&code=x HTTP/1.1\r\nHost: 127" + next + code);
    // %61 is the letter a, so the first parameter's name decodes to "state"; its value is the
    // first ten characters of the right state and a space, which cannot match. The code beside it
    // holds the malformed escapes %zz and %4. The second request has its parameters the other way
    // round and a second code behind a fragment mark.
    Put("redirect_listener_fuzz", "encoded_state_and_fragment",
        get("/?st%61te=" + state.substr(0, 10) + "%" + "2" + "0" + "&code=%E6%97%A5+x%zz%4") + next +
            get("/?code=a%2Bb&state=" + state + "#fragment&code=ignored"));
    Put("redirect_listener_fuzz", "code_then_more", code + next + code + next + next);
    // The first request ends its lines with LF alone and the second has two blanks after the
    // method.
    Put("redirect_listener_fuzz", "lf_only_and_blanks", "GET /?state=" + state + "&code=x HTTP/1.1\n\n" + next +
                                                            "GET  /?state=" + state + "&code=x HTTP/1.1\r\n\r\n" + next + code);
}

// The video service's replies: token replies, the API's and the token endpoint's errors.
void ServiceReplySeeds() {
    Put("service_reply_fuzz", "token_reply",
        "{\n  \"access_token\": \"ya29.a0AfH6SMC-access\",\n  \"expires_in\": 3599,\n  \"refresh_token\": \"1//0gLrefresh\",\n"
        "  \"scope\": \"https://www.googleapis.com/auth/youtube.upload\",\n  \"token_type\": \"Bearer\"\n}");
    Put("service_reply_fuzz", "refresh_reply", "{\"access_token\":\"ya29.new\",\"expires_in\":3599,\"token_type\":\"Bearer\"}");
    Put("service_reply_fuzz", "api_error",
        "{\n \"error\": {\n  \"code\": 403,\n  \"message\": \"The user has exceeded the number of videos they may upload.\",\n"
        "  \"errors\": [\n   {\n    \"message\": \"The user has exceeded the number of videos they may upload.\",\n"
        "    \"domain\": \"youtube.video\",\n    \"reason\": \"uploadLimitExceeded\"\n   }\n  ]\n }\n}\n");
    // Here "error" is a string with its description beside it, whereas in the reply above it is an
    // object holding the message.
    Put("service_reply_fuzz", "token_error", "{\"error\":\"invalid_grant\",\"error_description\":\"Malformed auth code.\"}");
    Put("service_reply_fuzz", "token_error_code_only", "{\"error\":\"invalid_client\"}");
    // The error code is there but empty, which leaves the description as the only text to show.
    Put("service_reply_fuzz", "token_error_description_only", "{\"error\":\"\",\"error_description\":\"Bad Request\"}");
    // Escapes for a tab, a surrogate pair, NUL, bell and delete, next to escaped quotes and
    // slashes.
    Put("service_reply_fuzz", "escapes_and_controls",
        "{\"error\":{\"message\":\"tab\\there \\u65e5\\ud83d\\ude00 nul\\u0000 bell\\u0007 del\\u007f \\\"q\\\" \\\\ \\/\"}}");
    // A reason longer than shown, with a three-byte character across the cut.
    Put("service_reply_fuzz", "long_reason", "{\"error\":{\"message\":\"" + std::string(299, 'x') + "\xE6\x97\xA5\xE6\x9C\xAC\"}}");
    // The access token decodes to text with a NUL and a line break in it, its key appears twice
    // with different values, and the refresh token is a single surrogate pair.
    Put("service_reply_fuzz", "tokens_odd",
        "{\"access_token\":\"a\\u0000b\\r\\nX-Injected: 1\",\"refresh_token\":\"\\ud83d\\ude00\",\"access_token\":\"second\"}");
    // The keys are the expected ones, but their values are a number, null and an array where
    // strings belong.
    Put("service_reply_fuzz", "tokens_not_strings", "{\"access_token\":12,\"refresh_token\":null,\"error\":[1,2]}");
    // Well-formed JSON, 120 arrays deep with nothing inside, to try the parser's handling of
    // nesting.
    Put("service_reply_fuzz", "deep", std::string(120, '[') + std::string(120, ']'));
    // 99 arrays within the outer object make 100 levels, fewer than in the seed above, and the
    // value sits where an error is looked for.
    Put("service_reply_fuzz", "deep_error", "{\"error\":" + std::string(99, '[') + "\"x\"" + std::string(99, ']') + "}");
    Put("service_reply_fuzz", "not_json", "<html><body>502 Bad Gateway</body></html>");
    // 1e999 is beyond the range of a double and the exponent -400 is below it; both are valid JSON
    // numbers.
    Put("service_reply_fuzz", "numbers", "{\"error\":{\"code\":1e999,\"message\":-0.0e-400},\"access_token\":\"x\",\"refresh_token\":\"y\"}");
    Put("service_reply_fuzz", "trailing_garbage", "{\"error\":\"invalid_grant\"} trailing");
    Put("service_reply_fuzz", "empty", "");
}

// Discovery answers as the target lays them out: the search's kind, then datagrams, each its
// sender (0 the camera, 1 a neighbour, 2 a stranger) and its text.
void DiscoverySeeds() {
    const std::string next = "\n--next--\n";
    // Joins the kind byte and the datagrams, with the separator only between two datagrams and not
    // before the first. Kinds and senders are raw byte values, so '\0' and '\1' here are not the
    // digits 0 and 1.
    auto input = [&](char mode, const std::vector<std::pair<char, std::string>>& datagrams) {
        std::string out(1, mode);
        for (size_t i = 0; i < datagrams.size(); ++i) out += (i ? next : std::string()) + datagrams[i].first + datagrams[i].second;
        return out;
    };
    const std::string camera = "ZARERURA:DVMk3,1,CAM-0001,192.168.1.1,255.255.255.0,2.00,ORVIKA,9000";
    Put("discovery_answer_fuzz", "camera", input('\0', {{'\0', camera}}));
    // The camera's text comes first from the stranger and then from the neighbour; the camera
    // itself answers last, with another name, address and port, so the answers can be told apart.
    Put("discovery_answer_fuzz", "broadcast_gateway", input('\1', {{'\2', camera}, {'\1', camera}, {'\0', "ZARERURA:Mk2,1,x,10.0.0.1,a,b,c,80"}}));
    Put("discovery_answer_fuzz", "broadcast_network", input('\2', {{'\2', camera}, {'\1', "ZARERURA:Neighbour,1,x,127.0.0.2,a,b,c,1234"}}));
    // Nearly every datagram departs from an acceptable answer in one place: a second field of 0,
    // an address part over 255, one with a leading zero, only three parts, port 0, port 65536, a
    // signed port, or a missing last field. The rest are another kind of message, an empty one, a
    // NUL within the name and a name of 230 characters.
    Put("discovery_answer_fuzz", "refused_answers",
        input('\0', {{'\0', "ZARERURA:a,0,x,192.168.1.1,a,b,c,9000"},
                     {'\0', "ZARERURA:a,1,x,999.1.1.1,a,b,c,9000"},
                     {'\0', "ZARERURA:a,1,x,01.2.3.4,a,b,c,9000"},
                     {'\0', "ZARERURA:a,1,x,1.2.3,a,b,c,9000"},
                     {'\0', "ZARERURA:a,1,x,1.2.3.4,a,b,c,0"},
                     {'\0', "ZARERURA:a,1,x,1.2.3.4,a,b,c,65536"},
                     {'\0', "ZARERURA:a,1,x,1.2.3.4,a,b,c,+80"},
                     {'\0', "ZARERURA:a,1,x,1.2.3.4,a,b,c"},
                     {'\0', "ZARERURA:,,,,,,,"},
                     {'\0', "RIZIRIVA:WIFILIB,1"},
                     {'\0', ""},
                     {'\0', std::string("ZARERURA:nul\0,1,x,1.2.3.4,a,b,c,80", 34)},
                     {'\0', "ZARERURA:" + std::string(230, 'n') + ",1,x,1.2.3.4,a,b,c,80"}}));
    // The edges of what is accepted: an empty name, an all-zero address, the highest port and two
    // fields more than needed.
    Put("discovery_answer_fuzz", "odd_but_taken",
        input('\0', {{'\0', "ZARERURA:,1,x,0.0.0.0,,,,65535,more,fields"}}));
    Put("discovery_answer_fuzz", "long_name", input('\0', {{'\0', "ZARERURA:" + std::string(100, 'N') + ",1,x,1.2.3.4,a,b,c,80"}}));
    std::string many = "ZARERURA:many,1,x,1.2.3.4,a,b,c,80";
    for (int i = 0; i < 100; ++i) many += ",f";
    // The text has 34 characters and the loop adds 200, so the limit of 240 cuts nothing now; it
    // only holds if the text above grows.
    Put("discovery_answer_fuzz", "many_fields", input('\2', {{'\1', many.substr(0, 240)}}));
}

// Small movies for the frame index map: B-pictures (a reordering delay), edit lists at the front,
// irregular stamps, a stream mapped linearly (Matroska), AVI, a still in MOV, sound first.
void MovieIndexSeeds(const fs::path& work) {
    // Twelve small frames, 1.2 seconds at 10 a second, shared by most of the commands below.
    const std::string source = "-f lavfi -i testsrc2=size=32x16:rate=10:duration=1.2 ";
    // The source of both edit-list movies. With a key picture at least every 6 frames, a copy from
    // 0.35 seconds has to start at the key picture at 0, and the muxer hides the surplus with an
    // edit list.
    const fs::path plain = work / "index_plain.mp4";
    struct Movie {
        const char* name;
        // Holds inputs and options only; the loop adds the common start and the output's name. The
        // setpts expressions space the frames unevenly: with (N+N*N/7)/10, frame 7 falls at 1.4
        // seconds in place of 0.7. The comma inside mod() needs its backslash, since commas
        // separate filters.
        std::string command;
    } movies[] = {
        {"h264_b_pictures.mp4", source + "-c:v libx264 -preset ultrafast -bf 2 -g 6 -pix_fmt yuv420p"},
        {"h264_edit_list.mp4", "-ss 0.35 -i '" + plain.string() + "' -c copy"},
        {"h264_edit_list_both_ends.mp4", "-ss 0.35 -t 0.5 -i '" + plain.string() + "' -c copy"},
        {"h264_irregular.mp4", source + "-vf setpts='(N+N*N/7)/(10*TB)' -fps_mode passthrough -c:v libx264 -preset ultrafast "
                                        "-bf 1 -video_track_timescale 1000"},
        {"mpeg4_irregular.mov", source + "-vf setpts='(N+mod(N\\,3)*0.4)/(10*TB)' -fps_mode passthrough -c:v mpeg4 -q:v 20"},
        {"mpeg4.mkv", source + "-c:v mpeg4 -q:v 20"},
        {"mpeg4.avi", source + "-c:v mpeg4 -q:v 20"},
        {"mjpeg_still.mov", "-f lavfi -i testsrc2=size=32x16 -frames:v 1 -c:v mjpeg"},
        {"sound_first.mp4", "-f lavfi -i sine=duration=1.2:sample_rate=8000 " + source + "-c:a aac -b:a 16k -c:v mpeg4 -q:v 20"},
    };
    // Has to run before the loop, because two of the loop's commands read this file.
    const std::string make_plain = "ffmpeg -nostdin -v error -y " + source + "-c:v libx264 -preset ultrafast -bf 2 -g 6 '" +
                                   plain.string() + "'";
    if (std::system(make_plain.c_str()) != 0) std::fprintf(stderr, "make_fuzz_seeds: ffmpeg failed for the plain movie\n");
    for (const Movie& movie : movies) {
        const fs::path out = work / movie.name;
        const std::string command = "ffmpeg -nostdin -v error -y " + movie.command + " '" + out.string() + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "make_fuzz_seeds: ffmpeg failed for %s\n", movie.name);
            continue;
        }
        // Turns the extension's dot into an underscore: "mpeg4.mkv" becomes "mpeg4_mkv" and
        // "mpeg4.avi" becomes "mpeg4_avi". With the stem alone the second would overwrite the
        // first.
        Put("movie_index_fuzz", fs::path(movie.name).stem().string() + fs::path(movie.name).extension().string().replace(0, 1, "_"),
            Bytes(out));
    }
}

// Records for the engine as its target lays them out: an identifier byte, a two-byte length and
// the body. Paths name the target's media ("a.mp4", "b.mp4", the lens pair "l.mp4" and "r.mp4",
// "p.jpg") or outputs beside them.
class EngineRecords {
public:
    // Stores the raw bytes of the body, so T must be one of the pipe's plain body structures or a
    // plain number. A string or a pointer would compile as well, but store the object's own memory
    // in place of its content.
    template <typename T>
    EngineRecords& Add(int8_t id, const T& body) {
        return AddBytes(id, &body, sizeof body);
    }
    EngineRecords& Add(int8_t id) { return AddBytes(id, nullptr, 0); }
    // Records only the characters and their NUL: "a.mp4" takes 12 bytes, and the target fills the
    // rest of the field with zeros. The path must be shorter than kPipePathChars, as nothing here
    // cuts it.
    EngineRecords& AddPath(int8_t id, const std::u16string& path) {
        char16_t body[kPipePathChars] = {};
        std::copy(path.begin(), path.end(), body);
        return AddBytes(id, body, (path.size() + 1) * sizeof(char16_t));
    }
    EngineRecords& AddBytes(int8_t id, const void* body, size_t length) {
        // The identifier keeps its low eight bits: -1 is stored as FF, which the target reads back
        // as a signed byte.
        bytes_ += static_cast<char>(id);
        // Low byte first, as the target reads it: a full body of 1096 bytes gives 48 04 in hex.
        bytes_ += static_cast<char>(length & 0xFF);
        bytes_ += static_cast<char>(length >> 8);
        bytes_.append(static_cast<const char*>(body), length);
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

template <size_t N>
void CopyPath(char16_t (&field)[N], const std::u16string& path) {
    // Clearing the whole field first lets one structure be used for several records: no tail of a
    // longer earlier path is left, and a path shorter than N stays terminated.
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy(path.begin(), path.begin() + static_cast<long>(std::min(path.size(), N)), field);
}

void EngineRequestSeeds() {
    const char* target = "engine_request_fuzz";
    // After ordinary positions come two that a plain division cannot handle: {5, 0} divides by
    // zero, and INT64_MIN over -1 overflows.
    Put(target, "open_seek_close",
        EngineRecords()
            .Add(GET_FM_NAME)
            .AddPath(SET_SOURCE_FILE, u"a.mp4")
            .Add(SEEK_FRAME, SeekPos_t{1, 2})
            .Add(GET_CURRENT_FRAME)
            .Add(SEEK_FRAME, SeekPos_t{7, 8})
            .Add(SEEK_FRAME, SeekPos_t{5, 0})
            .Add(SEEK_FRAME, SeekPos_t{INT64_MIN, -1})
            .Add(CLOSE_FILE)
            .Bytes());
    // Steps forward, back and forward again, pauses, restarts and stops; the second range again
    // carries a zero and a -1 as divisors.
    Put(target, "play",
        EngineRecords()
            .AddPath(SET_SOURCE_FILE, u"a.mp4")
            .Add(SET_PLAY_RANGE, PlayRange_t{1, 4, 3, 4})
            .Add(PLAY_START, PlayStart_t{0, 1})
            .Add(PLAY_NEXT_FRAME, int32_t{1})
            .Add(PLAY_NEXT_FRAME, int32_t{-1})
            .Add(PLAY_NEXT_FRAME, int32_t{1})
            .Add(PLAY_PAUSE)
            .Add(PLAY_START, PlayStart_t{1, 0})
            .Add(PLAY_STOP)
            .Add(SET_PLAY_RANGE, PlayRange_t{1, 0, INT32_MIN, -1})
            .Add(CLOSE_FILE)
            .Bytes());
    // The target keeps only the last part of a path, so the third one becomes "missing.jpg" in its
    // own folder, where no such file exists. The picture is then also opened as a source and
    // sought in.
    Put(target, "first_frames",
        EngineRecords()
            .AddPath(GET_1ST_FRAME, u"p.jpg")
            .AddPath(GET_1ST_FRAME, u"a.mp4")
            .AddPath(GET_1ST_FRAME, u"/elsewhere/missing.jpg")
            .AddPath(SET_SOURCE_FILE, u"p.jpg")
            .Add(SEEK_FRAME, SeekPos_t{0, 1})
            .Bytes());
    TrimJob_t trim{};
    CopyPath(trim.sourcePath, u"a.mp4");
    CopyPath(trim.outputPath, u"trimmed.mp4");
    trim.startNum = 1;
    trim.startDen = 4;
    trim.endNum = 3;
    trim.endDen = 4;
    trim.jobId = 1;
    TrimJob_t trim_abort{};  // the abort of trim 1
    trim_abort.jobId = 1;
    // Starts as a copy of the good job and then breaks its times: a start of 1/0 and an end of
    // 5/4, or 1.25 seconds, in a movie of 0.8. The new job number keeps it apart from the trim
    // that was aborted.
    TrimJob_t trim_zero = trim;
    trim_zero.startDen = 0;
    trim_zero.endNum = 5;
    trim_zero.endDen = 4;
    trim_zero.is360 = 1;
    trim_zero.jobId = 2;
    Put(target, "trim",
        EngineRecords().Add(TRIM_START, trim).Add(TRIM_START, trim_abort).Add(TRIM_START, trim_zero).Bytes());
    // A join is sent as three records with modes 0, 1 and 2, the first two naming movies to join
    // and the third the output. Add copies the bytes at once, so the same structure can be changed
    // and sent again.
    FcmbParam_t join{};
    CopyPath(join.path, u"a.mp4");
    EngineRecords joining;
    joining.Add(FCMB_START, join);
    join.mode = 1;
    CopyPath(join.path, u"b.mp4");
    joining.Add(FCMB_START, join);
    join.mode = 2;
    CopyPath(join.path, u"joined.mp4");
    joining.Add(FCMB_START, join).Add(FCMB_ABORT);
    Put(target, "join", joining.Bytes());
    // These records have no body: the job itself is the hand-off file that the target writes
    // before each run.
    Put(target, "create_video", EngineRecords().Add(CREATE_VIDEO_START).Add(GET_FM_NAME).Add(CREATE_VIDEO_ABORT).Bytes());
    ReRecJob_t rerec{};
    rerec.jobType = 2;
    CopyPath(rerec.sourcePath, u"a.mp4");
    CopyPath(rerec.outputPath, u"rerecorded.mp4");
    // The same 64 x 32 as the flat frames that the target's pipe puts into the Encode queue.
    rerec.width = 64;
    rerec.height = 32;
    rerec.start = {1, 4};
    rerec.end = {1, 1};
    // For each REREC_SET_FRAME the target first takes a decoded item, if there is one, and queues
    // a rendered frame; only then does the engine see the record.
    Put(target, "rerecord",
        EngineRecords()
            .AddPath(SET_SOURCE_FILE, u"a.mp4")
            .Add(REREC_START, rerec)
            .Add(REREC_SET_FRAME)
            .Add(REREC_SET_FRAME)
            .Add(REREC_SET_FRAME)
            .Add(REREC_SET_FRAME)
            .Add(REREC_SET_FRAME)
            .Add(REREC_SET_FRAME)
            .Add(REREC_SET_FRAME)
            .Add(REREC_SET_FRAME)
            .Bytes());
    // The last record queues one more frame after the job was stopped.
    Put(target, "rerecord_stopped",
        EngineRecords().AddPath(SET_SOURCE_FILE, u"a.mp4").Add(REREC_START, rerec).Add(REREC_SET_FRAME).Add(REREC_STOP).Add(REREC_SET_FRAME).Bytes());
    // The lens movies are 32 x 32 each, so side by side they fill the 64 x 32 output asked for
    // below.
    StitchInputs_t inputs{};
    CopyPath(inputs.path0, u"l.mp4");
    inputs.offset0 = {0, 1};
    CopyPath(inputs.path1, u"r.mp4");
    inputs.offset1 = {1, 8};
    StitchJob_t stitch{};
    CopyPath(stitch.outputPath, u"stitched.mp4");
    stitch.width = 64;
    stitch.height = 32;
    stitch.audioSource = 1;
    stitch.start = {0, 1};
    stitch.end = {1, 1};
    // The number that the two STITCH_STOP records below are matched against.
    stitch.jobId = 1;
    Put(target, "stitch",
        EngineRecords()
            .Add(STITCH_SET_INPUT_FILES, inputs)
            .Add(STITCH_SET_START_OFFSET, StitchOffsets_t{{1, 8}, {0, 1}})
            .Add(FS_SEEK_TIME, FsSeekTime_t{0, 0, {1, 2}})
            .Add(FS_NEXT_CHUNK, FsChunk_t{1, 0, 3})
            .Add(FS_PREV_CHUNK, FsChunk_t{0, 0, 5})
            .Add(STITCH_SEEK_FRAME, SeekPos_t{1, 2})
            .Add(STITCH_AUDIO_SYNC)
            .Add(STITCH_START, stitch)
            .Add(STITCH_SET_FRAME)
            .Add(STITCH_STOP, StitchStop_t{2})  // another run's: ends nothing
            .Add(STITCH_STOP, StitchStop_t{1})
            .Add(STITCH_CLEAN)
            .Bytes());
    // The same export without a stop: nine frames are offered and STITCH_CLEAN follows directly.
    EngineRecords exporting;
    exporting.Add(STITCH_SET_INPUT_FILES, inputs).Add(STITCH_START, stitch);
    for (int i = 0; i < 9; ++i) exporting.Add(STITCH_SET_FRAME);
    Put(target, "stitch_export", exporting.Add(STITCH_CLEAN).Bytes());
    // A path field without its NUL, unknown identifiers, and the end of the engine mid-way.
    char16_t unterminated[kPipePathChars];
    // Sent with AddBytes, since AddPath would add a NUL. The target leaves such a field as it is.
    std::fill(std::begin(unterminated), std::end(unterminated), u'x');
    // Besides the field without an end, it holds the identifiers just outside the known range, a
    // divisor of zero, and a file to open that still follows EXIT.
    Put(target, "odd_records",
        EngineRecords()
            .AddBytes(SET_SOURCE_FILE, unterminated, sizeof unterminated)
            .Add(-1)
            .Add(kPipeMsgIdCount)
            .Add(REREC_FRAME_NOTIFY)
            .Add(FS_SEEK_TIME, FsSeekTime_t{7, 0, {1, 0}})
            .Add(EXIT)
            .AddPath(SET_SOURCE_FILE, u"a.mp4")
            .Bytes());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    // Must come before the first call of a seed function, as the output folders are built from it.
    g_root = argv[1];
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char pattern[] = "/tmp/orvika-fuzz-seeds-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path work = pattern;
    ::setenv("XDG_RUNTIME_DIR", work.c_str(), 1);
    // The functions that take the work folder use different file names in it, so none reads what
    // another left there. TokenSeeds changes the environment for the whole process, so that
    // setting also holds for those after it.
    ProfileSeeds();
    TokenSeeds();
    JpegSeeds();
    PipeSeeds();
    StitchSeeds(work);
    HandoffSeeds(work);
    MovieSeeds(work);
    RedirectSeeds();
    ServiceReplySeeds();
    DiscoverySeeds();
    MovieIndexSeeds(work);
    EngineRequestSeeds();
    // By now Put has copied what is kept into the corpus. A movie that ffmpeg could not make is
    // reported on stderr and does not change the exit status.
    fs::remove_all(work);
    return 0;
}
