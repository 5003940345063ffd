#include "uploader/corv_yt_uploader.h"

#include <gtest/gtest.h>
#include <picojson.h>

#include <filesystem>
#include <fstream>

#include "platform/net/http_session.h"
#include "platform/profile/profile.h"
#include "tests/uploader/fake_video_service.h"
#include "tests/uploader/uploader_test_env.h"
#include "uploader/uploader_log.h"

namespace {

std::string MakeFile(const std::string& name, size_t size) {
    const std::string path = UploaderTestEnv::TempFile(name);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) >> 3);
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

struct Notices {
    std::vector<std::pair<int, int>> list;
    static void Record(int kind, int value, void* context) { static_cast<Notices*>(context)->list.push_back({kind, value}); }
};

class UploaderClient : public ::testing::Test {
protected:
    void SetUp() override {
        UploaderTestEnv::UseService(service.BaseUrl(), "123456789012-abc.apps.test", "s&e=cret");
        service.SetClient("123456789012-abc.apps.test", "s&e=cret");
    }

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
    service.AddCode("4/AbC-d_e", "access-1", "1//refresh-1");
    service.AddRefreshToken("1//refresh-1", "access-2");

    std::optional<std::string> access, refresh;
    EXPECT_FALSE(CCorvYtUploader::CheckAccessToken("access-1"));
    ASSERT_TRUE(CCorvYtUploader::GetAccessToken("code=4/AbC-d_e", &access, &refresh));
    EXPECT_EQ(access, "access-1");
    EXPECT_EQ(refresh, "1//refresh-1");
    EXPECT_TRUE(CCorvYtUploader::CheckAccessToken("access-1"));

    std::optional<std::string> refreshed;
    ASSERT_TRUE(CCorvYtUploader::RefreshToken("1//refresh-1", &refreshed));
    EXPECT_EQ(refreshed, "access-2");
    EXPECT_TRUE(CCorvYtUploader::CheckAccessToken("access-2"));

    // The requests as sent: the body begins with the code, the refresh body with '&'.
    const std::vector<testing_http::Request> requests = service.Requests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[1].body,
              "code=4/AbC-d_e&client_id=123456789012-abc.apps.test&client_secret=s%26e%3Dcret"
              "&redirect_uri=urn:ietf:wg:oauth:2.0:oob&grant_type=authorization_code");
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[3].body.substr(0, 11), "&client_id=");
    EXPECT_EQ(requests[2].Header("Authorization"), "Bearer access-1");
    EXPECT_EQ(requests[0].Header("User-Agent"), "CorvYtUploader");
}

TEST_F(UploaderClient, TokenRequestFailures) {
    std::optional<std::string> access, refresh;
    // Unknown code: 400 with an error object, no tokens.
    EXPECT_FALSE(CCorvYtUploader::GetAccessToken("code=unknown", &access, &refresh));
    EXPECT_FALSE(access || refresh);
    // Not a code text, or a code that would add form fields: refused before sending.
    const size_t before = service.Requests().size();
    EXPECT_FALSE(CCorvYtUploader::GetAccessToken("token=abc", &access, &refresh));
    EXPECT_EQ(service.Requests().size(), before);
    service.AddCode("x&client_id=evil", "a", "r");
    EXPECT_TRUE(CCorvYtUploader::GetAccessToken("code=x&client_id=evil", &access, &refresh));
    EXPECT_EQ(FakeVideoService::ParseForm(service.Requests().back().body)["client_id"], "123456789012-abc.apps.test");
    // A token that would end the header line is never sent.
    EXPECT_FALSE(CCorvYtUploader::CheckAccessToken("a\r\nX-Evil: 1"));
    EXPECT_FALSE(CCorvYtUploader::RefreshToken("no-such-refresh", &access));
    // No service at all.
    UploaderTestEnv::UseService("http://127.0.0.1:1");
    EXPECT_FALSE(CCorvYtUploader::CheckAccessToken("a"));
}

TEST_F(UploaderClient, ResumableUploadSendsMetadataAndFileInPieces) {
    service.AddAccessToken("tok");
    const size_t size = 2 * CCorvYtUploader::kPieceSize + 1000;
    const std::string path = MakeFile("video.mp4", size);
    auto client = Client("tok");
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
    EXPECT_EQ(uploads[0].metadataTarget, "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status,contentDetails");
    EXPECT_EQ(uploads[0].uploadContentLength, std::to_string(size));
    picojson::value meta;
    ASSERT_EQ(picojson::parse(meta, uploads[0].metadata), "") << uploads[0].metadata;
    EXPECT_EQ(meta.get("snippet").get("title").get<std::string>(), "My \"trip\" \\ to\nthe sea");
    EXPECT_EQ(meta.get("snippet").get("description").get<std::string>(), "desc");
    EXPECT_EQ(meta.get("status").get("privacyStatus").get<std::string>(), "unlisted");
    std::ifstream in(path, std::ios::binary);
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
    EXPECT_EQ(upload.metadata, "{\r\n\"status\" :\r\n{\r\n\"privacyStatus\" : \"private\"\r\n}\r\n}");

    auto client = Client("tok");
    client->SetDescription("only a description");
    client->SetPrivacy(0);
    ASSERT_TRUE(client->StartVideoResumable(path, nullptr));
    EXPECT_EQ(service.Uploads().at(1).metadata,
              "{\r\n\"snippet\" :\r\n{\r\n\"description\" : \"only a description\"\r\n},\n\"status\" :\r\n{\r\n"
              "\"privacyStatus\" : \"public\"\r\n}\r\n}");
}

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
    CCorvYtUploader no_session("tok");
    no_session.SetNotify(&Notices::Record, &notices);
    EXPECT_FALSE(no_session.StartVideoResumable(path, nullptr));
    const std::vector<std::pair<int, int>> expected = {{2, 0}, {2, -1}, {2, -1}};
    EXPECT_EQ(notices.list, expected);
}

TEST_F(UploaderClient, SessionOnAnotherHostIsRefused) {
    service.AddAccessToken("tok");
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
    std::filesystem::remove(log_path);
    const std::string path = MakeFile("logged.mp4", 100);
    auto upload_once = [&] {
        auto client = Client("tok-secret-value");
        UploadSession_t record;
        ASSERT_TRUE(client->StartVideoResumable(path, &record));
        ASSERT_TRUE(client->PostVideoResumable(&record));
    };
    platform::Profile profile;
    profile.SetString(kUploaderSettingsKey, "Debug", "debug_enabled ");  // not exactly the word
    upload_once();
    EXPECT_FALSE(IsUploaderDebug());
    EXPECT_FALSE(std::filesystem::exists(log_path));

    profile.SetString(kUploaderSettingsKey, "Debug", "debug_enabled");
    upload_once();
    EXPECT_TRUE(IsUploaderDebug());
    std::ifstream in(log_path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[CCorvYtUploader::StartVideoResumable:"), std::string::npos) << text;
    EXPECT_NE(text.find("]dwStatusCode:200\n"), std::string::npos);
    EXPECT_NE(text.find("\"id\":\"vid"), std::string::npos);  // the reply body, without a prefix
    EXPECT_EQ(text.find("tok-secret-value"), std::string::npos);
    profile.DeleteValue(kUploaderSettingsKey, "Debug");
    SetUploaderDebug(false);
}

TEST(UploaderClientPrivacy, Words) {
    CCorvYtUploader client("t");
    const std::pair<int, const char*> cases[] = {{0, "public"}, {1, "private"}, {2, "unlisted"}, {7, "unlisted"}};
    for (const auto& [privacy, word] : cases) {
        client.SetPrivacy(privacy);
        EXPECT_STREQ(client.GetPrivacyStatus(), word);
    }
}

}  // namespace
