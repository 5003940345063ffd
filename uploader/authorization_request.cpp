/*
 * Builds the browser address for an OAuth sign-in with PKCE and keeps what the later code exchange
 * needs. Two random tokens are drawn, the verifier is hashed into its challenge, and the address
 * carries the challenge and the state while the verifier stays in the returned object. If the
 * random bytes or the digest fail, no request is returned at all.
 */
#include "uploader/authorization_request.h"

#include <array>
#include <cctype>
#include <vector>

#include "platform/crypto/hash.h"
#include "platform/crypto/random_bytes.h"

namespace {

// 32 random bytes as base64url: 43 characters, inside the 43 to 128 that RFC 7636 allows.
std::optional<std::string> RandomToken() {
    std::array<uint8_t, 32> bytes{};
    if (!platform::FillRandomBytes(bytes)) return std::nullopt;
    return AuthorizationRequest::Base64Url(bytes);
}

}  // namespace

std::optional<AuthorizationRequest> AuthorizationRequest::Make(const YtServiceSettings& settings, std::string redirect_uri) {
    std::optional<std::string> state = RandomToken();
    // Drawn separately from the state, which is visible in the address and must reveal nothing
    // about the verifier.
    std::optional<std::string> verifier = RandomToken();
    if (!state || !verifier) return std::nullopt;
    AuthorizationRequest request;
    request.state = std::move(*state);
    request.codeVerifier = std::move(*verifier);
    request.codeChallenge = CodeChallengeOf(request.codeVerifier);
    if (request.codeChallenge.empty()) return std::nullopt;
    request.redirectUri = std::move(redirect_uri);
    // State and challenge go in unencoded because base64url consists of unreserved characters
    // only. The other values are encoded whole, so the slashes of the redirect URI become %2F.
    request.url = settings.authUrl + "/o/oauth2/auth?client_id=" + PercentEncoded(settings.clientId) +
                  "&redirect_uri=" + PercentEncoded(request.redirectUri) +
                  "&scope=" + PercentEncoded(settings.apiUrl + "/auth/youtube") +
                  "&response_type=code&access_type=offline&prompt=consent&state=" + request.state +
                  "&code_challenge=" + request.codeChallenge + "&code_challenge_method=S256";
    return request;
}

std::string AuthorizationRequest::CodeChallengeOf(std::string_view verifier) {
    // Hashes the verifier's 43 characters as text, not the 32 bytes behind them, as S256 requires.
    const std::vector<uint8_t> digest = platform::Hash::Digest(platform::Hash::Algorithm::kSha256, verifier);
    // A digest of another length becomes an empty string, which Make treats as failure.
    return digest.size() == 32 ? Base64Url(digest) : std::string();
}

std::string AuthorizationRequest::Base64Url(std::span<const uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, read as four 6-bit indexes. For 32 bytes, ten groups give 40
        // characters and the two bytes left over give 3, hence 43.
        const uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    if (bytes.size() - i == 1) {
        // The missing low bits count as zero: a lone 0xFF gives the indexes 63 and 48, "_w", and
        // no "=" follows.
        const uint32_t group = bytes[i] << 16;
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 63];
    } else if (bytes.size() - i == 2) {
        const uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
    }
    return out;
}

std::string AuthorizationRequest::PercentEncoded(std::string_view text, std::string_view also_plain) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because std::isalnum must not get a negative value and `c >> 4` has to stay within
    // the 16 digits. A colon, 0x3A, becomes %3A.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || also_plain.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}
