#include "app/camera/http_protocol_base.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "app/camera/cam_http_stream.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/win_defs.h"
#include "platform/xml/xml_reader.h"

namespace {

std::mutex g_error_mutex;
CHttpProtocolBase::NetworkErrorHandler g_error_handler;

constexpr size_t kPieceBytes = 0x80000;
constexpr size_t kMaxErrorText = 2048;
// A length the camera announces is only a hint for the first allocation.
constexpr int64_t kMaxReserveBytes = 16 << 20;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y)); });
}

// As the C library's decimal conversion: leading blanks and a sign, stops at the first non-digit,
// 0 without digits, saturating.
int64_t ParseDecimal64(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

int32_t ParseDecimal32(const std::string& text) {
    return static_cast<int32_t>(std::clamp<int64_t>(ParseDecimal64(text), INT32_MIN, INT32_MAX));
}

void StoreTimeCode(reviewfileinfo::FileInfo_t& file, int32_t value) {
    if (value == 0) return;
    const auto v = static_cast<uint32_t>(value);
    file.year = static_cast<int32_t>((v >> 25) + 1980);
    file.month = static_cast<int32_t>((v >> 21) & 15);
    file.day = static_cast<int32_t>((v >> 16) & 31);
    file.hour = static_cast<int32_t>((v >> 11) & 31);
    file.minute = static_cast<int32_t>((v >> 5) & 63);
    file.second = static_cast<int32_t>((v & 31) * 2);
}

int32_t ImageTypeCode(int32_t value) {
    switch (value) {
        case 1: return 0;
        case 2: return 2;
        case 3: return 1;
        default: return 3;
    }
}

}  // namespace

void CHttpProtocolBase::SetNetworkErrorHandler(NetworkErrorHandler handler) {
    std::lock_guard lock(g_error_mutex);
    g_error_handler = std::move(handler);
}

void CHttpProtocolBase::ReportNetworkError(const std::string& text) {
    const std::string shown = text.substr(0, kMaxErrorText);
    NetworkErrorHandler handler;
    {
        std::lock_guard lock(g_error_mutex);
        handler = g_error_handler;
    }
    if (handler)
        handler(shown);
    else
        LogPrint(1, QIV_HERE, "%s\n", shown.c_str());
}

bool CHttpProtocolBase::isSuccess(int status) const { return status >= 200 && status <= 299; }

int64_t CHttpProtocolBase::readHttpFile(const ReadHttpFile_t& file, std::string* body, int* status) {
    if (status != nullptr) *status = 0;
    CCamHttpStream request;
    if (!request.Open(file.host, static_cast<uint16_t>(file.port), file.object, kUserAgent,
                      "Content-Type: application/x-www-form-urlencoded\r\n", kTimeoutMs)) {
        ReportNetworkError(request.ErrorText());
        return -1;
    }
    return readBody(request, body, status);
}

int64_t CHttpProtocolBase::readBody(CCamHttpStream& request, std::string* body, int* status) {
    if (!request.ReceiveResponse()) {
        if (request.IsNetworkFailure()) ReportNetworkError(request.ErrorText());
        return -1;
    }
    if (status != nullptr) *status = request.StatusCode();
    if (!isSuccess(request.StatusCode())) return -1;
    if (request.StatusCode() == 204) return 0;

    std::string received;
    if (const auto length = request.ContentLength()) received.reserve(static_cast<size_t>(std::min(*length, kMaxReserveBytes)));
    std::string piece(kPieceBytes, '\0');
    for (;;) {
        const int64_t n = request.Read(piece.data(), piece.size());
        if (n == 0) break;
        if (n < 0) {
            // A body cut short keeps what arrived; a failing network yields none.
            if (request.IsNetworkFailure()) {
                ReportNetworkError(request.ErrorText());
                return -1;
            }
            break;
        }
        received.append(piece.data(), static_cast<size_t>(n));
    }
    const auto length = static_cast<int64_t>(received.size());
    if (body != nullptr) *body = std::move(received);
    return length;
}

std::optional<std::string> CHttpProtocolBase::makePath(const std::optional<std::string>& path, const char* extension) const {
    if (!path) return std::nullopt;
    if (extension == nullptr) return path;
    const size_t dot = path->rfind('.');
    return (dot == std::string::npos ? *path : path->substr(0, dot)) + "." + extension;
}

bool CHttpProtocolBase::parseXML(const char* document, std::vector<reviewfileinfo::FileInfo_t>& files) {
    return parseFileList(document, files, Generation::kFirstOrThird);
}

bool CHttpProtocolBase::parseFileList(const char* document, std::vector<reviewfileinfo::FileInfo_t>& files,
                                      Generation generation) {
    platform::XmlReader reader;
    try {
        if (document == nullptr || !reader.OpenMemory(document)) throw SetException(QIV_HERE, E_FAIL);
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }

    int32_t i = 0;
    bool in_file = false;
    std::string current;
    auto close_file = [&] {
        reviewfileinfo::FileInfo_t& file = files.back();
        if (generation == Generation::kSecond) {
            file.scnPath = file.thmPath;
        } else {
            file.name = file.path;
            file.scnPath = makePath(file.path, "SCN");
            file.thmPath = makePath(file.path, "THM");
        }
        in_file = false;
        ++i;
    };

    platform::XmlReader::NodeType type = platform::XmlReader::NodeType::kNone;
    while (reader.Read(&type) == platform::XmlReader::ReadResult::kNode) {
        switch (type) {
            case platform::XmlReader::NodeType::kElement:
                current = reader.LocalName();
                if (EqualsNoCase(current, "FILE")) {
                    files.emplace_back();
                    files.back().index = i;
                    in_file = true;
                    // <FILE/> has no end tag: close it at once so the next FILE gets its own record.
                    if (reader.IsEmptyElement()) close_file();
                }
                break;
            case platform::XmlReader::NodeType::kEndElement:
                current = reader.LocalName();
                if (EqualsNoCase(current, "FILE") && in_file) close_file();
                break;
            case platform::XmlReader::NodeType::kText:
            case platform::XmlReader::NodeType::kCData: {
                const std::string value = reader.Value();
                if (EqualsNoCase(current, "LISTCOUNT")) {
                    LogPrint(1, QIV_HERE, "ListCount:%d\n", ParseDecimal32(value));
                    break;
                }
                if (!in_file) break;
                reviewfileinfo::FileInfo_t& file = files.back();
                if (EqualsNoCase(current, "FPATH")) {
                    file.path = value;
                } else if (EqualsNoCase(current, "SIZE")) {
                    file.size = ParseDecimal32(value);
                } else if (EqualsNoCase(current, "TIMECODE")) {
                    StoreTimeCode(file, ParseDecimal32(value));
                } else if (EqualsNoCase(current, "DCFINDEX")) {
                    file.dcfIndex = ParseDecimal32(value);
                } else if (EqualsNoCase(current, "DURATION")) {
                    file.duration = ParseDecimal64(value);
                } else if (EqualsNoCase(current, "VIEWMODE")) {
                    const int32_t mode = ParseDecimal32(value);
                    file.viewMode = (mode >= 1 && mode <= 3) ? mode : 0;
                } else if (EqualsNoCase(current, "IMGTYPE")) {
                    file.imgType = ImageTypeCode(ParseDecimal32(value));
                } else if (EqualsNoCase(current, "ISTIMELAPSE")) {
                    file.isTimeLapse = ParseDecimal32(value) != 0 ? 1 : 0;
                } else if (EqualsNoCase(current, "ATTR")) {
                    file.attr = ParseDecimal32(value) != 0 ? 1 : 0;
                } else if (EqualsNoCase(current, "HASAUDIO")) {
                    file.hasAudio = ParseDecimal32(value) != 0 ? 1 : 0;
                } else if (EqualsNoCase(current, "WIDTH")) {
                    file.width = ParseDecimal32(value);
                } else if (EqualsNoCase(current, "HEIGHT")) {
                    file.height = ParseDecimal32(value);
                } else if (generation == Generation::kSecond && EqualsNoCase(current, "NAME")) {
                    file.name = value;
                } else if (generation == Generation::kSecond && EqualsNoCase(current, "THMPATH")) {
                    file.thmPath = value;
                }
                break;
            }
            default:
                break;
        }
    }
    return true;
}

void CHttpProtocolBase::fetchFileList(HttpListRequest_t& request, const ReadHttpFile_t& file) {
    std::string body;
    std::vector<reviewfileinfo::FileInfo_t> files;
    if (readHttpFile(file, &body, nullptr) > 0) parseXML(body.c_str(), files);
    if (request.fn == nullptr) return;
    if (files.empty()) {
        request.fn(-1, nullptr, request.user);
        return;
    }
    auto copies = std::make_unique<reviewfileinfo::FileInfo_t[]>(files.size());
    for (size_t k = 0; k < files.size(); ++k) copies[k].Assign(files[k]);
    request.fn(static_cast<int>(files.size()), std::move(copies), request.user);
}

void CHttpProtocolBase::deliverImage(HttpImageRequest_t& request, std::string bytes) {
    if (request.fn == nullptr) return;
    if (bytes.empty()) {
        request.fn(request.file.index, nullptr, request.user);
        return;
    }
    request.fn(request.file.index,
               std::make_unique<CCameraBitmap>(std::vector<uint8_t>(bytes.begin(), bytes.end()), request.use), request.user);
}
