/*
 * Runs a camera search as a chain of messages on one thread. SS_SEARCH opens both sockets and
 * sends the first query, which posts SS_WAIT_REPLY; a wait then finishes the search, posts itself
 * again or, once the query's time is up, posts SS_RESEND or SS_GIVE_UP. Open sockets are what
 * marks a search as running, and finish closes them before it calls back. The test hooks are set
 * from outside that thread, so they are atomic or guarded by a lock.
 */
#include "app/camera/server_searcher.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/net/route_table.h"

namespace {

constexpr char kReplyPrefix[] = "ZARERURA:";
constexpr size_t kMaxFields = 90;
constexpr size_t kMaxFieldLength = 319;

// Guards the target map and the gateway lookup. createSendSocket calls both hooks while holding
// it, so a hook must not call the setters that take this lock.
std::mutex g_hook_lock;
CServerSearcher::TargetMap_t g_target_map;
std::atomic<uint16_t> g_reply_port{CServerSearcher::kReplyPort};
std::atomic<uint32_t> g_reply_wait_ms{CServerSearcher::kReplyWaitMs};
CServerSearcher::GatewayLookup_t g_gateway_lookup;

// Judged by the text alone: an address ending in ".255" counts as a broadcast, any other as a
// single host.
bool IsBroadcast(const std::string& address) { return address.size() > 4 && address.compare(address.size() - 4, 4, ".255") == 0; }

// "a.b.c." of "a.b.c.d".
std::string NetworkPrefix(const std::string& address) { return address.substr(0, address.rfind('.') + 1); }

// A port in plain decimal, 1 to 65535; 0 for anything else.
uint16_t ParsePort(const std::string& text) {
    // Five digits at most keep the sum far from overflow; "70000" gets through the loop and is
    // refused by the range test below.
    if (text.empty() || text.size() > 5) return 0;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

bool IsIpv4Address(const std::string& text) {
    in_addr parsed{};
    // The limit of 15 characters also guarantees that an accepted address fits address_ with its
    // zero byte.
    return text.size() <= 15 && ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace

CServerSearcher::CServerSearcher() : CThreadBase("ServerSearcher") {}

// The thread has to end here, because threadProc works on members that no longer exist when the
// base destructor runs.
CServerSearcher::~CServerSearcher() { Stop(); }

void CServerSearcher::SetTargetMapForTesting(TargetMap_t map) {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    g_target_map = std::move(map);
}

void CServerSearcher::SetReplyPortForTesting(uint16_t port) { g_reply_port.store(port != 0 ? port : kReplyPort); }

void CServerSearcher::SetReplyWaitForTesting(uint32_t wait_ms) {
    g_reply_wait_ms.store(wait_ms != 0 ? wait_ms : kReplyWaitMs);
}

void CServerSearcher::SetGatewayLookupForTesting(GatewayLookup_t lookup) {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    g_gateway_lookup = std::move(lookup);
}

bool CServerSearcher::IsCameraSender(const std::string& sender, const std::string& target, const std::string& queried,
                                     const std::string& gateway) {
    if (!IsBroadcast(target)) return sender == queried;
    if (!gateway.empty()) return sender == gateway;
    return !sender.empty() && NetworkPrefix(sender) == NetworkPrefix(target);
}

std::vector<std::string> CServerSearcher::SplitReply(const char* text) {
    std::vector<std::string> fields;
    // The size less one leaves out the literal's zero byte, so only the prefix itself is compared.
    if (text == nullptr || std::strncmp(text, kReplyPrefix, sizeof(kReplyPrefix) - 1) != 0) return fields;
    const char* at = text + sizeof(kReplyPrefix) - 1;
    for (;;) {
        const char* comma = std::strchr(at, ',');
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - at) : std::strlen(at);
        std::string field(at, length < kMaxFieldLength ? length : kMaxFieldLength);
        // Empty fields keep their place, since takeReply finds values by position:
        // "ZARERURA:cam,1,,x" gives "cam", "1", "(empty)", "x".
        fields.push_back(field.empty() ? std::string("(empty)") : field);
        if (comma == nullptr || fields.size() == kMaxFields) break;
        at = comma + 1;
    }
    return fields;
}

uint32_t CServerSearcher::threadProc(void* parameter) {
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) break;
        switch (message) {
            case SS_SEARCH:
                // Ownership is taken at once, so the record is freed even when onSearch turns the
                // request down.
                onSearch(std::unique_ptr<SearchRequest_t>(reinterpret_cast<SearchRequest_t*>(wParam)));
                break;
            case SS_RESEND:
                // The steps run only during a search; outside one, request_ is null and must not
                // be read.
                if (searching()) {
                    // A query that cannot be repeated ends the search: waiting on would only run
                    // out the remaining tries with nothing sent.
                    if (!sendRequest(request_->queryNumber)) finish(nullptr, 0, nullptr);
                }
                break;
            case SS_WAIT_REPLY:
                if (searching()) waitReply();
                break;
            case SS_GIVE_UP:
                if (searching()) finish(nullptr, 0, nullptr);
                break;
            default: break;
        }
        // WM_QUIT is tested only after this call, so its event is signalled as well before the
        // loop ends.
        platform::SignalMessageEvent(lParam);
        if (message == WM_QUIT) break;
    }
    // A search still running when the thread ends is dropped here without a callback.
    closeSockets();
    request_.reset();
    return 0;
}

void CServerSearcher::onSearch(std::unique_ptr<SearchRequest_t> request) {
    if (!request || searching()) return;  // freed and ignored
    // Results of the previous search are cleared only now, after the test that no other search is
    // running.
    send_count_ = 0;
    port_ = 0;
    std::memset(address_, 0, sizeof(address_));
    std::memset(name_, 0, sizeof(name_));
    request_ = std::move(request);
    if (!createSendSocket(*request_) || !createRecvSocket()) {
        closeSockets();
        request_.reset();
        return;
    }
    if (!sendRequest(request_->queryNumber)) finish(nullptr, 0, nullptr);
}

bool CServerSearcher::createSendSocket(const SearchRequest_t& request) {
    const int32_t error = send_socket_.Open();
    if (error != 0) {
        LogPrint(1, QIV_HERE, "m_hSendSocket create failed(%d)\n", error);
        return false;
    }
    if (send_socket_.SetReuseAddress(true) != 0) {
        LogPrint(1, QIV_HERE, "m_hSendSocket setsockopt(1) failed\n");
        send_socket_.Close();
        return false;
    }
    if (send_socket_.SetBroadcast(true) != 0) {
        LogPrint(1, QIV_HERE, "m_hSendSocket setsockopt(2) failed\n");
        send_socket_.Close();
        return false;
    }
    char text[16] = {};
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", request.address[0], request.address[1], request.address[2],
                  request.address[3]);
    target_address_ = text;
    // The unmapped address is kept apart because the gateway lookup and the broadcast test need
    // the requested target, while sending uses target_address_, which the map may change.
    requested_target_ = text;
    target_port_ = kQueryPort;
    std::lock_guard<std::mutex> guard(g_hook_lock);
    target_gateway_.clear();
    if (IsBroadcast(requested_target_)) {
        target_gateway_ = g_gateway_lookup ? g_gateway_lookup(requested_target_) : platform::GatewayTowards(requested_target_);
    }
    if (g_target_map) g_target_map(target_address_, target_port_);
    return true;
}

bool CServerSearcher::createRecvSocket() {
    if (recv_socket_.Open() != 0) {
        LogPrint(1, QIV_HERE, "m_hRecvSocket create failed\n");
        return false;
    }
    const char* failure = nullptr;
    if (recv_socket_.SetReuseAddress(true) != 0) {
        failure = "m_hRecvSocket setsockopt(1) failed\n";
    } else if (recv_socket_.SetBroadcast(true) != 0) {
        failure = "m_hRecvSocket setsockopt(2) failed\n";
    } else if (recv_socket_.Bind("0.0.0.0", g_reply_port.load()) != 0) {
        failure = "m_hRecvSocket bind failed\n";
    }
    if (failure != nullptr) {
        LogPrint(1, QIV_HERE, "%s", failure);
        recv_socket_.Close();
        return false;
    }
    return true;
}

bool CServerSearcher::sendRequest(uint32_t queryNumber) {
    char query[kReplyBufferSize] = {};
    // Query number 7 gives "RIZIRIVA:WIFILIB,7"; a resend repeats the same number.
    const int length = std::snprintf(query, sizeof(query), "RIZIRIVA:%s,%d", "WIFILIB", static_cast<int>(queryNumber));
    int32_t error = 0;
    if (length <= 0 ||
        send_socket_.SendTo(query, static_cast<size_t>(length), target_address_, target_port_, &error) != length) {
        LogPrint(1, QIV_HERE, "Send request failed\n");
        return false;
    }
    ++send_count_;
    LogPrint(3, QIV_HERE, "SendCt:%d/%d\n", send_count_, kMaxQueries);
    // The deadline is set once per query. Ignored answers post another wait but do not move it, so
    // stray traffic cannot prolong a query.
    reply_deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_reply_wait_ms.load());
    PostMsg(SS_WAIT_REPLY, 0);
    return true;
}

void CServerSearcher::waitReply() {
    // The cast drops fractions of a millisecond. With 0.4 ms left the result is 0, nothing is
    // received, and the step is posted again until the deadline has really passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(reply_deadline_ -
                                                                            std::chrono::steady_clock::now());
    char text[kReplyBufferSize] = {};
    int64_t count = 0;
    int32_t error = 0;
    std::string sender;
    if (left.count() > 0) {
        // One byte of the buffer is held back for the zero written after the received text.
        count = recv_socket_.ReceiveFrom(text, sizeof(text) - 1, static_cast<uint32_t>(left.count()), &sender,
                                         nullptr, &error);
    }
    if (count < 0) {
        // The socket is broken; waiting on could only fail again.
        LogPrint(1, QIV_HERE, "m_hRecvSocket select failed\n");
        finish(nullptr, 0, nullptr);
        return;
    }
    // After the fifth query's deadline SS_GIVE_UP is posted instead of SS_RESEND, so with the
    // default wait a search without an answer lasts about 5 x 2000 ms = 10 seconds.
    if (count == 0) {
        // Nothing came (the wait can end a little before the deadline): wait on for the rest of
        // this query's time instead of reading an empty answer over and over.
        if (std::chrono::steady_clock::now() >= reply_deadline_)
            PostMsg(send_count_ < kMaxQueries ? SS_RESEND : SS_GIVE_UP, 0);
        else
            PostMsg(SS_WAIT_REPLY, 0);
        return;
    }
    text[count] = '\0';
    if (count > 0 && !IsCameraSender(sender, requested_target_, target_address_, target_gateway_)) {
        LogPrint(1, QIV_HERE, "answer from %s ignored: not the camera's address\n", sender.c_str());
        PostMsg(SS_WAIT_REPLY, 0);
        return;
    }
    if (takeReply(text)) {
        // The callback gets pointers to members that the next search clears, so a receiver that
        // needs the texts later has to copy them.
        finish(name_, port_, address_);
        return;
    }
    // Not an answer of a camera: go on waiting for the rest of this query's time.
    PostMsg(SS_WAIT_REPLY, 0);
}

bool CServerSearcher::takeReply(const char* text) {
    const std::vector<std::string> fields = SplitReply(text);
    if (fields.empty()) {
        LogPrint(1, QIV_HERE, "ERR ZARERURA(%s)\n", text);
        return false;
    }
    for (const std::string& field : fields) LogPrint(3, QIV_HERE, "%s\n", field.c_str());
    const std::string status = fields.size() > 1 ? fields[1] : std::string();
    if (status != "1") {
        LogPrint(1, QIV_HERE, "ERR:[1][0] recv[%s]\n", status.c_str());
        return false;
    }
    const std::string address = fields.size() > 3 ? fields[3] : std::string();
    const std::string port_text = fields.size() > 7 ? fields[7] : std::string();
    const uint16_t port = ParsePort(port_text);
    // The answer decides where the link connects: only a real address and port are taken.
    if (!IsIpv4Address(address) || port == 0) {
        LogPrint(1, QIV_HERE, "ERR address[%s] port[%s]\n", address.c_str(), port_text.c_str());
        return false;
    }
    // The members are written only after every check has passed, so a refused answer leaves them
    // unchanged. A name longer than 63 characters is cut.
    std::snprintf(name_, sizeof(name_), "%s", fields[0].c_str());
    std::snprintf(address_, sizeof(address_), "%s", address.c_str());
    port_ = port;
    return true;
}

void CServerSearcher::finish(const char* name, int port, const char* address) {
    // The request is moved out and the sockets are closed first, so the search is already over
    // when the callback runs. The record itself lives until the callback has returned.
    std::unique_ptr<SearchRequest_t> request = std::move(request_);
    closeSockets();
    if (request && request->fn != nullptr) request->fn(name, port, address, request->user);
}

void CServerSearcher::closeSockets() {
    recv_socket_.Close();
    send_socket_.Close();
}
