#include "common/base/version_util.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionUtilTest, OwnVersionIsTheProjectVersion) {
    // The build passes the project version to this test separately from the library's definitions.
    EXPECT_EQ(GetOwnFileVersionString(), ORVIKA_TEST_PROJECT_VERSION);
    const FileVersion version = GetOwnFileVersion();
    EXPECT_EQ(FormatFileVersion(version), ORVIKA_TEST_PROJECT_VERSION);
}

TEST(VersionUtilTest, FormatsEachPartInDecimal) {
    EXPECT_EQ(FormatFileVersion({1, 8, 1, 2}), "1.8.1.2");
    EXPECT_EQ(FormatFileVersion({1, 8, 300, 2}), "1.8.300.2");
    EXPECT_EQ(FormatFileVersion({65535, 0, 0, 65535}), "65535.0.0.65535");
}

}  // namespace
