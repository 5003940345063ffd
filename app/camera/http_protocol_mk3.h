#pragma once
#include <string>

#include "app/camera/http_protocol_base.h"

// Third-generation cameras: pictures are asked for by path, type and DCF index.
class CHttpProtocolMk3 : public CHttpProtocolBase {
public:
    explicit CHttpProtocolMk3(std::string host);

    void getFileList(HttpListRequest_t& request) override;
    void getImage(const char* type, HttpImageRequest_t& request) override;

private:
    std::string host_;
};
