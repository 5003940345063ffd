/*
 * Checks the stitch project file end to end: its byte layout, reading, saving and the warnings a
 * failed save raises. A test typically fills a project, writes it into a fresh temporary folder
 * through the fixture, then looks at the raw bytes at fixed offsets or reads them back and
 * compares with Differs. Damaged and odd files are made by patching a good file in memory, while
 * files of sub-versions 0 and 1 are built by hand. The header takes 492 bytes: 36 of preamble and
 * 38 entries of 12, followed by a blob for values too long for an entry.
 */
#include "app/stitch/project_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/stitch/write_project_file.h"
#include "common/base/os_file.h"
#include "tests/platform/base/bounded_waits.h"
#include "tests/platform/base/without_file_privileges.h"

namespace fs = std::filesystem;

namespace {

// Copies with memcpy because offsets such as 503 are not aligned for a uint32_t. The value comes
// out in the host's byte order, so it matches the file on a little-endian machine. The caller must
// ensure that at + 4 does not pass the end of the vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// Reads through streambuf iterators, which keep whitespace and zero bytes that formatted input
// would skip. A file that cannot be opened gives an empty vector, so callers check the size or
// compare contents.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content, so a shorter variant leaves no tail of the file written before it.
// The stream is flushed and closed on return, which lets the caller open the path at once.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Values are picked so that a wrong width, sign or swap shows: negative levels and denominators, a
// numerator above the signed 32-bit range, non-ASCII text, and strings both short enough for an
// entry and long enough for the blob.
ProjectFileData_t FilledProject() {
    ProjectFileData_t p;
    p.reserved = 2;
    p.output.outputFileName = "0123456789";  // 10 characters
    p.output.sizeIndex = 6;
    p.output.audioTrack = -1;
    p.output.uploadFlag = 1;
    p.output.rangeStart = {25, 100};
    p.output.rangeEnd = {75, 100};
    p.effect.sharpness = {1, -2};
    p.effect.contrast = {0, 4};
    p.effect.brightness = {1, 5};
    p.effect.saturation = {0, -1};
    p.effect.effectFlag = 1;
    p.effect.viewDirection = 1;
    p.effect.stitchPosition = {-3, 40};
    p.upload.privacyKind = 2;
    // Set but empty, which is not the same as missing: it is written with count 1 for its NUL,
    // where a missing string has count 0.
    p.upload.title = "";
    p.upload.description = "A longer description, \xC3\xA9t\xC3\xA9";
    p.input[0].path = "abc";  // 3 characters: stored in the entry itself
    p.input[1].path = "/media/lens B/\xE5\x8B\x95\xE7\x94\xBB.MP4";
    for (int i = 0; i < 2; ++i) {
        InputFileData_t& in = p.input[i];
        // The two sources differ here, 10/900 and 11/900, so reading one input group in place of
        // the other is noticed.
        in.startOffset = {static_cast<uint32_t>(10 + i), 900};
        in.length = {90090, 30000};
        in.radiusCoefficient = {0x80000001u, 1000};
        in.centerOffsetX = {-5, 1000};
        in.centerOffsetY = {7, -1000};
        in.rollAngle = {-15, 10};
    }
    return p;
}

class ProjectFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvika-project-XXXXXX").string();
        // mkdtemp replaces the X characters inside the buffer, so the string must be writable and
        // holds the real folder name afterwards. Each test gets its own folder and can count the
        // files in it.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string PathOf(const std::string& name) const { return (fs::path(folder_) / name).string(); }

    // Reads `path` into a reset project; the reader's result.
    int ReadProject(const std::string& path, ProjectFileData_t& project, std::string* error = nullptr) {
        // Fields the file does not supply, or that a refused read leaves alone, then hold reset
        // values rather than those of an earlier read.
        ResetProject(project);
        COSFile file;
        // A separate code from the reader's 0 and -1, so a file that could not be opened never
        // passes for a refused one.
        if (!file.Open(path.c_str(), COSFile::kRead)) return -2;
        CProjectFile reader;
        const int result = reader.Read(file, project);
        if (error) *error = reader.LastError();
        return result;
    }

    // Writes whichever project it is given, always under the same name, so a second call in one
    // test replaces the first file. EXPECT is used because ASSERT needs a function returning void.
    std::string WriteFilled(const ProjectFileData_t& project) {
        const std::string path = PathOf("project.vrpj");
        EXPECT_EQ(CProjectFile::Write(path, project), CProjectFile::WriteResult::kWritten);
        return path;
    }

    std::string folder_;
};

// The entry at `index` of the header.
size_t EntryAt(int index) { return 36 + 12 * static_cast<size_t>(index); }

}  // namespace

TEST_F(ProjectFileTest, RoundTripKeepsEveryField) {
    const ProjectFileData_t written = FilledProject();
    const std::string path = WriteFilled(written);
    ProjectFileData_t read;
    ASSERT_EQ(ReadProject(path, read), 0);
    EXPECT_EQ(read.byteOrder, 'I');
    EXPECT_EQ(read.version, 1);
    EXPECT_EQ(read.subVersion, 2);
    // The byte-order field comes from the file: compare the rest.
    ProjectFileData_t expected;
    expected.Assign(written);
    expected.byteOrder = 'I';
    // Differs covers the fields as a whole; the checks below name single values whose sign or
    // width is easily lost, such as a numerator that would turn negative as int32_t.
    EXPECT_FALSE(read.Differs(expected));
    EXPECT_EQ(*read.input[1].path, *written.input[1].path);
    EXPECT_EQ(read.input[0].radiusCoefficient.numerator, 0x80000001u);
    EXPECT_EQ(read.input[1].centerOffsetY.denominator, -1000);
    EXPECT_EQ(read.effect.sharpness.level, -2);
    EXPECT_EQ(read.effect.saturation.level, -1);
}

TEST_F(ProjectFileTest, WrittenLayoutMatchesTheFormat) {
    const ProjectFileData_t project = FilledProject();
    const std::vector<uint8_t> file = ReadAll(WriteFilled(project));
    ASSERT_GE(file.size(), 492u);
    // The string stops at the first NUL: 31 characters of magic, with the NUL at byte 31
    // completing the 32-byte field. Version, sub-version, byte order and the reserved byte follow
    // at 32 to 35.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data())), "ORVIKA STITCH TOOL PROJECT FILE");
    EXPECT_EQ(file[31], 0);
    EXPECT_EQ(file[32], 1);
    EXPECT_EQ(file[33], 2);
    EXPECT_EQ(file[34], 'I');
    EXPECT_EQ(file[35], 2);

    // Fixed group values: 16 in entry 1 although 18 project entries follow; group numbers 1; 7.
    EXPECT_EQ(Le32(file, EntryAt(0) + 8), 0u);
    EXPECT_EQ(Le32(file, EntryAt(1) + 8), 16u);
    // Entries 20 and 29 open the two input groups, at 36 + 12 x 20 = 276 and 36 + 12 x 29 = 384.
    // Each group has nine entries: two group entries, the path and six fractions.
    for (int group : {20, 29}) {
        EXPECT_EQ(Le16(file, EntryAt(group)), 0x0001);
        EXPECT_EQ(Le32(file, EntryAt(group) + 8), 1u);
        EXPECT_EQ(Le32(file, EntryAt(group + 1) + 8), 7u);
    }
    // Tags and types at the table's offsets.
    struct Row { size_t offset; uint16_t tag, type; } rows[] = {
        {60, 0x1000, 1}, {72, 0x1001, 3}, {108, 0x1004, 4}, {132, 0x1006, 3}, {216, 0x100D, 3}, {228, 0x100E, 1},
        {252, 0x1010, 3}, {264, 0x1011, 7}, {300, 0x2000, 1}, {312, 0x3000, 4}, {336, 0x4000, 4}, {372, 0x4003, 7},
        {408, 0x2000, 1}, {480, 0x4003, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.offset);
        EXPECT_EQ(Le16(file, r.offset), r.tag);
        EXPECT_EQ(Le16(file, r.offset + 2), r.type);
    }

    // A 10-character output name: count 11 at offset 492; the range start follows at 503.
    EXPECT_EQ(Le32(file, 60 + 4), 11u);
    EXPECT_EQ(Le32(file, 60 + 8), 492u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 492)), "0123456789");
    EXPECT_EQ(Le32(file, 108 + 8), 503u);
    // Fractions: 8 zero bytes, then numerator and denominator.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(file[503 + i], 0) << i;
    EXPECT_EQ(Le32(file, 503 + 8), 25u);
    EXPECT_EQ(Le32(file, 503 + 12), 100u);
    // Effect packing: on in the low half, level in the high half.
    EXPECT_EQ(Le32(file, 132 + 8), 0xFFFE0001u);
    // An empty title is inline: count 1, value 00 00 00 00.
    EXPECT_EQ(Le32(file, 228 + 4), 1u);
    EXPECT_EQ(Le32(file, 228 + 8), 0u);
    // A 3-character path of source A sits inline in its own group's entry.
    EXPECT_EQ(Le32(file, 300 + 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 308), 4), std::string("abc\0", 4));
    EXPECT_EQ(Le32(file, 60 + 8), 492u);
    // Every value offset lies in the blob, and the file ends with the last fraction of source B.
    const uint32_t lastFraction = Le32(file, 480 + 8);
    // The fraction block is 16 bytes long, so its start plus 16 must be the file size. Any padding
    // or extra data after it would break this.
    EXPECT_EQ(file.size(), lastFraction + 16u);
    EXPECT_EQ(static_cast<int32_t>(Le32(file, lastFraction + 8)), -15);
}

TEST_F(ProjectFileTest, MissingStringsHaveCountZeroAndReadAsEmpty) {
    ProjectFileData_t project;  // every string missing
    const std::vector<uint8_t> file = ReadAll(WriteFilled(project));
    for (size_t offset : {size_t{60}, size_t{228}, size_t{240}, size_t{300}, size_t{408}}) {
        EXPECT_EQ(Le32(file, offset + 4), 0u) << offset;
        EXPECT_EQ(Le32(file, offset + 8), 0u) << offset;
    }
    // Header and 2 + 1 + 2 x 6 fractions of 16 bytes: nothing else.
    EXPECT_EQ(file.size(), 492u + 15 * 16);
    ProjectFileData_t read;
    ASSERT_EQ(ReadProject(PathOf("project.vrpj"), read), 0);
    // A missing string comes back as present and empty: the distinction between the two exists in
    // the count within the file but not after a read.
    ASSERT_TRUE(read.output.outputFileName.has_value());
    EXPECT_EQ(*read.output.outputFileName, "");
    EXPECT_EQ(*read.input[0].path, "");
}

namespace {

// A file of sub-version 0 or 1: 18 project entries, input groups at 252 and 360, bytes 468..491
// unused. The range fractions carry type 3 here, which the reader must ignore.
std::vector<uint8_t> LegacyFile(uint8_t subVersion) {
    std::vector<uint8_t> file(492, 0);
    std::memcpy(file.data(), "ORVIKA STITCH TOOL PROJECT FILE", 32);
    file[32] = 1;
    file[33] = subVersion;
    file[34] = 'I';
    file[35] = 2;
    // 36 + 36 x 12 = 468 is where the older layout's entries end. The filler makes a reader that
    // takes these bytes for entries meet nonsense values. It has to be placed before anything is
    // appended, while the end of the vector is still the end of the header.
    std::fill(file.begin() + 468, file.end(), 0xEE);
    // The value argument is evaluated before the body runs, so an append in the call may move the
    // vector's storage: the Put calls fetch the data pointer afterwards.
    auto entry = [&](int index, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        Put16(file, EntryAt(index), tag);
        Put16(file, EntryAt(index) + 2, type);
        Put32(file, EntryAt(index) + 4, count);
        Put32(file, EntryAt(index) + 8, value);
    };
    // Returns the file offset at which the bytes start, ready to be an entry's value. Since the
    // vector already holds the header, the first append lands at 492.
    auto append = [&](const void* bytes, size_t n) {
        const uint32_t at = static_cast<uint32_t>(file.size());
        file.insert(file.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
        return at;
    };
    auto fraction = [&](int32_t num, int32_t den) {
        uint8_t block[16] = {};
        std::memcpy(block + 8, &num, 4);
        std::memcpy(block + 12, &den, 4);
        return append(block, 16);
    };
    entry(0, 0x0001, 3, 1, 0);
    entry(1, 0x0002, 3, 1, 16);
    // Seven characters and two NULs make the count 9. The test expects "old.mp4", so the string
    // must end at its first NUL and not at the count.
    entry(2, 0x1000, 1, 9, append("old.mp4\0\0", 9));
    entry(3, 0x1001, 3, 1, 5);
    entry(4, 0x1002, 3, 1, 1);
    entry(5, 0x1003, 3, 1, 0);
    entry(6, 0x1004, 3, 1, fraction(3, 30));
    entry(7, 0x1005, 3, 1, fraction(27, 30));
    // Level 3 in the high half and on = 1 in the low half, for each of the four effects.
    for (int i = 0; i < 4; ++i) entry(8 + i, static_cast<uint16_t>(0x1006 + i), 3, 1, 0x00030001);
    entry(12, 0x100A, 3, 1, 1);
    entry(13, 0x100B, 3, 1, 1);
    entry(14, 0x100C, 3, 1, 1);
    entry(15, 0x100D, 3, 1, 2);
    // Two characters and a NUL fit in the entry: bytes 68 69 00 00 in file order, with count 3.
    entry(16, 0x100E, 1, 3, 0x00006968);  // "hi"
    entry(17, 0x100F, 1, 0, 0);
    for (int g = 0; g < 2; ++g) {
        // Entry 18 lies at 36 + 12 x 18 = 252 and entry 27 at 360. Sub-version 2 puts two more
        // project entries ahead of the groups, moving them to 276 and 384.
        const int base = 18 + 9 * g;
        entry(base, 0x0001, 3, 1, 1);
        entry(base + 1, 0x0002, 3, 1, 7);
        const char* path = g == 0 ? "/v/first.mp4" : "/v/second.mp4";
        entry(base + 2, 0x2000, 1, static_cast<uint32_t>(std::strlen(path) + 1), append(path, std::strlen(path) + 1));
        entry(base + 3, 0x3000, 4, 1, fraction(4 + g, 900));
        entry(base + 4, 0x3001, 4, 1, fraction(9009, 300));
        entry(base + 5, 0x4000, 4, 1, fraction(1, 1));
        entry(base + 6, 0x4001, 7, 1, fraction(-1, 50));
        entry(base + 7, 0x4002, 7, 1, fraction(2, 50));
        entry(base + 8, 0x4003, 7, 1, fraction(-30, 10));
    }
    return file;
}

}  // namespace

TEST_F(ProjectFileTest, OlderSubVersionsReadFromTheirOwnLayout) {
    for (uint8_t subVersion : {0, 1}) {
        // Cast to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(subVersion));
        const std::string path = PathOf("legacy.vrpj");
        WriteAll(path, LegacyFile(subVersion));
        ProjectFileData_t read;
        // Set to values no older file can supply, and passed to the reader without ResetProject,
        // so the zeros expected below prove that Read itself clears them.
        read.effect.rotationFlag = 1;
        read.effect.stitchPosition = {5, 5};
        COSFile file;
        ASSERT_TRUE(file.Open(path.c_str(), COSFile::kRead));
        CProjectFile reader;
        ASSERT_EQ(reader.Read(file, read), 0);
        EXPECT_EQ(read.subVersion, subVersion);
        EXPECT_EQ(*read.output.outputFileName, "old.mp4");
        EXPECT_EQ(read.output.sizeIndex, 5);
        EXPECT_EQ(read.output.rangeStart.numerator, 3u);
        EXPECT_EQ(read.output.rangeEnd.numerator, 27u);
        EXPECT_EQ(read.output.rangeEnd.denominator, 30u);
        EXPECT_EQ(read.effect.contrast.on, 1);
        EXPECT_EQ(read.effect.contrast.level, 3);
        EXPECT_EQ(read.effect.viewDirection, 1);
        EXPECT_EQ(*read.upload.title, "hi");
        EXPECT_EQ(*read.upload.description, "");
        // Rotation and stitch position do not exist before sub-version 2.
        EXPECT_EQ(read.effect.rotationFlag, 0);
        EXPECT_EQ(read.effect.stitchPosition.numerator, 0);
        EXPECT_EQ(read.effect.stitchPosition.denominator, 1);
        EXPECT_EQ(*read.input[0].path, "/v/first.mp4");
        EXPECT_EQ(*read.input[1].path, "/v/second.mp4");
        EXPECT_EQ(read.input[1].startOffset.numerator, 5u);
        EXPECT_EQ(read.input[0].length.denominator, 300u);
        EXPECT_EQ(read.input[1].rollAngle.numerator, -30);
        EXPECT_EQ(read.input[0].centerOffsetX.numerator, -1);
    }
}

TEST_F(ProjectFileTest, SavingAnOlderFileWritesSubVersion2AndItsLastSavedCopyMatches) {
    const std::string path = PathOf("legacy.vrpj");
    WriteAll(path, LegacyFile(1));
    ProjectFileData_t current, lastSaved;
    ASSERT_EQ(ReadProject(path, current), 0);
    // The copy is taken straight after reading, as the state from which later changes are judged.
    // A successful save must bring it up to date again, which the second Differs check tests.
    lastSaved.Assign(current);
    // Read and not changed: closing would not ask to save, although the sub-version is 1.
    EXPECT_FALSE(current.Differs(lastSaved));

    bool warned = false;
    ASSERT_TRUE(WriteProjectFile(path, current, lastSaved, true, [&](const WarningParam_t&) { warned = true; }));
    EXPECT_FALSE(warned);
    // The older file read as 0 here, so the 1 was set in the caller's project during the save; the
    // file and the last saved copy then agree with it.
    EXPECT_EQ(current.effect.rotationFlag, 1);
    EXPECT_EQ(current.effect.savedFlag, 1);
    EXPECT_FALSE(current.Differs(lastSaved));
    const std::vector<uint8_t> file = ReadAll(path);
    EXPECT_EQ(file[33], 2);
    // Entry 18 is the rotation flag in sub-version 2, whereas in the older layout the same offset
    // opens the first input group.
    EXPECT_EQ(Le32(file, 252 + 8), 1u);  // rotation flag
    ProjectFileData_t again;
    ASSERT_EQ(ReadProject(path, again), 0);
    EXPECT_EQ(*again.input[1].path, "/v/second.mp4");
    EXPECT_EQ(again.effect.rotationFlag, 1);
    // Nothing but the project file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(ProjectFileTest, DamagedFilesAreRefusedBeforeAnyEntryIsDecoded) {
    const std::vector<uint8_t> good = ReadAll(WriteFilled(FilledProject()));
    // Each case spoils one property of an otherwise good file. The wrap case needs care with
    // 32-bit sums: 0xFFFFFFF8 + 16 gives 8, which would look well inside the file, and a huge
    // count added to a blob offset wraps in the same way.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"empty file", [](std::vector<uint8_t>& f) { f.clear(); }},
        {"shorter than the header", [](std::vector<uint8_t>& f) { f.resize(491); }},
        {"wrong magic", [](std::vector<uint8_t>& f) { f[0] = 'X'; }},
        {"magic without its NUL", [](std::vector<uint8_t>& f) { f[31] = ' '; }},
        {"sub-version 3", [](std::vector<uint8_t>& f) { f[33] = 3; }},
        {"version 2", [](std::vector<uint8_t>& f) { f[32] = 2; }},
        {"blob cut short", [](std::vector<uint8_t>& f) { f.resize(f.size() - 1); }},
        {"string beyond the end", [](std::vector<uint8_t>& f) { Put32(f, 240 + 8, static_cast<uint32_t>(f.size()) - 3); }},
        {"string count huge", [](std::vector<uint8_t>& f) { Put32(f, 240 + 4, 0xFFFFFFF0u); }},
        {"fraction offset wraps", [](std::vector<uint8_t>& f) { Put32(f, 264 + 8, 0xFFFFFFF8u); }},
        {"fraction offset inside the header", [](std::vector<uint8_t>& f) { Put32(f, 312 + 8, 100); }},
        {"source B path beyond the end", [](std::vector<uint8_t>& f) { Put32(f, 408 + 8, 0x7FFFFFFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps damage from adding up, so a refusal can be traced to
        // the named change.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        const std::string path = PathOf("damaged.vrpj");
        WriteAll(path, bytes);
        ProjectFileData_t read;
        std::string error;
        EXPECT_EQ(ReadProject(path, read, &error), -1);
        EXPECT_FALSE(error.empty());
        // Apart from the four format fields, the reset project is untouched.
        ProjectFileData_t reset;
        // These two may already hold the file's values when the read is refused, so they are
        // copied across to leave Differs with the decoded fields.
        reset.byteOrder = read.byteOrder;
        reset.reserved = read.reserved;
        EXPECT_FALSE(read.Differs(reset));
        EXPECT_FALSE(read.output.outputFileName.has_value());
        // The damaged file itself is not changed by reading.
        EXPECT_EQ(ReadAll(path), bytes);
    }
}

TEST_F(ProjectFileTest, OddlyTypedEntriesNeverReadOrWriteOutOfBounds) {
    std::vector<uint8_t> file = ReadAll(WriteFilled(FilledProject()));
    // A number entry typed as a long byte string pointing at the description: only 4 bytes land.
    const uint32_t description = Le32(file, 240 + 8);
    const uint32_t descriptionCount = Le32(file, 240 + 4);
    Put16(file, 72 + 2, kEntryBytes);
    Put32(file, 72 + 4, descriptionCount);
    Put32(file, 72 + 8, description);
    // An effect entry typed as a fraction (8 bytes) into a 4-byte setting.
    Put16(file, 144 + 2, kEntryRational);
    // Borrows the range start's fraction, 25/100. Its first four bytes are the number 25, giving
    // on = 25 and level = 0; the denominator must not spill into the next setting.
    Put32(file, 144 + 8, Le32(file, 108 + 8));
    // A string without its NUL: its bytes, and nothing after them.
    Put32(file, 408 + 4, 5);
    std::memcpy(file.data() + Le32(file, 408 + 8), "ABCDE", 5);
    // Unknown type: copies nothing, the reset value stays.
    Put16(file, 84 + 2, 9);
    // One byte and one short.
    Put16(file, 96 + 2, kEntryByte);
    // The low byte comes first in the file, so a byte entry takes 07 and must ignore the three FF
    // bytes. The short below takes 0x0001 in the same way.
    Put32(file, 96 + 8, 0xFFFFFF07);
    Put16(file, 204 + 2, kEntryShort);
    Put32(file, 204 + 8, 0xFFFF0001);
    const std::string path = PathOf("odd.vrpj");
    WriteAll(path, file);

    ProjectFileData_t read;
    ASSERT_EQ(ReadProject(path, read), 0);
    int32_t firstBytes;
    std::memcpy(&firstBytes, "A lo", 4);
    EXPECT_EQ(read.output.sizeIndex, firstBytes);
    EXPECT_EQ(read.effect.contrast.on, 25);  // the range start's numerator
    EXPECT_EQ(read.effect.contrast.level, 0);
    EXPECT_EQ(*read.input[1].path, "ABCDE");
    // The filled project had -1 here; 0 shows that the unknown type left the reset value in place.
    EXPECT_EQ(read.output.audioTrack, 0);
    EXPECT_EQ(read.output.uploadFlag, 7);
    EXPECT_EQ(read.effect.viewDirection, 1);
}

TEST_F(ProjectFileTest, EntryValueIntoANewBufferHasCountBytes) {
    const std::string path = WriteFilled(FilledProject());
    COSFile file;
    ASSERT_TRUE(file.Open(path.c_str(), COSFile::kRead));
    CProjectFile reader;
    ProjectFileData_t read;
    ASSERT_EQ(reader.Read(file, read), 0);
    ProjectFileHeader_t header;
    // The reader keeps the file's bytes after Read, and GetEntryValue resolves an entry's offset
    // against them, so it has to be called on the reader that did the reading.
    std::memcpy(&header, reader.Data().data(), sizeof header);
    const std::vector<uint8_t> name = reader.GetEntryValue(header.entries[2]);
    EXPECT_EQ(name.size(), 11u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), "0123456789");
    uint8_t fraction[8];
    // A fraction takes 16 bytes in the blob but yields 8, numerator and denominator, without the
    // leading zeros.
    EXPECT_EQ(reader.GetEntryValue(header.entries[6], fraction), 8u);
    uint8_t small[3];
    // A number has four bytes, yet the buffer's size of three sets the limit.
    EXPECT_EQ(reader.GetEntryValue(header.entries[3], small), 3u);
}

TEST_F(ProjectFileTest, FailedWritesSayWhyAndLeaveTheEarlierFileAndTheLastSavedCopy) {
    std::vector<WarningParam_t> told;
    // Collects every warning, and the list is cleared between stages, so a size of 1 means that
    // each failed save warned exactly once.
    auto tell = [&](const WarningParam_t& warning) { told.push_back(warning); };
    // No folder: it is named, in the wide box.
    ProjectFileData_t current = FilledProject(), lastSaved;
    const std::string missing = PathOf("missing/dir");
    EXPECT_FALSE(WriteProjectFile(missing + "/p.vrpj", current, lastSaved, false, tell));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].message, "The folder \"" + missing + "\" cannot be written. Choose another folder.");
    EXPECT_EQ(told[0].size_kind, 0);
    EXPECT_EQ(told[0].caption, "Error");
    EXPECT_EQ(told[0].buttons[0], "Close");
    EXPECT_TRUE(current.Differs(lastSaved));

    // A name that is a folder in a folder that takes files: the folder is not to blame.
    fs::create_directories(PathOf("taken.vrpj"));
    told.clear();
    EXPECT_FALSE(WriteProjectFile(PathOf("taken.vrpj"), current, lastSaved, false, tell));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].message, "Save Failed!");

    // A read-only folder (for root too, here): named, and the earlier file stays as it was.
    const std::string path = WriteFilled(FilledProject());
    const std::vector<uint8_t> before = ReadAll(path);
    {
        // Mode bits do not stop root from writing, so privileges are dropped for this block to
        // make the read-only folder refuse new files.
        const orvika_test::WithoutFilePrivileges unprivileged;
        ASSERT_TRUE(unprivileged.active());
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        // A changed name means that a save which reached the file would alter its bytes and fail
        // the comparison below.
        current.output.outputFileName = "changed";
        told.clear();
        EXPECT_FALSE(WriteProjectFile(path, current, lastSaved, false, tell));
        // Restored before the next ASSERT, which may leave the test early: TearDown could not
        // delete files from a read-only folder.
        fs::permissions(folder_, fs::perms::owner_all);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].message.find("\"" + folder_ + "\""), std::string::npos) << told[0].message;
        EXPECT_EQ(ReadAll(path), before);
        EXPECT_TRUE(current.Differs(lastSaved));
    }
}

// Pins down the whole box in one place; the full-disk test compares just the message with it.
TEST(ProjectSaveFailedWarning, UsesTheSmallErrorBoxWithOneCloseButton) {
    const WarningParam_t param = ProjectSaveFailedWarning();
    EXPECT_EQ(param.icon, 545);
    EXPECT_EQ(param.caption, "Error");
    EXPECT_EQ(param.message, "Save Failed!");
    EXPECT_EQ(param.size_kind, 1);
    EXPECT_EQ(param.button_count, 1);
    EXPECT_EQ(param.buttons[0], "Close");
    EXPECT_TRUE(param.check_text.empty());
}

TEST_F(ProjectFileTest, AFullDiskWarnsAndKeepsTheEarlierFile) {
    const std::string path = WriteFilled(FilledProject());
    const std::vector<uint8_t> before = ReadAll(path);
    // The size limit holds for the whole process and its hard value cannot normally be raised
    // again, so it is set in a child and the test process stays unaffected.
    const pid_t child = ::fork();
    if (child == 0) {
        // Files may not grow beyond 600 bytes here: the header fits, the blob does not.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{600, 600};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ProjectFileData_t current = FilledProject(), lastSaved;
        current.upload.description = std::string(400, 'x');
        bool warned = false;
        const bool written = WriteProjectFile(path, current, lastSaved, false, [&](const WarningParam_t& warning) {
            warned = warning.message == ProjectSaveFailedWarning().message;
        });
        // Leaves without running destructors or TearDown, which would delete the folder the parent
        // still has to inspect. The exit code carries the result, 0 for success.
        std::_Exit(!written && warned && current.Differs(lastSaved) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(orvika_test::WaitChild(child, &status), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(path), before);
    // A single entry means the failed save left no partial file beside the project.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(ProjectFileTest, RandomDamageIsEitherReadOrRefusedNeverMisread) {
    const std::vector<uint8_t> good = ReadAll(WriteFilled(FilledProject()));
    const std::string path = PathOf("fuzzed.vrpj");
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, the lowest simply alternating, so they
        // are dropped before the modulo operations. The fixed seed makes failures repeatable.
        return seed >> 8;
    };
    int refused = 0;
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> bytes = good;
        const int changes = 1 + static_cast<int>(next() % 6);
        for (int i = 0; i < changes; ++i) {
            // Mostly the entries' counts and values, where offsets live.
            const size_t at = next() % 2 ? 36 + (next() % 38) * 12 + 4 + next() % 8 : next() % bytes.size();
            bytes[at] = static_cast<uint8_t>(next());
        }
        // About one round in eight also cuts the file, possibly down to nothing.
        if (next() % 8 == 0) bytes.resize(next() % bytes.size());
        WriteAll(path, bytes);
        ProjectFileData_t read;
        const int result = ReadProject(path, read);
        ASSERT_TRUE(result == 0 || result == -1) << round;
        if (result == -1) {
            ++refused;
            ProjectFileData_t reset;
            reset.byteOrder = read.byteOrder;
            reset.reserved = read.reserved;
            EXPECT_FALSE(read.Differs(reset)) << round;
        }
    }
    // Both outcomes must occur, otherwise the rounds would exercise just one side of the reader.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 1500);
}
