/*
 * Fetches the camera's answers over HTTP and turns them into file records or pictures for the
 * requester's callback. A list request runs from fetchFileList through readHttpFile, which opens
 * the connection, and readBody, which collects the body piece by piece under a size cap, to
 * parseXML. Stream failures are reported where they happen and come back as a negative number,
 * while a body over its cap is left to the caller to report. The cancel token and the progress
 * callback come from context_, so the context must be set before a request starts.
 */
#include "app/camera/http_protocol_base.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "app/camera/cam_http_stream.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/win_defs.h"
#include "platform/xml/xml_reader.h"
#include "resources/string_table.h"

namespace {

std::mutex g_error_mutex;
CHttpProtocolBase::NetworkErrorHandler g_error_handler;

// Also sets how finely progress is told, since it is called once after each piece read.
constexpr size_t kPieceBytes = 0x80000;
constexpr size_t kMaxErrorText = 2048;

std::atomic<uint32_t> g_list_deadline_ms{CHttpProtocolBase::kListDeadlineMs};
std::atomic<uint32_t> g_picture_deadline_ms{CHttpProtocolBase::kPictureDeadlineMs};

// An answer that could not be taken whole: the user hears why (a network failure, or an answer
// that cannot be read or ended early), unless the requester cancelled it.
int64_t FailedAnswer(const CCamHttpStream& request) {
    if (request.IsCancelled()) LogPrint(1, QIV_HERE, "cancelled\n");
    else CHttpProtocolBase::ReportStreamFailure(request);
    return -1;
}

}  // namespace

uint32_t CHttpProtocolBase::ListDeadlineMs() { return g_list_deadline_ms.load(); }
uint32_t CHttpProtocolBase::PictureDeadlineMs() { return g_picture_deadline_ms.load(); }

void CHttpProtocolBase::SetDeadlinesForTesting(uint32_t list_ms, uint32_t picture_ms) {
    g_list_deadline_ms.store(list_ms != 0 ? list_ms : kListDeadlineMs);
    g_picture_deadline_ms.store(picture_ms != 0 ? picture_ms : kPictureDeadlineMs);
}

void CHttpProtocolBase::prepareRequest(CCamHttpStream& request, uint32_t deadline_ms) const {
    request.SetDeadline(deadline_ms != 0 ? deadline_ms : PictureDeadlineMs());
    // The check holds its own reference to the token, so it stays valid even if context_ is
    // replaced.
    if (context_.cancel) request.SetCancelCheck([cancel = context_.cancel] { return cancel->load(); });
}

void CHttpProtocolBase::SetNetworkErrorHandler(NetworkErrorHandler handler) {
    std::lock_guard lock(g_error_mutex);
    g_error_handler = std::move(handler);
}

void CHttpProtocolBase::ReportNetworkError(const std::string& text) {
    const std::string shown = text.substr(0, kMaxErrorText);
    NetworkErrorHandler handler;
    {
        std::lock_guard lock(g_error_mutex);
        // The handler is copied under the lock and called outside it, so one that blocks, as a
        // message box does, holds up no other thread, and it may itself set a new handler.
        handler = g_error_handler;
    }
    if (handler)
        handler(shown);
    else
        LogPrint(1, QIV_HERE, "%s\n", shown.c_str());
}

void CHttpProtocolBase::ReportStreamFailure(const CCamHttpStream& request) {
    LogPrint(1, QIV_HERE, "%s\n", request.LogText().c_str());
    ReportNetworkError(request.ErrorText());
}

bool CHttpProtocolBase::isSuccess(int status) const { return status >= 200 && status <= 299; }

int64_t CHttpProtocolBase::readHttpFile(const ReadHttpFile_t& file, std::string* body, int* status) {
    // Cleared first, so a caller reads 0 rather than an old value when no response arrives.
    if (status != nullptr) *status = 0;
    CCamHttpStream request;
    prepareRequest(request, file.deadlineMs);
    if (!request.Open(file.host, static_cast<uint16_t>(file.port), file.object, kUserAgent,
                      "Content-Type: application/x-www-form-urlencoded\r\n", kTimeoutMs)) {
        ReportStreamFailure(request);
        return -1;
    }
    return readBody(request, body, status, file.maxBytes);
}

int64_t CHttpProtocolBase::readBody(CCamHttpStream& request, std::string* body, int* status, size_t max_bytes) {
    if (!request.ReceiveResponse()) return FailedAnswer(request);
    if (status != nullptr) *status = request.StatusCode();
    // A refused status is not reported to the user here; the caller can tell it from a lost
    // connection by the status already stored.
    if (!isSuccess(request.StatusCode())) return -1;
    // A 204 has no body by definition, so nothing is read and *body is left as it was.
    if (request.StatusCode() == 204) return 0;

    const auto length = request.ContentLength();
    // Checked before any of the body is read, so an oversized answer costs no transfer. The
    // comparison is unsigned, so a negative length would count as huge and be refused as well.
    if (length && static_cast<uint64_t>(*length) > max_bytes) {
        LogPrint(1, QIV_HERE, "answer of %lld bytes refused (at most %zu)\n", static_cast<long long>(*length), max_bytes);
        return kBodyTooLarge;
    }
    std::string received;
    // The check above bounds this allocation by max_bytes, whatever length the camera announces.
    if (length) received.reserve(static_cast<size_t>(*length));
    std::string piece(kPieceBytes, '\0');
    for (;;) {
        const int64_t n = request.Read(piece.data(), piece.size());
        if (n == 0) break;
        // A body cut short is no answer either: its last record or picture would be a piece of
        // one the camera did not send.
        if (n < 0) return FailedAnswer(request);
        // Needed besides the first check because an answer may come without a length. A body of
        // exactly max_bytes still passes: with the 32 MiB list cap, 64 full pieces of 512 KiB fit
        // and one more byte is refused.
        if (received.size() + static_cast<size_t>(n) > max_bytes) {
            LogPrint(1, QIV_HERE, "answer longer than %zu bytes refused\n", max_bytes);
            return kBodyTooLarge;
        }
        received.append(piece.data(), static_cast<size_t>(n));
        if (context_.progress != nullptr)
            context_.progress(static_cast<int64_t>(received.size()), length ? *length : -1, context_.user);
    }
    // Taken before the move, after which the string's contents are unspecified. The caller's body
    // is written only here, so a failed read never leaves part of an answer in it.
    const auto received_length = static_cast<int64_t>(received.size());
    if (body != nullptr) *body = std::move(received);
    return received_length;
}

std::optional<std::string> CHttpProtocolBase::makePath(const std::optional<std::string>& path, const char* extension) const {
    if (!path) return std::nullopt;
    if (extension == nullptr) return path;
    // With extension "THM", "A/B.JPG" is cut at the dot and gives "A/B.THM"; "A/B" has no dot, is
    // kept whole and gives the same.
    const size_t dot = path->rfind('.');
    return (dot == std::string::npos ? *path : path->substr(0, dot)) + "." + extension;
}

FileListResult CHttpProtocolBase::parseXML(const char* document, std::vector<reviewfileinfo::FileInfo_t>& files) {
    return parseFileList(document, files, FileListDialect::kFirstOrThird);
}

FileListResult CHttpProtocolBase::parseFileList(const char* document, std::vector<reviewfileinfo::FileInfo_t>& files,
                                                FileListDialect dialect) {
    // Wrapped in a lambda so that the parser calls the virtual makePath and a dialect's override
    // takes effect.
    const auto make_path = [this](const std::optional<std::string>& path, const char* extension) {
        return makePath(path, extension);
    };
    const FileListResult result = ParseFileList(document, dialect, make_path, kMaxFileRecords, files);
    // Only these two results are logged here; fetchFileList tells the user about the other
    // failures.
    if (result == FileListResult::kCannotOpen) LogException(SetException(QIV_HERE, E_FAIL));
    if (result == FileListResult::kTooManyFiles) {
        LogPrint(1, QIV_HERE, "file list with more than %u files refused\n", static_cast<unsigned>(kMaxFileRecords));
    }
    return result;
}

void CHttpProtocolBase::fetchFileList(HttpListRequest_t& request, const ReadHttpFile_t& file) {
    std::string body;
    std::vector<reviewfileinfo::FileInfo_t> files;
    // Works on a copy, so the list limits replace whatever cap and deadline the caller's request
    // held.
    ReadHttpFile_t list = file;
    list.maxBytes = kMaxListBytes;
    list.deadlineMs = ListDeadlineMs();
    int status = 0;
    const int64_t read = readHttpFile(list, &body, &status);
    // A result of -1 needs no message here, since readHttpFile has already reported what is to be
    // reported. The shift turns bytes into MiB for the text: 33554432 >> 20 is 32.
    if (read == kBodyTooLarge) {
        ReportNetworkError(resources::LoadResString(kListTooLargeTextId, std::to_string(kMaxListBytes >> 20)));
    } else if (read >= 0 && status != 204) {
        switch (parseXML(body.c_str(), files)) {
            case FileListResult::kTooManyFiles:
                ReportNetworkError(resources::LoadResString(kTooManyFilesTextId, std::to_string(kMaxFileRecords)));
                break;
            // Answers that came whole by HTTP's account and still cannot be used: the user reads
            // them as those HTTP itself finds (a bad head, a body cut before its length).
            case FileListResult::kNotAList:
                LogPrint(1, QIV_HERE, "the answer of %lld bytes is no file list\n", static_cast<long long>(read));
                ReportNetworkError(resources::LoadResString(CCamHttpStream::TextIdOf(CCamHttpStream::Failure::kMalformed)));
                break;
            case FileListResult::kMalformed:
                LogPrint(1, QIV_HERE, "the file list of %lld bytes is not well formed\n", static_cast<long long>(read));
                ReportNetworkError(resources::LoadResString(CCamHttpStream::TextIdOf(CCamHttpStream::Failure::kMalformed)));
                break;
            case FileListResult::kEndedEarly:
                LogPrint(1, QIV_HERE, "the file list breaks off after %lld bytes\n", static_cast<long long>(read));
                ReportNetworkError(resources::LoadResString(CCamHttpStream::TextIdOf(CCamHttpStream::Failure::kShortBody)));
                break;
            // Neither needs a message: one is success, the other was logged by parseFileList.
            case FileListResult::kRead:
            case FileListResult::kCannotOpen:
                break;
        }
    }
    body = std::string();  // the records are taken; the document goes before they are copied
    if (request.fn == nullptr) return;
    // Every failure above arrives here with no records, just like a camera that holds no files, so
    // the requester gets the same (-1, null) for both.
    if (files.empty()) {
        request.Answer(-1, nullptr);
        return;
    }
    // Answer takes ownership of a plain array, so the records are copied out of the vector one by
    // one.
    auto copies = std::make_unique<reviewfileinfo::FileInfo_t[]>(files.size());
    for (size_t k = 0; k < files.size(); ++k) copies[k].Assign(files[k]);
    request.Answer(static_cast<int>(files.size()), std::move(copies));
}

void CHttpProtocolBase::deliverImage(HttpImageRequest_t& request, std::string bytes) {
    if (request.fn == nullptr) return;
    // An empty string stands for "no picture". As a failed read leaves its body untouched, a
    // string that started empty can be passed on without a separate check.
    if (bytes.empty()) {
        request.Answer(nullptr);
        return;
    }
    request.Answer(std::make_unique<CCameraBitmap>(std::vector<uint8_t>(bytes.begin(), bytes.end()), request.use));
}
