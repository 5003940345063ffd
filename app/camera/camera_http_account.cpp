/*
 * Builds the account query from the profile, read anew on each call; user and password fall back
 * to their defaults independently, so setting one keeps the other's default.
 */
#include "app/camera/camera_http_account.h"

#include "platform/profile/profile.h"

namespace {

constexpr const char* kKey = "Software\\Corvane\\OrvikaPCTool\\Camera";
constexpr const char* kDefaultUser = "wmhitgc";
constexpr const char* kDefaultPassword = "60918247";

}  // namespace

std::string CCameraHttpAccount::Query() {
    platform::Profile profile;
    const std::string user = profile.GetString(kKey, "HttpUser").value_or(kDefaultUser);
    const std::string password = profile.GetString(kKey, "HttpPassword").value_or(kDefaultPassword);
    return "usr=" + user + "&pwd=" + password;
}
