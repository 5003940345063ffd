#pragma once
// A stand-in for the video service on 127.0.0.1: the OAuth token endpoints (code exchange and
// refresh), the channels check and the resumable upload with its status query. It knows the
// tokens and codes a test gives it and records what it received.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/net/http_test_server.h"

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
    void AddCode(const std::string& code, const std::string& access, const std::string& refresh) {
        std::lock_guard lock(mutex_);
        codes_[code] = {access, refresh};
    }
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
                response = Json(401, "{\"error\":{\"code\":401}}");
                response.answer_before_body = true;
                ++early_refusals_;
            }
            return response;  // otherwise the body is read first
        }
        const std::string& target = request.target;
        if (request.method == "POST" && target == "/o/oauth2/token") {
            auto form = ParseForm(request.body);
            const auto code = codes_.find(form["code"]);
            if (form["grant_type"] != "authorization_code" || form["client_id"] != client_id_ ||
                form["client_secret"] != client_secret_ || form["redirect_uri"] != "urn:ietf:wg:oauth:2.0:oob" ||
                code == codes_.end())
                return Json(400, "{\"error\":\"invalid_grant\"}");
            access_.insert(code->second.first);
            return Json(200, "{\"access_token\":\"" + code->second.first + "\",\"expires_in\":3599,\"refresh_token\":\"" +
                                 code->second.second + "\",\"token_type\":\"Bearer\"}");
        }
        if (request.method == "POST" && target == "/oauth2/v4/token") {
            auto form = ParseForm(request.body);
            const auto refresh = refresh_.find(form["refresh_token"]);
            if (form["grant_type"] != "refresh_token" || form["client_id"] != client_id_ ||
                form["client_secret"] != client_secret_ || refresh == refresh_.end())
                return Json(400, "{\"error\":\"invalid_grant\"}");
            access_.insert(refresh->second);
            return Json(200, "{\"access_token\":\"" + refresh->second + "\",\"expires_in\":3599,\"token_type\":\"Bearer\"}");
        }
        if (request.method == "GET" && target == "/youtube/v3/channels?part=id&mine=true") {
            if (!Authorized(request)) return Json(401, "{\"error\":{\"code\":401}}");
            return Json(200, "{\"items\":[{\"id\":\"UCfake\"}]}");
        }
        if (request.method == "POST" && target.starts_with("/upload/youtube/v3/videos?uploadType=resumable&part=")) {
            if (!Authorized(request)) return Json(401, "{\"error\":{\"code\":401}}");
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
            if (!Authorized(request)) return Json(401, "{\"error\":{\"code\":401}}");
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
                return Json(status, "{\"error\":{\"code\":" + std::to_string(status) + "}}");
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
    std::map<std::string, std::pair<std::string, std::string>> codes_;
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
