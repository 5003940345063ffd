/*
 * Downloads files from a fake camera server on the loopback through CDLThread and checks the
 * reports, the requests sent and the files left in the folder. A test starts a server, redirects
 * camera addresses to its port, starts a worker and posts a job; progress comes back through
 * OnProgress into a queue. Each file ends with its own done report, so tests wait file by file
 * with UntilDone. The address redirect, the network error handler and the deadline base are
 * process-wide settings, which tests put back before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "app/camera/dl_thread.h"
#include "app/camera/http_protocol_base.h"
#include "common/base/base64.h"
#include "app/camera/cam_http_stream.h"
#include "resources/string_table.h"
#include "tests/app/camera/files/fake_camera_http.h"

using fake_camera::Connection;
using fake_camera::Reply;
using fake_camera::Request;
using reviewfileinfo::FileInfo_t;

namespace {

// index is the file's position in the job, or -1 when the job has no files. value is a percentage
// or a kDownload code, and done marks the end of that one file, not of the job.
struct Report {
    int index, value, done;
    bool operator==(const Report&) const = default;
};

void PrintTo(const Report& r, std::ostream* os) { *os << "(" << r.index << "," << r.value << "," << r.done << ")"; }

void OnProgress(int index, int value, int done, void* user) {
    static_cast<fake_camera::EventQueue<Report>*>(user)->Push({index, value, done});
}

// Without the k / 251 term the bytes would repeat every 256, and a lost or doubled block could go
// unnoticed. With seed 1, byte 0 is 1 but byte 256 is 1 + 1792 + 1 = 1794, which is 2 as a byte.
std::string Content(size_t size, char seed) {
    std::string data(size, '\0');
    for (size_t k = 0; k < size; ++k) data[k] = static_cast<char>(seed + k * 7 + k / 251);
    return data;
}

class DownloadTest : public ::testing::Test {
protected:
    // Points the config and documents folders at temporary ones, so that the worker neither reads
    // nor changes the settings and documents of whoever runs the tests.
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"}) {
            const char* old = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty string, so that
            // TearDown can unset it again.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", DocumentsFolder().c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // Starts a job on the worker with records made of (camera path, name).
    static void StartJob(CDLThread& worker, const std::vector<std::pair<std::string, std::string>>& files,
                         fake_camera::EventQueue<Report>& reports) {
        auto start = std::make_unique<DownloadStart_t>();
        start->count = static_cast<int>(files.size());
        // An empty selection is posted as a null array with count 0.
        if (!files.empty()) start->files = std::make_unique<FileInfo_t[]>(files.size());
        for (size_t k = 0; k < files.size(); ++k) {
            start->files[k].path = files[k].first;
            start->files[k].name = files[k].second;
            // This number comes back as Report::index.
            start->files[k].index = static_cast<int>(k);
        }
        start->fn = &OnProgress;
        start->user = &reports;
        // The job passes to the worker as a number, so release() gives up ownership here. A failed
        // ASSERT leaves this helper but not the calling test.
        ASSERT_TRUE(worker.PostMsg(DLREQ_START, reinterpret_cast<uintptr_t>(start.release())));
    }

    // Reports up to and including the next one with done set.
    static std::vector<Report> UntilDone(fake_camera::EventQueue<Report>& reports) {
        std::vector<Report> seen;
        Report r{};
        // If no report comes within the queue's timeout, the reports seen so far are returned and
        // the last one may lack done.
        while (reports.Pop(&r)) {
            seen.push_back(r);
            if (r.done) break;
        }
        return seen;
    }

    // Drops the '/' that TempFolder::Path() ends with, so that "/ORVIKA_360_VR/" can be appended
    // without doubling it.
    std::string DocumentsFolder() const { return documents_.Path().substr(0, documents_.Path().size() - 1); }

    fake_camera::TempFolder config_{"config"};
    fake_camera::TempFolder documents_{"documents"};
    fake_camera::TempFolder folder_{"download"};
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

TEST_F(DownloadTest, DownloadsEachFileWithProgress) {
    // Sizes run from 786555 bytes, which passes through many percentages, down to a single byte,
    // which goes straight to 100.
    const std::map<std::string, std::string> files = {
        {"/DCIM/100/A.MP4", Content(3 * 0x40000 + 123, 1)}, {"/DCIM/100/B.JPG", Content(5000, 2)}, {"/DCIM/100/C.MP4", Content(1, 3)}};
    fake_camera::Server server([&](const Request& r, Connection& c) {
        // The worker appends a query to the camera path here, so it is cut off before the lookup;
        // otherwise every request would get a 404.
        const std::string path = r.target.substr(0, r.target.find('?'));
        const auto found = files.find(path);
        c.Write(found == files.end() ? Reply(404, "") : Reply(200, found->second));
    });
    fake_camera::AddressRedirect redirect(server.Port());
    fake_camera::LogCapture log;
    fake_camera::EventQueue<Report> reports;
    CDLThread worker(0, folder_.Path().substr(0, folder_.Path().size() - 1), Base64Encode("KEY"));  // no trailing '/'
    ASSERT_TRUE(worker.Start(nullptr));
    StartJob(worker, {{"/DCIM/100/A.MP4", "/DCIM/100/A.MP4"}, {"/DCIM/100/B.JPG", "/DCIM/100/B.JPG"}, {"/DCIM/100/C.MP4", "C.MP4"}},
             reports);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const std::vector<Report> seen = UntilDone(reports);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), (Report{index, 100, 1}));
        // Starting from 0 with a strict comparison also means that 0 percent is not reported.
        int last = 0;
        for (size_t k = 0; k + 1 < seen.size(); ++k) {
            EXPECT_EQ(seen[k].index, index);
            EXPECT_EQ(seen[k].done, 0);
            EXPECT_GT(seen[k].value, last);  // only when the integer percentage changes
            last = seen[k].value;
        }
        EXPECT_EQ(last, 100);
        // At most one report for each of 1 to 100 percent, plus the closing one with done set.
        EXPECT_LE(seen.size(), 101u);
    }
    EXPECT_EQ(fake_camera::ReadFile(folder_.Path() + "A.MP4"), files.at("/DCIM/100/A.MP4"));
    EXPECT_EQ(fake_camera::ReadFile(folder_.Path() + "B.JPG"), files.at("/DCIM/100/B.JPG"));
    EXPECT_EQ(fake_camera::ReadFile(folder_.Path() + "C.MP4"), files.at("/DCIM/100/C.MP4"));
    // The full listing also shows that no temporary or partial file stays next to the results.
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"A.MP4", "B.JPG", "C.MP4"}));

    const Request first = server.Requests().front();
    EXPECT_EQ(first.target, "/DCIM/100/A.MP4?usr=wmhitgc&pwd=60918247&" + Base64Encode("KEY"));
    // The Host header still names the camera, although the redirect sent the connection to the
    // loopback.
    EXPECT_EQ(first.Header("Host"), "172.16.0.254");
    EXPECT_EQ(first.Header("User-Agent"), "Download");
    EXPECT_EQ(log.Count("dwRet:200\n"), 3u);
    // After the last file the worker waits to be stopped.
    EXPECT_TRUE(worker.Stop());
}

TEST_F(DownloadTest, ExistingFilesAreNeverReplaced) {
    const std::string data = Content(70000, 9);
    fake_camera::Server server([&](const Request&, Connection& c) { c.Write(Reply(200, data)); });
    fake_camera::AddressRedirect redirect(server.Port());
    { std::ofstream(folder_.Path() + "A.MP4") << "the user's own file"; }
    fake_camera::EventQueue<Report> reports;
    CDLThread worker(2, folder_.Path(), std::nullopt);
    ASSERT_TRUE(worker.Start(nullptr));
    // The same file is asked for twice while A.MP4 already exists, so the first copy becomes
    // A(1).MP4 and the second, finding that taken too, A(2).MP4.
    StartJob(worker, {{"/DCIM/A.MP4", "/DCIM/A.MP4"}, {"/DCIM/A.MP4", "/DCIM/A.MP4"}}, reports);
    EXPECT_EQ(UntilDone(reports).back(), (Report{0, 100, 1}));
    EXPECT_EQ(UntilDone(reports).back(), (Report{1, 100, 1}));
    EXPECT_EQ(fake_camera::ReadFile(folder_.Path() + "A.MP4"), "the user's own file");
    EXPECT_EQ(fake_camera::ReadFile(folder_.Path() + "A(1).MP4"), data);
    EXPECT_EQ(fake_camera::ReadFile(folder_.Path() + "A(2).MP4"), data);
    EXPECT_EQ(server.Requests().front().Header("Host"), "192.168.0.10");
    // Without a key and with this first argument, the target is the bare path with no query.
    EXPECT_EQ(server.Requests().front().target, "/DCIM/A.MP4");
}

TEST_F(DownloadTest, CancelDuringTheSecondOfThreeFiles) {
    const std::string data = Content(400000, 4);
    fake_camera::Server server([&](const Request& r, Connection& c) {
        if (r.target != "/DCIM/2.MP4") {
            c.Write(Reply(200, data));
            return;
        }
        // Half the file, then silence until the client gives up.
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(data.size()) + "\r\n\r\n" + data.substr(0, data.size() / 2));
        // Keeps the connection open, because closing it would end the download as a short body
        // before the cancel could.
        c.WaitForClose();
    });
    fake_camera::AddressRedirect redirect(server.Port());
    fake_camera::EventQueue<Report> reports;
    CDLThread worker(1, folder_.Path(), std::nullopt);
    ASSERT_TRUE(worker.Start(nullptr));
    StartJob(worker, {{"/DCIM/1.MP4", "1.MP4"}, {"/DCIM/2.MP4", "2.MP4"}, {"/DCIM/3.MP4", "3.MP4"}}, reports);
    EXPECT_EQ(UntilDone(reports).back(), (Report{0, 100, 1}));
    Report r{};
    // A progress report for index 1 proves that the second transfer is under way, so the cancel
    // lands in the middle of it.
    ASSERT_TRUE(reports.Pop(&r));
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.done, 0);
    worker.Cancel();
    EXPECT_EQ(UntilDone(reports).back(), (Report{1, kDownloadCancelled, 1}));
    worker.Stop();
    // The half-received 2.MP4 is gone, while the file finished before the cancel stays.
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"1.MP4"});
    EXPECT_EQ(server.Requests().size(), 2u);  // the third file is not fetched
    EXPECT_EQ(reports.Size(), 0u);
}

TEST_F(DownloadTest, FailuresLeaveNoFileBehind) {
    const std::string data = Content(300000, 5);
    struct Case {
        const char* what;
        std::string answer;
    };
    // Each answer is given for the second file. The cut one announces 300000 bytes and sends
    // 200000. The chunked one is complete and well formed, yet fails because it announces no
    // length.
    const Case cases[] = {
        {"not found", Reply(404, "no such file")},
        {"server error", Reply(500, "")},
        {"cut in the middle", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(data.size()) + "\r\n\r\n" + data.substr(0, 200000)},
        {"no length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"not http", "hello\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_camera::Server server([&](const Request& r, Connection& connection) {
            // The first file succeeds in each case, which shows that a later failure does not take
            // finished files with it.
            connection.Write(r.target == "/DCIM/1.JPG" ? Reply(200, "first") : c.answer);
        });
        fake_camera::AddressRedirect redirect(server.Port());
        fake_camera::TempFolder folder("fail");
        fake_camera::EventQueue<Report> reports;
        CDLThread worker(2, folder.Path(), std::nullopt);
        ASSERT_TRUE(worker.Start(nullptr));
        StartJob(worker, {{"/DCIM/1.JPG", "1.JPG"}, {"/DCIM/2.MP4", "2.MP4"}, {"/DCIM/3.MP4", "3.MP4"}}, reports);
        EXPECT_EQ(UntilDone(reports).back(), (Report{0, 100, 1}));
        EXPECT_EQ(UntilDone(reports).back(), (Report{1, kDownloadFailed, 1}));
        worker.Stop();
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"1.JPG"});
        // The third file is not requested once the second has failed.
        EXPECT_EQ(server.Requests().size(), 2u);
    }
}

TEST_F(DownloadTest, NetworkFailureIsShown) {
    // A server is started just to get a port number; once it is destroyed nothing listens there,
    // so the connection fails.
    uint16_t closed_port = 0;
    {
        fake_camera::Server gone([](const Request&, Connection&) {});
        closed_port = gone.Port();
    }
    fake_camera::AddressRedirect redirect(closed_port);
    fake_camera::EventQueue<std::string> shown;
    CHttpProtocolBase::SetNetworkErrorHandler([&](const std::string& text) { shown.Push(text); });
    fake_camera::EventQueue<Report> reports;
    {
        // The inner block destroys the worker before the handler, which refers to the local queue,
        // is removed.
        CDLThread worker(2, folder_.Path(), std::nullopt);
        ASSERT_TRUE(worker.Start(nullptr));
        StartJob(worker, {{"/DCIM/1.JPG", "1.JPG"}}, reports);
        EXPECT_EQ(UntilDone(reports).back(), (Report{0, kDownloadFailed, 1}));
    }
    CHttpProtocolBase::SetNetworkErrorHandler(nullptr);
    // No waiting is needed: with the worker gone, the text must already be in the queue.
    EXPECT_TRUE(shown.Pop(nullptr, 0));
    EXPECT_TRUE(folder_.Names().empty());
}

// A camera that sends a file a byte now and then gets the file's deadline (generous for its
// length), then the download fails as a network failure does, leaving nothing behind.
TEST_F(DownloadTest, TricklingFileEndsAtItsDeadline) {
    CDLThread::SetDeadlineBaseForTesting(300);
    std::atomic<bool> stop{false};
    // At one byte every 20 ms the announced 100000 bytes would take 2000 seconds, and since data
    // keeps arriving the transfer never looks silent. That leaves the overall deadline to end it.
    fake_camera::Server server([&](const Request&, Connection& c) {
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        while (!stop && !c.Stopping() && c.Write("x")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    fake_camera::AddressRedirect redirect(server.Port());
    fake_camera::EventQueue<std::string> shown;
    CHttpProtocolBase::SetNetworkErrorHandler([&](const std::string& text) { shown.Push(text); });
    fake_camera::EventQueue<Report> reports;
    {
        CDLThread worker(2, folder_.Path(), std::nullopt);
        // Declared after the worker and so destroyed first: the camera stops sending before the
        // worker's destructor runs.
        const fake_camera::SetOnExit end_camera(stop);
        ASSERT_TRUE(worker.Start(nullptr));
        StartJob(worker, {{"/DCIM/1.MP4", "1.MP4"}}, reports);
        // Nothing may return early here: the error handler above points into this test.
        const std::vector<Report> seen = UntilDone(reports);
        EXPECT_FALSE(seen.empty());
        if (!seen.empty()) EXPECT_EQ(seen.back(), (Report{0, kDownloadFailed, 1}));
    }
    stop = true;
    CHttpProtocolBase::SetNetworkErrorHandler(nullptr);
    // The base is a static setting and would carry over into later tests of the same process.
    CDLThread::SetDeadlineBaseForTesting(0);
    std::string text;
    ASSERT_TRUE(shown.Pop(&text, 0));
    EXPECT_EQ(text, resources::LoadResString(CCamHttpStream::kDeadlineTextId));
    EXPECT_TRUE(folder_.Names().empty());
}

// The deadline grows with the length the camera announces and ends at the longest wait, however
// large that length (a length whose thousandfold did not fit came out as a deadline of a minute).
TEST(DownloadDeadline, GrowsWithTheLengthUpToTheLongestWait) {
    // The wait grows by a second per 128 KiB: 64 KiB adds 65536 * 1000 / 131072 = 500 ms. A
    // negative length counts as 0. For 18446744073709552 the product with 1000 is 384 more than
    // 2^64, so 64-bit arithmetic would wrap to 384 and add nothing to the base.
    const struct {
        int64_t length;
        uint32_t deadline_ms;
    } cases[] = {
        {-5, CDLThread::kDeadlineBaseMs},
        {0, CDLThread::kDeadlineBaseMs},
        {64 * 1024, CDLThread::kDeadlineBaseMs + 500},
        {int64_t{4} << 30, CDLThread::kDeadlineBaseMs + 32768000u},  // 4 GiB at 128 KiB/s
        {int64_t{1} << 46, UINT32_MAX},
        {18446744073709552, UINT32_MAX},  // just above 2^64 / 1000
        {INT64_MAX, UINT32_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(CDLThread::DeadlineMs(c.length), c.deadline_ms) << c.length;
}

TEST_F(DownloadTest, EmptyFileAndEmptySelection) {
    fake_camera::Server server([](const Request&, Connection& c) { c.Write(Reply(200, "")); });
    fake_camera::AddressRedirect redirect(server.Port());
    fake_camera::EventQueue<Report> reports;
    CDLThread worker(2, folder_.Path(), std::nullopt);
    ASSERT_TRUE(worker.Start(nullptr));
    StartJob(worker, {{"/DCIM/E.JPG", "E.JPG"}}, reports);
    // The whole list is compared: an empty file sends no progress, just the closing 100.
    EXPECT_EQ(UntilDone(reports), (std::vector<Report>{{0, 100, 1}}));
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() + "E.JPG"));
    EXPECT_EQ(std::filesystem::file_size(folder_.Path() + "E.JPG"), 0u);

    CDLThread idle(2, folder_.Path(), std::nullopt);
    ASSERT_TRUE(idle.Start(nullptr));
    StartJob(idle, {}, reports);
    // No file belongs to this report, hence index -1.
    EXPECT_EQ(UntilDone(reports), (std::vector<Report>{{-1, kDownloadNothing, 1}}));
}

TEST_F(DownloadTest, CameraNamesStayInsideTheFolder) {
    // The leaf is what follows the last '/' or '\\'. Names whose leaf is empty, ".", ".." or holds
    // a line break give no file name at all, as does a missing name.
    const struct {
        std::optional<std::string> name;
        std::optional<std::string> leaf;
    } cases[] = {
        {"/DCIM/100/A.MP4", "A.MP4"}, {"A.MP4", "A.MP4"},      {"../../evil.JPG", "evil.JPG"}, {"..\\..\\evil.JPG", "evil.JPG"},
        {"/", std::nullopt},          {"", std::nullopt},      {"/DCIM/..", std::nullopt},     {".", std::nullopt},
        {"a/b\nc", std::nullopt},     {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("(null)"));
        EXPECT_EQ(CDLThread::LocalFileName(c.name), c.leaf);
    }

    fake_camera::Server server([](const Request&, Connection& c) { c.Write(Reply(200, "data")); });
    fake_camera::AddressRedirect redirect(server.Port());
    fake_camera::TempFolder outer("outer");
    // The download folder sits inside another temporary one, so a file that climbed out through
    // ".." would show up in outer.Names().
    const std::string inner = outer.Path() + "inner/";
    std::filesystem::create_directories(inner);
    fake_camera::EventQueue<Report> reports;
    CDLThread worker(2, inner, std::nullopt);
    ASSERT_TRUE(worker.Start(nullptr));
    // "../X.JPG" is reduced to its leaf and saved, whereas "/DCIM/.." leaves no usable name and
    // that file fails.
    StartJob(worker, {{"/DCIM/X.JPG", "../X.JPG"}, {"/DCIM/Y.JPG", "/DCIM/.."}}, reports);
    EXPECT_EQ(UntilDone(reports).back(), (Report{0, 100, 1}));
    EXPECT_EQ(UntilDone(reports).back(), (Report{1, kDownloadFailed, 1}));
    EXPECT_EQ(outer.Names(), std::vector<std::string>{"inner"});
    EXPECT_EQ(fake_camera::ReadFile(inner + "X.JPG"), "data");
}

TEST_F(DownloadTest, SaveAsWhenTheFolderCannotTakeTheFile) {
    fake_camera::Server server([](const Request&, Connection& c) { c.Write(Reply(200, "movie")); });
    fake_camera::AddressRedirect redirect(server.Port());
    fake_camera::TempFolder chosen_folder("chosen");
    const std::string chosen = chosen_folder.Path() + "mine.mp4";
    { std::ofstream(chosen) << "replaced with the user's consent"; }
    // The worker does not create this folder, which is what makes it turn to the save-as handler.
    const std::string missing = folder_.Path() + "no/such/folder/";

    struct Asked {
        std::string name, extension, start;
    };
    std::vector<Asked> asked;
    // The handler captures this by reference, so resetting it further down turns the same answer
    // into a cancelled dialog.
    std::optional<std::string> answer = chosen;
    fake_camera::EventQueue<Report> reports;
    {
        // The worker is destroyed at the end of this block, before the test reads what the handler
        // recorded.
        CDLThread worker(2, missing, std::nullopt);
        worker.SetSaveAsHandler([&](const std::string& name, const std::string& extension, const std::string& start) {
            asked.push_back({name, extension, start});
            return answer;
        });
        ASSERT_TRUE(worker.Start(nullptr));
        StartJob(worker, {{"/DCIM/M.MP4", "/DCIM/M.MP4"}}, reports);
        EXPECT_EQ(UntilDone(reports).back(), (Report{0, 100, 1}));
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].name, "M.MP4");
    EXPECT_EQ(asked[0].extension, "MP4");
    EXPECT_EQ(asked[0].start, DocumentsFolder() + "/ORVIKA_360_VR/");
    // The folder the dialog starts in exists by the time it is offered.
    EXPECT_TRUE(std::filesystem::is_directory(asked[0].start));
    // A path picked in the dialog is overwritten, while a name clash in the download folder gets a
    // numbered copy instead.
    EXPECT_EQ(fake_camera::ReadFile(chosen), "movie");
    EXPECT_EQ(chosen_folder.Names(), std::vector<std::string>{"mine.mp4"});

    // The user cancels the dialog; without a dialog the file fails.
    answer.reset();
    // A handler that returns nothing counts as cancelled by the user; with no handler set, the
    // same unusable folder is a plain failure.
    for (const bool with_dialog : {true, false}) {
        SCOPED_TRACE(with_dialog);
        CDLThread worker(2, missing, std::nullopt);
        if (with_dialog) worker.SetSaveAsHandler([&](const std::string&, const std::string&, const std::string&) { return answer; });
        ASSERT_TRUE(worker.Start(nullptr));
        StartJob(worker, {{"/DCIM/M.MP4", "/DCIM/M.MP4"}}, reports);
        EXPECT_EQ(UntilDone(reports).back(), (Report{0, with_dialog ? kDownloadCancelled : kDownloadFailed, 1}));
    }
}
