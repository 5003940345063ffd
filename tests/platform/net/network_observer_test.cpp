/*
 * Checks the netlink parsers against hand-built datagrams, then the observers that sit on top of
 * them. NetlinkWriter produces the bytes, and the parser tests pass either whole datagrams or the
 * payload after the netlink header. The observer tests rely on one contract: WaitAddressChange
 * returns true for a change, and false on time-out or after Interrupt. Scripted changes come from
 * NetworkObserverScript. The Linux observer is also tried against a real address change, in a
 * forked child with its own network namespace, which reports its outcome through its exit code.
 */
#include "platform/net/network_observer.h"

#include <gtest/gtest.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/network_observer_netlink.h"
#include "platform/net/testing/network_observer_script.h"
#include "tests/platform/base/bounded_waits.h"

namespace {

// Builds netlink datagrams the way the kernel lays them out.
class NetlinkWriter {
public:
    // Starts a message; payload follows.
    void Begin(uint16_t type) {
        // Keeps an offset, not a pointer, because later appends may reallocate the vector. The
        // header's length stays 0 until End fills it in, so each Begin needs its End.
        current_ = bytes_.size();
        bytes_.resize(bytes_.size() + NLMSG_HDRLEN);
        nlmsghdr header{};
        header.nlmsg_type = type;
        std::memcpy(bytes_.data() + current_, &header, sizeof(header));
    }
    // Appends without padding. Attribute and End do the padding; the fixed records passed here
    // directly are 4 and 8 bytes long, so what follows them stays aligned.
    void Raw(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), bytes, bytes + size);
    }
    // Has to come right after Begin: the attributes of a generic netlink message start behind this
    // 4-byte header.
    void Generic(uint8_t command) {
        genlmsghdr header{command, 1, 0};
        Raw(&header, sizeof(header));
    }
    // One attribute; declared_size overrides nla_len (for malformed ones).
    void Attribute(uint16_t type, const void* data, size_t size, int declared_size = -1) {
        // The length counts the 4-byte attribute header and the data, but not the padding. Text
        // "wlan0" has 6 bytes with its NUL, so the length is 10 and two zero bytes fill it up to
        // 12. A declared_size changes just this number; the bytes written stay the same.
        const uint16_t length = static_cast<uint16_t>(declared_size >= 0 ? declared_size : 4 + size);
        Raw(&length, 2);
        Raw(&type, 2);
        Raw(data, size);
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    }
    void U32(uint16_t type, uint32_t value) { Attribute(type, &value, sizeof(value)); }
    // Includes the terminating NUL. An SSID is not NUL-terminated, so the tests write it with
    // Attribute instead.
    void Text(uint16_t type, const std::string& text) { Attribute(type, text.c_str(), text.size() + 1); }
    // Ends the message with its true length, or the one given.
    void End(int declared_length = -1) {
        // Measured from the current header, so a second message in the same buffer does not count
        // the first. The padding below is added after measuring and stays outside the length.
        const uint32_t length =
            static_cast<uint32_t>(declared_length >= 0 ? declared_length : bytes_.size() - current_);
        // nlmsg_len is the first field of nlmsghdr, so the header's own offset is the place to
        // patch.
        std::memcpy(bytes_.data() + current_, &length, sizeof(length));
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    // The payload of the only message.
    const uint8_t* Payload() const { return bytes_.data() + NLMSG_HDRLEN; }
    // Counts everything after the first header, trailing padding included, whatever length End
    // declared.
    size_t PayloadSize() const { return bytes_.size() - NLMSG_HDRLEN; }

private:
    std::vector<uint8_t> bytes_;
    // Offset in bytes_ of the header that Begin wrote last.
    size_t current_ = 0;
};

// Builds a 24-byte message: a 16-byte header and an 8-byte ifaddrmsg. The body is the same for
// every type, so the link message below differs from the address messages in its type alone.
std::vector<uint8_t> AddressMessage(uint16_t type) {
    NetlinkWriter writer;
    writer.Begin(type);
    ifaddrmsg address{};
    address.ifa_family = 2;
    writer.Raw(&address, sizeof(address));
    writer.End();
    return writer.Bytes();
}

TEST(NetlinkTest, AddressChangesAreFoundOnlyInWholeAddressMessages) {
    const std::vector<uint8_t> added = AddressMessage(RTM_NEWADDR);
    const std::vector<uint8_t> removed = AddressMessage(RTM_DELADDR);
    const std::vector<uint8_t> link = AddressMessage(RTM_NEWLINK);
    std::vector<uint8_t> link_then_removed = link;
    // Two messages back to back, 48 bytes: the walk has to step over the link message to find the
    // removal.
    link_then_removed.insert(link_then_removed.end(), removed.begin(), removed.end());
    std::vector<uint8_t> overlong = added;
    // Claims 28 bytes where the datagram holds 24. The copy goes to offset 0, where nlmsg_len
    // lies.
    const uint32_t too_long = static_cast<uint32_t>(overlong.size() + 4);
    std::memcpy(overlong.data(), &too_long, sizeof(too_long));
    std::vector<uint8_t> short_payload = added;
    // Claims 16 bytes, the bare header. The record's 8 bytes are still in the buffer, so a parser
    // that looked at the buffer's size instead of the message's length would wrongly report a
    // change.
    const uint32_t header_only = NLMSG_HDRLEN;
    std::memcpy(short_payload.data(), &header_only, sizeof(header_only));

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool change;
    } cases[] = {
        {"added", added, true},
        {"removed", removed, true},
        {"link only", link, false},
        {"second of two", link_then_removed, true},
        {"length beyond the datagram", overlong, false},
        {"no room for the address record", short_payload, false},
        {"cut inside the header", std::vector<uint8_t>(added.begin(), added.begin() + 8), false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty case may pass a null pointer with size 0, so the function must check the size
        // before it reads.
        EXPECT_EQ(platform::netlink::HoldsAddressChange(c.bytes.data(), c.bytes.size()), c.change);
    }
}

TEST(NetlinkTest, WifiInterfaceRecordsAreReadWithTheirSsid) {
    const std::string ssid32(32, 'S');
    const std::string ssid33(33, 'S');
    // A null ssid leaves the attribute out of the message. The station field is the expected
    // return value of ParseWifiInterface; connected is what it should store for a station.
    struct Case {
        const char* name;
        uint32_t type;
        const std::string* ssid;
        bool station;
        bool connected;
    };
    // An SSID has at most 32 bytes. With 33 the record is still accepted as a station, but counts
    // as not connected and yields no SSID. An access point is refused although it carries a valid
    // one.
    const Case cases[] = {
        {"station connected", NL80211_IFTYPE_STATION, &ssid32, true, true},
        {"station with an overlong SSID", NL80211_IFTYPE_STATION, &ssid33, true, false},
        {"station not connected", NL80211_IFTYPE_STATION, nullptr, true, false},
        {"P2P client", NL80211_IFTYPE_P2P_CLIENT, &ssid32, true, true},
        {"access point", NL80211_IFTYPE_AP, &ssid32, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetlinkWriter writer;
        // The type has no influence here: Payload() starts behind the netlink header that holds
        // it.
        writer.Begin(30);
        writer.Generic(NL80211_CMD_NEW_INTERFACE);
        writer.U32(NL80211_ATTR_IFINDEX, 3);
        writer.Text(NL80211_ATTR_IFNAME, "wlan0");
        writer.U32(NL80211_ATTR_IFTYPE, c.type);
        if (c.ssid != nullptr) writer.Attribute(NL80211_ATTR_SSID, c.ssid->data(), c.ssid->size());
        writer.End();
        platform::WifiInterfaceState state;
        // Starts from the opposite of the expected value, so a parser that leaves the field
        // untouched fails the check below.
        state.connected = !c.connected;
        ASSERT_EQ(platform::netlink::ParseWifiInterface(writer.Payload(), writer.PayloadSize(), &state), c.station);
        // For a refused record the test asks nothing about the contents of state.
        if (!c.station) continue;
        EXPECT_EQ(state.name, "wlan0");
        EXPECT_EQ(state.connected, c.connected);
        EXPECT_EQ(state.ssid, c.connected ? *c.ssid : std::string());
    }
}

TEST(NetlinkTest, AttributesThatDoNotFitAreNotRead) {
    // The SSID claims more bytes than the record holds: the walk stops before it.
    NetlinkWriter writer;
    writer.Begin(30);
    writer.Generic(NL80211_CMD_NEW_INTERFACE);
    writer.U32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION);
    // Declares 200 bytes but writes 10 plus padding. The interface type comes before it and has
    // been read by then, so the record still counts as a station, just without a connection.
    writer.Attribute(NL80211_ATTR_SSID, "ORVIKA", 6, 200);
    writer.End();
    platform::WifiInterfaceState state;
    ASSERT_TRUE(platform::netlink::ParseWifiInterface(writer.Payload(), writer.PayloadSize(), &state));
    EXPECT_FALSE(state.connected);
    // An attribute shorter than its own header ends the walk too: the type after it is never seen.
    NetlinkWriter broken;
    broken.Begin(30);
    broken.Generic(NL80211_CMD_NEW_INTERFACE);
    // Declares 2 bytes, less than the 4 its own header takes. The type that follows is well
    // formed, so a false result shows that the walk ended here and did not resume further on.
    broken.Attribute(NL80211_ATTR_IFNAME, "", 0, 2);
    broken.U32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION);
    broken.End();
    EXPECT_FALSE(platform::netlink::ParseWifiInterface(broken.Payload(), broken.PayloadSize(), &state));
    // A payload shorter than the generic header.
    EXPECT_FALSE(platform::netlink::ParseWifiInterface(writer.Payload(), 2, &state));
}

TEST(NetlinkTest, FamilyIdComesFromTheControllerAnswer) {
    NetlinkWriter writer;
    writer.Begin(GENL_ID_CTRL);
    writer.Generic(CTRL_CMD_NEWFAMILY);
    writer.Text(CTRL_ATTR_FAMILY_NAME, "nl80211");
    const uint16_t id = 31;
    writer.Attribute(CTRL_ATTR_FAMILY_ID, &id, sizeof(id));
    writer.End();
    EXPECT_EQ(platform::netlink::ParseFamilyId(writer.Payload(), writer.PayloadSize()), 31);
    // Four bytes are exactly the generic header with no attribute behind it; 0 stands for "no id
    // found".
    EXPECT_EQ(platform::netlink::ParseFamilyId(writer.Payload(), 4), 0);
}

// Follows one observer through a pending change, a change made during a wait and a failing query.
// The order matters: the last checks depend on the interfaces and the query count left by the
// earlier steps.
TEST(NetworkObserverScriptTest, ChangesAreSeenOnceEachAndNeverLostBetweenWaits) {
    platform::NetworkObserverScript script;
    auto observer = script.Open();
    EXPECT_STREQ(observer->Name(), "script");
    EXPECT_FALSE(observer->WaitAddressChange(10));
    // A change before the wait is still reported by it, then not again.
    script.Join("ORVIKA_X");
    EXPECT_TRUE(observer->WaitAddressChange(5000));
    EXPECT_FALSE(observer->WaitAddressChange(10));
    std::vector<platform::WifiInterfaceState> interfaces;
    ASSERT_TRUE(observer->QueryWifiInterfaces(&interfaces));
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_TRUE(interfaces[0].connected);
    EXPECT_EQ(interfaces[0].ssid, "ORVIKA_X");

    // A change from another thread wakes a waiter.
    std::thread changer([&] { script.Leave(); });
    // Both thread orders pass: if Leave runs before this wait begins, the change stays pending and
    // is reported at once.
    EXPECT_TRUE(observer->WaitAddressChange(5000));
    changer.join();

    script.SetAvailable(false);
    EXPECT_FALSE(observer->QueryWifiInterfaces(&interfaces));
    // The vector still held the interface from the first query, so a failed query has to clear it
    // as well.
    EXPECT_TRUE(interfaces.empty());
    // The failed query counts too: one while available, one after SetAvailable(false).
    EXPECT_EQ(script.QueryCount(), 2);
}

TEST(NetworkObserverTest, InterruptEndsTheWaitForEveryBackend) {
    platform::NetworkObserverScript script;
    std::vector<std::unique_ptr<platform::NetworkObserver>> observers;
    observers.push_back(script.Open());
    observers.push_back(platform::OpenNullNetworkObserver());
    // A null result means this machine offers no Linux observer; the other two backends are then
    // tested alone.
    if (auto linux_observer = platform::OpenLinuxNetworkObserver()) observers.push_back(std::move(linux_observer));
    for (auto& observer : observers) {
        SCOPED_TRACE(observer->Name());
        // Interrupt may run before or during the wait; the result must be false either way. The
        // thread captures the loop's observer by reference, so it is joined within the same round.
        std::thread stopper([&] { observer->Interrupt(); });
        // Without the interrupt this would wait a minute and fail the suite's time-out.
        EXPECT_FALSE(observer->WaitAddressChange(60000));
        stopper.join();
        // Sticky: later waits end at once, even with a change pending.
        script.SignalAddressChange();
        EXPECT_FALSE(observer->WaitAddressChange(60000));
    }
}

TEST(NetworkObserverTest, TheFactoryHookReplacesTheComputersObserver) {
    platform::NetworkObserverScript script;
    // The factory refers to the local script, so it is removed again below, before the script is
    // destroyed.
    platform::SetNetworkObserverFactoryForTesting([&] { return script.Open(); });
    EXPECT_STREQ(platform::OpenNetworkObserver()->Name(), "script");
    platform::SetNetworkObserverFactoryForTesting(nullptr);
    auto own = platform::OpenNetworkObserver();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(std::string(own->Name()), "script");
    // Whatever this machine has, asking never fails loudly and gives only named station interfaces.
    std::vector<platform::WifiInterfaceState> interfaces;
    // A false result is acceptable, for example without Wi-Fi support, but it must leave the
    // vector empty.
    if (own->QueryWifiInterfaces(&interfaces)) {
        for (const auto& state : interfaces) EXPECT_FALSE(state.name.empty());
    } else {
        EXPECT_TRUE(interfaces.empty());
    }
}

// Writes one line to a /proc file of the calling process; false on failure.
bool WriteProcFile(const char* path, const std::string& line) {
    std::ofstream out(path);
    out << line;
    // The stream buffers the line, so without the flush the kernel would not have seen it when the
    // state is tested, and a refused mapping would pass as success.
    out.flush();
    return static_cast<bool>(out);
}

// Exit codes of the child below.
enum ChildResult { kChanged = 0, kNoNamespace = 10, kNoObserver = 11, kAddFailed = 12, kNotSeen = 13, kSeenEarly = 14 };

// In a child process with a network namespace of its own: an address added there is signalled to
// the Linux observer, and nothing is signalled before it.
int AddressChangeInOwnNamespace() {
    // Both ids are read before unshare: inside the new user namespace they show as the overflow id
    // until a mapping is written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // The user namespace gives an unprivileged process the rights it needs to create the network
    // namespace. The kernel refuses CLONE_NEWUSER to a process with several threads, which is one
    // reason to do this in a freshly forked child.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return kNoNamespace;
    // Without privileges the kernel accepts a gid_map only after setgroups has been denied, so
    // this comes first. The result is ignored because a failure that matters makes the gid_map
    // write fail.
    WriteProcFile("/proc/self/setgroups", "deny");
    // Maps a single id: for uid 1000 the line is "0 1000 1", which makes the child root inside its
    // namespace and gives it the right to add an address.
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return kNoNamespace;
    }
    auto observer = platform::OpenLinuxNetworkObserver();
    if (!observer) return kNoObserver;
    // A signal here would make the later one worthless as evidence, so it has a result of its own.
    if (observer->WaitAddressChange(50)) return kSeenEarly;
    if (std::system("ip addr add 10.123.45.67/32 dev lo >/dev/null 2>&1") != 0) return kAddFailed;
    // The address is already there when this wait begins, so the observer must have been listening
    // since it was opened.
    if (!observer->WaitAddressChange(10000)) return kNotSeen;
    // A namespace without Wi-Fi: no connected interface, whether or not nl80211 answers.
    std::vector<platform::WifiInterfaceState> interfaces;
    // The return value is ignored on purpose: both answers are valid, and the loop has nothing to
    // check if the vector is empty.
    observer->QueryWifiInterfaces(&interfaces);
    for (const auto& state : interfaces) {
        if (state.connected) return kNotSeen;
    }
    return kChanged;
}

TEST(NetworkObserverLinuxTest, AnAddressAddedIsSignalled) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit keeps the child from running the remaining tests and from flushing output buffers
    // copied from the parent.
    if (child == 0) ::_exit(AddressChangeInOwnNamespace());
    int status = 0;
    ASSERT_EQ(orvika_test::WaitChild(child, &status), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int result = WEXITSTATUS(status);
    // Skips when the environment denies a namespace (10) or the ip command fails (12). Results 11,
    // 13 and 14 speak about the observer and fail the test.
    if (result == kNoNamespace || result == kAddFailed) GTEST_SKIP() << "no network namespace here (" << result << ")";
    EXPECT_EQ(result, kChanged);
}

}  // namespace
