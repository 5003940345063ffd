#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/net/network_observer.h"

// Reading of the kernel's netlink messages for the Linux network observer. Everything here checks
// lengths before it reads: a message or attribute that does not fit is never used.
namespace platform::netlink {

// One message of a netlink datagram; payload points into the datagram.
struct MessageView {
    uint16_t type = 0;
    uint16_t flags = 0;
    uint32_t sequence = 0;
    const uint8_t* payload = nullptr;
    size_t payload_size = 0;
};

// Splits a datagram into its messages. False when one is malformed; the messages before it are kept.
bool SplitMessages(const void* datagram, size_t size, std::vector<MessageView>* messages);

// True when the rtnetlink datagram holds an address added or removed (RTM_NEWADDR, RTM_DELADDR).
bool HoldsAddressChange(const void* datagram, size_t size);

// The family id in a generic netlink controller answer (payload of a CTRL_CMD_NEWFAMILY message);
// 0 when there is none.
uint16_t ParseFamilyId(const uint8_t* payload, size_t size);

// An nl80211 interface record (payload of an NL80211_CMD_NEW_INTERFACE message). True for a
// station (managed or P2P client) interface, with *out filled: connected when the record carries
// an SSID of 1 to 32 bytes. False for other interface kinds and malformed records.
bool ParseWifiInterface(const uint8_t* payload, size_t size, WifiInterfaceState* out);

}  // namespace platform::netlink
