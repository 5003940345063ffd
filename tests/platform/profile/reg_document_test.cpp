/*
 * Parses registry-export text into a RegDocument, queries it by key and value name, and serializes
 * documents back to text. Most checks go through the list of problems that Parse fills: an empty
 * list means every line was understood, and otherwise each entry gives the line number and the
 * reason. Key paths passed to the document leave out the HKEY_CURRENT_USER root, which appears
 * only in the text. Round trips parse the output of Serialize and compare values, so reader and
 * writer are held to each other as well as to fixed text.
 */
#include "platform/profile/reg_document.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(RegDocumentTest, ReadsWhatRegeditWrites) {
    // The sample mixes a byte order mark, CRLF line ends, a comment, the default value "@",
    // escaped quotes and backslashes, and a hex list continued over two lines. The hex(1) data is
    // UTF-16 with the low byte first: 41,00 0a,00 42,00 00,00 is "A", a line feed, "B" and a
    // terminating null.
    const std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; written by hand\r\n"
        "[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool\\Settings]\r\n"
        "@=\"default\"\r\n"
        "\"Input\\\"Path\\\\\"=\"C:\\\\Users\\\\me\\\\\"\r\n"
        "\"DebugLog\"=dword:0000000A\r\n"
        "\"CustomColor\"=hex:01,02,\\\r\n"
        "  ff\r\n"
        "\"Multi\"=hex(1):41,00,0a,00,42,00,00,00\r\n"
        "\"Expand\"=hex(2):25,00,00,00\r\n"
        "\"Raw\"=hex(4):01,00,00,00\r\n";
    std::vector<std::string> problems;
    const RegDocument parsed = RegDocument::Parse(text, &problems);
    // The streamed problems[0] is evaluated only when the expectation fails, which is when the
    // list has an entry to index.
    EXPECT_TRUE(problems.empty()) << problems[0];
    const RegDocument* doc = &parsed;
    const char* key = "Software\\Corvane\\OrvikaPCTool\\Settings";

    // The value written as "@" is found under the empty name.
    ASSERT_TRUE(doc->FindValue(key, ""));
    EXPECT_EQ(doc->FindValue(key, "")->text, "default");
    ASSERT_TRUE(doc->FindValue(key, "Input\"Path\\"));
    EXPECT_EQ(doc->FindValue(key, "Input\"Path\\")->text, "C:\\Users\\me\\");
    // The lookup ignores case, and the digits after dword: are hexadecimal, so 0000000A is 10.
    EXPECT_EQ(doc->FindValue(key, "debuglog")->dword, 10u);
    EXPECT_EQ(doc->FindValue(key, "CustomColor")->bytes, (std::vector<uint8_t>{1, 2, 0xFF}));
    EXPECT_TRUE(doc->FindValue(key, "Multi")->Is(ProfileType::kString));
    // The terminating null of the hex(1) data is dropped while the line feed inside stays, which a
    // quoted string could not carry on one line.
    EXPECT_EQ(doc->FindValue(key, "Multi")->text, "A\nB");
    EXPECT_EQ(doc->FindValue(key, "Expand")->type, 2u);
    // hex(4) is a dword spelled as bytes, low byte first, so 01,00,00,00 is 1 and lands in the
    // dword field.
    EXPECT_EQ(doc->FindValue(key, "Raw")->dword, 1u);
    EXPECT_TRUE(doc->HasKey("software\\corvane"));  // parents exist, names ignore case

    // What it writes reads back the same.
    const RegDocument again_parsed = RegDocument::Parse(doc->Serialize(), &problems);
    EXPECT_TRUE(problems.empty());
    const RegDocument* again = &again_parsed;
    // Values are compared position by position, so their order must survive the round trip too.
    const std::vector<ProfileValue> before = doc->Values(key), after = again->Values(key);
    // Must stop the test on a mismatch, since the loop indexes both lists by the size of the
    // first.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].name);
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].type, before[i].type);
        EXPECT_EQ(after[i].dword, before[i].dword);
        EXPECT_EQ(after[i].text, before[i].text);
        EXPECT_EQ(after[i].bytes, before[i].bytes);
    }
}

// Setting a value creates each missing parent key, and every key gets a section of its own even
// when it holds no values. The output has plain LF line ends, no byte order mark, eight digits per
// dword and a blank line after each section. Slashes in a string are written unescaped.
TEST(RegDocumentTest, WritesTheLayoutOfARegExport) {
    RegDocument doc;
    ProfileValue level;
    level.name = "DebugLog";
    level.type = static_cast<uint32_t>(ProfileType::kDword);
    level.dword = 1;
    doc.SetValue("Software\\Corvane\\OrvikaPCTool\\Settings", level);
    ProfileValue path;
    path.name = "InputPath";
    path.type = static_cast<uint32_t>(ProfileType::kString);
    path.text = "/home/me/Documents/ORVIKA_360_VR/";
    doc.SetValue("Software\\Corvane\\OrvikaPCTool\\Settings", path);
    EXPECT_EQ(doc.Serialize(),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Corvane]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Corvane\\OrvikaPCTool\\Settings]\n"
              "\"DebugLog\"=dword:00000001\n"
              "\"InputPath\"=\"/home/me/Documents/ORVIKA_360_VR/\"\n\n");
}

TEST(RegDocumentTest, SkipsOnlyTheLinesThatDoNotParse) {
    const std::string header = "Windows Registry Editor Version 5.00\n";
    const std::string key = "[HKEY_CURRENT_USER\\Software\\X]\n";
    // Each bad text stands on line 4, between a good value before it and the key opened again
    // with a good value after it.
    const std::pair<const char*, std::string> cases[] = {
        {"another root", "[HKEY_LOCAL_MACHINE\\Software\\X]\n"},
        {"unclosed key", "[HKEY_CURRENT_USER\\Software\\X\n"},
        {"empty key component", "[HKEY_CURRENT_USER\\Software\\\\X]\n"},
        {"key deletion", "[-HKEY_CURRENT_USER\\Software\\X]\n"},
        {"value deletion", "\"a\"=-\n"},
        {"stray text", "garbage\n"},
        {"unterminated string", "\"a\"=\"open\n"},
        {"text after string", "\"a\"=\"x\" y\n"},
        {"trailing space", "\"a\"=dword:00000001 \n"},
        {"bad escape", "\"a\"=\"\\n\"\n"},
        {"long dword", "\"a\"=dword:000000001\n"},
        {"bad dword digit", "\"a\"=dword:0000000g\n"},
        {"bad hex", "\"a\"=hex:zz\n"},
        {"odd hex", "\"a\"=hex:0\n"},
        {"trailing comma", "\"a\"=hex:01,\n"},
        {"dword of three bytes", "\"a\"=hex(4):01,02,03\n"},
        {"bad hex on a continuation line", "\"a\"=hex:01,\\\n  0g\n"},
        {"missing equals", "\"a\" dword:00000001\n"},
    };
    for (const auto& [name, bad] : cases) {
        SCOPED_TRACE(name);
        const std::string text = header + key + "\"before\"=dword:00000001\n" + bad + key + "\"after\"=\"2\"\n";
        std::vector<std::string> problems;
        const RegDocument doc = RegDocument::Parse(text, &problems);
        // Exactly one problem shows that a value spread over two lines is dropped as a whole; its
        // second line is not reported again as stray text.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_TRUE(problems[0].starts_with("line 4: ")) << problems[0];
        ASSERT_TRUE(doc.FindValue("Software\\X", "before"));
        EXPECT_EQ(doc.FindValue("Software\\X", "before")->dword, 1u);
        ASSERT_TRUE(doc.FindValue("Software\\X", "after"));
        EXPECT_EQ(doc.FindValue("Software\\X", "after")->text, "2");
        // A value that fails part way leaves nothing behind: "hex:01," does not store the one byte
        // that was readable.
        EXPECT_FALSE(doc.FindValue("Software\\X", "a"));
        // A malformed path must not leave a key either, such as one with an empty name from the
        // doubled backslash.
        EXPECT_EQ(doc.SubKeys("Software"), std::vector<std::string>{"X"});
    }

    // Values under a skipped key are skipped with it, not given to the key before.
    std::vector<std::string> problems;
    RegDocument doc = RegDocument::Parse(header + key + "[HKEY_LOCAL_MACHINE\\Y]\n\"a\"=dword:00000001\n\"b\"=\"\"\n", &problems);
    EXPECT_EQ(problems, (std::vector<std::string>{"line 3: key outside HKEY_CURRENT_USER", "line 4: value outside a key",
                                                  "line 5: value outside a key"}));
    EXPECT_TRUE(doc.Values("Software\\X").empty());

    // Without the header the keys and values are still read; an empty text is one problem.
    problems.clear();
    doc = RegDocument::Parse("REGEDIT4\n" + key + "\"a\"=dword:00000001\n", &problems);
    EXPECT_EQ(problems, (std::vector<std::string>{"line 1: not a profile file", "line 1: not a key or value"}));
    EXPECT_TRUE(doc.FindValue("Software\\X", "a"));
    problems.clear();
    RegDocument::Parse("", &problems);
    EXPECT_EQ(problems, std::vector<std::string>{"empty file"});
}

TEST(RegDocumentTest, EveryStringReadsBackAsWrittenOrCannotBeHeld) {
    // The strings with embedded nulls are built with an explicit length, because construction from
    // a plain literal would stop at the first null.
    const std::string strings[] = {
        "",    std::string("a\0b", 3), std::string("\0\0", 2), "tab\tand\r", "line\nbreak", "\xE6\x97\xA5 \xF0\x9F\x98\x80",
        "\xFF\xFE not UTF-8", "\xFF\tnot UTF-8 with a tab", "\xC0\xAF overlong",
    };
    RegDocument doc;
    for (size_t i = 0; i < std::size(strings); ++i) {
        ProfileValue v;
        v.name = "s" + std::to_string(i);
        v.type = static_cast<uint32_t>(ProfileType::kString);
        v.text = strings[i];
        ASSERT_TRUE(RegDocument::CanHoldString(v.text)) << i;
        doc.SetValue("Software\\X", v);
    }
    std::vector<std::string> problems;
    const RegDocument again = RegDocument::Parse(doc.Serialize(), &problems);
    EXPECT_TRUE(problems.empty());
    for (size_t i = 0; i < std::size(strings); ++i) {
        SCOPED_TRACE(i);
        // Names are rebuilt from the index, so s0 must give back the empty string and s1 all three
        // bytes of a, null, b.
        const ProfileValue* v = again.FindValue("Software\\X", "s" + std::to_string(i));
        ASSERT_TRUE(v);
        EXPECT_EQ(v->text, strings[i]);
    }
    // Bytes that are not UTF-8 can be held, and so can a line break, but not both in one string: a
    // quoted string must close on its own line, and such bytes have no UTF-16 form for hex(1).
    EXPECT_FALSE(RegDocument::CanHoldString("\xFF\nnot UTF-8 with a line break"));
}

TEST(RegDocumentTest, DeleteKeyTakesSubKeysButNotNamesThatShareAPrefix) {
    RegDocument doc;
    ProfileValue v;
    v.name = "v";
    v.type = static_cast<uint32_t>(ProfileType::kDword);
    // "S\Lens" is also the start of "S\LensOld", so deletion has to match whole path components
    // and not just leading characters.
    for (const char* key : {"S\\Lens", "S\\Lens\\Normal", "S\\Lens\\Bare", "S\\LensOld", "S\\Other"}) doc.SetValue(key, v);
    EXPECT_EQ(doc.SubKeys("S"), (std::vector<std::string>{"Lens", "LensOld", "Other"}));
    // Sub keys come back sorted, not in the order they were set: "Normal" was added before "Bare".
    // Only direct children are listed.
    EXPECT_EQ(doc.SubKeys("s\\lens"), (std::vector<std::string>{"Bare", "Normal"}));

    EXPECT_TRUE(doc.DeleteKey("s\\LENS"));
    EXPECT_FALSE(doc.HasKey("S\\Lens"));
    EXPECT_FALSE(doc.HasKey("S\\Lens\\Normal"));
    EXPECT_TRUE(doc.HasKey("S\\LensOld"));
    EXPECT_TRUE(doc.HasKey("S\\Other"));
    // The key went with the first deletion, so there is nothing left to delete and the result is
    // false.
    EXPECT_FALSE(doc.DeleteKey("S\\Lens"));
}

// A parse that reaches its deadline keeps what it read and names the first line it skipped.
TEST(RegDocumentTest, AParseEndsAtItsDeadline) {
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\S]\n";
    for (int i = 0; i < 5000; ++i) text += "\"v" + std::to_string(i) + "\"=dword:00000001\n";
    std::vector<std::string> problems;
    // The deadline is already one second past when the parse begins, so the outcome does not
    // depend on the speed of the machine.
    const RegDocument late = RegDocument::Parse(text, &problems, std::chrono::steady_clock::now() - std::chrono::seconds(1));
    EXPECT_EQ(problems, (std::vector<std::string>{"not read within the time limit: from line 1 on"}));
    EXPECT_FALSE(late.HasKey("S"));

    problems.clear();
    const RegDocument in_time = RegDocument::Parse(text, &problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(in_time.Values("S").size(), 5000u);
}

TEST(RegDocumentTest, ValidKeyPathsAndNames) {
    EXPECT_TRUE(RegDocument::IsValidKeyPath("Software\\Corvane"));
    // An empty path, a leading, trailing or doubled backslash each give an empty component; the
    // last case has a line break, which would split the key line in the text.
    for (const char* bad : {"", "\\Software", "Software\\", "Software\\\\Corvane", "Soft\nware"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(RegDocument::IsValidKeyPath(bad));
    }
    // The empty name is valid because it addresses the default value.
    EXPECT_TRUE(RegDocument::IsValidValueName(""));
    EXPECT_FALSE(RegDocument::IsValidValueName("a\tb"));
}

}  // namespace
}  // namespace platform
