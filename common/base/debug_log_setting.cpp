/*
 * Reads the log level from the user's profile and passes the profile's error messages on to the
 * log.
 */
#include "common/base/debug_log_setting.h"

#include "common/base/debug_log.h"
#include "platform/profile/profile.h"

int32_t ReadDebugLogSetting() {
    platform::Profile profile;
    return static_cast<int32_t>(profile.GetDword(kSettingsKey, "DebugLog").value_or(0));
}

void RouteProfileErrorsToLog() {
    // Passing the message through "%s" keeps percent signs in it from being read as a format.
    platform::Profile::SetErrorHandler([](const std::string& message) { LogPrint(1, nullptr, 0, "%s\n", message.c_str()); });
}
