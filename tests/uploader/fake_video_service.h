#pragma once
// A stand-in for the video service on 127.0.0.1: the OAuth authorization page (answering at once
// with a redirect, as after a user's approval or refusal), the token endpoints (code exchange with
// PKCE, and refresh), the channels check and the resumable upload with its status query. It knows
// the tokens and codes a test gives it and records what it received. Its errors have the shape of
// the real service's: {"error":{"code":...,"message":...}} from the API, {"error":...,
// "error_description":...} from the token endpoints.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/net/http_test_server.h"
#include "uploader/authorization_request.h"

class FakeVideoService {
public:
    struct Upload {
        std::string metadataTarget;  // path and query of the session start
        std::string metadata;        // its JSON body
        std::string uploadContentLength;
        std::string bytes;           // the file as it arrived (empty until it did)
        bool complete = false;
    };

    FakeVideoService() : server_([this](const testing_http::Request& r, bool headers_only) { return Handle(r, headers_only); }) {}

    std::string BaseUrl() const { return server_.BaseUrl(); }
    testing_http::Server& Server() { return server_; }

    void AddAccessToken(const std::string& token) {
        std::lock_guard lock(mutex_);
        access_.insert(token);
    }
    void RevokeAccessTokens() {
        std::lock_guard lock(mutex_);
        access_.clear();
    }
    void AddRefreshToken(const std::string& refresh, const std::string& next_access) {
        std::lock_guard lock(mutex_);
        refresh_[refresh] = next_access;
    }
    // The verifier and redirect URI of codes that tests hand over without a browser.
    static constexpr const char* kTestVerifier = "test-verifier-0123456789-abcdefghijklmnopqrstu";
    static constexpr const char* kTestRedirect = "http://127.0.0.1:9/";

    // A code as if the authorization page had issued it for a request with the challenge of
    // `verifier` and this redirect URI; the exchange must bring both (once).
    void AddCode(const std::string& code, const std::string& access, const std::string& refresh,
                 const std::string& verifier = kTestVerifier, const std::string& redirect = kTestRedirect) {
        std::lock_guard lock(mutex_);
        codes_[code] = {access, refresh, S256(verifier), redirect};
    }
    // The grant a sign-in would hand over for a code added with the defaults above.
    static AuthorizationGrant TestGrant(const std::string& code) { return {code, kTestVerifier, kTestRedirect}; }

    // What the authorization page does with the next requests: approve them (a new code that
    // brings these tokens) or refuse them (error=access_denied).
    void ApproveSignIns(const std::string& access, const std::string& refresh) {
        std::lock_guard lock(mutex_);
        approve_ = true;
        next_tokens_ = {access, refresh};
    }
    void RefuseSignIns() {
        std::lock_guard lock(mutex_);
        approve_ = false;
    }
    // The query of every authorization request, decoded.
    std::vector<std::map<std::string, std::string>> AuthorizationRequests() {
        std::lock_guard lock(mutex_);
        return authorizations_;
    }
    // The code exchanges that were refused, with the reason the service gave.
    std::vector<std::string> RefusedExchanges() {
        std::lock_guard lock(mutex_);
        return refused_exchanges_;
    }
    // base64url(SHA-256(verifier)), by OpenSSL itself: the challenge of RFC 7636's S256.
    static std::string S256(const std::string& verifier) {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
        unsigned char text[64] = {};
        const int length = EVP_EncodeBlock(text, digest, sizeof digest);
        std::string encoded(reinterpret_cast<char*>(text), static_cast<size_t>(length));
        while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
        for (char& c : encoded) c = c == '+' ? '-' : c == '/' ? '_' : c;
        return encoded;
    }
    // The API's answer to a refused token, as the real service words it.
    static constexpr const char* kInvalidCredentials = "Request had invalid authentication credentials.";
    void SetClient(const std::string& id, const std::string& secret) {
        std::lock_guard lock(mutex_);
        client_id_ = id;
        client_secret_ = secret;
    }
    // The next uploads (PUT with a body) answer these statuses instead of taking the file.
    void FailNextUploads(std::vector<int> statuses) {
        std::lock_guard lock(mutex_);
        fail_statuses_ = std::move(statuses);
    }
    // The message of those answers ("Backend Error" when none is given).
    void SetFailMessage(const std::string& message) {
        std::lock_guard lock(mutex_);
        fail_message_ = message;
    }
    // After this many files arrived whole, every access token is refused (as when one expires).
    void RevokeTokensAfterUploads(int count) {
        std::lock_guard lock(mutex_);
        revoke_after_ = count;
    }
    // The next upload is cut off: a 401 comes right after its headers, before the file arrived.
    void RefuseNextUploadEarly() {
        std::lock_guard lock(mutex_);
        refuse_early_ = true;
    }
    // The session start answers with this Location instead of its own session URL.
    void SetSessionLocation(const std::string& location) {
        std::lock_guard lock(mutex_);
        forced_location_ = location;
    }

    std::vector<Upload> Uploads() {
        std::lock_guard lock(mutex_);
        return uploads_;
    }
    int EarlyRefusals() {
        std::lock_guard lock(mutex_);
        return early_refusals_;
    }
    int StatusQueries() {
        std::lock_guard lock(mutex_);
        return status_queries_;
    }
    std::vector<testing_http::Request> Requests() { return server_.Requests(); }

    static std::map<std::string, std::string> ParseForm(const std::string& body) {
        std::map<std::string, std::string> fields;
        size_t at = 0;
        while (at <= body.size()) {
            size_t end = body.find('&', at);
            if (end == std::string::npos) end = body.size();
            const std::string pair = body.substr(at, end - at);
            const size_t eq = pair.find('=');
            if (!pair.empty()) fields[Decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
            at = end + 1;
        }
        return fields;
    }

private:
    static std::string Decode(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i] == '+' ? ' ' : text[i];
            }
        }
        return out;
    }

    static std::string Encode(const std::string& text) {
        static const char* digits = "0123456789ABCDEF";
        std::string out;
        for (const unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += digits[c >> 4];
                out += digits[c & 15];
            }
        }
        return out;
    }

    static testing_http::Response ApiError(int status, const std::string& message) {
        return Json(status, "{\"error\":{\"code\":" + std::to_string(status) + ",\"message\":\"" + message +
                                "\",\"errors\":[{\"message\":\"" + message + "\",\"domain\":\"global\"}]}}");
    }
    testing_http::Response GrantError(const std::string& description) {
        refused_exchanges_.push_back(description);
        return Json(400, "{\"error\":\"invalid_grant\",\"error_description\":\"" + description + "\"}");
    }

    static testing_http::Response Json(int status, const std::string& body) {
        testing_http::Response response;
        response.status = status;
        response.reason = status == 200 ? "OK" : "Error";
        response.headers.push_back({"Content-Type", "application/json; charset=UTF-8"});
        response.body = body;
        return response;
    }

    bool Authorized(const testing_http::Request& request) {
        const std::string header = request.Header("Authorization");
        return header.starts_with("Bearer ") && access_.count(header.substr(7)) > 0;
    }

    testing_http::Response Handle(const testing_http::Request& request, bool headers_only) {
        std::lock_guard lock(mutex_);
        if (headers_only) {
            testing_http::Response response;
            if (refuse_early_ && request.method == "PUT" && !request.HasHeader("Content-Range")) {
                refuse_early_ = false;
                response = ApiError(401, kInvalidCredentials);
                response.answer_before_body = true;
                ++early_refusals_;
            }
            return response;  // otherwise the body is read first
        }
        const std::string& target = request.target;
        if (request.method == "GET" && target.starts_with("/o/oauth2/auth?")) {
            auto query = ParseForm(target.substr(target.find('?') + 1));
            authorizations_.push_back(query);
            const std::string redirect = query["redirect_uri"];
            // A native app's loopback redirect only (RFC 8252, 7.3), a known client, PKCE with S256.
            if (!redirect.starts_with("http://127.0.0.1:") || query["client_id"] != client_id_ ||
                query["response_type"] != "code" || query["code_challenge_method"] != "S256" ||
                query["code_challenge"].size() != 43 || query["state"].empty())
                return Json(400, "{\"error\":\"invalid_request\"}");
            testing_http::Response response;
            response.status = 302;
            response.reason = "Found";
            std::string location = redirect + (redirect.find('?') == std::string::npos ? "?" : "&");
            if (approve_) {
                const std::string code = "4/issued-" + std::to_string(++issued_);
                codes_[code] = {next_tokens_.first, next_tokens_.second, query["code_challenge"], redirect};
                location += "state=" + Encode(query["state"]) + "&code=" + Encode(code) + "&scope=" + Encode(query["scope"]);
            } else {
                location += "error=access_denied&state=" + Encode(query["state"]);
            }
            response.headers.push_back({"Location", location});
            return response;
        }
        if (request.method == "POST" && target == "/o/oauth2/token") {
            auto form = ParseForm(request.body);
            const auto code = codes_.find(form["code"]);
            if (form["grant_type"] != "authorization_code" || form["client_id"] != client_id_ ||
                form["client_secret"] != client_secret_)
                return Json(401, "{\"error\":\"invalid_client\",\"error_description\":\"The OAuth client was not found.\"}");
            if (code == codes_.end()) return GrantError("Malformed auth code.");
            if (form["redirect_uri"] != code->second.redirect) return GrantError("Bad Request");
            if (S256(form["code_verifier"]) != code->second.challenge) return GrantError("Invalid code verifier.");
            const Issued issued = code->second;
            codes_.erase(code);  // a code serves one exchange
            access_.insert(issued.access);
            return Json(200, "{\"access_token\":\"" + issued.access + "\",\"expires_in\":3599,\"refresh_token\":\"" +
                                 issued.refresh + "\",\"token_type\":\"Bearer\"}");
        }
        if (request.method == "POST" && target == "/oauth2/v4/token") {
            auto form = ParseForm(request.body);
            const auto refresh = refresh_.find(form["refresh_token"]);
            if (form["grant_type"] != "refresh_token" || form["client_id"] != client_id_ ||
                form["client_secret"] != client_secret_ || refresh == refresh_.end())
                return Json(400, "{\"error\":\"invalid_grant\",\"error_description\":\"Token has been expired or revoked.\"}");
            access_.insert(refresh->second);
            return Json(200, "{\"access_token\":\"" + refresh->second + "\",\"expires_in\":3599,\"token_type\":\"Bearer\"}");
        }
        if (request.method == "GET" && target == "/youtube/v3/channels?part=id&mine=true") {
            if (!Authorized(request)) return ApiError(401, kInvalidCredentials);
            return Json(200, "{\"items\":[{\"id\":\"UCfake\"}]}");
        }
        if (request.method == "POST" && target.starts_with("/upload/youtube/v3/videos?uploadType=resumable&part=")) {
            if (!Authorized(request)) return ApiError(401, kInvalidCredentials);
            Upload upload;
            upload.metadataTarget = target;
            upload.metadata = request.body;
            upload.uploadContentLength = request.Header("X-Upload-Content-Length");
            uploads_.push_back(upload);
            testing_http::Response response = Json(200, "");
            response.headers.push_back(
                {"Location", forced_location_.empty() ? BaseUrl() + "/upload/youtube/v3/videos?uploadType=resumable&upload_id=" +
                                                            std::to_string(uploads_.size() - 1)
                                                      : forced_location_});
            return response;
        }
        const std::string session_prefix = "/upload/youtube/v3/videos?uploadType=resumable&upload_id=";
        if (request.method == "PUT" && target.starts_with(session_prefix)) {
            const size_t id = std::stoul(target.substr(session_prefix.size()));
            if (id >= uploads_.size()) return Json(404, "{}");
            if (!Authorized(request)) return ApiError(401, kInvalidCredentials);
            if (request.Header("Content-Range").starts_with("bytes */")) {
                ++status_queries_;
                testing_http::Response response = Json(308, "");
                response.reason = "Resume Incomplete";
                if (!uploads_[id].bytes.empty()) response.headers.push_back({"Range", "bytes=0-" + std::to_string(uploads_[id].bytes.size() - 1)});
                return response;
            }
            if (!fail_statuses_.empty()) {
                const int status = fail_statuses_.front();
                fail_statuses_.erase(fail_statuses_.begin());
                return ApiError(status, fail_message_.empty() ? "Backend Error" : fail_message_);
            }
            uploads_[id].bytes = request.body;
            uploads_[id].complete = true;
            ++completed_;
            if (revoke_after_ > 0 && completed_ >= revoke_after_) {
                access_.clear();
                revoke_after_ = 0;
            }
            return Json(200, "{\"kind\":\"youtube#video\",\"id\":\"vid" + std::to_string(id) + "\"}");
        }
        return Json(404, "{}");
    }

    std::mutex mutex_;
    std::set<std::string> access_;
    std::map<std::string, std::string> refresh_;
    struct Issued {
        std::string access;
        std::string refresh;
        std::string challenge;
        std::string redirect;
    };
    std::map<std::string, Issued> codes_;
    bool approve_ = true;
    std::pair<std::string, std::string> next_tokens_{"signed-in-access", "signed-in-refresh"};
    int issued_ = 0;
    std::vector<std::map<std::string, std::string>> authorizations_;
    std::vector<std::string> refused_exchanges_;
    std::string fail_message_;
    std::string client_id_;
    std::string client_secret_;
    std::vector<int> fail_statuses_;
    int revoke_after_ = 0;
    int completed_ = 0;
    std::string forced_location_;
    std::vector<Upload> uploads_;
    int status_queries_ = 0;
    bool refuse_early_ = false;
    int early_refusals_ = 0;
    testing_http::Server server_;  // last: its threads use the members above
};
