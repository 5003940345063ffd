/*
 * Runs CHttpPlayback against a local HTTP server that plays the camera, and checks what is asked,
 * what comes back and what the user is told. A test usually starts a server, redirects the
 * camera's addresses to its port, chooses a dialect with SetProduct and posts requests. One shared
 * worker carries them out and answers through callbacks, whose user pointer leads back to the
 * test's own object. Sync returns once the posted requests are done, so after it a queue is read
 * without waiting. Network failures reach a process-wide handler, which has to be removed before
 * the queue it writes to goes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/camera/camera_bitmap.h"
#include "app/camera/http_playback.h"
#include "app/camera/http_protocol_base.h"
#include "common/base/base64.h"
#include "platform/profile/profile.h"
#include "resources/string_table.h"
#include "tests/app/camera/files/fake_camera_http.h"
#include "tools/camera_sim/file_list_documents.h"

using fake_camera::Connection;
using fake_camera::Reply;
using fake_camera::Request;
using reviewfileinfo::FileInfo_t;

namespace {

// A failed request arrives as a count of -1 with no array; otherwise files owns count records.
struct ListResult {
    int count = 0;
    std::unique_ptr<FileInfo_t[]> files;
};

// The index is that of the record asked for, which is how an answer is matched to its request. A
// null image is a failed request, while bytes that cannot be decoded arrive as an object with a
// failure status.
struct ImageResult {
    int index = 0;
    std::unique_ptr<CCameraBitmap> image;
};

// The static callbacks find their Receiver through the user pointer. They run on the worker and
// just push into a queue, which leaves the checking to the test's thread. A Receiver has to live
// until its requests have answered.
struct Receiver {
    fake_camera::EventQueue<ListResult> lists;
    fake_camera::EventQueue<ImageResult> images;

    static void OnList(int count, std::unique_ptr<FileInfo_t[]> files, void* user) {
        static_cast<Receiver*>(user)->lists.Push({count, std::move(files)});
    }
    static void OnImage(int index, std::unique_ptr<CCameraBitmap> image, void* user) {
        static_cast<Receiver*>(user)->images.Push({index, std::move(image)});
    }
};

// Keeps the profile (where the camera account lives) in a folder of the test's own.
class CameraHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment belongs to the whole process, so the old value is copied before setenv,
        // which may invalidate the pointer getenv returned.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    fake_camera::TempFolder config_{"config"};
    std::optional<std::string> saved_;
};

const std::string kKeyText = "CAMKEY-0001";

// The query the first generation is expected to append: the default user and password, then the
// key in Base64 without a name of its own. Without a key the text ends at the last ampersand.
std::string AccountQuery() { return "usr=wmhitgc&pwd=60918247&" + Base64Encode(kKeyText); }

FileInfo_t Record(int index, std::optional<std::string> path, std::optional<std::string> name = std::nullopt,
                  std::optional<std::string> thm = std::nullopt, std::optional<std::string> scn = std::nullopt, int dcf = -1) {
    FileInfo_t file;
    file.index = index;
    file.path = std::move(path);
    file.name = std::move(name);
    file.thmPath = std::move(thm);
    file.scnPath = std::move(scn);
    file.dcfIndex = dcf;
    return file;
}

// The third generation's file list read from the camera at `port`, and the failures shown to the
// user meanwhile.
struct ShownList {
    ListResult list;
    std::vector<std::string> shown;
};
ShownList ReadListShowingFailures(uint16_t port) {
    fake_camera::AddressRedirect redirect(port);
    fake_camera::EventQueue<std::string> shown;
    // The handler is static and captures a local queue by reference, so it must be cleared before
    // this function returns; Sync has already let the worker finish by then.
    CHttpProtocolBase::SetNetworkErrorHandler([&](const std::string& text) { shown.Push(text); });
    Receiver receiver;
    {
        CHttpPlayback playback;
        playback.SetProduct(2, std::nullopt);
        playback.GetFileList(&Receiver::OnList, &receiver);
        playback.Sync();
    }
    CHttpProtocolBase::SetNetworkErrorHandler(nullptr);
    ShownList result;
    // An impossible count makes a callback that never came differ from a failure (-1) and from the
    // initial 0.
    result.list.count = 0x7FFFFFFF;  // none came
    receiver.lists.Pop(&result.list, 0);
    std::string text;
    while (shown.Pop(&text, 0)) result.shown.push_back(text);
    return result;
}

}  // namespace

// Products 3 and -1 are outside the dialects 0 to 2. The requests must still be answered, in
// posting order and with their own index, so that a caller waiting for them is not left hanging.
TEST_F(CameraHttpTest, RequestsWithoutDialectFailThroughTheirCallbacks) {
    fake_camera::Server server([](const Request&, Connection& c) { c.Write(Reply(200, "<L><FILE><FPATH>/a</FPATH></FILE></L>")); });
    fake_camera::AddressRedirect redirect(server.Port());
    Receiver receiver;
    CHttpPlayback playback;
    for (const int product : {-2, 3, -1}) {
        SCOPED_TRACE(product);
        if (product != -2) playback.SetProduct(product, kKeyText);  // -2: before any SetProduct
        playback.GetFileList(&Receiver::OnList, &receiver);
        playback.GetThumbnail(Record(4, "/a"), &Receiver::OnImage, &receiver);
        playback.GetScreennail(Record(5, "/a"), &Receiver::OnImage, &receiver);
        playback.Sync();
        ListResult list;
        ASSERT_TRUE(list.count == 0 && receiver.lists.Pop(&list, 0));
        EXPECT_EQ(list.count, -1);
        EXPECT_EQ(list.files, nullptr);
        for (const int index : {4, 5}) {
            ImageResult image;
            ASSERT_TRUE(receiver.images.Pop(&image, 0));
            EXPECT_EQ(image.index, index);
            EXPECT_EQ(image.image, nullptr);
        }
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CameraHttpTest, FileListOfEachGeneration) {
    fake_camera::Server server([](const Request&, Connection& c) {
        c.Write(Reply(200, "<?xml version=\"1.0\"?><LIST><FILE><FPATH>/DCIM/100/A.MP4</FPATH><NAME>A.MP4</NAME>"
                           "<THMPATH>/T/A.JPG</THMPATH><DCFINDEX>3</DCFINDEX></FILE>"
                           "<FILE><FPATH>/DCIM/100/B.JPG</FPATH><NAME>B.JPG</NAME></FILE></LIST>"));
    });
    fake_camera::AddressRedirect redirect(server.Port());
    struct Case {
        int product;
        std::string target, host, thm0;
    };
    // The key is passed to all three, but just the first generation sends the account and the key.
    // The second takes the thumbnail path from THMPATH; the other two ignore it and derive A.THM
    // from FPATH.
    const Case cases[] = {
        {0, "/?custom=1&" + AccountQuery(), "172.16.0.254", "/DCIM/100/A.THM"},
        {1, "/?custom=1", "172.16.0.254", "/T/A.JPG"},
        {2, "/?cmd=filelist", "192.168.0.10", "/DCIM/100/A.THM"},
    };
    Receiver receiver;
    CHttpPlayback playback;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        playback.SetProduct(c.product, kKeyText);
        playback.GetFileList(&Receiver::OnList, &receiver);
        ListResult list;
        ASSERT_TRUE(receiver.lists.Pop(&list));
        ASSERT_EQ(list.count, 2);
        EXPECT_EQ(list.files[0].dcfIndex, 3);
        EXPECT_EQ(list.files[0].thmPath, c.thm0);
        EXPECT_EQ(list.files[1].index, 1);
        // The answer has been popped, so the last request the server saw belongs to this dialect.
        const Request request = server.Requests().back();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.Header("Host"), c.host);
        EXPECT_EQ(request.Header("User-Agent"), "Playback");
        EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    }
}

TEST_F(CameraHttpTest, CameraAccountIsASetting) {
    fake_camera::Server server([](const Request&, Connection& c) { c.Write(Reply(404, "")); });
    fake_camera::AddressRedirect redirect(server.Port());
    // The account is written to the profile before the request is posted and appears in its query
    // in place of the defaults. The 404 is enough, as just the target matters; it also shows that
    // the list is asked for once.
    platform::Profile profile;
    ASSERT_TRUE(profile.SetString("Software\\Corvane\\OrvikaPCTool\\Camera", "HttpUser", "other"));
    ASSERT_TRUE(profile.SetString("Software\\Corvane\\OrvikaPCTool\\Camera", "HttpPassword", "1234"));
    Receiver receiver;
    CHttpPlayback playback;
    playback.SetProduct(0, std::nullopt);
    playback.GetFileList(&Receiver::OnList, &receiver);
    playback.Sync();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/?custom=1&usr=other&pwd=1234&");
}

// Answers that give no list: each fails through the callback, and the user is told why unless
// the camera meant it (204, a list of no files) or refused the request by its status. A 2xx body
// that is no file list reads as an answer that cannot be read.
TEST_F(CameraHttpTest, UnusableListAnswersReportFailure) {
    const uint32_t kNone = 0;
    // The refused answer carries a proper list in its body, which must not be read because of the
    // status 404. The two lists without files parse without error, and yet give -1 and no message.
    const struct {
        const char* name;
        std::string answer;
        uint32_t text_id;
    } cases[] = {
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", kNone},
        {"the camera's list of no files", Reply(200, camera_sim::FileListDocument(0)), kNone},
        {"an empty LIST", Reply(200, "<list/>"), kNone},
        {"refused", Reply(404, "<LIST><FILE><FPATH>/a</FPATH></FILE></LIST>"), kNone},
        {"empty body", Reply(200, ""), CCamHttpStream::kMalformedTextId},
        {"blank body", Reply(200, " \r\n"), CCamHttpStream::kMalformedTextId},
        {"plain text", Reply(200, "Not Found"), CCamHttpStream::kMalformedTextId},
        {"web page", Reply(200, "<!DOCTYPE html><html><head><meta charset=utf-8><title>Camera</title></head></html>"),
         CCamHttpStream::kMalformedTextId},
        {"another document", Reply(200, "<?xml version=\"1.0\"?><RESULT><ERROR>3</ERROR></RESULT>"),
         CCamHttpStream::kMalformedTextId},
        {"no HTTP head", "garbage\r\n\r\n", CCamHttpStream::kMalformedTextId},
        {"cut short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<LIST>", CCamHttpStream::kShortBodyTextId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_camera::Server server([&](const Request&, Connection& connection) { connection.Write(c.answer); });
        const ShownList read = ReadListShowingFailures(server.Port());
        EXPECT_EQ(read.list.count, -1);
        EXPECT_EQ(read.list.files, nullptr);
        // Comparing the whole vector also catches a failure that is shown twice or with a second
        // text.
        const std::vector<std::string> expected =
            c.text_id == kNone ? std::vector<std::string>{} : std::vector<std::string>{resources::LoadResString(c.text_id)};
        EXPECT_EQ(read.shown, expected);
    }
}

// A list answer that cannot be read lists nothing, not an empty list nor a piece of one, and the
// user is told why in the network error box: a status line or head that is no HTTP, a body cut
// inside a record before its length, a chunked body cut off, a body without either that the
// camera ends inside a record, a whole list with a record that leaves an element open. Written as
// raw bytes.
TEST_F(CameraHttpTest, ListAnswersThatCannotBeReadListNothingAndAreShown) {
    const std::string document =
        "<LIST><FILE><FPATH>/DCIM/100ORVKA/R0010.JPG</FPATH><DCFINDEX>10</DCFINDEX></FILE>"
        "<FILE><FPATH>/DCIM/100ORVKA/S0011.JPG</FPATH><DCFINDEX>11</DCFINDEX></FILE></LIST>";
    // The name S0011 lies in the second record, so the first is complete when the text breaks off
    // there; handing it out would give a count of 1 instead of -1.
    for (const fake_camera::UnreadableAnswer& c : fake_camera::UnreadableAnswers(document, "S0011")) {
        SCOPED_TRACE(c.name);
        fake_camera::Server server([&](const Request&, Connection& connection) { connection.Write(c.bytes); });
        const ShownList read = ReadListShowingFailures(server.Port());
        EXPECT_EQ(read.list.count, -1);
        EXPECT_EQ(read.list.files, nullptr);
        EXPECT_EQ(read.shown, std::vector<std::string>{resources::LoadResString(c.text_id)});
    }
}

TEST_F(CameraHttpTest, ListBodiesWithoutLengthAreRead) {
    const std::string document = "<L><FILE><FPATH>/DCIM/A.JPG</FPATH></FILE><FILE><FPATH>/DCIM/B.JPG</FPATH></FILE></L>";
    // The first chunk holds 16 bytes, hexadecimal 10, and ends right after the first FPATH start
    // tag, so an element is split between chunks. The lambda writes the size of the rest in
    // hexadecimal too, and a chunk of size 0 ends the body. The second answer has no length, so
    // the closing of the connection ends it.
    const std::string answers[] = {
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + document.substr(0, 16) + "\r\n" +
            [&] { char size[16]; std::snprintf(size, sizeof(size), "%zx", document.size() - 16); return std::string(size); }() +
            "\r\n" + document.substr(16) + "\r\n0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + document,
    };
    for (const std::string& answer : answers) {
        fake_camera::Server server([&](const Request&, Connection& c) { c.Write(answer); });
        fake_camera::AddressRedirect redirect(server.Port());
        Receiver receiver;
        CHttpPlayback playback;
        playback.SetProduct(2, std::nullopt);
        playback.GetFileList(&Receiver::OnList, &receiver);
        ListResult list;
        ASSERT_TRUE(receiver.lists.Pop(&list));
        ASSERT_EQ(list.count, 2);
        EXPECT_EQ(list.files[1].path, "/DCIM/B.JPG");
    }
}

TEST_F(CameraHttpTest, PicturesOfEachGeneration) {
    const std::string jpeg = fake_camera::MakeJpeg(16, 8);
    fake_camera::Server server([&](const Request&, Connection& c) { c.Write(Reply(200, jpeg)); });
    fake_camera::AddressRedirect redirect(server.Port());
    struct Case {
        int product;
        bool thumbnail;
        FileInfo_t file;
        std::string target;
    };
    // The first generation asks for the paths in the record and adds the account. The second sends
    // its path bare and, for a photo's screennail, asks for the file itself. The third builds its
    // target from the path, a type of THM or SCN and the dcfIndex, here 12, and needs neither of
    // the derived paths.
    const Case cases[] = {
        {0, true, Record(1, "/DCIM/A.MP4", {}, "/DCIM/A.THM", "/SCN/A.SCN"), "/DCIM/A.THM?" + AccountQuery()},
        {0, false, Record(2, "/DCIM/A.MP4", {}, "/DCIM/A.THM", "/SCN/A.SCN"), "/SCN/A.SCN?" + AccountQuery()},
        {1, true, Record(3, "/DCIM/B.JPG", "B.JPG", "/T/B.JPG", "/T/B.JPG"), "/T/B.JPG"},
        {1, false, Record(4, "/DCIM/B.JPG", "B.JPG", "/T/B.JPG", "/T/B.JPG"), "/DCIM/B.JPG"},  // a photo: the picture itself
        {2, true, Record(5, "/DCIM/C.MP4", {}, {}, {}, 12), "/DCIM/C.MP4/?cmd=get&type=THM&dcfIdx=12"},
        {2, false, Record(6, "/DCIM/C.MP4", {}, {}, {}, 12), "/DCIM/C.MP4/?cmd=get&type=SCN&dcfIdx=12"},
    };
    Receiver receiver;
    CHttpPlayback playback;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        playback.SetProduct(c.product, kKeyText);
        if (c.thumbnail)
            playback.GetThumbnail(c.file, &Receiver::OnImage, &receiver);
        else
            playback.GetScreennail(c.file, &Receiver::OnImage, &receiver);
        ImageResult image;
        ASSERT_TRUE(receiver.images.Pop(&image));
        EXPECT_EQ(image.index, c.file.index);
        ASSERT_NE(image.image, nullptr);
        EXPECT_EQ(image.image->GetStatus(), CCameraBitmap::Status::kOk);
        EXPECT_EQ(image.image->Width(), 16);
        EXPECT_EQ(image.image->Height(), 8);
        EXPECT_EQ(server.Requests().back().target, c.target);
    }
}

TEST_F(CameraHttpTest, PictureFailures) {
    // The server's handler reads this by reference, so it is changed between requests, after the
    // last answer has been popped.
    std::string answer;
    fake_camera::Server server([&](const Request&, Connection& c) { c.Write(answer); });
    fake_camera::AddressRedirect redirect(server.Port());
    Receiver receiver;
    CHttpPlayback playback;
    playback.SetProduct(2, std::nullopt);

    // Bytes that do not decode still arrive, as a picture that says so.
    answer = Reply(200, "not a picture");
    playback.GetThumbnail(Record(1, "/a.JPG"), &Receiver::OnImage, &receiver);
    ImageResult image;
    ASSERT_TRUE(receiver.images.Pop(&image));
    ASSERT_NE(image.image, nullptr);
    EXPECT_EQ(image.image->GetStatus(), CCameraBitmap::Status::kDecodeFailed);
    // The 13 bytes of the body are kept as they came, although no picture could be made of them.
    EXPECT_EQ(image.image->Bytes().size(), 13u);

    // The third generation asks once, also on 404.
    answer = Reply(404, "missing");
    const size_t before = server.Requests().size();
    playback.GetThumbnail(Record(2, "/a.JPG"), &Receiver::OnImage, &receiver);
    ASSERT_TRUE(receiver.images.Pop(&image));
    EXPECT_EQ(image.index, 2);
    EXPECT_EQ(image.image, nullptr);
    EXPECT_EQ(server.Requests().size(), before + 1);
}

TEST_F(CameraHttpTest, SecondGenerationRepeatsThumbnailsAnswered404) {
    const std::string jpeg = fake_camera::MakeJpeg();
    // The limit is five requests. With four 404s the fifth request gets the picture; with five the
    // attempts are used up and the callback gets null. The server sees 5 requests in both cases,
    // which shows that there is no sixth.
    for (const int missing : {4, 5}) {
        SCOPED_TRACE(missing);
        std::atomic<int> asked{0};
        fake_camera::Server server([&](const Request&, Connection& c) {
            c.Write(++asked <= missing ? Reply(404, "") : Reply(200, jpeg));
        });
        fake_camera::AddressRedirect redirect(server.Port());
        Receiver receiver;
        CHttpPlayback playback;
        playback.SetProduct(1, std::nullopt);
        playback.GetThumbnail(Record(7, "/DCIM/A.MP4", "A.MP4", "/T/A.JPG"), &Receiver::OnImage, &receiver);
        ImageResult image;
        ASSERT_TRUE(receiver.images.Pop(&image));
        EXPECT_EQ(server.Requests().size(), 5u);
        EXPECT_EQ(image.image != nullptr, missing == 4);
    }
}

// For a movie the second generation sends getinfo and a seek to frame 0 to a control port, takes a
// picture from a second port, and ends with stop on the control port.
TEST_F(CameraHttpTest, SecondGenerationMovieFirstFrame) {
    const std::string jpeg = fake_camera::MakeJpeg(32, 16);
    std::atomic<int> stops{0};
    std::atomic<bool> fail_getinfo{false};
    // The control port is driven by the cmd in the target. The first stop is answered 503 so that
    // it has to be sent again, while getinfo fails once fail_getinfo is set; a seek falls to the
    // last branch.
    fake_camera::Server control([&](const Request& r, Connection& c) {
        if (r.target.find("cmd=getinfo") != std::string::npos) {
            c.Write(fail_getinfo ? Reply(500, "") : Reply(200, "info"));
        } else if (r.target.find("cmd=stop") != std::string::npos) {
            c.Write(++stops == 1 ? Reply(503, "") : Reply(200, ""));
        } else {
            c.Write(Reply(200, ""));
        }
    });
    // The picture port answers with a stream of parts that does not end by itself.
    fake_camera::Server pictures([&](const Request&, Connection& c) {
        // The 12 filler bytes before the JPEG are not counted in Content-length, so a reader that
        // starts the picture right after the blank line would begin 12 bytes early. The size check
        // below shows that they are dropped.
        std::string part = "--frame\r\nContent-Type: image/jpeg\r\nContent-length: " + std::to_string(jpeg.size()) +
                           "\r\n\r\n" + std::string(12, '\x7F') + jpeg + "\r\n";
        // Further parts follow until the client hangs up, so the client has to stop by itself once
        // it has a picture.
        c.Write("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n" + part);
        while (!c.Stopping() && c.Write(part)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    fake_camera::Server web([](const Request&, Connection& c) { c.Write(Reply(500, "")); });
    fake_camera::AddressRedirect redirect(web.Port(), {{9178, control.Port()}, {9176, pictures.Port()}});
    fake_camera::LogCapture log;

    Receiver receiver;
    CHttpPlayback playback;
    playback.SetProduct(1, std::nullopt);
    playback.GetScreennail(Record(8, "/DCIM/A.MP4", "A.MP4", "/T/A.JPG", "/T/A.JPG"), &Receiver::OnImage, &receiver);
    ImageResult image;
    ASSERT_TRUE(receiver.images.Pop(&image));
    EXPECT_EQ(image.index, 8);
    ASSERT_NE(image.image, nullptr);
    EXPECT_EQ(image.image->GetStatus(), CCameraBitmap::Status::kOk);
    EXPECT_EQ(image.image->Width(), 32);
    EXPECT_EQ(image.image->Bytes().size(), jpeg.size());

    std::vector<std::string> targets;
    for (const Request& r : control.Requests()) targets.push_back(r.target);
    // The stop appears twice because of the 503, which the log shows as a single retry. The
    // picture request is absent, as it went to the other server.
    EXPECT_EQ(targets, (std::vector<std::string>{"/DCIM/A.MP4?cmd=getinfo", "/DCIM/A.MP4?cmd=seek&frame=0",
                                                 "/DCIM/A.MP4?cmd=stop", "/DCIM/A.MP4?cmd=stop"}));
    EXPECT_EQ(control.Requests()[0].Header("User-Agent"), "DVClient");
    EXPECT_EQ(control.Requests()[0].Header("Accept"), "*/*");
    EXPECT_EQ(log.Count("retry\n"), 1u);
    EXPECT_TRUE(web.Requests().empty());

    // A failing step ends the exchange with no picture.
    fail_getinfo = true;
    playback.GetScreennail(Record(9, "/DCIM/A.MP4", "A.MP4"), &Receiver::OnImage, &receiver);
    ASSERT_TRUE(receiver.images.Pop(&image));
    EXPECT_EQ(image.index, 9);
    EXPECT_EQ(image.image, nullptr);
    // Four requests from before plus the failed getinfo: neither seek nor stop follows it.
    EXPECT_EQ(control.Requests().size(), 5u);
}

TEST_F(CameraHttpTest, SyncAndSharedWorker) {
    const std::string jpeg = fake_camera::MakeJpeg();
    fake_camera::Server server([&](const Request&, Connection& c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        c.Write(Reply(200, jpeg));
    });
    fake_camera::AddressRedirect redirect(server.Port());
    Receiver receiver;
    const int users_before = CHttpPlayback::UserCount();
    auto first = std::make_unique<CHttpPlayback>();
    CHttpPlayback second;
    EXPECT_EQ(CHttpPlayback::UserCount(), users_before + 2);
    first->SetProduct(2, std::nullopt);
    for (int k = 0; k < 3; ++k) first->GetThumbnail(Record(k, "/a.JPG"), &Receiver::OnImage, &receiver);
    second.Sync();  // one worker: the other object's requests are done too
    EXPECT_EQ(receiver.images.Size(), 3u);

    // Deleting one user must leave the worker running for the other, which the next request
    // proves.
    first.reset();
    EXPECT_EQ(CHttpPlayback::UserCount(), users_before + 1);
    second.GetThumbnail(Record(3, "/a.JPG"), &Receiver::OnImage, &receiver);
    second.Sync();
    EXPECT_EQ(receiver.images.Size(), 4u);
    // Indexes 0 to 2 came from the first object and 3 from the second; one worker takes them in
    // the order they were posted.
    for (int k = 0; k < 4; ++k) {
        ImageResult image;
        ASSERT_TRUE(receiver.images.Pop(&image, 0));
        EXPECT_EQ(image.index, k);  // posting order
    }
}

TEST_F(CameraHttpTest, NetworkFailureIsShownAndFailsTheRequest) {
    uint16_t closed_port = 0;
    {
        // The server is started just to get a free port and destroyed at once, so nothing listens
        // there when the list is asked for.
        fake_camera::Server gone([](const Request&, Connection&) {});
        closed_port = gone.Port();
    }
    const ShownList read = ReadListShowingFailures(closed_port);
    EXPECT_EQ(read.list.count, -1);
    EXPECT_EQ(read.shown, std::vector<std::string>{resources::LoadResString(CCamHttpStream::kConnectTextId) + " (10061)"});
}

TEST_F(CameraHttpTest, CameraPathsCannotAlterTheRequest) {
    fake_camera::Server server([](const Request&, Connection& c) { c.Write(Reply(404, "")); });
    fake_camera::AddressRedirect redirect(server.Port());
    Receiver receiver;
    CHttpPlayback playback;
    playback.SetProduct(1, std::nullopt);
    // The thumbnail path holds spaces, line breaks around a header line, and a non-ASCII letter.
    // Put into the request as it stands, the first line break would end the request line and the
    // rest would be read as headers.
    playback.GetThumbnail(Record(1, "/a", "a", "/T/a b.JPG HTTP/1.1\r\nX-Evil: 1\r\n\xC3\xA9"), &Receiver::OnImage, &receiver);
    playback.Sync();
    ASSERT_FALSE(server.Requests().empty());
    // A 404 makes the second generation ask again, so the first of several equal requests is
    // taken.
    const Request request = server.Requests().front();
    EXPECT_EQ(request.target, "/T/a%20b.JPG%20HTTP/1.1%0D%0AX-Evil:%201%0D%0A%C3%A9");
    EXPECT_EQ(request.Header("X-Evil"), "");
}

namespace {

// Writes `text` a byte every 20 ms until the client goes or the test ends.
void Trickle(Connection& c, const std::string& text, const std::atomic<bool>& stop) {
    for (size_t k = 0; !stop && !c.Stopping(); k = (k + 1) % text.size()) {
        if (!c.Write(text.substr(k, 1))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

// A camera that sends its answers a byte now and then, for ever, never goes silent long enough for
// a time-out: every request still ends at its deadline (the file list at its own, longer one), the
// user is told, and the callback gets no result.
TEST_F(CameraHttpTest, TricklingAnswersEndAtTheirDeadline) {
    // Short deadlines keep the test quick. They are static, so the call with 0, 0 at the end takes
    // them back for the tests that follow.
    CHttpProtocolBase::SetDeadlinesForTesting(600, 300);
    std::atomic<bool> stop{false};
    fake_camera::Server server([&](const Request& request, Connection& c) {
        // With position 0, rfind matches at the start alone. Three ways of never finishing are
        // served: a head without its blank line, a body that stays below its announced 100000
        // bytes, and a body without a length.
        if (request.target.rfind("/slowhead", 0) == 0) {
            c.Write("HTTP/1.1 200 OK\r\n");
            Trickle(c, "X-Padding: 0\r\n", stop);
            return;
        }
        const bool length = request.target.rfind("/nolength", 0) != 0;
        c.Write(std::string("HTTP/1.1 200 OK\r\n") + (length ? "Content-Length: 100000\r\n" : "") + "\r\n");
        Trickle(c, "<FILE></FILE>", stop);
    });
    fake_camera::AddressRedirect redirect(server.Port());
    fake_camera::EventQueue<std::string> shown;
    CHttpProtocolBase::SetNetworkErrorHandler([&](const std::string& text) { shown.Push(text); });
    Receiver receiver;
    {
        CHttpPlayback playback;
        // Declared after playback and so destroyed before it: stop is set even when an ASSERT
        // leaves the block early, and the camera no longer trickles while playback is being
        // destroyed.
        const fake_camera::SetOnExit end_camera(stop);
        playback.SetProduct(2, std::nullopt);
        playback.GetFileList(&Receiver::OnList, &receiver);
        ListResult list;
        // A wait of 30 seconds is far beyond the deadlines, so a missing deadline fails the test
        // instead of blocking it for good.
        ASSERT_TRUE(receiver.lists.Pop(&list, 30000));
        EXPECT_EQ(list.count, -1);
        const char* paths[] = {"/slowbody", "/nolength", "/slowhead"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(paths[i]);
            playback.GetThumbnail(Record(i, paths[i]), &Receiver::OnImage, &receiver);
            ImageResult image;
            ASSERT_TRUE(receiver.images.Pop(&image, 30000));
            EXPECT_EQ(image.index, i);
            EXPECT_EQ(image.image, nullptr);
        }
    }
    stop = true;
    CHttpProtocolBase::SetNetworkErrorHandler(nullptr);
    CHttpProtocolBase::SetDeadlinesForTesting(0, 0);
    const std::string expected = resources::LoadResString(CCamHttpStream::kDeadlineTextId);
    // If the text were missing, the comparison below would pass for empty messages.
    ASSERT_FALSE(expected.empty());
    for (int k = 0; k < 4; ++k) {
        std::string text;
        ASSERT_TRUE(shown.Pop(&text, 0)) << k;
        EXPECT_EQ(text, expected);
    }
}

// Cancelling ends the request the worker is running at once and the queued ones before they
// reach the camera, telling nobody of a failure; the requests of another window go on.
TEST_F(CameraHttpTest, CancelEndsOnlyThisObjectsRequests) {
    const std::string jpeg = fake_camera::MakeJpeg();
    std::atomic<bool> stop{false};
    // Just the list trickles, which keeps the worker busy with it while the two pictures wait in
    // the queue.
    fake_camera::Server server([&](const Request& request, Connection& c) {
        if (request.target.find("filelist") != std::string::npos) {
            c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            Trickle(c, "<FILE></FILE>", stop);
        } else {
            c.Write(Reply(200, jpeg));
        }
    });
    fake_camera::AddressRedirect redirect(server.Port());
    fake_camera::EventQueue<std::string> shown;
    CHttpProtocolBase::SetNetworkErrorHandler([&](const std::string& text) { shown.Push(text); });
    Receiver mine;
    Receiver theirs;
    {
        CHttpPlayback browser;
        CHttpPlayback viewer;
        const fake_camera::SetOnExit end_camera(stop);
        browser.SetProduct(2, std::nullopt);
        browser.GetFileList(&Receiver::OnList, &mine);
        browser.GetThumbnail(Record(1, "/pic"), &Receiver::OnImage, &mine);
        viewer.GetScreennail(Record(2, "/pic"), &Receiver::OnImage, &theirs);
        // The cancel has to meet a request in progress, so the test polls for up to 20 seconds
        // until the server has seen the list request.
        for (int waited = 0; waited < 20000 && server.Requests().empty(); waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(server.Requests().size(), 1u);  // the list, being read
        browser.CancelRequests();
        ListResult list;
        // Cancelled requests still answer, the running list with -1 and the queued thumbnail with
        // null, so a caller can count on a callback for them.
        ASSERT_TRUE(mine.lists.Pop(&list, 30000));
        EXPECT_EQ(list.count, -1);
        ImageResult image;
        ASSERT_TRUE(mine.images.Pop(&image, 30000));
        EXPECT_EQ(image.index, 1);
        EXPECT_EQ(image.image, nullptr);
        ASSERT_TRUE(theirs.images.Pop(&image, 30000));
        EXPECT_EQ(image.index, 2);
        EXPECT_NE(image.image, nullptr);
        // Requests made after the cancel go on as usual.
        browser.GetThumbnail(Record(3, "/pic"), &Receiver::OnImage, &mine);
        ASSERT_TRUE(mine.images.Pop(&image, 30000));
        EXPECT_EQ(image.index, 3);
        EXPECT_NE(image.image, nullptr);
    }
    stop = true;
    CHttpProtocolBase::SetNetworkErrorHandler(nullptr);
    EXPECT_EQ(server.Requests().size(), 3u);  // the cancelled thumbnail never went out
    EXPECT_FALSE(shown.Pop(nullptr, 0));
}

// A window's requests and its cancel may come from different threads: the cancel token the
// requests take is replaced under a lock (it was replaced while a request copied it).
TEST_F(CameraHttpTest, CancelFromAnotherThreadWhileRequestsArePosted) {
    std::atomic<int> answered{0};
    CHttpPlayback playback;  // no dialect: every request fails at once through its callback
    const ImageCB_t count = [](int, std::unique_ptr<CCameraBitmap>, void* user) { ++*static_cast<std::atomic<int>*>(user); };
    constexpr int kRounds = 100000;
    constexpr int kPosters = 3;
    std::atomic<bool> posting{true};
    // Cancels in a tight loop for as long as the posters run, so that taking the token and
    // replacing it overlap as often as possible.
    std::thread canceller([&] {
        while (posting) playback.CancelRequests();
    });
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&] {
            for (int k = 0; k < kRounds; ++k) playback.GetThumbnail(Record(k, "/a"), count, &answered);
        });
    for (std::thread& poster : posters) poster.join();
    posting = false;
    canceller.join();
    playback.Sync();
    // A cancelled request also answers, so the total is exact: 3 times 100000 callbacks, none
    // lost.
    EXPECT_EQ(answered.load(), kRounds * kPosters);
}

// A request that throws on the worker (its receiver throws, or memory runs out for a large list)
// ends there, answered once with a failure when it was not answered yet; its context goes with it
// and the worker serves the next request (the exception ended the program).
TEST_F(CameraHttpTest, ThrowingRequestEndsAndTheWorkerGoesOn) {
    fake_camera::Server server([](const Request&, Connection& c) {
        c.Write(Reply(200, "<LIST><FILE><FPATH>/DCIM/A.JPG</FPATH><NAME>A.JPG</NAME></FILE></LIST>"));
    });
    fake_camera::AddressRedirect redirect(server.Port());
    // Throws from one of two callbacks, chosen by in_answer. The answer is stored before the
    // throw, so that a second call for the same request would show in answers.
    struct Thrower {
        bool in_answer;  // else in the progress
        std::vector<int> answers;
        static void OnList(int count, std::unique_ptr<FileInfo_t[]>, void* user) {
            auto* self = static_cast<Thrower*>(user);
            self->answers.push_back(count);
            if (self->in_answer) throw std::runtime_error("receiver failed");
        }
        static void OnProgress(int64_t, int64_t, void* user) {
            if (!static_cast<Thrower*>(user)->in_answer) throw std::bad_alloc();
        }
    };
    CHttpPlayback playback;
    playback.SetProduct(2, std::nullopt);
    for (const bool in_answer : {true, false}) {
        SCOPED_TRACE(in_answer ? "the receiver throws" : "the progress throws");
        Thrower thrower{in_answer, {}};
        Receiver receiver;
        // The same worker takes the throwing request and then the ordinary one, which is answered
        // only if the worker survived.
        playback.GetFileList(&Thrower::OnList, &thrower, &Thrower::OnProgress);
        playback.GetFileList(&Receiver::OnList, &receiver);
        playback.Sync();
        // A receiver that throws has had its answer, the count of 1, and is not called again. When
        // the progress throws, no answer was given yet, so the receiver gets a single -1.
        EXPECT_EQ(thrower.answers, std::vector<int>{in_answer ? 1 : -1});
        ListResult list;
        ASSERT_TRUE(receiver.lists.Pop(&list, 0));
        EXPECT_EQ(list.count, 1);
    }
}
