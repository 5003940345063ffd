/*
 * Talks HTTP to the video service. The token calls are static and open a session of their own; the
 * upload takes two steps over the session given to SetSession. StartVideoResumable sends the
 * title, description and privacy and stores the returned session URL in the record, and
 * PostVideoResumable then streams the file to that URL. Failures inside a call are thrown as
 * CQivException, logged at its end and turned into false; the two upload steps also keep the
 * service's reason and send a notice.
 */
#include "uploader/corv_yt_uploader.h"

#include <picojson.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/regular_file.h"
#include "platform/base/win_defs.h"
#include "platform/net/http_request.h"
#include "platform/net/http_session.h"
#include "platform/net/http_url.h"
#include "uploader/uploader_log.h"
#include "uploader/yt_service_settings.h"

namespace {

constexpr const char* kAgent = "CorvYtUploader";
// These paths are appended to a base address from YtServiceSettings: the code exchange to authUrl,
// the others to apiUrl.
constexpr const char* kTokenCheckPath = "/youtube/v3/channels?part=id&mine=true";
constexpr const char* kCodeExchangePath = "/o/oauth2/token";
constexpr const char* kRefreshPath = "/oauth2/v4/token";
// The part list has to agree with the JSON body: this one goes with a body that has a "snippet",
// the next with a body that has only "status".
constexpr const char* kUploadWithSnippet = "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status,contentDetails";
constexpr const char* kUploadStatusOnly = "/upload/youtube/v3/videos?uploadType=resumable&part=status,contentDetails";

bool Is2xx(int status) { return status >= 200 && status < 300; }

// Tokens travel in a header line: anything but visible ASCII could end the line and add headers.
bool IsHeaderSafe(std::string_view token) {
    // An empty token would leave a bare "Bearer" in the header, so it counts as unusable.
    if (token.empty()) return false;
    for (unsigned char c : token) {
        // Leaves 0x21 to 0x7E. A space, CR, LF, DEL and the bytes of any non-ASCII character are
        // refused.
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return true;
}

// Form values are percent-encoded so that a code, token or setting holding '&' or '=' cannot add
// fields; the characters real values use ('/' included) pass unchanged.
std::string FormEncode(std::string_view value) { return AuthorizationRequest::PercentEncoded(value, "/"); }

// The contents of a JSON string (RFC 8259): quotation mark, reverse solidus and control
// characters escaped, everything else as it is.
std::string JsonEscape(std::string_view text) {
    std::string out;
    // Taken as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative, pass
    // the test for control characters below and be escaped.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof(escape), "\\u%04X", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// Prints twice, first to measure and then into a string of that length. The arguments go through C
// varargs, so strings must be passed as c_str() and integers must match their conversion exactly.
std::string Format(const char* format, auto... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<size_t>(length), '\0');
    // The extra byte is the terminator, which lands on the string's own closing null.
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

// What is left of a request once it is closed. A status can be there although the body was cut
// short; bodyRead tells the two apart.
struct Reply {
    int status = 0;
    bool bodyRead = false;
    std::string body;
    std::optional<std::string> location;
};

// One whole request. Throws the error record (under `function`) when no status came.
Reply Exchange(platform::HttpSession& session, const char* verb, const std::string& url, const std::string& headers,
               std::string_view body, const char* function, int line) {
    platform::HttpRequest request(session, verb, url);
    // Only a request without an answer throws. A refusal such as 401 comes back as a normal Reply,
    // and the caller judges its status.
    if (!request.Send(headers, body) || !request.ReceiveResponse()) {
        LogPrint(1, function, line, "%s request failed: %s\n", verb, request.ErrorText().c_str());
        throw SetException(function, line, E_FAIL);
    }
    Reply reply;
    reply.status = request.StatusCode();
    reply.body = request.ResponseBody();
    // Asked after the body was fetched, so that an error while reading it shows up here.
    reply.bodyRead = request.ErrorText().empty();
    reply.location = request.ResponseHeader("Location");
    return reply;
}

// The service must hand out a session on its own API host: the token goes along with the file.
bool IsOwnSessionUrl(const std::string& session_url, const std::string& api_url) {
    const std::optional<platform::HttpUrl> session = platform::HttpUrl::Parse(session_url);
    const std::optional<platform::HttpUrl> api = platform::HttpUrl::Parse(api_url);
    // Scheme and port count as well as the host, so an https API cannot hand the token on to an
    // http address. The path is free, and an address that cannot be parsed is refused.
    return session && api && session->scheme == api->scheme && session->host == api->host && session->port == api->port;
}

using FileStream = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The video to send, read only when it is a regular file: a named pipe with a video's name would
// hold the upload for ever. Null, logged, when it cannot be opened.
FileStream OpenVideoFile(const std::string& path, const char* function, int line) {
    // The deleter closes the file on every way out, exceptions included; unique_ptr does not call
    // it for a null stream.
    FileStream file(platform::OpenRegularFileStream(path), &std::fclose);
    if (!file) LogPrint(1, function, line, "cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return file;
}

// The size of an open file in bytes; -1 when it cannot be told.
int64_t FileBytes(std::FILE* file) {
    struct stat info {};
    // Asks the open descriptor and not the path, so the size belongs to the very file being read
    // even if the name is replaced meanwhile.
    return ::fstat(::fileno(file), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// The refusal goes to the log with the service's own words (never with the request, which holds
// tokens or secrets).
void LogRefusal(const char* function, int line, int status, const std::string& reason) {
    LogPrint(1, function, line, "the service answered %d: %s\n", status, reason.empty() ? "(no reason given)" : reason.c_str());
}

// The JSON object of a reply; nothing when the body is not one. picojson throws for a number
// beyond a double (1e999): such a reply cannot be read, which must not end the program.
std::optional<picojson::object> ReplyObject(std::string_view body) {
    picojson::value value;
    std::string parse_error;
    try {
        picojson::parse(value, body.begin(), body.end(), &parse_error);
    } catch (const std::overflow_error&) {
        return std::nullopt;
    }
    // Valid JSON of another kind, such as an array or a bare string, is no reply either.
    if (!parse_error.empty() || !value.is<picojson::object>()) return std::nullopt;
    return std::move(value.get<picojson::object>());
}

// The value of a kind 2 notice from the upload. 503 gives 4; 403, 504 and 0 (no answer came) all
// give -1.
int UploadResultCode(int status) {
    switch (status) {
        case 401: return 0;
        case 500: return 1;
        case 501: return 2;
        case 502: return 3;
        case 503: return 4;
        default: return -1;
    }
}

}  // namespace

void CCorvYtUploader::TakeTokens(std::string_view body, std::optional<std::string>* access_token,
                                 std::optional<std::string>* refresh_token) {
    const std::optional<picojson::object> reply = ReplyObject(body);
    if (!reply) return;
    const picojson::object& object = *reply;
    auto take = [&](const char* name, std::optional<std::string>* out) {
        const auto found = object.find(name);
        // A null out skips its name, which is how RefreshToken passes over a refresh token in the
        // reply. The type is tested before get, which must not be called for another type.
        if (out && found != object.end() && found->second.is<std::string>()) *out = found->second.get<std::string>();
    };
    take("access_token", access_token);
    take("refresh_token", refresh_token);
}

std::string CCorvYtUploader::ServiceReason(std::string_view body) {
    const std::optional<picojson::object> reply = ReplyObject(body);
    if (!reply) return std::string();
    const picojson::object& object = *reply;
    auto text_of = [](const picojson::object& from, const char* name) {
        const auto found = from.find(name);
        // A missing field and one that is not a string both read as empty, so the choices below
        // need to test only for emptiness.
        return found != from.end() && found->second.is<std::string>() ? found->second.get<std::string>() : std::string();
    };
    std::string reason;
    const auto error = object.find("error");
    // The two shapes are told apart by the type of "error": an object from the API, a string from
    // a token endpoint.
    if (error != object.end() && error->second.is<picojson::object>()) {
        reason = text_of(error->second.get<picojson::object>(), "message");
    } else if (error != object.end() && error->second.is<std::string>()) {
        const std::string code = error->second.get<std::string>();
        const std::string description = text_of(object, "error_description");
        // Error "invalid_grant" with description "Token expired" gives "Token expired
        // (invalid_grant)"; with only one of them present, that one stands alone.
        reason = description.empty() ? code : code.empty() ? description : description + " (" + code + ")";
    }
    std::string shown;
    for (const char c : reason) {
        // Dropping line breaks keeps the reason on one log line. The cast keeps UTF-8 bytes from
        // 0x80 up, which a signed char would make negative.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) shown += c;
    }
    if (shown.size() > kMaxReasonLength) {
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to where that
        // character begins. With a two-byte character at offsets 299 and 300, the cut goes from
        // 300 to 299 and the character is left out whole.
        size_t cut = kMaxReasonLength;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        shown.resize(cut);
    }
    return shown;
}

// The token is kept as given; the upload calls test it with IsHeaderSafe before they put it in a
// header.
CCorvYtUploader::CCorvYtUploader(std::string_view access_token) : m_pszAccessToken(access_token) {
    ReadUploaderDebugSetting();
}

// Defined here because the header only declares HttpSession, and unique_ptr needs the complete
// type to delete it.
CCorvYtUploader::~CCorvYtUploader() = default;

// Destroys a session set earlier, so it must not be called while a request on that one is running.
void CCorvYtUploader::SetSession(std::unique_ptr<platform::HttpSession> session) { m_hSession = std::move(session); }

// Runs the callback directly, so a slow one holds up the upload. Without a callback nothing
// happens.
void CCorvYtUploader::Notify(int kind, int value) {
    if (m_pfnNotify) m_pfnNotify(kind, value, m_pNotifyContext);
}

const char* CCorvYtUploader::GetPrivacyStatus() const {
    switch (m_nPrivacy) {
        case 0: return "public";
        case 1: return "private";
        // Every value but 0 and 1 ends here, negative ones too. A client whose privacy was never
        // set has 1, private.
        default: return "unlisted";
    }
}

bool CCorvYtUploader::CheckAccessToken(std::string_view access_token) {
    try {
        // Thrown inside the try, so a bad argument is logged and returned as false like any other
        // failure, before anything is sent.
        if (!IsHeaderSafe(access_token)) throw SetException(QIV_HERE, E_INVALIDARG);
        const YtServiceSettings settings = YtServiceSettings::Load();
        platform::HttpSession session(kAgent);
        const std::string headers =
            "Content-Type: application/x-www-form-urlencoded\r\nAuthorization: Bearer " + std::string(access_token);
        const Reply reply = Exchange(session, "GET", settings.apiUrl + kTokenCheckPath, headers, {}, QIV_HERE);
        // False does not say that the token was refused: a failed connection or a body cut short
        // gives the same result.
        return reply.bodyRead && Is2xx(reply.status);
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

bool CCorvYtUploader::GetAccessToken(const AuthorizationGrant& grant, std::optional<std::string>* access_token,
                                     std::optional<std::string>* refresh_token, std::string* reason) {
    // Cleared at once, so the text of an earlier call cannot be taken for this one's.
    if (reason) reason->clear();
    try {
        if (grant.code.empty() || grant.codeVerifier.empty() || grant.redirectUri.empty())
            throw SetException(QIV_HERE, E_INVALIDARG);
        const YtServiceSettings settings = YtServiceSettings::Load();
        // The redirect URI must be the request's own, and the verifier proves that this program
        // made the request the code belongs to (PKCE).
        const std::string body = "code=" + FormEncode(grant.code) + "&client_id=" + FormEncode(settings.clientId) +
                                 "&client_secret=" + FormEncode(settings.clientSecret) +
                                 "&redirect_uri=" + FormEncode(grant.redirectUri) +
                                 "&grant_type=authorization_code&code_verifier=" + FormEncode(grant.codeVerifier);
        platform::HttpSession session(kAgent);
        const Reply reply = Exchange(session, "POST", settings.authUrl + kCodeExchangePath,
                                     "Content-Type: application/x-www-form-urlencoded", body, QIV_HERE);
        // Done before the status is judged, so the outs may be set although the result is false;
        // callers must go by the result.
        TakeTokens(reply.body, access_token, refresh_token);
        const bool ok = reply.bodyRead && Is2xx(reply.status);
        if (!ok) {
            const std::string why = ServiceReason(reply.body);
            LogRefusal(QIV_HERE, reply.status, why);
            if (reason) *reason = why;
        }
        return ok;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

bool CCorvYtUploader::RefreshToken(std::string_view refresh_token, std::optional<std::string>* access_token,
                                   std::string* reason) {
    if (reason) reason->clear();
    try {
        if (refresh_token.empty()) throw SetException(QIV_HERE, E_INVALIDARG);
        const YtServiceSettings settings = YtServiceSettings::Load();
        const std::string body = "&client_id=" + FormEncode(settings.clientId) + "&client_secret=" +
                                 FormEncode(settings.clientSecret) + "&refresh_token=" + FormEncode(refresh_token) +
                                 "&grant_type=refresh_token";
        platform::HttpSession session(kAgent);
        const Reply reply = Exchange(session, "POST", settings.apiUrl + kRefreshPath,
                                     "Content-Type: application/x-www-form-urlencoded", body, QIV_HERE);
        // No out for a refresh token: the caller goes on with the one it has.
        if (access_token) TakeTokens(reply.body, access_token, nullptr);
        // Only the status decides. A 2xx reply without an "access_token" string still gives true,
        // so a caller has to look whether *access_token was set.
        if (!Is2xx(reply.status)) {
            const std::string why = ServiceReason(reply.body);
            LogRefusal(QIV_HERE, reply.status, why);
            if (reason) *reason = why;
            return false;
        }
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

bool CCorvYtUploader::StartVideoResumable(std::string_view path, UploadSession_t* session) {
    // Stays 0 until the service answers, so the handler at the end can tell a 401 from a failure
    // on this side.
    int status = 0;
    m_strFailureReason.clear();
    try {
        if (!m_hSession || !IsHeaderSafe(m_pszAccessToken) || path.empty()) throw SetException(QIV_HERE, E_INVALIDARG);
        const YtServiceSettings settings = YtServiceSettings::Load();
        // Escaped before they are put between quotation marks, so that a quote or line break in a
        // title cannot end the JSON string. An empty text stays empty, which the choice below
        // relies on.
        const std::string title = JsonEscape(m_pszTitle);
        const std::string description = JsonEscape(m_pszDescription);
        const char* privacy = GetPrivacyStatus();
        std::string body;
        const char* query = kUploadWithSnippet;
        // An empty title or description is left out of the JSON and not sent as an empty string;
        // each of the four cases has its own body.
        if (!title.empty() && !description.empty()) {
            body = Format("{\r\n\"snippet\" :\r\n{\r\n\"title\" : \"%s\",\r\n\"description\" : \"%s\"\r\n},\n\"status\" :\r\n{\r\n"
                          "\"privacyStatus\" : \"%s\"\r\n}\r\n}",
                          title.c_str(), description.c_str(), privacy);
        } else if (!title.empty()) {
            body = Format("{\r\n\"snippet\" :\r\n{\r\n\"title\" : \"%s\"\r\n},\n\"status\" :\r\n{\r\n\"privacyStatus\" : \"%s\"\r\n}\r\n}",
                          title.c_str(), privacy);
        } else if (!description.empty()) {
            body = Format(
                "{\r\n\"snippet\" :\r\n{\r\n\"description\" : \"%s\"\r\n},\n\"status\" :\r\n{\r\n\"privacyStatus\" : \"%s\"\r\n}\r\n}",
                description.c_str(), privacy);
        } else {
            body = Format("{\r\n\"status\" :\r\n{\r\n\"privacyStatus\" : \"%s\"\r\n}\r\n}", privacy);
            // Without a snippet in the body, the part list must not name one.
            query = kUploadStatusOnly;
        }

        // Opened only to learn the size announced in the headers; PostVideoResumable opens the
        // path again for the contents.
        const FileStream file = OpenVideoFile(std::string(path), QIV_HERE);
        if (!file) throw SetException(QIV_HERE, E_FAIL);
        const int64_t size = FileBytes(file.get());
        if (size < 0) throw SetException(QIV_HERE, E_FAIL);

        const std::string headers = Format(
            "Authorization: Bearer %s\r\nContent-Type: application/json; charset=UTF-8\r\nX-Upload-Content-Length: %lld\r\n"
            "X-Upload-Content-Type: video/*",
            m_pszAccessToken.c_str(), static_cast<long long>(size));
        const Reply reply = Exchange(*m_hSession, "POST", settings.apiUrl + query, headers, body, QIV_HERE);
        status = reply.status;
        UploaderLog(QIV_HERE, "dwStatusCode:%d\n", status);
        if (!Is2xx(status)) {
            // Kept before the throw, because the notice goes out from the handler and its receiver
            // may ask FailureReason.
            m_strFailureReason = ServiceReason(reply.body);
            LogRefusal(QIV_HERE, status, m_strFailureReason);
            throw SetException(QIV_HERE, status);
        }
        // Without a record the caller gets true for any 2xx answer, and the Location header is not
        // looked at.
        if (session) {
            session->path = std::string(path);
            // The path is already stored at this point, so the record is complete only when this
            // call returns true.
            if (!reply.location || !IsOwnSessionUrl(*reply.location, settings.apiUrl)) {
                LogPrint(1, QIV_HERE, "no usable upload session in the reply\n");
                throw SetException(QIV_HERE, E_FAIL);
            }
            session->sessionUrl = *reply.location;
        }
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        // Only failure is announced here; success shows in the return value. Unlike the upload,
        // this step sends -1 for 500 to 503 as well.
        Notify(2, status == 401 ? 0 : -1);
        return false;
    }
}

bool CCorvYtUploader::PostVideoResumable(UploadSession_t* session) {
    // Remains 0 when the upload fails before an answer, which UploadResultCode turns into -1.
    int status = 0;
    bool ok = false;
    m_strFailureReason.clear();
    try {
        if (!session || !session->sessionUrl || !m_hSession || !IsHeaderSafe(m_pszAccessToken))
            throw SetException(QIV_HERE, E_INVALIDARG);
        // One buffer serves the whole upload, so memory use does not grow with the size of the
        // video.
        std::vector<uint8_t> piece(kPieceSize);
        const FileStream file = OpenVideoFile(session->path, QIV_HERE);
        if (!file) throw SetException(QIV_HERE, E_FAIL);
        // Measured again from the stream that is sent, as the file may have changed since
        // StartVideoResumable.
        const int64_t size_signed = FileBytes(file.get());
        if (size_signed < 0) throw SetException(QIV_HERE, E_FAIL);
        const uint64_t size = static_cast<uint64_t>(size_signed);

        platform::HttpRequest request(*m_hSession, "PUT", *session->sessionUrl);
        const std::string headers = Format("Authorization: Bearer %s\r\nContent-Length: %lld\r\nContent-Type: video/*",
                                           m_pszAccessToken.c_str(), static_cast<long long>(size));
        // Sends the headers with the full length but no data; the contents follow piece by piece
        // through WriteData.
        if (!request.Send(headers, {}, size)) {
            LogPrint(1, QIV_HERE, "PUT failed: %s\n", request.ErrorText().c_str());
            throw SetException(QIV_HERE, E_FAIL);
        }
        uint64_t total = 0;
        bool written = true;
        while (true) {
            const size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
            // A short read means either the end of the file or an error, and only ferror tells
            // which. Without the test, a read error would pass for the end of the video.
            if (got < piece.size() && std::ferror(file.get())) throw SetException(QIV_HERE, E_FAIL);
            // More than the size taken at the start (the file grew) would break the declared length.
            const size_t usable = static_cast<size_t>(std::min<uint64_t>(got, size - total));
            // For a file of 1,000,000 bytes the pieces are 524,288 and 475,712. If it has grown to
            // 1,100,000, the second read fills the buffer but still only 475,712 bytes are sent,
            // and the third sends none.
            if (!request.WriteData(std::span(piece.data(), usable))) {
                // Leaves the loop without throwing, so that the answer can still be read below.
                written = false;
                break;
            }
            total += usable;
            // An empty file counts as fully sent, which avoids a division by zero. After 524,288
            // of 1,000,000 bytes the value is 52. A file that is an exact multiple of the piece
            // size reports 100 twice, as one more read is needed to find its end.
            Notify(0, size == 0 ? 100 : static_cast<int>(static_cast<double>(total) * 100.0 / static_cast<double>(size)));
            if (got < piece.size()) break;
        }
        if (!written) LogPrint(1, QIV_HERE, "writing the file failed: %s\n", request.ErrorText().c_str());
        // A peer that refused early (an expired token) has still answered; its status counts.
        const bool received = request.ReceiveResponse();
        // The failed write is in the log already, so this case throws without a second entry.
        if (!received && !written) throw SetException(QIV_HERE, E_FAIL);
        if (!received) {
            LogPrint(1, QIV_HERE, "no response: %s\n", request.ErrorText().c_str());
            throw SetException(QIV_HERE, E_FAIL);
        }
        status = request.StatusCode();
        UploaderLog(QIV_HERE, "dwStatusCode:%d\n", status);
        UploaderLog(nullptr, -1, "%s\n", request.ResponseBody().c_str());
        // The answer to this question is only logged: the upload is not resumed and still ends as
        // failed. The call catches its own CQivException, so the status kept here stands.
        if (status == 500 || status == 502 || status == 503 || status == 504) {
            getUploadStatus(*session->sessionUrl, static_cast<int64_t>(size));
        }
        // A 2xx status is not enough: every piece must have been written and the request must show
        // no error.
        ok = written && request.ErrorText().empty() && Is2xx(status);
        if (!ok) {
            // After a 2xx status there is no refusal to quote, so FailureReason stays empty for
            // such a failure.
            if (!Is2xx(status)) {
                m_strFailureReason = ServiceReason(request.ResponseBody());
                LogRefusal(QIV_HERE, status, m_strFailureReason);
            }
            throw SetException(QIV_HERE, status);
        }
    } catch (const CQivException& e) {
        // Only logs. The notice waits until after the try block, where the file and the request
        // are already closed when the callback runs.
        LogException(e);
    }
    if (ok) {
        Notify(1, 0);
    } else {
        // One closing notice goes out on each path, kind 1 or kind 2, after the last percentage.
        Notify(2, UploadResultCode(status));
    }
    return ok;
}

bool CCorvYtUploader::getUploadStatus(std::string_view session_url, int64_t size) {
    try {
        if (!m_hSession || !IsHeaderSafe(m_pszAccessToken)) throw SetException(QIV_HERE, E_INVALIDARG);
        const std::string headers = Format("Authorization: Bearer %s\r\nContent-Length: 0\r\nContent-Range: bytes */%lld",
                                           m_pszAccessToken.c_str(), static_cast<long long>(size));
        const Reply reply = Exchange(*m_hSession, "PUT", std::string(session_url), headers, {}, QIV_HERE);
        UploaderLog(QIV_HERE, "dwStatusCode:%d\n", reply.status);
        // True means that an answer came, whatever its status.
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}
