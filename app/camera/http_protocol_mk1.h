#pragma once
#include <optional>
#include <string>

#include "app/camera/http_protocol_base.h"

// First-generation cameras: every request carries the camera account and the Base64 form of the
// camera key text; screennails live in a tree parallel to /DCIM under /SCN.
class CHttpProtocolMk1 : public CHttpProtocolBase {
public:
    // keyText: the camera key text as the link read it, or nothing.
    CHttpProtocolMk1(std::string host, const std::optional<std::string>& keyText);

    void getFileList(HttpListRequest_t& request) override;
    void getImage(const char* type, HttpImageRequest_t& request) override;
    // As the base; for "SCN" a leading "/DCIM" becomes "/SCN", any other path gets "/SCN" in front.
    std::optional<std::string> makePath(const std::optional<std::string>& path, const char* extension) const override;

private:
    std::string query() const;  // account and key, without the "?"

    std::optional<std::string> key64_;
    std::string host_;
};
