// The stored account values: any bytes are taken apart without harm, and an account that could
// be read is written and read back unchanged.
#include <cstdlib>
#include <optional>
#include <span>

#include "tests/fuzz/fuzz_support.h"
#include "uploader/token_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The token key comes from the profile; a folder that does not exist gives the built-in one
    // and keeps the target off the user's own profile.
    static const bool isolated = ::setenv("XDG_CONFIG_HOME", "/nonexistent/orvika-fuzz", 1) == 0;
    (void)isolated;
    const std::optional<StoredAccount> account = ParseTokenValue(std::span<const uint8_t>(data, size));
    if (!account || !account->accessToken || !account->refreshToken || account->name.empty() ||
        account->accessToken->empty() || account->refreshToken->empty()) {
        return 0;
    }
    const std::vector<uint8_t> value = BuildTokenValue(account->name, *account->accessToken, *account->refreshToken);
    if (value.empty()) return 0;  // a name or token the value cannot carry
    const std::optional<StoredAccount> again = ParseTokenValue(value);
    fuzz::Check(again.has_value(), "a built value parses");
    fuzz::Check(again->name == account->name, "the name reads back");
    fuzz::Check(again->accessToken == account->accessToken, "the access token reads back");
    fuzz::Check(again->refreshToken == account->refreshToken, "the refresh token reads back");
    return 0;
}
