/*
 * Asks a camera on port 80 for its file list and for single pictures; a missing path or a failed
 * read still reaches deliverImage, with an empty body, so no request is dropped here.
 */
#include "app/camera/http_protocol_mk3.h"

CHttpProtocolMk3::CHttpProtocolMk3(std::string host) : host_(std::move(host)) {}

void CHttpProtocolMk3::getFileList(HttpListRequest_t& request) { fetchFileList(request, {host_, 80, "/?cmd=filelist"}); }

void CHttpProtocolMk3::getImage(const char* type, HttpImageRequest_t& request) {
    std::string body;
    if (request.file.path) {
        const std::string object = *request.file.path + "/?cmd=get&type=" + type + "&dcfIdx=" + std::to_string(request.file.dcfIndex);
        if (readHttpFile({host_, 80, object}, &body, nullptr) <= 0) body.clear();
    }
    deliverImage(request, std::move(body));
}
