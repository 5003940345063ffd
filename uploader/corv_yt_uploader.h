#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uploader/authorization_request.h"
#include "uploader/upload_entry.h"
#include "uploader/upload_session.h"

namespace platform {
class HttpSession;
}

// Notices of a client: (kind, value, context) on the calling thread.
//   kind 0: percentage 0-100 of the file sent, after every piece written
//   kind 1: the upload ended with success (value 0)
//   kind 2: failure, value 0 = token refused (401); from the upload also 1..4 = 500..503;
//           -1 any other failure
using UploaderNotifyCallback = void (*)(int kind, int value, void* context);

// The client of the video service: the OAuth token requests of an installed application and the
// resumable upload of one video file in pieces of 512 KiB. Texts are UTF-8; tokens are never
// logged. Hosts and the client registration come from YtServiceSettings.
class CCorvYtUploader {
public:
    static constexpr size_t kPieceSize = 0x80000;
    // FILENUM above this makes the hand-off unreadable (a hostile count would make a huge list).
    static constexpr int32_t kMaxFileCount = 100000;

    // Reads the debug switch (ReadUploaderDebugSetting) and keeps the token.
    explicit CCorvYtUploader(std::string_view access_token);
    virtual ~CCorvYtUploader();
    CCorvYtUploader(const CCorvYtUploader&) = delete;
    CCorvYtUploader& operator=(const CCorvYtUploader&) = delete;

    // True when the service accepts the token (a 2xx answer to the channels check).
    static bool CheckAccessToken(std::string_view access_token);
    // Exchanges a sign-in's authorization code for tokens, with the PKCE verifier and the
    // redirect URI of its request. Each out value is set when the reply carries it (also when the
    // result is false); true for a 2xx reply read whole. On failure *reason (when given) holds
    // the service's own reason (see ServiceReason), or what failed on this side.
    static bool GetAccessToken(const AuthorizationGrant& grant, std::optional<std::string>* access_token,
                               std::optional<std::string>* refresh_token, std::string* reason = nullptr);
    // A new access token for a refresh token; true for a 2xx reply. *reason as above.
    static bool RefreshToken(std::string_view refresh_token, std::optional<std::string>* access_token,
                             std::string* reason = nullptr);

    // The tokens of a token endpoint's reply: "access_token" and (when an out is given)
    // "refresh_token", each set when it is a string of the reply's JSON object; untouched else.
    static void TakeTokens(std::string_view body, std::optional<std::string>* access_token,
                           std::optional<std::string>* refresh_token);

    // The reason a service's error reply gives, fit to be shown and logged: the "message" of an
    // "error" object (the API's errors), else "error_description" and "error" of a token
    // endpoint's reply; control characters dropped, at most kMaxReasonLength bytes (cut at a
    // character boundary). Empty when the body is not such a reply.
    static std::string ServiceReason(std::string_view body);
    static constexpr size_t kMaxReasonLength = 300;

    // The session for the upload requests (the worker opens it); the client owns it.
    void SetSession(std::unique_ptr<platform::HttpSession> session);
    platform::HttpSession* Session() const { return m_hSession.get(); }
    void SetTitle(std::string_view title) { m_pszTitle = title; }
    void SetDescription(std::string_view description) { m_pszDescription = description; }
    void SetPrivacy(int32_t privacy) { m_nPrivacy = privacy; }
    void SetNotify(UploaderNotifyCallback callback, void* context) {
        m_pfnNotify = callback;
        m_pNotifyContext = context;
    }

    // Opens an upload session for the file; with a record, fills its path and session URL.
    // Failure notices kind 2 with 0 (401) or -1.
    bool StartVideoResumable(std::string_view path, UploadSession_t* session);
    // Sends the record's file to its session URL with progress notices; ends with kind 1 or 2.
    bool PostVideoResumable(UploadSession_t* session);
    // Why the last StartVideoResumable or PostVideoResumable failed, in the service's words
    // (ServiceReason of its reply; logged as well); empty when it gave none. Set before the
    // failure notice goes out.
    const std::string& FailureReason() const { return m_strFailureReason; }
    // Asks the service how much of the session's file arrived (logged only). True when nothing failed.
    virtual bool getUploadStatus(std::string_view session_url, int64_t size);
    virtual const char* GetPrivacyStatus() const;

    // The upload hand-off file: PrivateFilePath("corvytup.xml") in the user's private runtime
    // folder; empty without one or when the path does not fit MAX_PATH.
    static std::string HandoffPath();
    // Removes the hand-off file once its job was read. True when none is left.
    static bool RemoveXML();
    // Reads the hand-off file (or `path`). The outputs are set also on failure: entries (empty
    // unless a FILENUM above 0 was read), count (0 when absent; FILENUM as read), index (-1
    // when absent) and name (none when absent or empty). False when the file is missing, is a
    // symbolic link or not a regular file, belongs to another user or is larger than
    // handoff::kMaxFileBytes, the path is too long or FILENUM is above kMaxFileCount; malformed XML after
    // valid elements still gives true with what was read.
    static bool ReadXML(std::vector<UploadEntry_t>* entries, int32_t* count, int32_t* index, std::optional<std::string>* name);
    static bool ReadXML(const std::string& path, std::vector<UploadEntry_t>* entries, int32_t* count, int32_t* index,
                        std::optional<std::string>* name);
    // Writes the hand-off file (or `path`) as a new private file (0600; whatever had the name,
    // a link included, is replaced and never followed); failures are logged and leave no file.
    // Returns 0 always, as the launcher does not look at it; WriteXMLFile tells whether the file
    // was written.
    static int WriteXML(const std::vector<UploadEntry_t>& entries, int32_t index, std::string_view name);
    static bool WriteXMLFile(const std::string& path, const std::vector<UploadEntry_t>& entries, int32_t index,
                             std::string_view name);

private:
    void Notify(int kind, int value);

    std::unique_ptr<platform::HttpSession> m_hSession;
    std::string m_pszAccessToken;
    std::string m_pszTitle;
    std::string m_pszDescription;
    int32_t m_nPrivacy = 1;
    UploaderNotifyCallback m_pfnNotify = nullptr;
    void* m_pNotifyContext = nullptr;
    std::string m_strFailureReason;
};
