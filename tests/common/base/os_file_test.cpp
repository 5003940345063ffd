#include "common/base/os_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "common/base/text_util.h"
#include "test_temp_folder.h"
#include "tests/platform/base/named_pipe_guard.h"

namespace {

class COSFileTest : public ::testing::Test {
protected:
    // A file of the ten bytes "0123456789".
    std::string MakeTenByteFile() {
        const std::string path = temp_ / "ten.bin";
        std::ofstream(path, std::ios::binary) << "0123456789";
        return path;
    }
    static int64_t SizeOnDisk(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }

    TestTempFolder temp_;
};

TEST_F(COSFileTest, CreateFlagTruncatesAndReadsBackWhatWasWritten) {
    const std::string path = MakeTenByteFile();
    COSFile file;
    ASSERT_TRUE(file.Open(path.c_str(), COSFile::kReadWrite | COSFile::kCreate));
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.Write("abcdef", 6), 6);
    // A read right after a write sees the written bytes.
    EXPECT_EQ(file.Seek(2, 0), 2);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 8), 4);  // short at the end of the file
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    EXPECT_EQ(file.Write("XY", 2), 2);  // and a write right after a read
    file.Close();
    EXPECT_FALSE(file.IsOpen());

    ASSERT_TRUE(file.Open(path.c_str(), COSFile::kRead));
    char all[16] = {};
    EXPECT_EQ(file.Read(all, 16), 8);
    EXPECT_EQ(std::string(all, 8), "abcdefXY");
}

TEST_F(COSFileTest, PositionsFollowTheOrigins) {
    COSFile file;
    ASSERT_TRUE(file.Open(MakeTenByteFile().c_str(), COSFile::kRead));
    EXPECT_EQ(file.Seek(3, 0), 3);
    EXPECT_EQ(file.GetSize(), 10);
    EXPECT_EQ(file.Tell(), 3);  // GetSize keeps the position
    EXPECT_EQ(file.Seek(-4, 2), 6);
    EXPECT_EQ(file.Seek(2, 1), 8);
    EXPECT_EQ(file.Seek(1, 7), 1);  // an unknown origin counts from the beginning
    EXPECT_EQ(file.SeekToEnd(), 10);
    EXPECT_EQ(file.SeekToBegin(), 0);
    EXPECT_EQ(file.Seek(-1, 0), 0);  // a failed seek reports where the file stays
}

TEST_F(COSFileTest, SetSizeCutsAndExtendsTheFile) {
    const std::string path = MakeTenByteFile();
    COSFile file;
    ASSERT_TRUE(file.Open(path.c_str(), COSFile::kReadWrite));
    EXPECT_EQ(file.SetSize(4), 0);
    EXPECT_EQ(SizeOnDisk(path), 4);
    EXPECT_EQ(file.GetSize(), 4);

    // Buffered writes land before the size changes.
    file.SeekToEnd();
    EXPECT_EQ(file.Write("45", 2), 2);
    EXPECT_EQ(file.SetSize(12), 0);
    EXPECT_EQ(SizeOnDisk(path), 12);
    file.SeekToBegin();
    char buffer[12] = {};
    EXPECT_EQ(file.Read(buffer, 12), 12);
    EXPECT_EQ(std::string(buffer, 6), "012345");
    EXPECT_EQ(buffer[11], '\0');
}

TEST_F(COSFileTest, OpenModesFollowTheFlags) {
    const std::string missing = temp_ / "missing.bin";
    COSFile file;
    EXPECT_FALSE(file.Open(missing.c_str(), COSFile::kRead));
    EXPECT_FALSE(file.Open(missing.c_str(), COSFile::kReadWrite));  // "r+" does not create
    EXPECT_FALSE(file.IsOpen());

    ASSERT_TRUE(file.Open(missing.c_str(), COSFile::kWrite));  // "w" creates
    EXPECT_EQ(file.Write("abc", 3), 3);
    char c;
    EXPECT_EQ(file.Read(&c, 1), 0);  // write-only
    file.Close();
    EXPECT_EQ(SizeOnDisk(missing), 3);

    // Read wins over write when both are given; nothing may be written.
    ASSERT_TRUE(file.Open(missing.c_str(), COSFile::kRead | COSFile::kWrite));
    EXPECT_EQ(file.Write("zz", 2), 0);
}

// The media-information reader, the project reader and the MP4 box writers open the user's files
// through here: a named pipe or a device with such a name is refused at once, in every mode that
// opens a file which is already there, and never waited on.
TEST_F(COSFileTest, ANamedPipeOrADeviceIsRefusedWithoutWaiting) {
    const std::string pipe = temp_ / "pipe.mp4";
    ASSERT_TRUE(orvika_test::MakeNamedPipe(pipe));
    orvika_test::NamedPipeGuard guard({pipe});
    for (const std::string& path : {pipe, std::string("/dev/zero")}) {
        for (const int flags : {COSFile::kRead, COSFile::kReadWrite, COSFile::kRead | COSFile::kWrite}) {
            SCOPED_TRACE(path + " " + std::to_string(flags));
            COSFile file;
            EXPECT_FALSE(file.Open(path.c_str(), flags));
            EXPECT_FALSE(file.Open(Utf8ToWide(path).c_str(), flags));
            EXPECT_FALSE(file.IsOpen());
        }
    }
    EXPECT_FALSE(guard.Blocked());
}

TEST_F(COSFileTest, RefusesBadFlagsAndTooLongPathsWithoutTouchingAnOpenFile) {
    const std::string path = MakeTenByteFile();
    COSFile file;
    ASSERT_TRUE(file.Open(path.c_str(), COSFile::kRead));
    for (int flags : {0, COSFile::kCreate, 16}) {
        SCOPED_TRACE(flags);
        EXPECT_FALSE(file.Open(path.c_str(), flags));
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(file.GetSize(), 10);
    }
    const std::string too_long = "/" + std::string(259, 'x');
    EXPECT_FALSE(file.Open(too_long.c_str(), COSFile::kRead));
    EXPECT_FALSE(file.Open(static_cast<const char*>(nullptr), COSFile::kRead));
}

TEST_F(COSFileTest, WidePathOpensTheSameFile) {
    const std::string path = temp_ / "\xE6\x97\xA5\xE6\x9C\xAC.bin";
    std::ofstream(path, std::ios::binary) << "xyz";
    std::u16string wide;
    for (char c : temp_.path()) wide += static_cast<char16_t>(c);  // the temp folder is ASCII
    wide += u"/\u65E5\u672C.bin";
    COSFile file;
    ASSERT_TRUE(file.Open(wide.c_str(), COSFile::kRead));
    EXPECT_EQ(file.Path(), path);
    EXPECT_EQ(file.GetSize(), 3);
}

TEST_F(COSFileTest, AClosedObjectDoesNothing) {
    COSFile file;
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4), 0);
    EXPECT_EQ(file.Write("ab", 2), 0);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.Seek(0, 0), -1);
    EXPECT_EQ(file.GetSize(), -1);
    EXPECT_EQ(file.SetSize(0), EBADF);
}

}  // namespace
