#pragma once
// The video service's sign-in as a native app does it (OAuth 2.0 authorization code flow with
// PKCE, RFC 7636, and a loopback redirect, RFC 8252): the address the user's browser is sent to,
// with a fresh `state` and code verifier per sign-in, and what the code exchange needs afterwards.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "uploader/yt_service_settings.h"

// What a finished sign-in hands to the token exchange (CCorvYtUploader::GetAccessToken).
struct AuthorizationGrant {
    std::string code;          // the authorization code the redirect carried
    std::string codeVerifier;  // the verifier whose challenge the authorization request sent
    std::string redirectUri;   // the redirect URI of that request; the exchange must repeat it
};

struct AuthorizationRequest {
    std::string state;          // 43 characters of base64url: 32 random bytes
    std::string codeVerifier;   // 43 characters of base64url: 32 random bytes
    std::string codeChallenge;  // base64url(SHA-256(codeVerifier)), method S256
    std::string redirectUri;
    // The authorization address: the sign-in host's "/o/oauth2/auth" with client_id, redirect_uri,
    // scope (the API host's "/auth/youtube"), response_type=code, access_type=offline,
    // prompt=consent (so that every sign-in brings a refresh token), state, code_challenge and
    // code_challenge_method=S256, all percent-encoded.
    std::string url;

    // A new request for `redirect_uri`; nothing when no random bytes could be had.
    static std::optional<AuthorizationRequest> Make(const YtServiceSettings& settings, std::string redirect_uri);

    // The grant of this request once the redirect brought `code`.
    AuthorizationGrant GrantFor(std::string code) const { return {std::move(code), codeVerifier, redirectUri}; }

    // The service's sign-out page ("/logout" on the sign-in host), which the browser tab offers
    // once the sign-in is done.
    static std::string SignOutAddress(const YtServiceSettings& settings) { return settings.authUrl + "/logout"; }

    // The S256 challenge of a verifier.
    static std::string CodeChallengeOf(std::string_view verifier);
    // base64url without padding (RFC 4648, section 5).
    static std::string Base64Url(std::span<const uint8_t> bytes);
    // Everything but the unreserved characters of RFC 3986 (and those of `also_plain`) as %XX.
    static std::string PercentEncoded(std::string_view text, std::string_view also_plain = {});
};
