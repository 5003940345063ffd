// libFuzzer target for the camera discovery's UDP answers (CServerSearcher), which any host of
// the network can send. The input is a first byte choosing the search (0: a query to the
// camera's own address; 1: a broadcast whose network has a known gateway; 2: a broadcast without
// one), then datagrams separated by kSeparator, each a byte choosing its sender (0: the camera,
// 1: a neighbour on the camera's network, 2: a host of another network) and its bytes. A camera
// on the loopback takes the searcher's query, sends the datagrams in order and then a last
// answer of its own that always names a camera, so every search ends without waiting on time.
//
// Held against a reading of the discovery protocol written here: the search names the camera
// of the first datagram that comes from an address allowed to answer, begins with "ZARERURA:"
// (within the first 249 bytes and before any NUL), has "1" as its second field, a dotted IPv4
// address as its fourth and a port from 1 to 65535 in plain decimal as its eighth; otherwise the
// last answer's camera. A name is its first field ("(empty)" when empty), cut to 63 bytes.
// Seeds: tests/fuzz/corpus/discovery_answer_fuzz (build/fuzz/make_fuzz_seeds tests/fuzz/corpus).
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/camera/server_searcher.h"
#include "common/base/debug_log.h"
#include "platform/net/udp_socket.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::string_view kSeparator = "\n--next--\n";
constexpr size_t kMaxDatagrams = 32;
constexpr size_t kReadBytes = CServerSearcher::kReplyBufferSize - 1;
// Bounds of waits that end at once unless the machine fails; never a time-out of the reading.
constexpr uint32_t kWaitMs = 20000;

constexpr const char* kCamera = "127.0.0.1";
constexpr const char* kNeighbour = "127.0.0.2";  // the camera's network (127.0.0.0/24)
constexpr const char* kStranger = "127.0.1.2";   // another network
constexpr const char* kLastAnswer = "ZARERURA:last,1,x,127.0.0.1,a,b,c,1";

struct Found {
    bool found = false;
    std::string name;
    int port = 0;
    std::string address;
    bool operator==(const Found&) const = default;
};

// The camera's end: receives the query on a loopback port and answers from the sender chosen.
class LoopbackCamera {
public:
    LoopbackCamera() {
        fuzz::Check(query_.Open() == 0 && query_.Bind(kCamera, 0) == 0, "no query socket");
        for (const char* address : {kNeighbour, kStranger}) {
            platform::UdpSocket& socket = address == kNeighbour ? neighbour_ : stranger_;
            fuzz::Check(socket.Open() == 0 && socket.Bind(address, 0) == 0, "no socket on another loopback address");
        }
    }

    uint16_t QueryPort() const { return query_.LocalPort(); }

    // A port that was free a moment ago becomes the searcher's reply port, a new one for every
    // search. As the camera's 5176 it lies below the usual range of passing ports (32768 up): the
    // searcher's send socket, which may share ports (SO_REUSEADDR), takes one from that range
    // when it sends and would otherwise now and then take the reply port and its answers.
    void ChooseReplyPort() {
        static uint32_t next = static_cast<uint32_t>(::getpid());
        for (int attempt = 0; attempt < 1000; ++attempt) {
            next = next * 1103515245u + 12345u;
            const uint16_t port = static_cast<uint16_t>(10000 + (next >> 8) % 20000);
            platform::UdpSocket probe;
            // Free on every address: the searcher binds the wildcard address.
            if (probe.Open() != 0 || probe.Bind("0.0.0.0", port) != 0) continue;
            reply_port_ = port;
            CServerSearcher::SetReplyPortForTesting(reply_port_);
            return;
        }
        fuzz::Fail("no free reply port");
    }

    void AwaitQuery() {
        char text[64];
        std::string from;
        int32_t error = 0;
        fuzz::Check(query_.ReceiveFrom(text, sizeof text, kWaitMs, &from, nullptr, &error) > 0, "the query did not come");
    }

    void Send(int sender, std::string_view datagram) {
        platform::UdpSocket& socket = sender == 0 ? query_ : sender == 1 ? neighbour_ : stranger_;
        int32_t error = 0;
        fuzz::Check(socket.SendTo(datagram.data(), datagram.size(), kCamera, reply_port_, &error) ==
                        static_cast<int64_t>(datagram.size()),
                    "a datagram could not be sent");
    }

private:
    platform::UdpSocket query_;
    platform::UdpSocket neighbour_;
    platform::UdpSocket stranger_;
    uint16_t reply_port_ = 0;
};

struct Searcher {
    Searcher() {
        OpenLogStream("NUL");  // the searcher logs every answer
        CServerSearcher::SetReplyWaitForTesting(kWaitMs);
        CServerSearcher::SetGatewayLookupForTesting([this](const std::string&) { return gateway; });
        CServerSearcher::SetTargetMapForTesting([this](std::string& address, uint16_t& port) {
            address = kCamera;
            port = camera.QueryPort();
        });
        fuzz::Check(searcher.Start(nullptr), "the searcher did not start");
    }

    static void OnFound(const char* name, int port, const char* address, void* user) {
        Searcher* self = static_cast<Searcher*>(user);
        std::lock_guard lock(self->mutex);
        self->result = Found{name != nullptr, name ? name : "", port, address ? address : ""};
        self->ended.notify_all();
    }

    LoopbackCamera camera;
    std::string gateway;  // read on the searcher's thread while a search begins
    CServerSearcher searcher;
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<Found> result;
};

Searcher& TheSearcher() {
    static Searcher searcher;
    return searcher;
}

bool IsPlainNumber(const std::string& text, size_t max_digits, uint32_t max) {
    if (text.empty() || text.size() > max_digits) return false;
    if (text.size() > 1 && text[0] == '0' && max == 255) return false;  // no leading zeros in an address
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value <= max;
}

bool IsDottedQuad(const std::string& text) {
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = text.find('.', start);
        if ((part < 3) == (dot == std::string::npos)) return false;
        if (!IsPlainNumber(text.substr(start, dot - start), 3, 255)) return false;
        start = dot + 1;
    }
    return true;
}

// The camera a datagram names, per the reading above; nothing when it names none.
std::optional<Found> Reference(std::string_view datagram) {
    std::string text(datagram.substr(0, kReadBytes));
    text = text.substr(0, text.find('\0'));
    if (!text.starts_with("ZARERURA:")) return std::nullopt;
    std::vector<std::string> fields;
    size_t start = 9;
    for (;;) {
        const size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (fields.size() < 8 || fields[1] != "1" || !IsDottedQuad(fields[3])) return std::nullopt;
    if (fields[7].size() > 5 || !IsPlainNumber(fields[7], 5, 65535) || std::stoi(fields[7]) == 0) return std::nullopt;
    const std::string name = fields[0].empty() ? "(empty)" : fields[0];
    return Found{true, name.substr(0, 63), std::stoi(fields[7]), fields[3]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Searcher& searcher = TheSearcher();
    const int mode = data[0] % 3;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::pair<int, std::string_view>> datagrams;
    while (!rest.empty() && datagrams.size() < kMaxDatagrams) {
        const size_t at = rest.find(kSeparator);
        const std::string_view record = rest.substr(0, at);
        if (!record.empty()) datagrams.emplace_back(static_cast<unsigned char>(record[0]) % 3, record.substr(1));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + kSeparator.size());
    }

    // Who may answer: the queried host; for a broadcast the gateway, else any host of its network.
    auto allowed = [mode](int sender) { return sender == 0 || (mode == 2 && sender == 1); };
    std::optional<Found> expected;
    for (const auto& [sender, datagram] : datagrams) {
        if (!allowed(sender) || !(expected = Reference(datagram))) continue;
        break;
    }
    if (!expected) expected = Reference(kLastAnswer);

    searcher.gateway = mode == 1 ? kCamera : "";
    {
        std::lock_guard lock(searcher.mutex);
        searcher.result.reset();
    }
    searcher.camera.ChooseReplyPort();
    auto* request = new SearchRequest_t;
    request->queryNumber = 1;
    const uint8_t address[4] = {127, 0, 0, static_cast<uint8_t>(mode == 0 ? 1 : 255)};
    std::copy(std::begin(address), std::end(address), request->address);
    request->fn = &Searcher::OnFound;
    request->user = &searcher;
    fuzz::Check(searcher.searcher.PostMsg(SS_SEARCH, reinterpret_cast<uintptr_t>(request)), "the search was not taken");
    searcher.camera.AwaitQuery();
    for (const auto& [sender, datagram] : datagrams) searcher.camera.Send(sender, datagram);
    searcher.camera.Send(0, kLastAnswer);

    std::unique_lock lock(searcher.mutex);
    fuzz::Check(searcher.ended.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return searcher.result.has_value(); }),
                "the search did not end");
    fuzz::Check(*searcher.result == *expected, "the search found another camera than the answers name");
    return 0;
}
