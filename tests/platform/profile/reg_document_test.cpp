#include "platform/profile/reg_document.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(RegDocumentTest, ReadsWhatRegeditWrites) {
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
    std::string error;
    const std::optional<RegDocument> doc = RegDocument::Parse(text, &error);
    ASSERT_TRUE(doc) << error;
    const char* key = "Software\\Corvane\\OrvikaPCTool\\Settings";

    ASSERT_TRUE(doc->FindValue(key, ""));
    EXPECT_EQ(doc->FindValue(key, "")->text, "default");
    ASSERT_TRUE(doc->FindValue(key, "Input\"Path\\"));
    EXPECT_EQ(doc->FindValue(key, "Input\"Path\\")->text, "C:\\Users\\me\\");
    EXPECT_EQ(doc->FindValue(key, "debuglog")->dword, 10u);
    EXPECT_EQ(doc->FindValue(key, "CustomColor")->bytes, (std::vector<uint8_t>{1, 2, 0xFF}));
    EXPECT_TRUE(doc->FindValue(key, "Multi")->Is(ProfileType::kString));
    EXPECT_EQ(doc->FindValue(key, "Multi")->text, "A\nB");
    EXPECT_EQ(doc->FindValue(key, "Expand")->type, 2u);
    EXPECT_EQ(doc->FindValue(key, "Raw")->dword, 1u);
    EXPECT_TRUE(doc->HasKey("software\\corvane"));  // parents exist, names ignore case

    // What it writes reads back the same.
    const std::optional<RegDocument> again = RegDocument::Parse(doc->Serialize(), &error);
    ASSERT_TRUE(again) << error;
    const std::vector<ProfileValue> before = doc->Values(key), after = again->Values(key);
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

TEST(RegDocumentTest, RefusesDamagedText) {
    const std::string header = "Windows Registry Editor Version 5.00\n";
    const std::string key = "[HKEY_CURRENT_USER\\Software\\X]\n";
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"no header", key + "\"a\"=dword:00000001\n"},
        {"older header", "REGEDIT4\n" + key},
        {"value before any key", header + "\"a\"=dword:00000001\n"},
        {"another root", header + "[HKEY_LOCAL_MACHINE\\Software\\X]\n"},
        {"unclosed key", header + "[HKEY_CURRENT_USER\\Software\\X\n"},
        {"empty key component", header + "[HKEY_CURRENT_USER\\Software\\\\X]\n"},
        {"key deletion", header + "[-HKEY_CURRENT_USER\\Software\\X]\n"},
        {"value deletion", header + key + "\"a\"=-\n"},
        {"stray text", header + key + "garbage\n"},
        {"unterminated string", header + key + "\"a\"=\"open\n"},
        {"text after string", header + key + "\"a\"=\"x\" y\n"},
        {"bad escape", header + key + "\"a\"=\"\\n\"\n"},
        {"long dword", header + key + "\"a\"=dword:000000001\n"},
        {"bad dword digit", header + key + "\"a\"=dword:0000000g\n"},
        {"bad hex", header + key + "\"a\"=hex:zz\n"},
        {"odd hex", header + key + "\"a\"=hex:0\n"},
        {"trailing comma", header + key + "\"a\"=hex:01,\n"},
        {"dword of three bytes", header + key + "\"a\"=hex(4):01,02,03\n"},
        {"continuation at the end", header + key + "\"a\"=hex:01,\\\n"},
        {"missing equals", header + key + "\"a\" dword:00000001\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(RegDocument::Parse(text, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(RegDocumentTest, DeleteKeyTakesSubKeysButNotNamesThatShareAPrefix) {
    RegDocument doc;
    ProfileValue v;
    v.name = "v";
    v.type = static_cast<uint32_t>(ProfileType::kDword);
    for (const char* key : {"S\\Lens", "S\\Lens\\Normal", "S\\Lens\\Bare", "S\\LensOld", "S\\Other"}) doc.SetValue(key, v);
    EXPECT_EQ(doc.SubKeys("S"), (std::vector<std::string>{"Lens", "LensOld", "Other"}));
    EXPECT_EQ(doc.SubKeys("s\\lens"), (std::vector<std::string>{"Bare", "Normal"}));

    EXPECT_TRUE(doc.DeleteKey("s\\LENS"));
    EXPECT_FALSE(doc.HasKey("S\\Lens"));
    EXPECT_FALSE(doc.HasKey("S\\Lens\\Normal"));
    EXPECT_TRUE(doc.HasKey("S\\LensOld"));
    EXPECT_TRUE(doc.HasKey("S\\Other"));
    EXPECT_FALSE(doc.DeleteKey("S\\Lens"));
}

TEST(RegDocumentTest, ValidKeyPathsAndNames) {
    EXPECT_TRUE(RegDocument::IsValidKeyPath("Software\\Corvane"));
    for (const char* bad : {"", "\\Software", "Software\\", "Software\\\\Corvane", "Soft\nware"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(RegDocument::IsValidKeyPath(bad));
    }
    EXPECT_TRUE(RegDocument::IsValidValueName(""));
    EXPECT_FALSE(RegDocument::IsValidValueName("a\tb"));
}

}  // namespace
}  // namespace platform
