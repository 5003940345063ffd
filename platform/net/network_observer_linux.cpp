/*
 * Watches for address changes and reads Wi-Fi state by talking to the kernel over netlink. Two
 * kinds of socket are used: a long-lived route socket, subscribed when the observer is opened,
 * collects address notices for WaitAddressChange, while QueryWifiInterfaces opens a generic
 * netlink socket for the length of one call. A query first asks for the id of the nl80211 family,
 * then uses that id to list the interfaces. Interrupt sets a flag and signals an eventfd that the
 * wait polls beside the route socket.
 */
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/net/network_observer.h"
#include "platform/net/network_observer_netlink.h"

namespace platform {

namespace {

constexpr uint32_t kQueryTimeoutMs = 1000;  // per answer of the kernel
// Room for one datagram; ReceiveFromKernel drops a larger one as truncated.
constexpr size_t kReceiveBufferSize = 32768;

// Sole owner of a descriptor, closed on destruction, so each early return below releases what was
// opened. A negative value means none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    // Leaves -1 in the source, so that the descriptor is closed once, by its new owner.
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

// Receives one datagram from the kernel (sender port 0): its size, 0 on time-out, -1 on failure,
// kForeign when the datagram did not come whole from the kernel (dropped).
constexpr ssize_t kForeign = -2;

ssize_t ReceiveFromKernel(int descriptor, uint8_t* buffer, size_t size, int timeout_ms, int* error) {
    *error = 0;
    pollfd entry{descriptor, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        *error = ready < 0 ? errno : 0;
        return ready < 0 ? -1 : 0;
    }
    sockaddr_nl from{};
    iovec vector{buffer, size};
    msghdr header{};
    header.msg_name = &from;
    header.msg_namelen = sizeof(from);
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    ssize_t count = 0;
    do {
        count = ::recvmsg(descriptor, &header, 0);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        *error = errno;
        return -1;
    }
    // Port 0 is the kernel's own address, whereas other processes can have other ports. A
    // truncated datagram may end inside a message, so it is not passed on for parsing.
    if (header.msg_namelen != sizeof(from) || from.nl_family != AF_NETLINK || from.nl_pid != 0 ||
        (header.msg_flags & MSG_TRUNC) != 0) {
        return kForeign;
    }
    return count;
}

// One generic netlink request; calls fn for every answer message of that request until the end
// of the answer. False on failure or an error answer.
template <typename Fn>
bool GenericRequest(int descriptor, uint16_t family, uint8_t command, uint16_t flags, uint32_t sequence,
                    const void* attributes, size_t attributes_size, Fn fn) {
    uint8_t request[256] = {};
    // The headers take 16 and 4 bytes, so the family lookup with its 12 bytes of attributes sends
    // 32. Anything above the 256-byte buffer is refused before it is copied.
    const size_t length = NLMSG_HDRLEN + GENL_HDRLEN + attributes_size;
    if (length > sizeof(request)) return false;
    auto* header = reinterpret_cast<nlmsghdr*>(request);
    header->nlmsg_len = static_cast<uint32_t>(length);
    header->nlmsg_type = family;
    header->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    header->nlmsg_seq = sequence;
    auto* generic = reinterpret_cast<genlmsghdr*>(request + NLMSG_HDRLEN);
    generic->cmd = command;
    generic->version = 1;
    if (attributes_size > 0) std::memcpy(request + NLMSG_HDRLEN + GENL_HDRLEN, attributes, attributes_size);
    // The port stays 0, which addresses the message to the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(descriptor, request, length, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) < 0) {
        return false;
    }
    // A dump can span several datagrams and ends with NLMSG_DONE; any other request is complete
    // after its first answer message.
    const bool dump = (flags & NLM_F_DUMP) != 0;
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    std::vector<netlink::MessageView> messages;
    for (;;) {
        int error = 0;
        const ssize_t count = ReceiveFromKernel(descriptor, buffer.data(), buffer.size(),
                                                static_cast<int>(kQueryTimeoutMs), &error);
        if (count == kForeign) continue;
        if (count <= 0) return false;  // failure, or no answer in time: give up rather than hang
        netlink::SplitMessages(buffer.data(), static_cast<size_t>(count), &messages);
        for (const netlink::MessageView& message : messages) {
            // An answer with another sequence number belongs to a different request and must not
            // reach fn.
            if (message.sequence != sequence) continue;
            if (message.type == NLMSG_DONE) return true;
            if (message.type == NLMSG_ERROR) {
                // The payload begins with the error code, where 0 is a plain acknowledgement. One
                // too short to hold a code keeps -1 and counts as failure.
                int32_t code = -1;
                if (message.payload_size >= sizeof(code)) std::memcpy(&code, message.payload, sizeof(code));
                return code == 0;
            }
            fn(message);
            if (!dump) return true;
        }
    }
}

// Both descriptors live as long as the object. Waiting and interrupting share just the atomic flag
// and the eventfd, which is why Interrupt can come from another thread without a lock.
class LinuxNetworkObserver final : public NetworkObserver {
public:
    LinuxNetworkObserver(FileDescriptor route, FileDescriptor wake)
        : route_(std::move(route)), wake_(std::move(wake)) {}

    bool QueryWifiInterfaces(std::vector<WifiInterfaceState>* interfaces) override {
        if (interfaces != nullptr) interfaces->clear();
        FileDescriptor generic(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC));
        if (!generic.valid()) return false;

        // CTRL_ATTR_FAMILY_NAME "nl80211"
        uint8_t name_attribute[12] = {};
        // An attribute's length counts its 4-byte header and the name's ending zero: 4 + 8 = 12.
        // That is already a multiple of four, so no padding is needed.
        const uint16_t name_length = 4 + sizeof("nl80211");
        const uint16_t name_type = CTRL_ATTR_FAMILY_NAME;
        std::memcpy(name_attribute, &name_length, 2);
        std::memcpy(name_attribute + 2, &name_type, 2);
        std::memcpy(name_attribute + 4, "nl80211", sizeof("nl80211"));
        uint16_t family = 0;
        // The kernel assigns family ids at run time, so the id is looked up by name on each query.
        // It stays 0 if no answer supplies one.
        if (!GenericRequest(generic.get(), GENL_ID_CTRL, CTRL_CMD_GETFAMILY, 0, ++sequence_, name_attribute,
                            sizeof(name_attribute), [&](const netlink::MessageView& message) {
                                family = netlink::ParseFamilyId(message.payload, message.payload_size);
                            }) ||
            family == 0) {
            return false;  // no Wi-Fi support in this kernel
        }
        // Collected apart from the caller's vector, so a dump that fails midway leaves that vector
        // empty instead of partly filled.
        std::vector<WifiInterfaceState> found;
        const bool ok = GenericRequest(generic.get(), family, NL80211_CMD_GET_INTERFACE, NLM_F_DUMP, ++sequence_,
                                       nullptr, 0, [&](const netlink::MessageView& message) {
                                           WifiInterfaceState state;
                                           if (message.type == family &&
                                               netlink::ParseWifiInterface(message.payload, message.payload_size,
                                                                           &state)) {
                                               found.push_back(std::move(state));
                                           }
                                       });
        if (!ok) return false;
        if (interfaces != nullptr) *interfaces = std::move(found);
        return true;
    }

    bool WaitAddressChange(uint32_t timeout_ms) override {
        // A fixed deadline keeps signals and unrelated notices from stretching the wait: each pass
        // polls just for the time that is left.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        std::vector<uint8_t> buffer(kReceiveBufferSize);
        for (;;) {
            if (interrupted_.load()) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The cast cuts fractions towards zero, so under a millisecond left still gives a poll
            // that does not block. A time-out of 0 can therefore pick up a change already queued.
            if (left.count() < 0) return false;
            pollfd entries[2] = {{route_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            const int ready = ::poll(entries, 2, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) return false;
            // Time-out or signal: the checks at the top of the loop decide whether to go on.
            if (ready <= 0) continue;
            // Tested before the route socket, so an interruption wins over a change that arrived
            // with it.
            if ((entries[1].revents & POLLIN) != 0) return false;
            // An error without data ends the wait. If data is there too, the drain below reads it
            // and deals with the error.
            if ((entries[0].revents & (POLLERR | POLLNVAL)) != 0 && (entries[0].revents & POLLIN) == 0) return false;
            bool changed = false;
            // Take everything queued: one wait reports all changes so far.
            for (;;) {
                sockaddr_nl from{};
                socklen_t from_size = sizeof(from);
                // MSG_DONTWAIT ends the drain once the queue is empty: the call then fails with
                // EAGAIN and the loop breaks.
                const ssize_t count = ::recvfrom(route_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                                 reinterpret_cast<sockaddr*>(&from), &from_size);
                if (count < 0) {
                    if (errno == EINTR) continue;
                    if (errno == ENOBUFS) changed = true;  // notices were lost: something changed
                    if (errno == ENOBUFS) continue;
                    break;
                }
                // Notices count only when they come from the kernel, as in ReceiveFromKernel.
                if (from_size == sizeof(from) && from.nl_pid == 0 &&
                    netlink::HoldsAddressChange(buffer.data(), static_cast<size_t>(count))) {
                    changed = true;
                }
            }
            if (changed) return true;
        }
    }

    void Interrupt() override {
        // The flag stops later waits and the write wakes a poll in progress. The eventfd is never
        // read, so it stays readable and a wait that passed the flag check just before still
        // returns.
        interrupted_.store(true);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof(one));
    }

    const char* Name() const override { return "linux"; }

private:
    FileDescriptor route_;
    FileDescriptor wake_;
    std::atomic<bool> interrupted_{false};
    // Raised before each request, so the family lookup and the dump of one query carry different
    // numbers.
    uint32_t sequence_ = 0;
};

}  // namespace

// Subscribes before the observer exists, so address changes from the bind onwards queue in the
// socket and the first wait can report them. If a step fails, the result is null and the caller
// can turn to another backend.
std::unique_ptr<NetworkObserver> OpenLinuxNetworkObserver() {
    FileDescriptor route(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!route.valid()) return nullptr;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // A bit mask of multicast groups: IPv4 and IPv6 address notices, without link or route
    // changes.
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(route.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) return nullptr;
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return nullptr;
    return std::make_unique<LinuxNetworkObserver>(std::move(route), std::move(wake));
}

}  // namespace platform
