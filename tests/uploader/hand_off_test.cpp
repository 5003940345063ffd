/*
 * Exercises the XML job file handed to the uploader, through the static calls of CCorvYtUploader.
 * One test writes a job with WriteXML and reads it back, another feeds hand-written documents to
 * the ReadXML overload that takes a path, and a third puts a symlink, and as root a foreign owner,
 * in the way at the fixed hand-off path. The tests on the fixed path share one file: the round
 * trip leaves it in place, so a later test cannot count on finding the path free.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/uploader/uploader_test_env.h"
#include "uploader/corv_yt_uploader.h"

namespace {

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before a reader opens it. Opening truncates, so one path can serve many documents in turn.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The index starts at 0 while a document without TOKENINDEX is expected to give -1, so that -1 can
// only come from ReadXML itself.
struct Read {
    bool ok = false;
    std::vector<UploadEntry_t> entries;
    int32_t count = 0;
    int32_t index = 0;
    std::optional<std::string> name;
};

Read ReadFrom(const std::string& path) {
    Read r;
    r.ok = CCorvYtUploader::ReadXML(path, &r.entries, &r.count, &r.index, &r.name);
    return r;
}

TEST(HandOff, WrittenJobReadsBackWithMarkupInCData) {
    UploaderTestEnv::Root();
    // The texts carry what could break the XML: tags, an entity, quotes, a line break, non-ASCII
    // letters and "]]>", which would end a CDATA section early. The nullopt fields must come back
    // as absent, not as empty strings.
    const std::vector<UploadEntry_t> job = {
        {"/home/u/Videos/a b.mp4", "Title <b>&amp; \"q\"", "line1\nline2 ]]> end", "public"},
        {"/home/u/Videos/c.MP4", std::nullopt, std::nullopt, "unlisted"},
        {"/home/u/Videos/d.mp4", "Ünïcode 標題", std::nullopt, std::nullopt},
    };
    EXPECT_EQ(CCorvYtUploader::WriteXML(job, 3, "Account Name"), 0);
    const std::string path = CCorvYtUploader::HandoffPath();
    EXPECT_EQ(path, UploaderTestEnv::RuntimeFile("corvytup.xml"));
    // lstat does not follow a link, so the mode belongs to the path itself. The mask drops the
    // file type and keeps the permission and special bits, leaving exactly 0600: nobody but the
    // owner can read the job.
    struct stat info{};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(UploaderTestEnv::TempFile("corvytup.xml")));

    std::vector<UploadEntry_t> entries;
    int32_t count = 0, index = 0;
    std::optional<std::string> name;
    ASSERT_TRUE(CCorvYtUploader::ReadXML(&entries, &count, &index, &name));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(name.value_or("<none>"), "Account Name");
    EXPECT_EQ(entries, job);

    // FILENUM, TOKENINDEX and NAME stand first; each CDATA text is one element.
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing TOKENINDEX yields npos, the largest value, so the comparison fails for that as
    // well as for a wrong order.
    EXPECT_LT(text.find("<TOKENINDEX>3</TOKENINDEX>"), text.find("<FILE>"));
    EXPECT_NE(text.find("<PATH><![CDATA[/home/u/Videos/a b.mp4]]></PATH>"), std::string::npos);
    EXPECT_NE(text.find("<PERMISSION>unlisted</PERMISSION>"), std::string::npos);
}

TEST(HandOff, OddDocumentsKeepWhatReadsAndRefuseHostileCounts) {
    // The count sizes the result, not the FILE elements found: with FILENUM 1 and no FILE, one
    // entry with no path is expected. An index of "02" reads as 2, "x5" as 0, and an absent one as
    // -1. The refused count 99999999999 does not fit an int32_t, whose maximum is 2147483647.
    struct Case {
        const char* name;
        std::string xml;
        bool ok;
        int32_t count;
        int32_t index;
        std::optional<std::string> account;
        size_t entries;
        std::optional<std::string> first_path;
    } cases[] = {
        {"index 02, empty name", "<INFORMATION><TOKENINDEX>02</TOKENINDEX><NAME></NAME><FILENUM>1</FILENUM>"
                                 "<FILE><PATH>/a.mp4</PATH></FILE></INFORMATION>", true, 1, 2, std::nullopt, 1, "/a.mp4"},
        {"index without digits", "<INFORMATION><TOKENINDEX>x5</TOKENINDEX><FILENUM> 1</FILENUM></INFORMATION>",
         true, 1, 0, std::nullopt, 1, std::nullopt},
        {"no index, no files", "<INFORMATION><NAME>n</NAME></INFORMATION>", true, 0, -1, "n", 0, std::nullopt},
        {"FILENUM 0 drops files", "<INFORMATION><FILENUM>0</FILENUM><FILE><PATH>/a.mp4</PATH></FILE></INFORMATION>",
         true, 0, -1, std::nullopt, 0, std::nullopt},
        {"FILE before FILENUM still counts", "<INFORMATION><FILE><PATH>/x.mp4</PATH></FILE><FILENUM>2</FILENUM>"
                                             "<FILE><PATH>/y.mp4</PATH></FILE></INFORMATION>", true, 2, -1, std::nullopt, 2, std::nullopt},
        {"extra FILE dropped", "<INFORMATION><FILENUM>1</FILENUM><FILE><PATH>/a.mp4</PATH></FILE>"
                               "<FILE><PATH>/b.mp4</PATH></FILE></INFORMATION>", true, 1, -1, std::nullopt, 1, "/a.mp4"},
        {"other case ignored", "<INFORMATION><FILENUM>1</FILENUM><FILE><path>/a.mp4</path><Path>/b</Path></FILE>"
                               "</INFORMATION>", true, 1, -1, std::nullopt, 1, std::nullopt},
        {"later value replaces", "<INFORMATION><FILENUM>1</FILENUM><FILE><PATH>/a.mp4</PATH><PATH>/b.mp4</PATH></FILE>"
                                 "</INFORMATION>", true, 1, -1, std::nullopt, 1, "/b.mp4"},
        {"malformed tail keeps what was read", "<INFORMATION><TOKENINDEX>4</TOKENINDEX><FILENUM>1</FILENUM>"
                                               "<FILE><PATH>/a.mp4</PATH></FILE><BROKEN", true, 1, 4, std::nullopt, 1, "/a.mp4"},
        {"hostile count refused", "<INFORMATION><FILENUM>99999999999</FILENUM></INFORMATION>", false, 0, -1,
         std::nullopt, 0, std::nullopt},
    };
    const std::string path = UploaderTestEnv::TempFile("odd.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(path, c.xml);
        const Read r = ReadFrom(path);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.index, c.index);
        EXPECT_EQ(r.name, c.account);
        // This one is an ASSERT because the code below indexes into the entries.
        ASSERT_EQ(r.entries.size(), c.entries);
        if (!r.entries.empty()) {
            EXPECT_EQ(r.entries[0].path, c.first_path);
        }
    }
    // The second FILE of "FILE before FILENUM" is entry 1: the first entry stays empty.
    WriteText(path, "<INFORMATION><FILE><PATH>/x.mp4</PATH></FILE><FILENUM>2</FILENUM><FILE><PATH>/y.mp4</PATH></FILE></INFORMATION>");
    // Indexing without a size check relies on the loop above, which has already asserted two
    // entries for this same document.
    EXPECT_EQ(ReadFrom(path).entries[1].path, "/y.mp4");
}

// Another user must not be able to hand the uploader a job, nor make the launcher write
// through a link; a job read is removed.
TEST(HandOff, PlantedHandOffsAreNeitherReadNorFollowed) {
    UploaderTestEnv::Root();
    const std::string path = CCorvYtUploader::HandoffPath();
    ASSERT_FALSE(path.empty());
    const std::string planted = UploaderTestEnv::TempFile("planted.xml");
    const std::string job = "<INFORMATION><TOKENINDEX>1</TOKENINDEX><FILENUM>1</FILENUM><FILE><PATH>/victim/private.mp4</PATH>"
                            "</FILE></INFORMATION>";
    WriteText(planted, job);

    // create_symlink throws when the path exists, so a file left by an earlier test has to go
    // first. The planted document is well formed, which leaves the link as the reason for the
    // refusal.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(planted, path);
    std::vector<UploadEntry_t> entries;
    int32_t count = 0, index = 0;
    EXPECT_FALSE(CCorvYtUploader::ReadXML(&entries, &count, &index, nullptr));
    EXPECT_TRUE(entries.empty());
    // The launcher's write replaces the link and leaves its target alone.
    EXPECT_EQ(CCorvYtUploader::WriteXML({{"/home/u/mine.mp4", std::nullopt, std::nullopt, "private"}}, 0, "Me"), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    // Comparing the whole text shows that the write did not go through the link.
    std::ifstream in(planted);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), job);
    ASSERT_TRUE(CCorvYtUploader::ReadXML(&entries, &count, &index, nullptr));
    EXPECT_EQ(entries.at(0).path, "/home/u/mine.mp4");

    // Giving a file to another user takes root, so other runs skip this step. Root can read the
    // file whatever its mode, so the refusal expected here has to come from the ownership check.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);  // the same file, now another user's
        EXPECT_FALSE(CCorvYtUploader::ReadXML(&entries, &count, &index, nullptr));
    }
    // In a root run the file belongs to the other user by now, and removal is still expected to
    // succeed.
    EXPECT_TRUE(CCorvYtUploader::RemoveXML());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(HandOff, MissingFileFailsWithEmptyResults) {
    const Read r = ReadFrom(UploaderTestEnv::TempFile("does-not-exist.xml"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.index, -1);
    EXPECT_FALSE(r.name.has_value());
    EXPECT_TRUE(r.entries.empty());
}

}  // namespace
