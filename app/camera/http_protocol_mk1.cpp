/*
 * Builds the list and picture requests for port 80 and leaves the transfer and the answer to the
 * base class; query puts the same account and key text behind both, with nothing after the "&"
 * when no key was given.
 */
#include "app/camera/http_protocol_mk1.h"

#include <cstring>
#include <strings.h>

#include "app/camera/camera_http_account.h"
#include "common/base/base64.h"

CHttpProtocolMk1::CHttpProtocolMk1(std::string host, const std::optional<std::string>& keyText)
    : key64_(keyText ? std::optional<std::string>(Base64Encode(*keyText)) : std::nullopt), host_(std::move(host)) {}

std::string CHttpProtocolMk1::query() const { return CCameraHttpAccount::Query() + "&" + key64_.value_or(""); }

void CHttpProtocolMk1::getFileList(HttpListRequest_t& request) {
    fetchFileList(request, {host_, 80, "/?custom=1&" + query()});
}

void CHttpProtocolMk1::getImage(const char* type, HttpImageRequest_t& request) {
    const std::optional<std::string>& path = std::strcmp(type, "SCN") == 0 ? request.file.scnPath : request.file.thmPath;
    std::string body;
    if (path && readHttpFile({host_, 80, *path + "?" + query()}, &body, nullptr) <= 0) body.clear();
    deliverImage(request, std::move(body));
}

std::optional<std::string> CHttpProtocolMk1::makePath(const std::optional<std::string>& path, const char* extension) const {
    std::optional<std::string> made = CHttpProtocolBase::makePath(path, extension);
    if (!made || extension == nullptr || std::strcmp(extension, "SCN") != 0) return made;
    // The prefix is matched without regard to case: "/DCIM/100/A" and "/dcim/100/A" both give
    // "/SCN/100/A", while "/MISC/A" falls through and gives "/SCN/MISC/A".
    if (made->size() >= 5 && ::strncasecmp(made->c_str(), "/DCIM", 5) == 0) return "/SCN" + made->substr(5);
    return "/SCN" + *made;
}
