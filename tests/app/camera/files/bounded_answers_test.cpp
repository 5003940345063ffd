// Answers of a camera's web server that never end or announce more than any camera sends: they
// are refused as a whole, with a clear error, and the worker goes on with the next request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/camera/camera_bitmap.h"
#include "app/camera/http_playback.h"
#include "app/camera/http_protocol_base.h"
#include "tests/app/camera/files/fake_camera_http.h"
#include "tools/camera_sim/file_list_documents.h"

using fake_camera::Connection;
using fake_camera::Reply;
using fake_camera::Request;
using reviewfileinfo::FileInfo_t;

namespace {

struct Results {
    fake_camera::EventQueue<int> lists;
    fake_camera::EventQueue<bool> images;  // whether a picture came
    static void OnList(int count, std::unique_ptr<FileInfo_t[]>, void* user) { static_cast<Results*>(user)->lists.Push(count); }
    static void OnImage(int, std::unique_ptr<CCameraBitmap> image, void* user) {
        static_cast<Results*>(user)->images.Push(image != nullptr);
    }
};

// Shows the network errors to the test instead of a message box.
class ShownErrors {
public:
    ShownErrors() {
        CHttpProtocolBase::SetNetworkErrorHandler([this](const std::string& text) { texts.Push(text); });
    }
    ~ShownErrors() { CHttpProtocolBase::SetNetworkErrorHandler(nullptr); }
    fake_camera::EventQueue<std::string> texts;
};

// Writes `unit` again and again until the client goes away.
void WriteForever(Connection& connection, const std::string& unit) {
    while (!connection.Stopping() && connection.Write(unit)) {
    }
}

FileInfo_t Picture(int index, const std::string& path) {
    FileInfo_t file;
    file.index = index;
    file.path = path;
    file.name = path;
    file.thmPath = path;
    return file;
}

// Asks the third generation's file list of `server` (with a thumbnail behind it when asked);
// the list's count, or 0 when none came.
int ListCount(fake_camera::Server& server, Results& results, bool with_thumbnail = false) {
    fake_camera::AddressRedirect redirect(server.Port());
    CHttpPlayback playback;
    playback.SetProduct(2, std::nullopt);
    playback.GetFileList(&Results::OnList, &results);
    if (with_thumbnail) playback.GetThumbnail(Picture(1, "/DCIM/A.JPG"), &Results::OnImage, &results);
    int count = 0;
    results.lists.Pop(&count, 60000);
    if (with_thumbnail) playback.Sync();
    return count;
}

}  // namespace

// An endless file list took the memory and held the worker, so thumbnails stalled behind it.
TEST(BoundedCameraAnswers, EndlessFileListIsRefusedAndThumbnailsGoOn) {
    const std::string jpeg = fake_camera::MakeJpeg();
    fake_camera::Server server([&](const Request& request, Connection& c) {
        if (request.target.find("filelist") == std::string::npos) {
            c.Write(Reply(200, jpeg));
            return;
        }
        c.Write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + camera_sim::EndlessListHead());
        std::string files;
        for (size_t k = 0; k < 200; ++k) files += camera_sim::FileElement(k);
        WriteForever(c, files);
    });
    ShownErrors errors;
    Results results;
    EXPECT_EQ(ListCount(server, results, true), -1);
    std::string text;
    ASSERT_TRUE(errors.texts.Pop(&text, 0));
    EXPECT_NE(text.find("larger than 32 MB"), std::string::npos) << text;
    bool picture = false;
    ASSERT_TRUE(results.images.Pop(&picture, 0));
    EXPECT_TRUE(picture);
}

TEST(BoundedCameraAnswers, ListWithMoreFilesThanAllowedIsAnError) {
    std::string document = "<LIST>";
    for (size_t k = 0; k <= CHttpProtocolBase::kMaxFileRecords; ++k) document += "<FILE/>";
    document += "</LIST>";
    fake_camera::Server server([&](const Request&, Connection& c) { c.Write(Reply(200, document)); });
    ShownErrors errors;
    Results results;
    EXPECT_EQ(ListCount(server, results), -1);
    std::string text;
    ASSERT_TRUE(errors.texts.Pop(&text, 0));
    EXPECT_NE(text.find("more than 50000 files"), std::string::npos) << text;
}

// Pictures: a length beyond the cap is refused before anything is read, and a body without
// length ends at the cap; the camera's own picture length on the movie port likewise.
TEST(BoundedCameraAnswers, PicturesBeyondTheCapAreRefused) {
    std::atomic<size_t> sent{0};
    const std::string chunk(64 * 1024, 'x');
    fake_camera::Server web([&](const Request& request, Connection& c) {
        if (request.target.find("announced") != std::string::npos) {
            c.Write("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\nConnection: close\r\n\r\n");
            WriteForever(c, chunk);
        } else {
            c.Write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            while (!c.Stopping() && c.Write(chunk)) sent += chunk.size();
        }
    });
    fake_camera::Server control([](const Request&, Connection& c) { c.Write(Reply(200, "")); });
    fake_camera::Server pictures([&](const Request&, Connection& c) {
        c.Write("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n"
                "--frame\r\nContent-Type: image/jpeg\r\nContent-length: 999999999\r\n\r\n" + std::string(12, '\x7F'));
        WriteForever(c, chunk);
    });
    fake_camera::AddressRedirect redirect(web.Port(), {{9178, control.Port()}, {9176, pictures.Port()}});
    Results results;
    CHttpPlayback playback;
    playback.SetProduct(2, std::nullopt);
    playback.GetThumbnail(Picture(1, "/announced.JPG"), &Results::OnImage, &results);
    playback.GetThumbnail(Picture(2, "/endless.JPG"), &Results::OnImage, &results);
    playback.SetProduct(1, std::nullopt);
    playback.GetScreennail(Picture(3, "/DCIM/A.MP4"), &Results::OnImage, &results);
    for (const char* name : {"announced", "endless", "movie port"}) {
        SCOPED_TRACE(name);
        bool picture = true;
        ASSERT_TRUE(results.images.Pop(&picture, 30000));
        EXPECT_FALSE(picture);
    }
    // The endless body was read up to the cap and a piece at most.
    EXPECT_LT(sent.load(), CHttpProtocolBase::kMaxPictureBytes + (8u << 20));
}
