#pragma once
#include <cstdint>
#include <memory>

#include "app/camera/http_protocol_base.h"
#include "common/base/thread_base.h"

// Messages of the "HttpThread"; each wParam record is freed after handling.
inline constexpr uint32_t HTTPREQ_GET_FILE_LIST = WM_APP + 0x10;  // HttpListRequest_t*
inline constexpr uint32_t HTTPREQ_GET_THM = WM_APP + 0x11;        // HttpImageRequest_t*
inline constexpr uint32_t HTTPREQ_GET_SCN = WM_APP + 0x12;        // HttpImageRequest_t*
inline constexpr uint32_t HTTPREQ_SYNC = WM_APP + 0x13;           // none
inline constexpr uint32_t HTTPREQ_SET_PRODUCT = WM_APP + 0x14;    // SetProduct_t*

// The one worker of the process that runs every HTTP request to the camera (file list,
// thumbnails, screennails), one at a time in posting order, in the dialect of the product set
// last. Reached through CHttpPlayback.
class CHttpThread : public CThreadBase {
public:
    static constexpr const char* kHostMk1 = "172.16.0.254";
    static constexpr const char* kHostMk2 = "172.16.0.254";
    static constexpr const char* kHostMk3 = "192.168.0.10";

    CHttpThread();
    ~CHttpThread() override;

protected:
    uint32_t threadProc(void* parameter) override;

private:
    void setProduct(const SetProduct_t& request);

    int32_t product_ = -1;
    std::unique_ptr<CHttpProtocolBase> protocol_;
};
