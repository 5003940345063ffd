#pragma once
#include <string>

namespace platform {

// The gateway of the link that reaches an IPv4 address: the interface whose own network holds the
// address (its most specific route without a gateway), then that interface's default route. For a
// camera that is its own access point, this is the camera's address as its network gives it.
// "a.b.c.d", or empty when no link holds the address or that link has no gateway.
std::string GatewayTowards(const std::string& ipv4_address);

// The same over a routing table in the layout of /proc/net/route (header line, then one route
// per line: interface, destination, gateway, flags, ..., mask, as hexadecimal in the kernel's
// byte order).
std::string GatewayTowards(const std::string& ipv4_address, const std::string& route_table);

}  // namespace platform
