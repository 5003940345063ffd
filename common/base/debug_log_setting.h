#pragma once
#include <cstdint>

// The profile key of the suite's settings, read by all three programs.
inline constexpr const char* kSettingsKey = "Software\\Corvane\\OrvikaPCTool\\Settings";

// The DWORD "DebugLog" under kSettingsKey of the user's profile, as a signed level: -1
// (0xFFFFFFFF) keeps the log level at 0 and skips the start line. 0 when the key or value is
// missing or the value is not a DWORD.
int32_t ReadDebugLogSetting();

// Sends the profile's problem reports (a damaged file, a failed write) to LogPrint at level 1.
// The programs call it at start.
void RouteProfileErrorsToLog();
