#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/camera/http_protocol_base.h"

// Second-generation cameras: the list names each file and its thumbnail; a movie's first frame
// is asked for on the control port and read from the picture port.
class CHttpProtocolMk2 : public CHttpProtocolBase {
public:
    explicit CHttpProtocolMk2(std::string host);

    void getFileList(HttpListRequest_t& request) override;
    void getImage(const char* type, HttpImageRequest_t& request) override;
    // Adds NAME and THMPATH; the screennail is the thumbnail.
    FileListResult parseXML(const char* document, std::vector<reviewfileinfo::FileInfo_t>& files) override;

    // Opens a GET with "Accept: */*" on the target's host and port.
    virtual bool openRequest(CCamHttpStream& request, const ReadHttpFile_t& target, const char* agent, uint32_t timeout_ms);
    // The first frame of the movie of `request.file`: null when any step of the exchange fails.
    virtual std::unique_ptr<CCameraBitmap> getMovie1stFrame(HttpImageRequest_t& request);
    // One picture from the picture port: the body, or the first part of a multipart stream
    // without its 12-byte frame header. Returns the picture length, -1 when none.
    virtual int64_t getSingleUpBody(const ReadHttpFile_t& file, std::string* body, int* status);

    static constexpr uint16_t kControlPort = 9178;
    static constexpr uint16_t kPicturePort = 9176;
    static constexpr uint32_t kFrameTimeoutMs = 3000;
    static constexpr int kAttempts = 5;          // of a thumbnail or photo answered 404
    static constexpr uint32_t kRetryDelayMs = 100;
    static constexpr int kStopSends = 10;
    static constexpr uint32_t kStopDelayMs = 200;

private:
    // GET with the repeats on 404.
    std::string readWithRetry(const std::string& object);
    // One GET on the control port whose body is dropped; true on 2xx.
    bool control(const std::string& object);

    std::string host_;
};
