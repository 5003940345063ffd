/*
 * Reads the file list and pictures over port 80 and gets a movie's first frame through an exchange
 * on two further ports. getImage chooses the way: a screennail whose name does not end in jpg goes
 * to getMovie1stFrame, other pictures to readWithRetry. The movie exchange runs getinfo, seek to
 * frame 0, picture read and stop, each only after the one before it succeeded. A failure ends as
 * an empty body or a null bitmap, so the request is still answered.
 */
#include "app/camera/http_protocol_mk2.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/camera/cam_http_stream.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/clock.h"
#include "platform/base/win_defs.h"

namespace {

constexpr size_t kFirstReadBytes = 256;
constexpr size_t kFrameHeaderBytes = 12;

bool EndsWithJpg(const std::optional<std::string>& name) {
    return name && name->size() >= 3 && ::strcasecmp(name->c_str() + name->size() - 3, "jpg") == 0;
}

// Reads until `wanted` bytes are in `out` or the body ends; false on a failure.
bool ReadUpTo(CCamHttpStream& request, std::string& out, size_t wanted) {
    char chunk[65536];
    while (out.size() < wanted) {
        const int64_t n = request.Read(chunk, std::min(sizeof(chunk), wanted - out.size()));
        if (n == 0) return true;
        // A failure that is neither of the network nor a cancel counts as the end of the body, so
        // callers must check how much arrived.
        if (n < 0) return !request.IsNetworkFailure() && !request.IsCancelled();
        out.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

CHttpProtocolMk2::CHttpProtocolMk2(std::string host) : host_(std::move(host)) {}

void CHttpProtocolMk2::getFileList(HttpListRequest_t& request) { fetchFileList(request, {host_, 80, "/?custom=1"}); }

FileListResult CHttpProtocolMk2::parseXML(const char* document, std::vector<reviewfileinfo::FileInfo_t>& files) {
    return parseFileList(document, files, FileListDialect::kSecond);
}

std::string CHttpProtocolMk2::readWithRetry(const std::string& object) {
    std::string body;
    for (int attempt = 0; attempt < kAttempts && !isCancelled(); ++attempt) {
        int status = 0;
        body.clear();
        if (readHttpFile({host_, 80, object}, &body, &status) <= 0) body.clear();
        // Only a 404 is asked again; any other status, or none, ends the loop. With 5 attempts and
        // a 100 ms pause after each, a file that stays missing costs about 500 ms of pauses on top
        // of the requests.
        if (status != 404) break;
        platform::SleepMs(kRetryDelayMs);
    }
    return body;
}

void CHttpProtocolMk2::getImage(const char* type, HttpImageRequest_t& request) {
    const bool screennail = std::strcmp(type, "SCN") == 0;
    // A record with no name, or with one under three characters, also takes the movie path.
    if (screennail && !EndsWithJpg(request.file.name)) {
        std::unique_ptr<CCameraBitmap> frame = getMovie1stFrame(request);
        request.Answer(std::move(frame));
        return;
    }
    // The screennail of a photo is read from the photo's own path; thmPath serves the other types.
    const std::optional<std::string>& path = screennail ? request.file.path : request.file.thmPath;
    deliverImage(request, path ? readWithRetry(*path) : std::string());
}

bool CHttpProtocolMk2::openRequest(CCamHttpStream& request, const ReadHttpFile_t& target, const char* agent,
                                   uint32_t timeout_ms) {
    if (request.Open(target.host, static_cast<uint16_t>(target.port), target.object, agent, "Accept: */*\r\n", timeout_ms))
        return true;
    ReportStreamFailure(request);
    return false;
}

bool CHttpProtocolMk2::control(const std::string& object) {
    CCamHttpStream request;
    prepareRequest(request, 0);
    if (!openRequest(request, {host_, kControlPort, object}, "DVClient", kFrameTimeoutMs)) return false;
    int status = 0;
    readBody(request, nullptr, &status);
    return isSuccess(status);
}

std::unique_ptr<CCameraBitmap> CHttpProtocolMk2::getMovie1stFrame(HttpImageRequest_t& request) {
    try {
        if (!request.file.path) throw SetException(QIV_HERE, E_POINTER);
        const std::string& path = *request.file.path;
        if (!control(path + "?cmd=getinfo")) throw SetException(QIV_HERE, E_FAIL);
        if (!control(path + "?cmd=seek&frame=0")) throw SetException(QIV_HERE, E_FAIL);
        std::string picture;
        int status = 0;
        // The status decides here, not the returned length: a 2xx answer without a usable picture
        // still goes on to the stop commands and gives null only afterwards.
        getSingleUpBody({host_, kPicturePort, ""}, &picture, &status);
        if (!isSuccess(status)) throw SetException(QIV_HERE, status);
        bool stopped = false;
        // The pause comes before each send, so ten refused stops take at least 2 s. A cancel ends
        // the loop with stopped still false, and the picture is then given up.
        for (int send = 0; send < kStopSends && !stopped && !isCancelled(); ++send) {
            platform::SleepMs(kStopDelayMs);
            stopped = control(path + "?cmd=stop");
            if (!stopped) LogPrint(1, QIV_HERE, "retry\n");
        }
        if (!stopped) throw SetException(QIV_HERE, E_FAIL);
        if (picture.empty()) return nullptr;
        return std::make_unique<CCameraBitmap>(std::vector<uint8_t>(picture.begin(), picture.end()), request.use);
    } catch (const CQivException& e) {
        LogException(e);
        return nullptr;
    }
}

int64_t CHttpProtocolMk2::getSingleUpBody(const ReadHttpFile_t& file, std::string* body, int* status) {
    if (status != nullptr) *status = 0;
    CCamHttpStream request;
    prepareRequest(request, file.deadlineMs);
    if (!openRequest(request, file, kUserAgent, kFrameTimeoutMs)) return -1;
    if (!request.ReceiveResponse()) {
        if (request.IsNetworkFailure()) ReportStreamFailure(request);
        return -1;
    }
    if (status != nullptr) *status = request.StatusCode();
    if (!isSuccess(request.StatusCode()) || request.StatusCode() == 204) return -1;
    if (request.ContentLength()) return readBody(request, body, nullptr);

    // A multipart stream: the first part's length comes from its own header, and the picture
    // follows a frame header of the camera behind the blank line.
    std::string head;
    // The length field and the blank line must both lie within these 256 bytes, or the searches
    // below fail and the result is -1.
    if (!ReadUpTo(request, head, kFirstReadBytes)) return -1;
    const size_t length_at = head.find("Content-length:");
    const size_t blank_at = head.find("\r\n\r\n");
    if (length_at == std::string::npos || blank_at == std::string::npos) return -1;
    const long long length = std::strtoll(head.c_str() + length_at + std::strlen("Content-length:"), nullptr, 10);
    if (length < 0) return -1;
    // The length is the camera's word: a picture larger than any it makes is refused unread.
    if (static_cast<unsigned long long>(length) > kMaxPictureBytes) {
        LogPrint(1, QIV_HERE, "picture of %lld bytes refused (at most %zu)\n", length, kMaxPictureBytes);
        return kBodyTooLarge;
    }
    // With the blank line at offset 60 the picture starts at 60 + 4 + 12 = 76, and a full 256-byte
    // head already holds up to 180 bytes of it. When the head ends before that offset, the rest of
    // the frame header is read and dropped first.
    const size_t picture_at = blank_at + 4 + kFrameHeaderBytes;
    std::string picture;
    picture.reserve(static_cast<size_t>(length));
    if (picture_at < head.size()) picture = head.substr(picture_at, static_cast<size_t>(length));
    else if (picture_at > head.size()) {
        std::string skipped;
        if (!ReadUpTo(request, skipped, picture_at - head.size())) return -1;
    }
    // Reads only what the head did not supply, and nothing when it held the whole picture. A
    // stream that ends early still gives true, so received can be less than length.
    if (!ReadUpTo(request, picture, static_cast<size_t>(length))) return -1;
    const auto received = static_cast<int64_t>(picture.size());
    if (body != nullptr) *body = std::move(picture);
    return received;
}
