#pragma once
#include <optional>
#include <string>

// The launch token by which the uploader knows that the main program of this machine started
// it: the volume serial number as "%08X", enciphered with RC4 under the key of the launch pass
// phrase (the first 16 bytes of its SHA-1), written as 16 upper-case hexadecimal characters.
// The pass phrase is the profile value "LaunchKey" under the settings key, with a built-in default
// that both programs share. Nothing when no key can be made.
std::optional<std::string> MakeLaunchToken();
