#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/camera/file_info.h"
#include "app/camera/file_list_parser.h"
#include "app/camera/http_requests.h"

class CCamHttpStream;

// One camera generation's HTTP dialect: its file list, pictures and the decoding of its file-list
// document. Used only on the "HttpThread" (one request at a time).
class CHttpProtocolBase {
public:
    // Largest answers taken from the camera: an answer beyond them is refused as a whole, so that
    // a camera sending without end cannot fill the memory or hold the worker for ever.
    static constexpr size_t kMaxListBytes = 32u << 20;
    static constexpr size_t kMaxPictureBytes = 8u << 20;
    // Most FILE elements a file list may hold.
    static constexpr size_t kMaxFileRecords = 50000;
    // readHttpFile and readBody: the answer was larger than its cap.
    static constexpr int64_t kBodyTooLarge = -2;

    // Longest a whole answer may take, however the camera paces it: a file list (which may be
    // large; its progress shows) and any other answer (thumbnail, screennail, photo, the steps of a
    // movie's first frame).
    static constexpr uint32_t kListDeadlineMs = 120000;
    static constexpr uint32_t kPictureDeadlineMs = 60000;
    static uint32_t ListDeadlineMs();
    static uint32_t PictureDeadlineMs();
    // Test hook: both deadlines; 0 restores a default.
    static void SetDeadlinesForTesting(uint32_t list_ms, uint32_t picture_ms);

    // One GET: the camera's host (IPv4 address), port and object path with its query, the
    // largest body taken and the deadline of the whole answer (0: PictureDeadlineMs()).
    struct ReadHttpFile_t {
        std::string host;
        int32_t port = 80;
        std::string object;
        size_t maxBytes = kMaxPictureBytes;
        uint32_t deadlineMs = 0;
    };

    // The request the worker runs now: whether its requester cancelled it, and whom to tell how
    // much of the answer has come. Set by the worker before each request.
    struct RequestContext_t {
        HttpCancelToken_t cancel;
        FileListProgressCB_t progress = nullptr;
        void* user = nullptr;
    };
    void SetRequestContext(RequestContext_t context) { context_ = std::move(context); }
    bool isCancelled() const { return context_.cancel && context_.cancel->load(); }

    CHttpProtocolBase() = default;
    CHttpProtocolBase(const CHttpProtocolBase&) = delete;
    CHttpProtocolBase& operator=(const CHttpProtocolBase&) = delete;
    virtual ~CHttpProtocolBase() = default;

    // Reads the list and calls request.fn (when set) with the records, or (-1, null).
    virtual void getFileList(HttpListRequest_t& request) = 0;
    // type "THM" or "SCN". Calls request.fn (when set) with the picture or null.
    virtual void getImage(const char* type, HttpImageRequest_t& request) = 0;

    virtual bool isSuccess(int status) const;  // 200 to 299

    // One GET. Returns the body length (0 for 204) and hands the body out when asked; -1 when no
    // body came (no connection, a failed send, a status outside 200..299, an answer that cannot be
    // read or that ended before its length or last chunk, the deadline passed, the request was
    // cancelled), kBodyTooLarge (logged, no body) when it was longer than file.maxBytes. Every
    // failure but a cancel and a status outside 200..299 is reported (ReportStreamFailure).
    virtual int64_t readHttpFile(const ReadHttpFile_t& file, std::string* body, int* status);
    // Reads the answer of a sent request as readHttpFile describes, taking at most max_bytes.
    virtual int64_t readBody(CCamHttpStream& request, std::string* body, int* status,
                             size_t max_bytes = kMaxPictureBytes);

    // `path` up to its last "." followed by "." and `extension` (appended when the path has no
    // "."); a plain copy without an extension; nothing for no path.
    virtual std::optional<std::string> makePath(const std::optional<std::string>& path, const char* extension) const;

    // Appends one record per FILE element of the document (ParseFileList). The array is unchanged
    // unless the result is kRead: a document that could not be opened, that holds more than
    // kMaxFileRecords files, that is no file list, that breaks off inside its root element or that
    // is not well formed.
    virtual FileListResult parseXML(const char* document, std::vector<reviewfileinfo::FileInfo_t>& files);

    // Receives the text of a network failure (at most 2048 characters) on the worker thread; the
    // program shows it in a message box. Without one the text is logged. Process-wide.
    using NetworkErrorHandler = std::function<void(const std::string& text)>;
    static void SetNetworkErrorHandler(NetworkErrorHandler handler);
    // Hands the text to that handler (cut to 2048 characters). Any thread.
    static void ReportNetworkError(const std::string& text);
    // Reports the failure of a camera request in the user's language (CCamHttpStream::ErrorText)
    // and logs what failed where.
    static void ReportStreamFailure(const CCamHttpStream& request);
    // The refusals of a file list too large to take: string-table texts with the limit in place
    // of "%s".
    static constexpr uint32_t kListTooLargeTextId = 2035;
    static constexpr uint32_t kTooManyFilesTextId = 2036;

    static constexpr const char* kUserAgent = "Playback";
    static constexpr uint32_t kTimeoutMs = 30000;

protected:
    // Makes `request` end at the deadline (0: PictureDeadlineMs()) and when the current request
    // is cancelled. Before Open.
    void prepareRequest(CCamHttpStream& request, uint32_t deadline_ms) const;
    FileListResult parseFileList(const char* document, std::vector<reviewfileinfo::FileInfo_t>& files,
                                 FileListDialect dialect);
    // GET of the list object (at most kMaxListBytes), decoded with parseXML, reported through
    // request.fn. A list too large to take, a 2xx answer that is no file list (also an empty one;
    // 204 is the camera's "nothing"), a list that breaks off and one that is not well formed are
    // reported as a network error is.
    void fetchFileList(HttpListRequest_t& request, const ReadHttpFile_t& file);
    // Calls request.fn with a picture of the bytes, or null when there are none.
    static void deliverImage(HttpImageRequest_t& request, std::string bytes);

    RequestContext_t context_;
};
