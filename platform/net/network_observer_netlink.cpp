/*
 * Reads raw netlink bytes and reduces them to address changes, a generic netlink family id and the
 * state of a Wi-Fi interface. SplitMessages cuts a datagram into views, and HoldsAddressChange
 * looks through those views itself. The two Parse functions take one message's payload, skip its
 * generic header and let ForEachAttribute hand each attribute to a lambda that picks out the
 * wanted types. They don't check the command of the message, so the caller has to pass the right
 * kind. Nothing is copied while splitting, so the datagram must stay in place as long as its views
 * are used.
 */
#include "platform/net/network_observer_netlink.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <string>

namespace platform::netlink {

namespace {

constexpr size_t kAttributeHeader = 4;  // nla_len, nla_type
constexpr size_t kGenericHeader = 4;    // genlmsghdr: cmd, version, reserved
constexpr size_t kMaxSsidBytes = 32;

// Rounds up to the 4-byte boundary on which netlink starts messages and attributes: 5 gives (5 +
// 3) & ~3 = 8, while 8 stays 8.
size_t Align4(size_t value) { return (value + 3) & ~static_cast<size_t>(3); }

// Points into the buffer being walked; size leaves out both the header and the padding.
struct Attribute {
    uint16_t type = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Calls fn for each well-formed attribute; stops at the first that does not fit.
template <typename Fn>
void ForEachAttribute(const uint8_t* data, size_t size, Fn fn) {
    size_t at = 0;
    // at stays below size once it has moved, because a step is added only when it is smaller than
    // the rest, so the unsigned difference cannot wrap.
    while (size - at >= kAttributeHeader) {
        uint16_t length = 0;
        uint16_t type = 0;
        // Copied instead of read through a cast pointer, since the buffer has no promised
        // alignment.
        std::memcpy(&length, data + at, sizeof(length));
        std::memcpy(&type, data + at + 2, sizeof(type));
        // The length counts its own header. A value below 4 would wrap the data size computed
        // below, and 0 would keep the walk on the same spot.
        if (length < kAttributeHeader || length > size - at) return;
        // The mask removes the nested and byte-order flags that share the 16 bits with the type.
        fn(Attribute{static_cast<uint16_t>(type & NLA_TYPE_MASK), data + at + kAttributeHeader,
                     length - kAttributeHeader});
        const size_t step = Align4(length);
        // The last attribute may come without its padding: with 6 bytes left and a length of 6,
        // the step is 8, and the walk ends after the attribute was delivered.
        if (step >= size - at) return;
        at += step;
    }
}

bool ReadU32(const Attribute& attribute, uint32_t* value) {
    if (attribute.size < sizeof(uint32_t)) return false;
    std::memcpy(value, attribute.data, sizeof(*value));
    return true;
}

}  // namespace

bool SplitMessages(const void* datagram, size_t size, std::vector<MessageView>* messages) {
    messages->clear();
    const auto* bytes = static_cast<const uint8_t*>(datagram);
    size_t at = 0;
    while (at < size) {
        if (size - at < sizeof(nlmsghdr)) return false;
        nlmsghdr header{};
        std::memcpy(&header, bytes + at, sizeof(header));
        // Checked before the view is made, so a payload cannot reach past the datagram and its
        // size cannot wrap below zero.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - at) return false;
        messages->push_back(MessageView{header.nlmsg_type, header.nlmsg_flags, header.nlmsg_seq,
                                        bytes + at + sizeof(nlmsghdr), header.nlmsg_len - sizeof(nlmsghdr)});
        const size_t step = Align4(header.nlmsg_len);
        if (step >= size - at) break;
        at += step;
    }
    return true;
}

bool HoldsAddressChange(const void* datagram, size_t size) {
    std::vector<MessageView> messages;
    // The result isn't needed: messages ahead of a malformed one stay in the vector, and a change
    // among them still counts.
    SplitMessages(datagram, size, &messages);
    for (const MessageView& message : messages) {
        if ((message.type == RTM_NEWADDR || message.type == RTM_DELADDR) && message.payload_size >= sizeof(ifaddrmsg)) {
            return true;
        }
    }
    return false;
}

uint16_t ParseFamilyId(const uint8_t* payload, size_t size) {
    if (payload == nullptr || size < kGenericHeader) return 0;
    uint16_t id = 0;
    ForEachAttribute(payload + kGenericHeader, size - kGenericHeader, [&](const Attribute& attribute) {
        if (attribute.type == CTRL_ATTR_FAMILY_ID && attribute.size >= sizeof(uint16_t)) {
            // If the attribute is repeated the last one wins; one that is too short leaves id as
            // it was.
            std::memcpy(&id, attribute.data, sizeof(id));
        }
    });
    return id;
}

bool ParseWifiInterface(const uint8_t* payload, size_t size, WifiInterfaceState* out) {
    if (payload == nullptr || out == nullptr || size < kGenericHeader) return false;
    bool has_type = false;
    uint32_t type = 0;
    std::string name;
    std::string ssid;
    bool ssid_ok = false;
    ForEachAttribute(payload + kGenericHeader, size - kGenericHeader, [&](const Attribute& attribute) {
        switch (attribute.type) {
            case NL80211_ATTR_IFTYPE: has_type = ReadU32(attribute, &type); break;
            case NL80211_ATTR_IFNAME: {
                const auto* text = reinterpret_cast<const char*>(attribute.data);
                // The name may or may not end in a zero byte, so the search for one is bounded by
                // the attribute's size.
                name.assign(text, strnlen(text, attribute.size));
                break;
            }
            case NL80211_ATTR_SSID:
                ssid_ok = attribute.size >= 1 && attribute.size <= kMaxSsidBytes;
                // An SSID is plain bytes without a terminator, so it is taken by length and zero
                // bytes inside it survive.
                if (ssid_ok) ssid.assign(reinterpret_cast<const char*>(attribute.data), attribute.size);
                break;
            default: break;
        }
    });
    // *out is written only after this check, so a rejected record leaves the caller's state
    // untouched.
    if (!has_type || (type != NL80211_IFTYPE_STATION && type != NL80211_IFTYPE_P2P_CLIENT)) return false;
    out->name = name;
    out->connected = ssid_ok;
    out->ssid = ssid_ok ? ssid : std::string();
    return true;
}

}  // namespace platform::netlink
