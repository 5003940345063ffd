/*
 * Checks Profile, a store of typed values under registry-style keys, kept in one .reg text file.
 * The fixture points XDG_CONFIG_HOME at a fresh temporary folder and collects the error lines
 * Profile reports, so tests can compare values, file contents and log. Separate Profile objects
 * and forked children show that data travels through the file and not through memory. The damage
 * tests write the file by hand first. The next access then keeps the lines that parse, sets the
 * original aside as a copy and logs what was skipped.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "tests/platform/base/bounded_waits.h"

namespace platform {
namespace {

// Key paths leave out the root; in the file this one appears as a section below HKEY_CURRENT_USER.
constexpr const char* kSettings = "Software\\Corvane\\OrvikaPCTool\\Settings";

// A file that cannot be opened yields an empty string, so callers compare the contents instead of
// checking for an error.
std::string ReadFile(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Runs `body` in a child process and returns its exit code.
template <typename Body>
int InChildProcess(Body body) {
    // The child gets a copy of the parent's memory and environment, so body finds the same profile
    // path. _exit skips the fixture's TearDown, which would otherwise delete the folder under the
    // parent. A failed fork or a child ended by a signal gives -1, distinct from the 1 of a body
    // that returned false.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    if (pid < 0 || orvika_test::WaitChild(pid, &status) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh $XDG_CONFIG_HOME that does not exist yet, and the error lines the profile reports.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvika-profile-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and
        // pattern holds the real name afterwards.
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        temp_ = pattern;
        // Named but not created, so tests can see what Profile creates by itself and when.
        config_ = temp_ + "/config";
        ASSERT_EQ(::setenv("XDG_CONFIG_HOME", config_.c_str(), 1), 0);
        // The handler captures the fixture, so TearDown has to unset it before the fixture is
        // destroyed. The lock allows reports from another thread.
        Profile::SetErrorHandler([this](const std::string& message) {
            std::lock_guard lock(errors_mutex_);
            errors_.push_back(message);
        });
    }
    void TearDown() override {
        Profile::SetErrorHandler(nullptr);
        std::filesystem::remove_all(temp_);
    }
    // Returns a copy made under the lock, so a test can examine it while further errors arrive.
    std::vector<std::string> Errors() {
        std::lock_guard lock(errors_mutex_);
        return errors_;
    }
    std::string Folder() const { return config_ + "/Corvane/OrvikaPCTool"; }
    std::string FilePath() const { return Folder() + "/profile.reg"; }
    // Needs an existing folder: directory_iterator throws on a missing one. Call it after
    // something has been written there.
    std::vector<std::string> DamagedCopies() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Folder())) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("profile.reg.damaged-")) names.push_back(e.path().string());
        }
        return names;
    }

    // Root of everything a test creates; TearDown deletes it with its contents.
    std::string temp_;
    std::string config_;
    std::mutex errors_mutex_;
    std::vector<std::string> errors_;
};

TEST_F(ProfileTest, DefaultPathFollowsXdgConfigHome) {
    EXPECT_EQ(Profile::DefaultPath(), FilePath());
    EXPECT_EQ(Profile().FilePath(), FilePath());
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", "relative/config", 1), 0);
    // With the XDG variable unusable, the path falls back to .config below HOME, so HOME has to
    // point into the temporary folder too.
    ASSERT_EQ(::setenv("HOME", temp_.c_str(), 1), 0);
    EXPECT_EQ(Profile::DefaultPath(), temp_ + "/.config/Corvane/OrvikaPCTool/profile.reg");
}

TEST_F(ProfileTest, ValuesOfEveryTypeRoundTripThroughTheFile) {
    std::vector<uint8_t> all_bytes;
    // Every byte value once, so a hex digit or separator handled wrongly shows up.
    for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<uint8_t>(b));
    const std::vector<std::pair<std::string, uint32_t>> dwords = {{"Zero", 0}, {"DebugLog", 1}, {"Max", 0xFFFFFFFFu}};
    // Each entry strains the text format in its own way: quotes and backslashes need escaping,
    // line breaks would split the line, and NULs would cut a C string short, which is why "Nuls"
    // passes its length of 4. "NotUtf8" has invalid bytes but no line break, so it can still be
    // stored. The empty name is a key's default value.
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"Empty", ""},
        {"InputPath", "/home/me/Documents/ORVIKA_360_VR/"},
        {"Quotes", "say \"hi\" \\ back\\"},
        {"Cjk", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
        {"Lines", "first\nsecond\ttab\r"},
        {"Nuls", std::string("a\0b\0", 4)},
        {"NulAlone", std::string(1, '\0')},
        {"NotUtf8", "\xFF\xFE\ttab \"q\""},
        {"", "the default value"},
    };
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> binaries = {
        {"None", {}}, {"CustomColor", {1, 2, 3}}, {"AllBytes", all_bytes}};

    Profile writer;
    for (const auto& [name, value] : dwords) ASSERT_TRUE(writer.SetDword(kSettings, name, value)) << name;
    for (const auto& [name, value] : strings) ASSERT_TRUE(writer.SetString(kSettings, name, value)) << name;
    for (const auto& [name, value] : binaries) ASSERT_TRUE(writer.SetBinary(kSettings, name, value)) << name;

    Profile reader;  // reads the file, not the writer's memory
    for (const auto& [name, value] : dwords) EXPECT_EQ(reader.GetDword(kSettings, name), value) << name;
    for (const auto& [name, value] : strings) EXPECT_EQ(reader.GetString(kSettings, name), value) << name;
    for (const auto& [name, value] : binaries) EXPECT_EQ(reader.GetBinary(kSettings, name), value) << name;

    // Text that is not UTF-8 and holds a line break cannot be stored faithfully: refused.
    EXPECT_FALSE(writer.SetString(kSettings, "Refused", "\xFF\n"));
    // The refusal leaves no partial value behind for another reader.
    EXPECT_FALSE(reader.GetString(kSettings, "Refused"));

    // A value is only read as its own type.
    EXPECT_FALSE(reader.GetString(kSettings, "DebugLog"));
    EXPECT_FALSE(reader.GetDword(kSettings, "InputPath"));
    EXPECT_FALSE(reader.GetBinary(kSettings, "DebugLog"));
    EXPECT_FALSE(reader.GetDword(kSettings, "Missing"));
    EXPECT_FALSE(reader.GetDword("Software\\Nowhere", "DebugLog"));

    // Replacing a value changes its type; names ignore case.
    ASSERT_TRUE(writer.SetString(kSettings, "debuglog", "text now"));
    // The new name differs from "DebugLog" in case alone, so it replaces that value instead of
    // adding a second one, and the old number is gone.
    EXPECT_FALSE(reader.GetDword(kSettings, "DebugLog"));
    EXPECT_EQ(reader.GetString(kSettings, "DEBUGLOG"), "text now");
    // Neither refused writes nor reads of a missing or differently typed value are logged as
    // errors.
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ProfileTest, FileIsARegExportReadableOnlyByItsOwner) {
    Profile profile;
    EXPECT_FALSE(std::filesystem::exists(Folder()));  // reading creates nothing
    EXPECT_FALSE(profile.GetDword(kSettings, "DebugLog"));
    EXPECT_FALSE(std::filesystem::exists(Folder()));

    ASSERT_TRUE(profile.SetDword(kSettings, "DebugLog", 1));
    struct stat folder {}, file {};
    ASSERT_EQ(::stat(Folder().c_str(), &folder), 0);
    ASSERT_EQ(::stat(FilePath().c_str(), &file), 0);
    // The mask keeps the set-id and sticky bits as well as the permissions, so the comparison is
    // exact: no access at all for group and others.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_mode & 07777, 0600u);

    const std::string text = ReadFile(FilePath());
    EXPECT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\n")) << text;
    // A dword is written as eight hex digits, directly below its key's section line.
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool\\Settings]\n\"DebugLog\"=dword:00000001\n"),
              std::string::npos)
        << text;
    // No temporary file is left behind.
    for (const auto& e : std::filesystem::directory_iterator(Folder())) {
        const std::string name = e.path().filename().string();
        // The lock file may stay next to the profile; any other name would be a leftover of the
        // write.
        EXPECT_TRUE(name == "profile.reg" || name == "profile.reg.lock") << name;
    }
}

TEST_F(ProfileTest, AValueWrittenByOneProcessIsReadByAnother) {
    // This one object lives through all the steps, so each later read has to notice that another
    // process changed the file, including its first appearance.
    Profile reader;
    EXPECT_FALSE(reader.GetDword(kSettings, "DebugLog"));
    ASSERT_EQ(InChildProcess([] { return Profile().SetDword(kSettings, "DebugLog", 7); }), 0);
    EXPECT_EQ(reader.GetDword(kSettings, "DebugLog"), 7u);
    // A change right after, of the same size, is seen too.
    ASSERT_EQ(InChildProcess([] { return Profile().SetDword(kSettings, "DebugLog", 8); }), 0);
    // 7 and 8 are both written as eight digits, so the file's size is unchanged and cannot be what
    // reveals the new contents.
    EXPECT_EQ(reader.GetDword(kSettings, "DebugLog"), 8u);
    ASSERT_EQ(InChildProcess([] { return Profile().DeleteValue(kSettings, "DebugLog"); }), 0);
    EXPECT_FALSE(reader.GetDword(kSettings, "DebugLog"));
}

// Four processes each add 20 values to the same key. Every write has to merge with what the others
// have stored in the meantime; a writer that saved an older view of the file would drop their
// values.
TEST_F(ProfileTest, ConcurrentWritersLoseNoValue) {
    constexpr int kProcesses = 4;
    constexpr int kValuesEach = 20;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Created after the fork, so the processes share nothing but the file.
            Profile profile;
            bool ok = true;
            for (int i = 0; i < kValuesEach; ++i) {
                // The call stands before "&& ok", so the remaining values are still written after
                // one failure. The numbers are unique: process 2 stores 205 under "P2V5".
                ok = profile.SetDword(kSettings, "P" + std::to_string(p) + "V" + std::to_string(i), p * 100 + i) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(orvika_test::WaitChild(pid, &status), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Profile reader;
    // Expects 4 * 20 = 80 values; the loops below then check that each holds the number of its own
    // writer.
    EXPECT_EQ(reader.EnumerateValues(kSettings).size(), static_cast<size_t>(kProcesses * kValuesEach));
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kValuesEach; ++i) {
            EXPECT_EQ(reader.GetDword(kSettings, "P" + std::to_string(p) + "V" + std::to_string(i)),
                      static_cast<uint32_t>(p * 100 + i));
        }
    }
}

TEST_F(ProfileTest, ADamagedFileLosesOnlyItsBadLinesAndIsKeptAside) {
    // The folder has to be made by hand here, because the damaged file must exist before any
    // Profile touches it.
    std::filesystem::create_directories(Folder());
    const std::string damaged =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool\\Settings]\n"
        "\"DebugLog\"=dword:00000002\n"
        "\"InputPath\"=\"/home/me/in/\" \n"  // line 5: a trailing space
        "\"OutputPath\"=\"/home/me/out/\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\n"  // line 7, and its value on line 8
        "\"Foreign\"=dword:00000001\n"
        "[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool\\Accounts\\me]\n"
        "\"Token\"=hex:01,02,\\\n"
        "  zz\n"  // lines 10-11: one binary value over two lines, bad on its second
        "\"Name\"=\"me@example.com\"\n";
    std::ofstream(FilePath()) << damaged;
    const std::string accounts = "Software\\Corvane\\OrvikaPCTool\\Accounts\\me";

    Profile profile;
    EXPECT_EQ(profile.GetDword(kSettings, "DebugLog"), 2u);
    EXPECT_EQ(profile.GetString(kSettings, "OutputPath"), "/home/me/out/");
    EXPECT_EQ(profile.GetString(accounts, "Name"), "me@example.com");
    EXPECT_FALSE(profile.GetString(kSettings, "InputPath"));
    EXPECT_FALSE(profile.GetBinary(accounts, "Token"));
    // A section of another root is skipped with its values and is not adopted under the current
    // user's root.
    EXPECT_FALSE(profile.KeyExists("Software\\Elsewhere"));

    // One log line per skipped line, then where the file was kept; reported once, not per read.
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 5u);
    const char* lines[] = {"line 5: ", "line 7: ", "line 8: ", "line 10: "};
    for (size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_NE(errors[i].find("damaged file " + FilePath() + ", " + lines[i]), std::string::npos) << errors[i];
    }
    EXPECT_NE(errors[4].find("kept as " + FilePath() + ".damaged-"), std::string::npos) << errors[4];
    // Reading again adds no error: the first access has already replaced the file with its good
    // lines.
    EXPECT_EQ(profile.GetDword(kSettings, "DebugLog"), 2u);
    EXPECT_EQ(Errors().size(), 5u);

    // The damaged text is kept as it was; the file now holds the lines that parsed.
    const std::vector<std::string> copies = DamagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(copies[0]), damaged);
    Profile other;
    EXPECT_EQ(other.GetString(accounts, "Name"), "me@example.com");
    // DebugLog and OutputPath remain in the settings key; InputPath fell to its trailing space.
    EXPECT_EQ(other.EnumerateValues(kSettings).size(), 2u);
    ASSERT_TRUE(other.SetDword(kSettings, "DebugLog", 1));
    EXPECT_EQ(profile.GetDword(kSettings, "DebugLog"), 1u);
    // An ordinary write after the repair neither changes the copy nor creates a second one.
    EXPECT_EQ(ReadFile(copies[0]), damaged);
    EXPECT_EQ(DamagedCopies().size(), 1u);
    EXPECT_EQ(Errors().size(), 5u);
}

// A file made of pieces of text with runs of NUL bytes between them, written as holes so that a
// huge line costs no disk.
void WriteWithHoles(const std::string& path, const std::vector<std::pair<std::string, size_t>>& pieces) {
    // Returns void because the ASSERT macros leave a function with a plain return; a failure here
    // ends this helper, not the calling test.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    off_t at = 0;
    for (const auto& [text, hole] : pieces) {
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), at), static_cast<ssize_t>(text.size()));
        // The next piece starts beyond the hole. Writing past the end leaves a gap that reads as
        // NUL bytes without being stored.
        at += static_cast<off_t>(text.size() + hole);
    }
    // Sets the final size, so that a hole after the last piece counts as well.
    ASSERT_EQ(::ftruncate(fd, at), 0);
    ::close(fd);
}

// One huge line (64 MiB of a value, of nothing or of a key name) or one huge value among good lines:
// every good line before and after it is kept, the huge one is skipped and the skip is logged with its line.
TEST_F(ProfileTest, AHugeLineIsSkippedAndEveryGoodLineKept) {
    const std::string head =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool\\Settings]\n"
        "\"Before\"=dword:00000001\n";
    const std::string tail = "\"After\"=dword:00000002\n[HKEY_CURRENT_USER\\Software\\Later]\n\"Last\"=\"yes\"\n";
    std::string hex_line = "\"Big\"=hex:";
    // 1,048,576 rounds of three characters make a line of about 3 MiB, three times the limit for
    // one line.
    for (int i = 0; i < (3 << 20) / 3; ++i) hex_line += "00,";
    hex_line += "00\n";
    std::string hex_lines = "\"Big\"=hex:00,\\\n";
    // Each row carries 24 bytes as 72 characters of hex, so no row is long by itself. Together
    // 20,000 rows hold 1,440,000 such characters, over the limit of 1,048,576, although they
    // decode to just 480,000 bytes: the bound applies to the value's text.
    for (int i = 0; i < 20000; ++i) hex_lines += "  00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\n";
    hex_lines += "  ff\n";
    // The pieces go to WriteWithHoles as they are; problem is the part of the first log line that
    // names the place and the limit.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, size_t>> pieces;
        const char* problem;
    };
    const size_t k64MiB = size_t{64} << 20;
    const Case cases[] = {
        {"a 64 MiB string value", {{head + "\"Big\"=\"", k64MiB}, {"\"\n" + tail, 0}}, "line 5: longer than 1048576 bytes"},
        {"a 64 MiB line of nothing", {{head, k64MiB}, {"\n" + tail, 0}}, "line 5: longer than 1048576 bytes"},
        {"a 64 MiB key line", {{head + "[HKEY_CURRENT_USER\\", k64MiB}, {"]\n" + tail, 0}}, "line 5: longer than 1048576 bytes"},
        {"a 3 MiB binary value on one line", {{head + hex_line + tail, 0}}, "line 5: longer than 1048576 bytes"},
        {"a binary value over 1 MiB on many lines", {{head + hex_lines + tail, 0}}, "line 5: value longer than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty folder, so the count of damaged copies below is that of
        // this case alone.
        std::filesystem::remove_all(Folder());
        std::filesystem::create_directories(Folder());
        WriteWithHoles(FilePath(), c.pieces);
        {
            // Drops the previous case's errors so that errors[0] belongs to this one. The inner
            // scope releases the mutex, which Errors() locks again later.
            std::lock_guard lock(errors_mutex_);
            errors_.clear();
        }
        Profile profile;
        EXPECT_EQ(profile.GetDword(kSettings, "Before"), 1u);
        EXPECT_EQ(profile.GetDword(kSettings, "After"), 2u);
        EXPECT_EQ(profile.GetString("Software\\Later", "Last"), "yes");
        // Asked as both types because "Big" is a string in one case and binary in others; neither
        // may leave a value behind.
        EXPECT_FALSE(profile.GetString(kSettings, "Big"));
        EXPECT_FALSE(profile.GetBinary(kSettings, "Big"));
        EXPECT_EQ(profile.EnumerateSubKeys("Software").size(), 2u);  // Corvane and Later only
        const std::vector<std::string> errors = Errors();
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].find(std::string("damaged file ") + FilePath() + ", " + c.problem + "; skipped"), std::string::npos)
            << errors[0];
        // The file now holds the good lines; the damaged one is kept aside.
        EXPECT_EQ(DamagedCopies().size(), 1u);
        // The rewritten file holds a few short lines, so a size below 4096 shows that the huge
        // part is gone from it.
        EXPECT_LT(std::filesystem::file_size(FilePath()), 4096u);
    }
}

// A file past the bound is read up to it: its lines there are kept, the rest is skipped and the
// log says from which line on.
TEST_F(ProfileTest, AFileBeyondTheBoundKeepsItsLinesUpToIt) {
    std::filesystem::create_directories(Folder());
    const std::string head =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool\\Settings]\n"
        "\"Before\"=dword:00000001\n";
    std::string filler;
    for (int i = 0; i < 1000; ++i) filler += "\"Filler" + std::to_string(i) + "\"=dword:00000000\n";
    // Lines 5 to 1004, then a line of 140 MiB that the bound cuts (line 1005), then a value no
    // reader reaches.
    WriteWithHoles(FilePath(), {{head + filler, size_t{140} << 20}, {"\n\"Beyond\"=dword:00000003\n", 0}});
    Profile profile;
    EXPECT_EQ(profile.GetDword(kSettings, "Before"), 1u);
    EXPECT_EQ(profile.GetDword(kSettings, "Filler999"), 0u);
    EXPECT_FALSE(profile.GetDword(kSettings, "Beyond"));
    const std::vector<std::string> errors = Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("damaged file " + FilePath() + ", longer than 134217728 bytes: from line 1005 on; skipped"), std::string::npos)
        << errors[0];
    EXPECT_EQ(DamagedCopies().size(), 1u);
}

// A profile that has grown to 200,000 values, all in one key or spread over many keys, is read at
// once: each value costs the same however many came before it. The read runs in a child process
// so that a slow one fails after a generous bound instead of holding the suite.
TEST_F(ProfileTest, AProfileOfManyValuesIsReadAtOnce) {
    // Both shapes hold 200,000 values: 1 * 200,000 and 20,000 * 10. The first would expose a slow
    // search among values, the second one among keys.
    struct Shape {
        const char* what;
        int keys;
        int values_per_key;
    };
    for (const Shape& shape : {Shape{"one key", 1, 200'000}, Shape{"many keys", 20'000, 10}}) {
        SCOPED_TRACE(shape.what);
        std::filesystem::create_directories(Folder());
        std::string text = "Windows Registry Editor Version 5.00\n";
        const auto key_of = [](int k) { return std::string(kSettings) + "\\History\\Entry" + std::to_string(k); };
        for (int k = 0; k < shape.keys; ++k) {
            text += "\n[HKEY_CURRENT_USER\\" + key_of(k) + "]\n";
            for (int v = 0; v < shape.values_per_key; ++v) {
                char line[64];
                // Stores k + v, so values can be checked by calculation: "Value9" in key 19,999
                // holds 20,008.
                std::snprintf(line, sizeof line, "\"Value%d\"=dword:%08x\n", v, static_cast<unsigned>(k + v));
                text += line;
            }
        }
        // A name that comes again (in other letters) replaces the first one's data and spelling
        // and keeps its place.
        text += "\"VALUE0\"=\"again\"\n";
        // Truncates, because the second shape reuses the folder and has to replace the first one's
        // file.
        std::ofstream(FilePath(), std::ios::trunc) << text;

        // The child sends one byte when it has finished. The parent can poll a pipe with a time
        // limit, which waitpid does not offer.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            Profile profile;
            const int last = shape.keys - 1;
            const std::vector<ProfileValue> values = profile.EnumerateValues(key_of(last));
            // Looks at both ends of the file. In the last key "VALUE0" must still come first, with
            // the later spelling and text, and the count must not have grown. Errors() is checked
            // here in the child because its handler fills the child's copy of the list, which the
            // parent cannot see.
            const bool read = profile.GetDword(key_of(0), "Value1") == 1u &&
                              profile.GetDword(key_of(last), "Value" + std::to_string(shape.values_per_key - 1)) ==
                                  static_cast<uint32_t>(last + shape.values_per_key - 1) &&
                              profile.EnumerateSubKeys(std::string(kSettings) + "\\History").size() ==
                                  static_cast<size_t>(shape.keys) &&
                              values.size() == static_cast<size_t>(shape.values_per_key) &&
                              values[0].name == "VALUE0" && values[0].text == "again" && Errors().empty();
            const char byte = read ? 1 : 0;
            ::_exit(::write(ready[1], &byte, 1) == 1 ? 0 : 1);
        }
        ::close(ready[1]);
        // The parent has closed its write end, so a child that dies early ends the poll by
        // hang-up. The read then returns 0 bytes and the second expectation fails, without waiting
        // out the minute.
        pollfd answer{ready[0], POLLIN, 0};
        const bool answered = ::poll(&answer, 1, 60'000) == 1;
        char byte = 0;
        const bool got = answered && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        // Has to come before waitpid, which would otherwise block for as long as the slow child
        // runs.
        if (!answered) ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        EXPECT_TRUE(answered) << "the profile was not read within 60 s";
        EXPECT_TRUE(got && byte == 1) << "the profile's values did not read back";
    }
}

TEST_F(ProfileTest, ADamagedFileFoundByAWriteKeepsItsGoodLinesToo) {
    // The first text has no usable line at all. The second has one good value, and one whose
    // number is too short and followed by a space.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not a profile at all", "\x01\x02 not a profile"},
        {"a bad line", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool\\Settings]\n"
                       "\"Lang\"=dword:00000003\n\"Bad\"=dword:1 \n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(Folder());
        std::filesystem::create_directories(Folder());
        std::ofstream(FilePath()) << text;
        Profile profile;
        // The first access is a write, so the damage is found and the original set aside as part
        // of storing this value.
        ASSERT_TRUE(profile.SetString(kSettings, "InputPath", "/x/"));
        ASSERT_EQ(DamagedCopies().size(), 1u);
        EXPECT_EQ(ReadFile(DamagedCopies()[0]), text);
        // A new Profile reads the file, so this shows what was really saved.
        const std::vector<ProfileValue> values = Profile().EnumerateValues(kSettings);
        const bool had_lang = text.find("Lang") != std::string::npos;
        ASSERT_EQ(values.size(), had_lang ? 2u : 1u);
        // The new value goes behind those that were kept, so it is last in both cases, and "Lang"
        // is first where it exists.
        EXPECT_EQ(values.back().text, "/x/");
        if (had_lang) EXPECT_EQ(values[0].dword, 3u);
    }
}

TEST_F(ProfileTest, DeletesAndEnumerates) {
    Profile profile;
    const std::string lens = "Software\\Corvane\\OrvikaPCTool\\LensAdjustment";
    ASSERT_TRUE(profile.SetDword(lens + "\\Normal", "offsetX", 1));
    ASSERT_TRUE(profile.SetDword(lens + "\\Bare", "offsetX", 2));
    // "b" is created before "a" so that creation order and alphabetical order differ in the
    // enumeration below.
    ASSERT_TRUE(profile.SetDword(lens, "b", 3));
    ASSERT_TRUE(profile.SetDword(lens, "a", 4));

    const std::vector<ProfileValue> values = profile.EnumerateValues(lens);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "b");  // creation order
    EXPECT_EQ(values[1].dword, 4u);
    // Subkeys come back sorted, unlike values: "Normal" was created first but is listed second.
    EXPECT_EQ(profile.EnumerateSubKeys(lens), (std::vector<std::string>{"Bare", "Normal"}));
    // An intermediate key exists through its subkeys, without values of its own, and the path
    // ignores case.
    EXPECT_TRUE(profile.KeyExists("software\\corvane"));

    EXPECT_TRUE(profile.DeleteValue(lens, "B"));
    EXPECT_FALSE(profile.DeleteValue(lens, "b"));  // nothing left to delete
    EXPECT_TRUE(profile.DeleteKey(lens));
    // Deleting a key takes its subkeys along, so a second DeleteKey finds nothing and returns
    // false.
    EXPECT_FALSE(profile.KeyExists(lens + "\\Normal"));
    EXPECT_FALSE(profile.DeleteKey(lens));
    // The parent stays, although nothing is left below it.
    EXPECT_TRUE(profile.KeyExists("Software\\Corvane\\OrvikaPCTool"));
    EXPECT_FALSE(Profile().GetDword(lens + "\\Bare", "offsetX"));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ProfileTest, RefusesKeyPathsAndNamesTheFileCannotHold) {
    Profile profile;
    // An empty path, a leading, a trailing and a doubled separator, and a line break, which would
    // split the section line in the file.
    for (const char* key : {"", "\\Software", "Software\\", "Software\\\\X", "Soft\nware"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(profile.SetDword(key, "v", 1));
        EXPECT_FALSE(profile.GetDword(key, "v"));
        EXPECT_FALSE(profile.DeleteKey(key));
    }
    EXPECT_FALSE(profile.SetDword(kSettings, "bad\nname", 1));
    // Refused calls stop before writing, so not even an empty profile appears.
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

TEST_F(ProfileTest, AFailedWriteIsReportedAndReturnsFalse) {
    // A regular file where the folder should be: no process, not even root, can write there.
    std::filesystem::create_directories(temp_);
    std::ofstream(temp_ + "/plain") << "x";
    // The explicit path runs through a regular file as if it were a folder, so opening it fails
    // regardless of permissions.
    Profile profile(temp_ + "/plain/profile.reg");
    EXPECT_FALSE(profile.SetDword(kSettings, "DebugLog", 2));
    // The value that could not be saved is not served from memory either.
    EXPECT_FALSE(profile.GetDword(kSettings, "DebugLog"));
    // The failed write is logged once, and the read after it adds nothing.
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("cannot write " + temp_ + "/plain/profile.reg"), std::string::npos) << Errors()[0];
}

}  // namespace
}  // namespace platform
