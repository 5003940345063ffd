/*
 * Sends one HTTP request through libcurl and collects its response, with blocking calls on top of
 * curl's multi interface. Send sets up the handles and hands over the first piece of the body,
 * WriteData hands over further pieces, and ReceiveResponse finishes the transfer and reads the
 * status. The network moves while Drive loops, and curl's callbacks then take body bytes from the
 * caller's piece and store headers and body in Impl. Cancelling and the idle limit are checked in
 * that same loop.
 */
#include "platform/net/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/net/http_url.h"

namespace platform {

namespace {

// curl_global_init has to come before other curl calls; call_once makes requests that start at the
// same time on several threads wait for it.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The size check comes first because std::equal reads as many characters from b as a has. The
// casts matter since tolower is undefined for negative char values.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns a view into the caller's text, valid only as long as that text. Line ends are cut from
// the back only, where curl's header lines carry them.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

// Start moves the state from kOpen to kSending, ReceiveResponse moves it to kDone, and Fail sets
// kFailed. Curl holds raw pointers to this object and its error_buffer, so it must not move while
// a transfer exists; HttpRequest keeps it on the heap. The session is held by reference and must
// outlive it.
struct HttpRequest::Impl {
    enum class State { kOpen, kSending, kDone, kFailed };

    HttpSession& session;
    std::string verb;
    std::optional<HttpUrl> url;
    std::string url_error;

    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, EasyDeleter> easy;
    // Curl does not copy the header list, so it has to live as long as the transfer.
    std::unique_ptr<curl_slist, ListDeleter> header_list;
    char error_buffer[CURL_ERROR_SIZE] = {};

    State state = State::kOpen;
    std::string error;

    // The piece of the body being handed over; valid only during Send and WriteData.
    std::span<const uint8_t> pending;
    size_t pending_taken = 0;
    bool paused = false;
    bool body_requested = false;
    uint64_t total_length = 0;
    // Runs on over all pieces, while pending_taken starts again with each one.
    uint64_t sent = 0;
    std::function<void(uint64_t, uint64_t)> progress;

    bool transfer_done = false;
    CURLcode result = CURLE_OK;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> response_headers;
    std::string body;
    bool body_too_large = false;
    std::chrono::steady_clock::time_point last_activity;

    // A bad URL is only noted here; Send reports it before it makes a handle.
    Impl(HttpSession& s, std::string_view v, std::string_view u) : session(s), verb(v), url(HttpUrl::Parse(u)) {
        if (!url) {
            url_error = "unusable URL";
        } else if (!url->IsSecure() && !url->IsLoopback() && !session.AllowsPlainHttp()) {
            url_error = "plain http is refused for a host that is not local";
        }
    }

    // Curl pulls the body from here. With a total of 10 in pieces of 6 and 4, a call after the
    // first piece finds 6 < 10 and pauses until HandOver brings the rest; after the second, sent
    // is 10 and a further call returns 0, the end of the body.
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* context) {
        Impl* self = static_cast<Impl*>(context);
        self->body_requested = true;
        const size_t room = size * count;
        const size_t left = self->pending.size() - self->pending_taken;
        if (left == 0) {
            if (self->sent >= self->total_length) return 0;
            self->paused = true;
            return CURL_READFUNC_PAUSE;
        }
        const size_t n = std::min(room, left);
        std::memcpy(buffer, self->pending.data() + self->pending_taken, n);
        self->pending_taken += n;
        self->sent += n;
        self->last_activity = std::chrono::steady_clock::now();
        if (self->progress) self->progress(self->sent, self->total_length);
        return n;
    }

    static size_t WriteCallback(char* data, size_t size, size_t count, void* context) {
        Impl* self = static_cast<Impl*>(context);
        const size_t n = size * count;
        self->last_activity = std::chrono::steady_clock::now();
        // Checked before appending, so the body never grows past the limit. The flag lets
        // TransferError name the cause, which curl would report as a mere write error.
        if (self->body.size() + n > kMaxResponseBody) {
            self->body_too_large = true;
            return 0;  // makes the transfer fail
        }
        self->body.append(data, n);
        return n;
    }

    static size_t HeaderCallback(char* data, size_t size, size_t count, void* context) {
        Impl* self = static_cast<Impl*>(context);
        const size_t n = size * count;
        self->last_activity = std::chrono::steady_clock::now();
        std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            // A new status line (after an interim 1xx reply) starts a new header set.
            self->response_headers.clear();
            return n;
        }
        // "Content-Type: text/plain" is stored as the pair "Content-Type" and "text/plain". The
        // blank line that ends the headers has no colon and is skipped.
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            self->response_headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                                std::string(Trim(line.substr(colon + 1))));
        }
        return n;
    }

    // The first error text stays when further failures follow. Removing the handle stops the
    // transfer, so nothing can be resumed afterwards. It returns false so that callers can return
    // its result directly.
    bool Fail(std::string text) {
        if (state != State::kFailed) {
            state = State::kFailed;
            error = std::move(text);
        }
        if (multi && easy) curl_multi_remove_handle(multi.get(), easy.get());
        return false;
    }

    bool Start(std::string_view headers) {
        GlobalInit();
        multi.reset(curl_multi_init());
        easy.reset(curl_easy_init());
        if (!multi || !easy) return Fail("no HTTP handle");
        CURL* e = easy.get();
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
        // Curl copies string options, so this temporary may end with the statement.
        curl_easy_setopt(e, CURLOPT_URL, url->ToString().c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals, which are unsuited to a program with several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, session.Agent().c_str());
        // A proxy from the environment never stands between this machine and itself.
        if (url->IsLoopback()) curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        // With 0 the option stays unset and curl's own default limit applies.
        if (session.ConnectTimeoutMs() > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(session.ConnectTimeoutMs()));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &ReadCallback);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteCallback);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HeaderCallback);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);

        const curl_off_t length = static_cast<curl_off_t>(total_length);
        if (verb == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (verb == "POST") {
            // No POSTFIELDS is set, so curl takes the body from ReadCallback; the size announces
            // its length up front.
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, length);
        } else if (verb == "PUT") {
            curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, length);
        } else if (verb == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            // This option changes only the verb's text. A body also needs the upload mode: a PATCH
            // of 20 bytes gets it, a DELETE with a total of 0 goes out without a body.
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb.c_str());
            if (total_length > 0) {
                curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
                curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, length);
            }
        }

        // No "Expect: 100-continue" round trip: the body follows the headers at once, as WinHTTP sends it.
        curl_slist* list = curl_slist_append(nullptr, "Expect:");
        size_t at = 0;
        // For "A: 1\r\nB: 2" (10 characters) the lines are 0 to 4 and 6 to 10, then at becomes 12
        // and the loop ends. A trailing line break only yields an empty line, which is dropped.
        while (at <= headers.size() && list) {
            size_t end = headers.find("\r\n", at);
            if (end == std::string_view::npos) end = headers.size();
            const std::string_view line = Trim(headers.substr(at, end - at));
            if (!line.empty()) list = curl_slist_append(list, std::string(line).c_str());
            at = end + 2;
        }
        header_list.reset(list);
        if (!list) return Fail("no memory for the headers");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

        if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return Fail("cannot start the request");
        // The idle clock starts here, so the time spent connecting counts toward the idle limit.
        last_activity = std::chrono::steady_clock::now();
        state = State::kSending;
        return true;
    }

    // Runs the transfer until `done()` holds or the transfer ended. False on failure, time-out or
    // cancel.
    template <typename Done>
    bool Drive(Done done) {
        while (true) {
            if (session.IsCancelled()) return Fail("cancelled");
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) return Fail("transfer error");
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    transfer_done = true;
                    // Copied out because the message does not outlive the handle's removal, which
                    // Fail may do.
                    result = message->data.result;
                }
            }
            // Asked before transfer_done, so a transfer that ends just as the goal is reached
            // counts as success. The plain false below leaves the state at kSending, which tells
            // callers that the transfer ended rather than that Fail ran.
            if (done()) return true;
            if (transfer_done) return false;
            // Limits silence, not the whole transfer: at 30000 a reply may take minutes if some
            // data moves every 30 seconds. 0 turns the limit off.
            const uint32_t idle_ms = session.IdleTimeoutMs();
            if (idle_ms > 0 && !paused &&
                std::chrono::steady_clock::now() - last_activity > std::chrono::milliseconds(idle_ms)) {
                return Fail("timed out");
            }
            if (paused) {
                // Waiting for the caller's next piece: not idle.
                last_activity = std::chrono::steady_clock::now();
            }
            // Wakes after 50 ms at the latest, so a cancel is noticed even when no socket stirs.
            curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
        }
    }

    std::string TransferError() const {
        if (body_too_large) return "response body too large";
        if (error_buffer[0]) return error_buffer;
        return curl_easy_strerror(result);
    }

    // Blocks until curl has copied the whole piece or the transfer has ended. That is why pending
    // may point into the caller's memory, and why it is emptied before returning.
    bool HandOver(std::span<const uint8_t> data) {
        pending = data;
        pending_taken = 0;
        if (paused) {
            // Cleared before the call, so that a read callback that pauses again during it keeps
            // its mark.
            paused = false;
            curl_easy_pause(easy.get(), CURLPAUSE_CONT);
        }
        const bool ok = Drive([&] { return pending_taken == pending.size() && (body_requested || data.empty()); });
        const bool all_taken = pending_taken == pending.size();
        pending = {};
        pending_taken = 0;
        if (ok && all_taken) return true;
        // Without a Fail the transfer simply ended early, for example when a server answers 413
        // midway. The state stays kSending, so ReceiveResponse can still deliver that answer.
        if (state == State::kFailed) return false;
        // The transfer ended before it took the piece: keep what arrived for ReceiveResponse.
        error = transfer_done && result != CURLE_OK ? TransferError() : "the peer did not take the whole body";
        return false;
    }
};

HttpRequest::HttpRequest(HttpSession& session, std::string_view verb, std::string_view url)
    : impl_(std::make_unique<Impl>(session, verb, url)) {}

HttpRequest::~HttpRequest() {
    // An easy handle must leave its multi handle before it is cleaned up. Both are null when Send
    // never got as far as Start.
    if (impl_->multi && impl_->easy) curl_multi_remove_handle(impl_->multi.get(), impl_->easy.get());
}

bool HttpRequest::Send(std::string_view headers, std::span<const uint8_t> body, uint64_t total_length) {
    Impl& d = *impl_;
    // A request serves one Send. A second call goes through Fail and so also stops a transfer
    // under way.
    if (d.state != Impl::State::kOpen) return d.Fail(d.error.empty() ? "request already sent" : d.error);
    if (!d.url_error.empty()) return d.Fail(d.url_error);
    if (total_length < body.size()) return d.Fail("body longer than its total length");
    d.total_length = total_length;
    if (!d.Start(headers)) return false;
    // Without a body nothing has gone out yet; ReceiveResponse drives the whole transfer, so a
    // failed connection shows up there.
    if (total_length == 0) return true;
    return d.HandOver(body);
}

bool HttpRequest::Send(std::string_view headers, std::string_view body) {
    return Send(headers, std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()), body.size());
}

bool HttpRequest::WriteData(std::span<const uint8_t> data) {
    Impl& d = *impl_;
    // Does not go through Fail, so that a response that came early can still be received. An error
    // text already set is kept.
    if (d.state != Impl::State::kSending || d.transfer_done) {
        if (d.error.empty()) d.error = "the request is not sending";
        return false;
    }
    // With 6 of 10 bytes sent, a piece of 5 would make 11 and is refused before curl sees it.
    if (d.sent + data.size() > d.total_length) return d.Fail("more body than its total length");
    if (data.empty()) return true;
    return d.HandOver(data);
}

bool HttpRequest::ReceiveResponse() {
    Impl& d = *impl_;
    if (d.state == Impl::State::kFailed) return false;
    if (d.state != Impl::State::kSending) return d.Fail("the request was not sent");
    // HandOver may already have seen the transfer end; then only the result is left to read.
    if (!d.transfer_done) {
        // A peer that has not answered yet waits for the rest of the body, which will not come.
        if (d.sent < d.total_length) return d.Fail("the body is incomplete");
        if (!d.Drive([&] { return d.transfer_done; }) && d.state == Impl::State::kFailed) return false;
    }
    // Curl writes a long through this pointer, so an int would not do.
    long code = 0;
    curl_easy_getinfo(d.easy.get(), CURLINFO_RESPONSE_CODE, &code);
    d.status = static_cast<int>(code);
    // Status 0 means that no response arrived, which is a failure. If the connection breaks after
    // 40 of 100 body bytes, the status is set, the call returns true with the 40 bytes, and
    // ErrorText tells of the break.
    if (d.result != CURLE_OK && d.status == 0) return d.Fail(d.TransferError());
    if (d.result != CURLE_OK && d.body_too_large) return d.Fail(d.TransferError());
    if (d.result != CURLE_OK) d.error = d.TransferError();  // a response came, but the transfer broke
    d.state = Impl::State::kDone;
    return d.status > 0;
}

int HttpRequest::StatusCode() const { return impl_->status; }

// When a name occurs more than once the last value wins, so of two Set-Cookie lines the second is
// returned.
std::optional<std::string> HttpRequest::ResponseHeader(std::string_view name) const {
    std::optional<std::string> value;
    for (const auto& [header, text] : impl_->response_headers) {
        if (EqualsNoCase(header, name)) value = text;
    }
    return value;
}

const std::string& HttpRequest::ResponseBody() const { return impl_->body; }

// Counts bytes handed to curl, which may not have reached the network yet.
uint64_t HttpRequest::BytesSent() const { return impl_->sent; }

// The callback runs inside ReadCallback, on the thread that is in Send or WriteData, and holds up
// the transfer while it works. Set it before Send to see the first piece.
void HttpRequest::SetProgressCallback(std::function<void(uint64_t, uint64_t)> callback) {
    impl_->progress = std::move(callback);
}

std::string HttpRequest::ErrorText() const { return impl_->error; }

}  // namespace platform
