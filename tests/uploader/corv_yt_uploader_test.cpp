/*
 * Runs the upload client against a local fake of the video service and checks both sides: what the
 * client returns and reports, and what the service received. Token calls are static and take their
 * settings from UseService(), while uploads go through a client object with its own HTTP session.
 * An upload has two steps that share an UploadSession_t record: StartVideoResumable() sends the
 * metadata and fills in the session address, then PostVideoResumable() sends the file there.
 * Progress and outcome arrive through a callback as pairs of numbers, which the tests compare in
 * order.
 */
#include "uploader/corv_yt_uploader.h"

#include <gtest/gtest.h>
#include <picojson.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/net/http_session.h"
#include "platform/profile/profile.h"
#include "tests/uploader/fake_video_service.h"
#include "tests/uploader/uploader_test_env.h"
#include "uploader/uploader_log.h"

namespace {

// Fills the file with a pattern that depends on the position, so that bytes shifted by a few
// places show up in a comparison: index 0 gives 0, index 1 gives 131 >> 3 = 16, index 2 gives 32.
// The pattern repeats after 2048 bytes. The output stream is a temporary, so the file is flushed
// and closed before the path is returned.
std::string MakeFile(const std::string& name, size_t size) {
    const std::string path = UploaderTestEnv::TempFile(name);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) >> 3);
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

// Collects the client's notices in order. Record is static because the client takes a plain
// function and a context pointer, which is cast back to the list's owner here. In the pairs below,
// kind 0 carries a percentage, {1, 0} ends a successful upload, and kind 2 carries a failure code.
struct Notices {
    std::vector<std::pair<int, int>> list;
    static void Record(int kind, int value, void* context) { static_cast<Notices*>(context)->list.push_back({kind, value}); }
};

// googletest builds a new fixture for each test, so recorded requests, uploads and notices start
// out empty every time.
class UploaderClient : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings and the fake must hold the same client ID and secret, or token requests end
        // in invalid_client. The '&' and '=' in the secret make missing form encoding visible.
        UploaderTestEnv::UseService(service.BaseUrl(), "123456789012-abc.apps.test", "s&e=cret");
        service.SetClient("123456789012-abc.apps.test", "s&e=cret");
    }

    // Builds a client that is ready to upload. It takes over the session, but gets only a pointer
    // to the fixture's notices; these outlive it because clients are locals of the test bodies.
    std::unique_ptr<CCorvYtUploader> Client(const std::string& token) {
        auto client = std::make_unique<CCorvYtUploader>(token);
        auto session = std::make_unique<platform::HttpSession>("CorvYtUploader");
        session->SetTimeouts(5000, 10000);
        client->SetSession(std::move(session));
        client->SetNotify(&Notices::Record, &notices);
        return client;
    }

    FakeVideoService service;
    Notices notices;
};

TEST_F(UploaderClient, TokenExchangeRefreshAndCheck) {
    const std::string redirect = "http://127.0.0.1:43117/";
    const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    service.AddCode("4/AbC-d_e", "access-1", "1//refresh-1", verifier, redirect);
    service.AddRefreshToken("1//refresh-1", "access-2");

    std::optional<std::string> access, refresh;
    // The service does not know this token until the exchange below. The call also counts as
    // request 0, which the indexes further down rely on: 1 is the exchange, 2 the check of
    // access-1, 3 the refresh.
    EXPECT_FALSE(CCorvYtUploader::CheckAccessToken("access-1"));
    ASSERT_TRUE(CCorvYtUploader::GetAccessToken({"4/AbC-d_e", verifier, redirect}, &access, &refresh));
    EXPECT_EQ(access, "access-1");
    EXPECT_EQ(refresh, "1//refresh-1");
    EXPECT_TRUE(CCorvYtUploader::CheckAccessToken("access-1"));

    std::optional<std::string> refreshed;
    ASSERT_TRUE(CCorvYtUploader::RefreshToken("1//refresh-1", &refreshed));
    EXPECT_EQ(refreshed, "access-2");
    EXPECT_TRUE(CCorvYtUploader::CheckAccessToken("access-2"));

    // The requests as sent: the body begins with the code and carries the request's redirect URI
    // and verifier; the refresh body begins with '&'.
    const std::vector<testing_http::Request> requests = service.Requests();
    ASSERT_GE(requests.size(), 4u);
    // The whole body is compared, so field order and escaping are fixed too. In the secret '&'
    // becomes %26 and '=' becomes %3D; in the redirect URI ':' becomes %3A while '/' stays as it
    // is, as it does in the code.
    EXPECT_EQ(requests[1].body,
              "code=4/AbC-d_e&client_id=123456789012-abc.apps.test&client_secret=s%26e%3Dcret"
              "&redirect_uri=http%3A//127.0.0.1%3A43117/&grant_type=authorization_code"
              "&code_verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[3].body.substr(0, 11), "&client_id=");
    EXPECT_EQ(requests[2].Header("Authorization"), "Bearer access-1");
    EXPECT_EQ(requests[0].Header("User-Agent"), "CorvYtUploader");
}

// The service checks the verifier against the request's challenge, the redirect URI against the
// request's, and takes each code once: an exchange that gets one of them wrong gets no tokens.
TEST_F(UploaderClient, CodeExchangeNeedsTheRequestsVerifierAndRedirect) {
    const std::string verifier = "verifier-of-the-request-0123456789abcdefghij";
    const std::string redirect = "http://127.0.0.1:5000/";
    struct Case {
        const char* name;
        AuthorizationGrant grant;
        const char* reason;
    };
    const Case cases[] = {
        {"another verifier", {"c", verifier + "x", redirect}, "Invalid code verifier. (invalid_grant)"},
        {"another redirect", {"c", verifier, "http://127.0.0.1:5001/"}, "Bad Request (invalid_grant)"},
        {"an unknown code", {"other", verifier, redirect}, "Malformed auth code. (invalid_grant)"},
    };
    // Registered once for the whole test: the refused attempts in the loop must leave the code "c"
    // usable for the correct exchange after it.
    service.AddCode("c", "access-c", "refresh-c", verifier, redirect);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> access, refresh;
        std::string reason;
        EXPECT_FALSE(CCorvYtUploader::GetAccessToken(c.grant, &access, &refresh, &reason));
        // A refused exchange leaves both outputs empty, so a caller cannot pick up half a result.
        EXPECT_FALSE(access || refresh);
        EXPECT_EQ(reason, c.reason);
    }
    std::optional<std::string> access, refresh;
    // Filled beforehand to show that a successful call clears the reason instead of leaving an old
    // one for the next failure box.
    std::string reason = "stale";
    ASSERT_TRUE(CCorvYtUploader::GetAccessToken({"c", verifier, redirect}, &access, &refresh, &reason));
    EXPECT_EQ(reason, "");
    EXPECT_FALSE(CCorvYtUploader::GetAccessToken({"c", verifier, redirect}, &access, &refresh, &reason));  // used up
}

TEST_F(UploaderClient, TokenRequestFailures) {
    std::optional<std::string> access, refresh;
    std::string reason;
    // Incomplete grants are refused before anything is sent.
    const size_t before = service.Requests().size();
    EXPECT_FALSE(CCorvYtUploader::GetAccessToken({"", "v", "http://127.0.0.1:1/"}, &access, &refresh));
    EXPECT_FALSE(CCorvYtUploader::GetAccessToken({"c", "", "http://127.0.0.1:1/"}, &access, &refresh));
    EXPECT_FALSE(CCorvYtUploader::GetAccessToken({"c", "v", ""}, &access, &refresh));
    // An unchanged request count proves that the three grants, each lacking one part, were turned
    // down locally.
    EXPECT_EQ(service.Requests().size(), before);
    // A code that would add form fields stays one field.
    service.AddCode("x&client_id=evil", "a", "r");
    EXPECT_TRUE(CCorvYtUploader::GetAccessToken(FakeVideoService::TestGrant("x&client_id=evil"), &access, &refresh));
    // The last request is the exchange just made. Had the '&' and '=' of the code gone out
    // unescaped, the body would hold a second client_id field.
    EXPECT_EQ(FakeVideoService::ParseForm(service.Requests().back().body)["client_id"], "123456789012-abc.apps.test");
    // A token that would end the header line is never sent.
    EXPECT_FALSE(CCorvYtUploader::CheckAccessToken("a\r\nX-Evil: 1"));
    EXPECT_FALSE(CCorvYtUploader::RefreshToken("no-such-refresh", &access, &reason));
    EXPECT_EQ(reason, "Token has been expired or revoked. (invalid_grant)");
    // A wrong client registration.
    UploaderTestEnv::UseService(service.BaseUrl(), "999999999999-other.apps.test", "s&e=cret");
    EXPECT_FALSE(CCorvYtUploader::GetAccessToken(FakeVideoService::TestGrant("any"), &access, &refresh, &reason));
    EXPECT_EQ(reason, "The OAuth client was not found. (invalid_client)");
    // No service at all: nothing from the service to tell.
    UploaderTestEnv::UseService("http://127.0.0.1:1");
    EXPECT_FALSE(CCorvYtUploader::CheckAccessToken("a"));
    EXPECT_FALSE(CCorvYtUploader::RefreshToken("r", &access, &reason));
    // The reason still held the invalid_client text from the call above, so an unreachable service
    // must clear it as well.
    EXPECT_EQ(reason, "");
}

// Two reply shapes are understood. An error object gives its message; an error string gives the
// description followed by the error name in brackets, or the name alone. Control characters are
// dropped, long text is cut, and a reply without a usable reason gives an empty string.
TEST(UploaderServiceReason, TheServicesOwnWords) {
    const std::string long_message(400, 'm');
    // 299 ASCII bytes then a 3-byte character: the cut may not split it.
    const std::string multibyte = std::string(299, 'a') + "\xE2\x82\xAC" + "tail";
    // In the multibyte case the euro sign would take bytes 300 to 302. The cut falls before its
    // end, so the whole character goes and 299 letters remain.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"error":{"code":403,"message":"The user has exceeded the number of videos they may upload.","errors":[]}})",
         "The user has exceeded the number of videos they may upload."},
        {R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
         "Token has been expired or revoked. (invalid_grant)"},
        {R"({"error":"access_denied"})", "access_denied"},
        {R"({"error":{"code":500}})", ""},
        {R"({"error":{"message":"two\nlines\u0007 and a bell"}})", "twolines and a bell"},
        {"{\"error\":{\"message\":\"" + long_message + "\"}}", long_message.substr(0, CCorvYtUploader::kMaxReasonLength)},
        {"{\"error\":{\"message\":\"" + multibyte + "\"}}", std::string(299, 'a')},
        {R"({"kind":"youtube#video"})", ""},
        {"<html>Bad Gateway</html>", ""},
        {"", ""},
        {R"(["error"])", ""},
        // A number beyond a double: the reply cannot be read (and must not end the program).
        {R"({"error":{"code":1e999,"message":"Backend Error"}})", ""},
    };
    for (const auto& [body, reason] : cases) {
        SCOPED_TRACE(body.substr(0, 80));
        EXPECT_EQ(CCorvYtUploader::ServiceReason(body), reason);
    }
}

// Each token is taken on its own: a missing field, or one that is not a string, such as 12 or
// null, leaves just that output empty. A reply that cannot be parsed gives neither. A number
// beyond the range of a double spoils the whole reply, even when a good access_token stands before
// it.
TEST(UploaderServiceReason, TokenReplies) {
    const struct {
        std::string body;
        std::optional<std::string> access;
        std::optional<std::string> refresh;
    } cases[] = {
        {R"({"access_token":"ya29.a","expires_in":3599,"refresh_token":"1//r","token_type":"Bearer"})", "ya29.a", "1//r"},
        {R"({"access_token":"ya29.b","expires_in":3599})", "ya29.b", std::nullopt},
        {R"({"access_token":12,"refresh_token":null})", std::nullopt, std::nullopt},
        {R"({"access_token":"a","expires_in":-1e400})", std::nullopt, std::nullopt},
        {R"({"access_token":"a","expires_in":1e999,"refresh_token":"r"})", std::nullopt, std::nullopt},
        {"<html>Bad Gateway</html>", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // New for every case, so that tokens from an earlier reply cannot stand in for missing
        // ones.
        std::optional<std::string> access, refresh;
        CCorvYtUploader::TakeTokens(c.body, &access, &refresh);
        EXPECT_EQ(access, c.access);
        EXPECT_EQ(refresh, c.refresh);
    }
}

TEST_F(UploaderClient, RefusedUploadsKeepTheServicesReason) {
    const std::string path = MakeFile("refused.mp4", 1000);
    {
        // A token the service does not know is refused when the session is started, before any
        // file data is sent. That is reported as code 0, the same code as a 401 during the upload.
        auto client = Client("unknown-token");
        UploadSession_t record;
        EXPECT_FALSE(client->StartVideoResumable(path, &record));
        EXPECT_EQ(client->FailureReason(), FakeVideoService::kInvalidCredentials);
        EXPECT_EQ(notices.list.back(), std::make_pair(2, 0));
    }
    service.AddAccessToken("tok");
    // Applies to the sending of the file, not to the session start, which is why the start below
    // still succeeds and leaves the reason empty.
    service.FailNextUploads({403});
    service.SetFailMessage("The user has exceeded the number of videos they may upload.");
    auto client = Client("tok");
    UploadSession_t record;
    ASSERT_TRUE(client->StartVideoResumable(path, &record));
    EXPECT_EQ(client->FailureReason(), "");
    EXPECT_FALSE(client->PostVideoResumable(&record));
    EXPECT_EQ(client->FailureReason(), "The user has exceeded the number of videos they may upload.");
    // A 403 has no code of its own and ends as -1; the text of the reason is what tells the user
    // more.
    EXPECT_EQ(notices.list.back(), std::make_pair(2, -1));
}

TEST_F(UploaderClient, ResumableUploadSendsMetadataAndFileInPieces) {
    service.AddAccessToken("tok");
    // Two full pieces and a rest of 1000 bytes. After the first piece slightly less than half is
    // sent, and after the second slightly less than everything; rounded down, that gives 49 and 99
    // before the rest brings 100.
    const size_t size = 2 * CCorvYtUploader::kPieceSize + 1000;
    const std::string path = MakeFile("video.mp4", size);
    auto client = Client("tok");
    // Quotes, a backslash and a line break would each spoil the JSON if they went out unescaped.
    // The metadata is parsed again below and must give back exactly this title.
    client->SetTitle("My \"trip\" \\ to\nthe sea");
    client->SetDescription("desc");
    client->SetPrivacy(2);
    UploadSession_t record;
    ASSERT_TRUE(client->StartVideoResumable(path, &record));
    ASSERT_TRUE(record.sessionUrl);
    EXPECT_EQ(record.path, path);
    ASSERT_TRUE(client->PostVideoResumable(&record));

    const std::vector<std::pair<int, int>> expected = {{0, 49}, {0, 99}, {0, 100}, {1, 0}};
    EXPECT_EQ(notices.list, expected);
    const std::vector<FakeVideoService::Upload> uploads = service.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // The part list names snippet because a title and a description are set.
    // BodyVariantsAndExactPieceMultiple shows the list without it.
    EXPECT_EQ(uploads[0].metadataTarget, "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status,contentDetails");
    EXPECT_EQ(uploads[0].uploadContentLength, std::to_string(size));
    picojson::value meta;
    // picojson::parse returns its error text, so an empty string means that the metadata was valid
    // JSON.
    ASSERT_EQ(picojson::parse(meta, uploads[0].metadata), "") << uploads[0].metadata;
    EXPECT_EQ(meta.get("snippet").get("title").get<std::string>(), "My \"trip\" \\ to\nthe sea");
    EXPECT_EQ(meta.get("snippet").get("description").get<std::string>(), "desc");
    EXPECT_EQ(meta.get("status").get("privacyStatus").get<std::string>(), "unlisted");
    std::ifstream in(path, std::ios::binary);
    // The service's joined pieces must equal the file byte for byte, including the short last one.
    EXPECT_EQ(uploads[0].bytes, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

TEST_F(UploaderClient, BodyVariantsAndExactPieceMultiple) {
    service.AddAccessToken("tok");
    const std::string path = MakeFile("exact.mp4", CCorvYtUploader::kPieceSize);
    {
        auto client = Client("tok");
        UploadSession_t record;
        ASSERT_TRUE(client->StartVideoResumable(path, &record));
        ASSERT_TRUE(client->PostVideoResumable(&record));
    }
    // One full piece, then the empty write that ends the loop reports 100 again.
    const std::vector<std::pair<int, int>> expected = {{0, 100}, {0, 100}, {1, 0}};
    EXPECT_EQ(notices.list, expected);
    const FakeVideoService::Upload upload = service.Uploads().at(0);
    EXPECT_EQ(upload.metadataTarget, "/upload/youtube/v3/videos?uploadType=resumable&part=status,contentDetails");
    // With neither title nor description the snippet object is left out entirely. Privacy was not
    // set either, so "private" is the default.
    EXPECT_EQ(upload.metadata, "{\r\n\"status\" :\r\n{\r\n\"privacyStatus\" : \"private\"\r\n}\r\n}");

    auto client = Client("tok");
    client->SetDescription("only a description");
    client->SetPrivacy(0);
    // The record is optional: with nullptr the session is still opened and its metadata recorded
    // by the service, which is all this part needs.
    ASSERT_TRUE(client->StartVideoResumable(path, nullptr));
    // Compared as exact text, line ends included: the comma between the two objects is followed by
    // a bare '\n', while the other breaks are "\r\n".
    EXPECT_EQ(service.Uploads().at(1).metadata,
              "{\r\n\"snippet\" :\r\n{\r\n\"description\" : \"only a description\"\r\n},\n\"status\" :\r\n{\r\n"
              "\"privacyStatus\" : \"public\"\r\n}\r\n}");
}

// Pins how HTTP answers to the upload turn into notice codes: 401 gives 0, 500 to 503 give 1 to 4,
// and the other statuses tried here give -1. The third column says whether the client then asks
// the service for the state of the upload. It does so for 500, 502, 503 and 504, but not for 501
// or the 4xx answers.
TEST_F(UploaderClient, FailureCodes) {
    struct Case {
        int status;
        int code;
        bool status_query;
    } cases[] = {{401, 0, false}, {500, 1, true}, {501, 2, false}, {502, 3, true}, {503, 4, true},
                 {504, -1, true}, {400, -1, false}, {403, -1, false}};
    service.AddAccessToken("tok");
    const std::string path = MakeFile("fail.mp4", 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        notices.list.clear();
        // The service's counter runs on across the cases, so each case looks at the difference.
        const int queries = service.StatusQueries();
        service.FailNextUploads({c.status});
        auto client = Client("tok");
        UploadSession_t record;
        ASSERT_TRUE(client->StartVideoResumable(path, &record));
        EXPECT_FALSE(client->PostVideoResumable(&record));
        ASSERT_FALSE(notices.list.empty());
        EXPECT_EQ(notices.list.back(), std::make_pair(2, c.code));
        EXPECT_EQ(service.StatusQueries() - queries, c.status_query ? 1 : 0);
    }
    // A refused token at the session start gives 0; other failures -1.
    notices.list.clear();
    auto refused = Client("wrong");
    EXPECT_FALSE(refused->StartVideoResumable(path, nullptr));
    auto missing = Client("tok");
    EXPECT_FALSE(missing->StartVideoResumable(UploaderTestEnv::TempFile("none.mp4"), nullptr));
    // Built without the fixture's Client(), so it has no HTTP session. Starting an upload must
    // then fail with a -1 notice like the missing file above; the callback has to be set by hand
    // for it to be seen.
    CCorvYtUploader no_session("tok");
    no_session.SetNotify(&Notices::Record, &notices);
    EXPECT_FALSE(no_session.StartVideoResumable(path, nullptr));
    const std::vector<std::pair<int, int>> expected = {{2, 0}, {2, -1}, {2, -1}};
    EXPECT_EQ(notices.list, expected);
}

TEST_F(UploaderClient, SessionOnAnotherHostIsRefused) {
    service.AddAccessToken("tok");
    // The session address comes from the service's reply. One that points to another host must
    // make the start fail and must not reach the record, because PostVideoResumable() would send
    // the file there.
    service.SetSessionLocation("http://127.0.0.2:9/steal");
    const std::string path = MakeFile("elsewhere.mp4", 10);
    auto client = Client("tok");
    UploadSession_t record;
    EXPECT_FALSE(client->StartVideoResumable(path, &record));
    EXPECT_FALSE(record.sessionUrl.has_value());
    EXPECT_EQ(notices.list.back(), std::make_pair(2, -1));
}

TEST_F(UploaderClient, DebugFileOnlyWhenSwitchedOnAndWithoutTokens) {
    service.AddAccessToken("tok-secret-value");
    const std::string log_path = UploaderTestEnv::Root() + "/docs/corvytup.txt";
    // A log left by an earlier run would make the check for a missing file fail. Removing a file
    // that does not exist is no error.
    std::filesystem::remove(log_path);
    const std::string path = MakeFile("logged.mp4", 100);
    // An ASSERT in a lambda leaves only the lambda, so the checks after each call run even if the
    // upload failed.
    auto upload_once = [&] {
        auto client = Client("tok-secret-value");
        UploadSession_t record;
        ASSERT_TRUE(client->StartVideoResumable(path, &record));
        ASSERT_TRUE(client->PostVideoResumable(&record));
    };
    platform::Profile profile;
    // The trailing blank must keep logging off: the setting is compared as a whole, not by its
    // beginning.
    profile.SetString(kUploaderSettingsKey, "Debug", "debug_enabled ");  // not exactly the word
    upload_once();
    EXPECT_FALSE(IsUploaderDebug());
    EXPECT_FALSE(std::filesystem::exists(log_path));

    profile.SetString(kUploaderSettingsKey, "Debug", "debug_enabled");
    // The same process uploads again, so the changed setting must take effect without a restart.
    upload_once();
    EXPECT_TRUE(IsUploaderDebug());
    std::ifstream in(log_path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[CCorvYtUploader::StartVideoResumable:"), std::string::npos) << text;
    EXPECT_NE(text.find("]dwStatusCode:200\n"), std::string::npos);
    EXPECT_NE(text.find("\"id\":\"vid"), std::string::npos);  // the reply body, without a prefix
    // The upload was authorised with this token, yet the log must not contain it anywhere.
    EXPECT_EQ(text.find("tok-secret-value"), std::string::npos);
    struct stat info{};
    ASSERT_EQ(stat(log_path.c_str(), &info), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions: reading and
    // writing for the owner, nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // reply bodies are for the user's eyes only
    // The stored setting and the switch in the running program are reset separately, so that later
    // tests do not go on logging.
    profile.DeleteValue(kUploaderSettingsKey, "Debug");
    SetUploaderDebug(false);
}

TEST(UploaderClientPrivacy, Words) {
    CCorvYtUploader client("t");
    // The 7 stands for a number outside the known range, which falls back to "unlisted" and so
    // never makes a video public by mistake.
    const std::pair<int, const char*> cases[] = {{0, "public"}, {1, "private"}, {2, "unlisted"}, {7, "unlisted"}};
    for (const auto& [privacy, word] : cases) {
        client.SetPrivacy(privacy);
        EXPECT_STREQ(client.GetPrivacyStatus(), word);
    }
}

}  // namespace
