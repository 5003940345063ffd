// The video service's JSON replies as the uploader client reads them: any body gives a reason fit
// to be shown and logged (no control characters, at most kMaxReasonLength bytes, cut at a
// character boundary, so that a reply of valid UTF-8 gives valid UTF-8), and the tokens of a
// token reply, which the client stores: a stored account holding them reads back the same.
// Seeds: tests/fuzz/corpus/service_reply_fuzz (build/fuzz/make_fuzz_seeds tests/fuzz/corpus).
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_support.h"
#include "uploader/corv_yt_uploader.h"
#include "uploader/token_store.h"

namespace {

// Whether `text` is well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            point = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = point << 6 | (next & 0x3F);
        }
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The token key comes from the profile; a folder that does not exist gives the built-in one
    // and keeps the target off the user's own profile.
    static const bool isolated = ::setenv("XDG_CONFIG_HOME", "/nonexistent/orvika-fuzz", 1) == 0;
    (void)isolated;
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    const std::string reason = CCorvYtUploader::ServiceReason(body);
    fuzz::Check(reason.size() <= CCorvYtUploader::kMaxReasonLength, "a reason longer than its bound");
    for (const unsigned char c : reason) fuzz::Check(c >= 0x20 && c != 0x7F, "a control character in a reason");
    if (IsUtf8(body)) fuzz::Check(IsUtf8(reason), "a reply of valid UTF-8 gave a reason that is not");

    std::optional<std::string> access;
    std::optional<std::string> refresh;
    CCorvYtUploader::TakeTokens(body, &access, &refresh);
    if (!access || !refresh || access->empty() || refresh->empty()) return 0;
    // The client stores what the service handed out under the job's account name.
    const std::vector<uint8_t> value = BuildTokenValue("Ann", *access, *refresh);
    if (value.empty()) return 0;  // a token the stored value cannot carry is not stored
    const std::optional<StoredAccount> stored = ParseTokenValue(value);
    fuzz::Check(stored.has_value(), "a stored account does not read back");
    fuzz::Check(stored->accessToken == access, "the stored access token reads back otherwise");
    fuzz::Check(stored->refreshToken == refresh, "the stored refresh token reads back otherwise");
    return 0;
}
