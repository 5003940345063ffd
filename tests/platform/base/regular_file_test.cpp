#include "platform/base/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/platform/base/named_pipe_guard.h"
#include "tests/platform/base/test_folders.h"

namespace {

// A listening Unix-domain socket at `path`; its descriptor (kept open by the caller), or -1.
int MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd;
}

}  // namespace

// Every kind of thing a folder or a file dialog can offer under a media file's name: only a
// regular file (or a link to one) opens, for reading and for changing; the others are refused at
// once with their own error, a named pipe without waiting for a writer.
TEST(RegularFile, OnlyARegularFileOpensAndNothingElseIsWaitedOn) {
    ScratchFolder folder;
    const std::string base = folder.path() + "/";
    std::ofstream(base + "photo.jpg", std::ios::binary) << "JPEG bytes";
    ASSERT_EQ(::symlink((base + "photo.jpg").c_str(), (base + "link.jpg").c_str()), 0);
    ASSERT_TRUE(orvika_test::MakeNamedPipe(base + "pipe.jpg"));
    ASSERT_EQ(::symlink((base + "pipe.jpg").c_str(), (base + "link_to_pipe.mp4").c_str()), 0);
    const int socket = MakeSocket(base + "socket.mp4");
    ASSERT_GE(socket, 0);
    ASSERT_EQ(::mkdir((base + "folder.mp4").c_str(), 0700), 0);

    struct Case {
        std::string path;
        int error;  // 0: opens
    };
    const Case cases[] = {
        {base + "photo.jpg", 0},
        {base + "link.jpg", 0},
        {base + "pipe.jpg", EINVAL},
        {base + "link_to_pipe.mp4", EINVAL},
        {base + "socket.mp4", EINVAL},
        {"/dev/null", EINVAL},
        {base + "folder.mp4", EISDIR},
        {base + "missing.jpg", ENOENT},
        {"", ENOENT},
    };
    orvika_test::NamedPipeGuard guard({base + "pipe.jpg"});
    for (const Case& c : cases) {
        for (const platform::FileAccess access : {platform::FileAccess::kRead, platform::FileAccess::kReadWrite}) {
            SCOPED_TRACE(c.path + (access == platform::FileAccess::kRead ? " read" : " read-write"));
            EXPECT_EQ(platform::IsRegularFile(c.path), c.error == 0);
            errno = 0;
            const int fd = platform::OpenRegularFile(c.path, access);
            if (c.error != 0) {
                EXPECT_EQ(fd, -1);
                EXPECT_EQ(errno, c.error);
                EXPECT_EQ(platform::OpenRegularFileStream(c.path, access), nullptr);
                continue;
            }
            ASSERT_GE(fd, 0);
            // The descriptor blocks as usual, is not inherited, and reads the file.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            char bytes[16] = {};
            EXPECT_EQ(::read(fd, bytes, sizeof bytes), 10);
            EXPECT_STREQ(bytes, "JPEG bytes");
            ::close(fd);
            std::FILE* stream = platform::OpenRegularFileStream(c.path, access);
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(std::fread(bytes, 1, 4, stream), 4u);
            // Read-write writes (the byte that is there, so the next case reads the same).
            if (access == platform::FileAccess::kReadWrite) EXPECT_GE(std::fputs(" ", stream), 0);
            std::fclose(stream);
        }
    }
    EXPECT_FALSE(guard.Blocked());
    ::close(socket);
}
