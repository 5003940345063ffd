/*
 * Tests the XML job file that carries a destination and an ordered list of source pictures from
 * WriteXML to ReadXML. The fixture points XDG_RUNTIME_DIR at a fresh temporary folder before each
 * test, so HandoffPath resolves inside it and a user's own job file is left alone. A test then
 * writes a job through the bridge or puts raw XML at the same path, reads it back and compares the
 * optional fields. The variable belongs to the whole process, so these tests must not run side by
 * side in threads of one process.
 */
#include "common/handoff/create_vid_bridge.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Job = CCreateVidBridge::Elements_t;

class CreateVidBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs a writable string, and base_ can be
        // taken from it only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvika-handoff-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        folder_ = base_ + "/orvika";  // the per-user runtime folder under this base
        const char* old = getenv("XDG_RUNTIME_DIR");
        // Copied before the setenv below, which may invalidate the pointer that getenv returned.
        oldTmp_ = old ? old : "";
        // Tells an unset variable from one set to "", as oldTmp_ is empty for both; TearDown
        // unsets the first and restores the second.
        hadTmp_ = old != nullptr;
        setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
        // Write opens a plain ofstream, which creates no folders, so this one has to exist
        // beforehand.
        std::filesystem::create_directory(folder_);
    }
    void TearDown() override {
        if (hadTmp_) setenv("XDG_RUNTIME_DIR", oldTmp_.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(base_);
    }
    // Bypasses WriteXML, so that ReadXML can be fed documents in any state. The temporary stream
    // closes at the end of its statement, so the file is complete when the path is returned; a
    // second call replaces the first document.
    std::string Write(const std::string& text) {
        const std::string path = folder_ + "/createVid.xml";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string base_;
    std::string folder_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

std::string Doc(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<INFORMATION>" + inner + "</INFORMATION>\n";
}
// The path goes in unescaped: & and < are fine inside CDATA, but a "]]>" would end the section
// early.
std::string Src(const std::string& path) { return "<SRCFILE><PATH><![CDATA[" + path + "]]></PATH></SRCFILE>"; }

}  // namespace

TEST_F(CreateVidBridge, RoundTripKeepsNonAsciiPathsAmpersandsAndOrder) {
    // The third path contains "]]>", which written as it stands would close its CDATA section in
    // the middle of the name.
    const Job job(std::string("/home/ユーザー/out & more/タイムラプス.mp4"),
                  {std::string("/pics/été/a&b <1>.jpg"), std::string("/pics/写真/2.JPG"),
                   std::string("/pics/odd]]>name.jpg")});
    ASSERT_TRUE(CCreateVidBridge::WriteXML(job));
    EXPECT_EQ(CCreateVidBridge::HandoffPath(), folder_ + "/createVid.xml");

    // Checks the text on disk too, since a writer and a reader sharing the same mistake would
    // still pass the round trip.
    std::stringstream raw;
    raw << std::ifstream(CCreateVidBridge::HandoffPath()).rdbuf();
    const std::string text = raw.str();
    EXPECT_NE(text.find("<INFORMATION>"), std::string::npos);
    EXPECT_NE(text.find("<SRCFILE_NUM>3</SRCFILE_NUM>"), std::string::npos);
    EXPECT_NE(text.find("&amp; more"), std::string::npos);  // DESTFILE is escaped text
    EXPECT_NE(text.find("<PATH><![CDATA[/pics/été/a&b <1>.jpg]]></PATH>"), std::string::npos);

    const std::unique_ptr<Job> back = CCreateVidBridge::ReadXML();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->destFile, job.destFile);
    EXPECT_EQ(back->srcFileNum, 3);
    EXPECT_EQ(back->srcFiles, job.srcFiles);
}

TEST_F(CreateVidBridge, IncompleteOrOddFilesGiveWhatTheyHold) {
    // paths holds one entry per counted picture, so its size is also the expected srcFileNum;
    // nullopt stands for a picture without a path, or for no destination.
    struct Case {
        const char* name;
        std::string document;
        std::optional<std::string> dest;
        std::vector<std::optional<std::string>> paths;
    };
    // The count fixes the number of slots: 3 counted with /a and /b given leaves the third
    // nullopt, while 2 counted with three given drops /c. "  +2xyz" counts as 2; "abc" counts as 0
    // and still gives a job, though an empty one. After an early SRCFILE, the later /a does not
    // fill the single slot either.
    const Case cases[] = {
        {"no DESTFILE", Doc("<SRCFILE_NUM>1</SRCFILE_NUM>" + Src("/a.jpg")), std::nullopt, {"/a.jpg"}},
        {"more SRCFILE than counted", Doc("<DESTFILE>/o.mp4</DESTFILE><SRCFILE_NUM>2</SRCFILE_NUM>" + Src("/a") +
                                          Src("/b") + Src("/c")),
         "/o.mp4", {"/a", "/b"}},
        {"fewer SRCFILE than counted", Doc("<DESTFILE>/o.mp4</DESTFILE><SRCFILE_NUM>3</SRCFILE_NUM>" + Src("/a") +
                                           Src("/b")),
         "/o.mp4", {"/a", "/b", std::nullopt}},
        {"PATH before the count is dropped", Doc(Src("/early") + "<SRCFILE_NUM>1</SRCFILE_NUM>" + Src("/a")),
         std::nullopt, {std::nullopt}},
        {"count with blanks, sign and junk", Doc("<SRCFILE_NUM>  +2xyz</SRCFILE_NUM>" + Src("/a") + Src("/b")),
         std::nullopt, {"/a", "/b"}},
        {"no digits count as 0", Doc("<SRCFILE_NUM>abc</SRCFILE_NUM>" + Src("/a")), std::nullopt, {}},
        {"names are case sensitive", Doc("<destfile>/x</destfile><SRCFILE_NUM>1</SRCFILE_NUM><SRCFILE><path>/a</path>"
                                         "</SRCFILE>"),
         std::nullopt, {std::nullopt}},
        {"broken document keeps what came before", "<INFORMATION><DESTFILE>/o.mp4</DESTFILE><SRCFILE_NUM>1"
                                                   "</SRCFILE_NUM><SRCFILE><PATH>/a</PATH></SRCFILE><oops>",
         "/o.mp4", {"/a"}},
        {"other root and text as PATH", "<X><DESTFILE>/d</DESTFILE><SRCFILE_NUM>1</SRCFILE_NUM><SRCFILE><PATH>/t"
                                        "</PATH></SRCFILE></X>",
         "/d", {"/t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Job> job = CCreateVidBridge::ReadXML(Write(c.document));
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->destFile, c.dest);
        EXPECT_EQ(job->srcFileNum, static_cast<int32_t>(c.paths.size()));
        EXPECT_EQ(job->srcFiles, c.paths);
    }
}

// Whatever a file gave, written again, reads back the same: a picture without a path stays
// without one (not ""), an empty path or destination stays empty (not none).
TEST_F(CreateVidBridge, WhatWasReadIsWrittenSoThatItReadsBackTheSame) {
    // The second document counts 2 but holds one SRCFILE, so it brings a picture without a path
    // into the round trip.
    const std::string documents[] = {
        Doc("<DESTFILE>/o.mp4</DESTFILE><SRCFILE_NUM>3</SRCFILE_NUM><SRCFILE><PATH></PATH></SRCFILE>" + Src("") +
            "<SRCFILE><PATH/></SRCFILE>"),
        Doc("<DESTFILE><![CDATA[]]></DESTFILE><SRCFILE_NUM>2</SRCFILE_NUM>" + Src("/a")),
        Doc("<DESTFILE/><SRCFILE_NUM>1</SRCFILE_NUM><SRCFILE><PATH>   </PATH></SRCFILE>"),
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        const std::unique_ptr<Job> read = CCreateVidBridge::ReadXML(Write(document));
        ASSERT_NE(read, nullptr);
        // Replaces the document just read, as Write uses the handoff path too; the second read
        // therefore sees only the bridge's own output.
        ASSERT_TRUE(CCreateVidBridge::WriteXML(*read));
        const std::unique_ptr<Job> again = CCreateVidBridge::ReadXML();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->destFile, read->destFile);
        EXPECT_EQ(again->srcFiles, read->srcFiles);
    }
    // The same from a job made in memory.
    const Job job(std::string(), {std::nullopt, std::string(), std::string("/b.jpg")});
    ASSERT_TRUE(CCreateVidBridge::WriteXML(job));
    const std::unique_ptr<Job> back = CCreateVidBridge::ReadXML();
    ASSERT_NE(back, nullptr);
    // An optional holding "" differs from nullopt, so a lost destination would fail here.
    EXPECT_EQ(back->destFile, std::optional<std::string>(""));
    EXPECT_EQ(back->srcFiles, job.srcFiles);
}

TEST_F(CreateVidBridge, HostileCountsAndMissingFilesAreRefused) {
    // 2000000000 still fits an int32_t, so it has to be refused by the limit and not by overflow;
    // the next count exceeds even 64 bits. The last document states its count twice.
    const std::string cases[] = {
        Doc("<SRCFILE_NUM>2000000000</SRCFILE_NUM>"),
        Doc("<SRCFILE_NUM>99999999999999999999999</SRCFILE_NUM>"),
        Doc("<SRCFILE_NUM>-1</SRCFILE_NUM>"),
        Doc("<SRCFILE_NUM>100001</SRCFILE_NUM>"),
        Doc("<SRCFILE_NUM>1</SRCFILE_NUM><SRCFILE_NUM>5</SRCFILE_NUM>"),
    };
    for (const std::string& document : cases) {
        SCOPED_TRACE(document);
        EXPECT_EQ(CCreateVidBridge::ReadXML(Write(document)), nullptr);
    }
    // The limit is inclusive: 100000 is accepted, even with no SRCFILE behind it, and 100001 above
    // is not.
    EXPECT_NE(CCreateVidBridge::ReadXML(Write(Doc("<SRCFILE_NUM>100000</SRCFILE_NUM>"))), nullptr);
    // The accepted document is still in place and would be read, so it has to go first.
    std::filesystem::remove(folder_ + "/createVid.xml");
    EXPECT_EQ(CCreateVidBridge::ReadXML(), nullptr);
}

// A job planted by another user (a file of theirs, or a link to their choice of job) is never
// encoded; the program's own write replaces a link without following it.
TEST_F(CreateVidBridge, PlantedJobsAreRefusedAndLinksNeverFollowed) {
    // The document is well formed and belongs to the user running the test, so the refusal below
    // comes from the link and not from content or owner.
    const std::string planted = base_ + "/planted.xml";
    const std::string job = Doc("<DESTFILE>/srv/public/victim.mp4</DESTFILE><SRCFILE_NUM>1</SRCFILE_NUM>" + Src("/home/victim/private.jpg"));
    std::ofstream(planted, std::ios::binary) << job;
    const std::string path = CCreateVidBridge::HandoffPath();
    std::filesystem::create_symlink(planted, path);
    EXPECT_EQ(CCreateVidBridge::ReadXML(), nullptr);

    ASSERT_TRUE(CCreateVidBridge::WriteXML(Job(std::string("/home/me/out.mp4"), {std::string("/home/me/1.jpg")})));
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    std::stringstream kept;
    kept << std::ifstream(planted).rdbuf();
    EXPECT_EQ(kept.str(), job);
    // lstat describes the path itself, where stat would follow a link.
    struct stat info{};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Shows that the file is readable before its owner changes, so the owner alone explains the
    // nullptr below.
    ASSERT_NE(CCreateVidBridge::ReadXML(), nullptr);

    // Giving a file to another user normally takes root, so other runs leave this case out.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        EXPECT_EQ(CCreateVidBridge::ReadXML(), nullptr);
    }
    EXPECT_TRUE(CCreateVidBridge::RemoveXML());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(CCreateVidBridge::RemoveXML());  // nothing left is still done
}

TEST_F(CreateVidBridge, TooLongRuntimeFolderFailsBothWays) {
    // Adds 242 characters to base_: two slashes and two names of 120.
    const std::string longFolder = base_ + "/" + std::string(120, 'x') + "/" + std::string(120, 'y');
    std::filesystem::create_directories(longFolder);
    // Needs no restoring here, because TearDown puts back the value saved in SetUp.
    setenv("XDG_RUNTIME_DIR", longFolder.c_str(), 1);
    EXPECT_EQ(CCreateVidBridge::HandoffPath(), "");
    EXPECT_FALSE(CCreateVidBridge::WriteXML(Job(std::string("/o.mp4"), {std::string("/a.jpg")})));
    EXPECT_EQ(CCreateVidBridge::ReadXML(), nullptr);
}
