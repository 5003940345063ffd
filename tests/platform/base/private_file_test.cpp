/*
 * Exercises the private file functions on real files under a scratch runtime folder, so that
 * modes, links and pipes are the kernel's own. SetUp points XDG_RUNTIME_DIR at a new folder and
 * clears the umask before each test, and TearDown puts both back. The tests then go through
 * finding the path, writing, copying, reading and removing, and look at the result with Lstat,
 * which sees a link as a link. The environment and the umask belong to the whole process, so these
 * tests must not run beside others in threads of one process.
 */
#include "platform/base/private_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/base/named_pipe_guard.h"

namespace {

// A fresh runtime base for this test: XDG_RUNTIME_DIR points into it for the test's lifetime.
class PrivateFileTest : public ::testing::Test {
protected:
    // mkdtemp writes the chosen name into its argument, hence the writable array. The old values
    // are saved before they are replaced, because TearDown has nothing else to restore from.
    void SetUp() override {
        char pattern[] = "/tmp/orvika_private_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
        setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
        old_mask_ = umask(0);  // the most permissive umask: the files must still come out 0600
    }
    void TearDown() override {
        umask(old_mask_);
        // An empty old_runtime_ stands for a variable that was not set.
        if (old_runtime_.empty()) unsetenv("XDG_RUNTIME_DIR");
        else setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
        std::filesystem::remove_all(base_);
    }

    // A file that cannot be opened also reads as "", so the expected contents in these tests are
    // never empty.
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The stream is a temporary, closed at the end of its statement, so the text is on its way
    // before chmod sets the exact mode, whatever the umask or an older file's mode was.
    static void Write(const std::string& path, const std::string& text, mode_t mode = 0644) {
        std::ofstream(path, std::ios::binary) << text;
        chmod(path.c_str(), mode);
    }
    // If lstat fails the struct stays zeroed, and a check such as S_ISREG then fails instead of
    // reading leftovers.
    static struct stat Lstat(const std::string& path) {
        struct stat info{};
        lstat(path.c_str(), &info);
        return info;
    }

    std::string base_;
    std::string old_runtime_;
    // GoogleTest runs TearDown even when SetUp stopped at mkdtemp; the umask then becomes this
    // value.
    mode_t old_mask_ = 022;
};

// The base is new, so asking for a path must itself have made the folder. The mask 07777 also
// covers the set-id and sticky bits, which 0777 would let through.
TEST_F(PrivateFileTest, PathIsInTheRuntimeFolder) {
    EXPECT_EQ(platform::PrivateFilePath("createVid.xml"), base_ + "/orvika/createVid.xml");
    EXPECT_EQ(Lstat(base_ + "/orvika").st_mode & 07777, 0700u);
    // A runtime folder that is a link is no place for private files.
    std::filesystem::remove_all(base_ + "/orvika");
    std::filesystem::create_directory(base_ + "/elsewhere");
    std::filesystem::create_directory_symlink(base_ + "/elsewhere", base_ + "/orvika");
    EXPECT_EQ(platform::PrivateFilePath("createVid.xml"), "");
    // The refused path is "", and passing it straight on must fail too, so a caller may chain the
    // two calls.
    EXPECT_FALSE(platform::WritePrivateFile(platform::PrivateFilePath("createVid.xml"), "x"));
}

// Whatever stands at the name (nothing, an older file, a link to someone's file, a link to a
// missing file), writing and copying make a new regular 0600 file and never touch a link's target.
TEST_F(PrivateFileTest, WriteAndCopyMakeANewPrivateFileWhateverStoodThere) {
    const std::string folder = base_ + "/orvika";
    std::filesystem::create_directory(folder);
    const std::string victim = base_ + "/victim.txt";
    const std::string source = base_ + "/source.jpg";
    // The length is given because the text holds a zero byte: a copy that treated it as a C string
    // would stop after 11 of the 18 bytes.
    Write(source, std::string("\xFF\xD8 picture \0 bytes", 18), 0644);

    enum class Before { kNothing, kOlderFile, kLinkToVictim, kDanglingLink };
    for (const Before before : {Before::kNothing, Before::kOlderFile, Before::kLinkToVictim, Before::kDanglingLink}) {
        for (const bool copy : {false, true}) {
            // Numbers the combinations from 0 to 7: 5 is kLinkToVictim (2 * 2) with copy (1).
            SCOPED_TRACE(static_cast<int>(before) * 2 + copy);
            const std::string path = folder + "/still.jpg";
            // Clears the file the round before left, since create_symlink throws when the name is
            // taken. remove takes away a link itself, not its target.
            std::filesystem::remove(path);
            Write(victim, "precious", 0644);
            switch (before) {
            case Before::kNothing: break;
            // The longer text would show a tail if the file were overwritten without truncation,
            // and mode 0666 would show if the old file were reused.
            case Before::kOlderFile: Write(path, "older and longer than the new one", 0666); break;
            case Before::kLinkToVictim: std::filesystem::create_symlink(victim, path); break;
            case Before::kDanglingLink: std::filesystem::create_symlink(base_ + "/planted-target", path); break;
            }
            const bool ok = copy ? platform::CopyToPrivateFile(source, path) : platform::WritePrivateFile(path, "new");
            ASSERT_TRUE(ok);
            const struct stat info = Lstat(path);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            EXPECT_EQ(Read(path), copy ? Read(source) : "new");
            EXPECT_EQ(Read(victim), "precious");
            EXPECT_FALSE(std::filesystem::exists(base_ + "/planted-target"));
        }
    }
}

TEST_F(PrivateFileTest, ACopyFromABadSourceFailsBeforeTouchingTheCopy) {
    const std::string path = platform::PrivateFilePath("orvika_1st.jpg");
    Write(path, "old");
    std::string error;
    EXPECT_FALSE(platform::CopyToPrivateFile(base_ + "/missing.jpg", path, &error));
    EXPECT_NE(error.find("source"), std::string::npos) << error;
    EXPECT_FALSE(platform::CopyToPrivateFile(base_, path, &error));  // a folder is not a picture
    EXPECT_EQ(Read(path), "old");  // the source was refused before the copy began
    // A named pipe with a picture's name is refused at once, not waited on until a writer comes.
    {
        const std::string pipe = base_ + "/pipe.jpg";
        ASSERT_TRUE(orvika_test::MakeNamedPipe(pipe));
        orvika_test::NamedPipeGuard guard({pipe});
        EXPECT_FALSE(platform::CopyToPrivateFile(pipe, path, &error));
        EXPECT_NE(error.find("not a file"), std::string::npos) << error;
        EXPECT_FALSE(guard.Blocked());
    }
    EXPECT_EQ(Read(path), "old");
    EXPECT_FALSE(platform::WritePrivateFile("", "x"));
    EXPECT_FALSE(platform::CopyToPrivateFile(base_ + "/missing.jpg", "", &error));
}

TEST_F(PrivateFileTest, ReadingRefusesWhatThisUserDidNotMake) {
    const std::string folder = base_ + "/orvika";
    std::filesystem::create_directory(folder);
    const std::string own = folder + "/own.xml";
    ASSERT_TRUE(platform::WritePrivateFile(own, "<INFORMATION/>"));
    EXPECT_EQ(platform::ReadPrivateFile(own, 1000), "<INFORMATION/>");
    // The text is 14 bytes long, so a limit of 14 still admits it and 13 does not: the limit is
    // inclusive.
    EXPECT_EQ(platform::ReadPrivateFile(own, 14), "<INFORMATION/>");
    EXPECT_EQ(platform::ReadPrivateFile(own, 13), std::nullopt);  // longer than allowed
    EXPECT_EQ(platform::ReadPrivateFile(folder + "/missing.xml", 1000), std::nullopt);

    const std::string link = folder + "/link.xml";
    std::filesystem::create_symlink(own, link);
    // The target was just read without trouble, so it is the link alone that is refused.
    EXPECT_EQ(platform::ReadPrivateFile(link, 1000), std::nullopt);

    const std::string fifo = folder + "/fifo.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(platform::ReadPrivateFile(fifo, 1000), std::nullopt);  // returns at once, nothing read
    EXPECT_EQ(platform::ReadPrivateFile(folder, 1000), std::nullopt);

    // Giving a file to another user takes root, so this part is skipped in an ordinary run.
    if (geteuid() == 0) {
        const std::string foreign = folder + "/foreign.xml";
        Write(foreign, "<INFORMATION/>", 0644);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_EQ(platform::ReadPrivateFile(foreign, 1000), std::nullopt);
    }
}

TEST_F(PrivateFileTest, RemovingALinkKeepsItsTarget) {
    const std::string folder = base_ + "/orvika";
    std::filesystem::create_directory(folder);
    const std::string victim = base_ + "/victim.txt";
    Write(victim, "precious");
    const std::string link = folder + "/corvytup.xml";
    std::filesystem::create_symlink(victim, link);
    EXPECT_TRUE(platform::RemovePrivateFile(link));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Read(victim), "precious");
    EXPECT_TRUE(platform::RemovePrivateFile(link));  // nothing left: still done
    EXPECT_FALSE(platform::RemovePrivateFile(""));
}

}  // namespace
