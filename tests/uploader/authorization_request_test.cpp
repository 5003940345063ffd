/*
 * Checks that a sign-in request carries the right query and that its state and verifier are fresh
 * and well formed. The encoding and challenge helpers are first held against known vectors.
 * Requests built by Make() are then taken apart with the fake service's form parser and hash, so
 * the code under test is not its own judge. The fake is used here through static helpers alone; no
 * instance is started.
 */
#include "uploader/authorization_request.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/uploader/fake_video_service.h"

namespace {

TEST(AuthorizationRequest, ChallengeAndEncodingMatchTheRfcs) {
    // RFC 7636, appendix B.
    EXPECT_EQ(AuthorizationRequest::CodeChallengeOf("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // RFC 4648, section 10, in the URL alphabet without padding; and the two letters it changes.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "-_8"}, {"\xFF\xFF\xFF", "____"}, {std::string("\xF8\x00", 2), "-AA"},
    };
    // Worked case: FB FF is 11111011 11111111, cut into 111110, 111111 and 1111 filled up to
    // 111100. That is 62, 63 and 60, or '-', '_' and '8'.
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(text);
        // The length goes along with the pointer, so the zero byte in F8 00 counts as data: the
        // groups 62, 0 and 0 give "-AA".
        EXPECT_EQ(AuthorizationRequest::Base64Url({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}), text);
    }
}

TEST(AuthorizationRequest, EveryRequestHasItsOwnStateAndVerifier) {
    YtServiceSettings settings;
    settings.authUrl = "https://accounts.example.com";
    settings.apiUrl = "https://www.example-apis.com";
    settings.clientId = "42-x y.apps.example";
    // Shared by the 20 rounds and by both kinds of token, so 40 insertions must be new and a state
    // equal to some verifier fails too.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::optional<AuthorizationRequest> request = AuthorizationRequest::Make(settings, "http://127.0.0.1:40123/");
        ASSERT_TRUE(request);
        for (const std::string* token : {&request->state, &request->codeVerifier}) {
            // 32 random bytes: 43 characters, all of them unreserved (RFC 7636, section 4.1).
            EXPECT_EQ(token->size(), 43u);
            EXPECT_EQ(token->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
                      std::string::npos);
            EXPECT_TRUE(seen.insert(*token).second) << "a state or verifier came twice";
        }
        // The challenge, computed apart from the code under test.
        EXPECT_EQ(request->codeChallenge, FakeVideoService::S256(request->codeVerifier));

        const std::string prefix = "https://accounts.example.com/o/oauth2/auth?";
        // With position 0, rfind matches at the start or not at all. An ASSERT is needed because
        // substr() below throws if the address is shorter than the prefix.
        ASSERT_EQ(request->url.rfind(prefix, 0), 0u) << request->url;
        const std::map<std::string, std::string> query = FakeVideoService::ParseForm(request->url.substr(prefix.size()));
        const std::map<std::string, std::string> expected = {
            {"client_id", "42-x y.apps.example"},
            {"redirect_uri", "http://127.0.0.1:40123/"},
            {"scope", "https://www.example-apis.com/auth/youtube"},
            {"response_type", "code"},
            {"access_type", "offline"},
            {"prompt", "consent"},
            {"state", request->state},
            {"code_challenge", request->codeChallenge},
            {"code_challenge_method", "S256"},
        };
        // Comparing whole maps catches a missing, extra or altered parameter, whatever the order
        // in the address.
        EXPECT_EQ(query, expected);
        // The verifier itself never travels with the request.
        EXPECT_EQ(request->url.find(request->codeVerifier), std::string::npos);

        // The grant pairs the code with this request's verifier and redirect URI, which the token
        // exchange has to repeat.
        const AuthorizationGrant grant = request->GrantFor("4/code");
        EXPECT_EQ(grant.code, "4/code");
        EXPECT_EQ(grant.codeVerifier, request->codeVerifier);
        EXPECT_EQ(grant.redirectUri, "http://127.0.0.1:40123/");
    }
    EXPECT_EQ(AuthorizationRequest::SignOutAddress(settings), "https://accounts.example.com/logout");
}

}  // namespace
