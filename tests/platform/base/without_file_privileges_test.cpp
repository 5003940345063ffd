// The scope in which a test meets file permissions as a user does, also as root.
#include "tests/platform/base/without_file_privileges.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "tests/platform/base/test_folders.h"

namespace {

// errno of an open that failed, 0 when it succeeded.
int OpenError(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// A read-only folder and an unreadable file refuse this thread for the scope, also when it asks
// with access(); afterwards it has root's capabilities back.
TEST(WithoutFilePrivileges, PermissionsHoldOnThisThreadForTheScope) {
    const ScratchFolder scratch;
    const std::string folder = scratch.path() + "/read_only";
    ASSERT_EQ(::mkdir(folder.c_str(), 0500), 0);
    const std::string file = scratch.path() + "/unreadable";
    std::ofstream(file) << "x";
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    {
        const orvika_test::WithoutFilePrivileges unprivileged;
        ASSERT_TRUE(unprivileged.active());
        EXPECT_EQ(OpenError(folder + "/new", O_CREAT | O_WRONLY), EACCES);
        EXPECT_EQ(OpenError(file, O_RDONLY), EACCES);
        // What a program asks before it explains a failure says the same.
        EXPECT_NE(::access(folder.c_str(), W_OK), 0);
        EXPECT_NE(::access(file.c_str(), R_OK), 0);
    }
    if (::geteuid() == 0) {
        EXPECT_EQ(OpenError(file, O_RDONLY), 0) << "root's capabilities did not come back";
        EXPECT_EQ(::access(folder.c_str(), W_OK), 0);
        EXPECT_EQ(OpenError(folder + "/new", O_CREAT | O_WRONLY), 0);
    }
    ::chmod(folder.c_str(), 0700);
}

}  // namespace
