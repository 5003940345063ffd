/*
 * Finds the gateway for an IPv4 address from the kernel's routing table. The one-argument form
 * reads /proc/net/route and passes the text on; ParseRoutes turns it into Route records, skipping
 * lines it cannot read. The search then makes two passes: the first picks the interface whose own
 * network holds the address, the second looks for that interface's default route. Addresses and
 * masks stay in network byte order throughout, so they can be compared without conversion.
 */
#include "platform/net/route_table.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {

constexpr unsigned kRouteGateway = 0x2;  // RTF_GATEWAY

struct Route {
    std::string interface_name;
    uint32_t destination = 0;  // network byte order, as the kernel writes it
    uint32_t gateway = 0;
    unsigned flags = 0;
    uint32_t mask = 0;
};

bool ParseHex(const std::string& text, uint32_t* value) {
    // Eight hexadecimal digits are exactly 32 bits, so the narrowing below loses nothing.
    if (text.empty() || text.size() > 8) return false;
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
    if (end == nullptr || *end != '\0') return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

std::vector<Route> ParseRoutes(const std::string& table) {
    std::vector<Route> routes;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refcnt, use, metric, mask;
        // All eight leading columns must be present; refcnt, use and metric are read only to reach
        // the mask, and columns after it are ignored.
        if (!(fields >> name >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        Route route;
        route.interface_name = name;
        uint32_t flag_bits = 0;
        if (!ParseHex(destination, &route.destination) || !ParseHex(gateway, &route.gateway) ||
            !ParseHex(flags, &flag_bits) || !ParseHex(mask, &route.mask)) {
            continue;
        }
        route.flags = flag_bits;
        routes.push_back(route);
    }
    return routes;
}

// The kernel writes the address's bytes in memory order as a host-order hexadecimal number.
std::string AddressText(uint32_t kernel_value) {
    in_addr address{};
    address.s_addr = kernel_value;
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &address, text, sizeof(text)) != nullptr ? text : "";
}

int MaskLength(uint32_t mask) { return __builtin_popcount(mask); }

}  // namespace

std::string GatewayTowards(const std::string& ipv4_address, const std::string& route_table) {
    in_addr target{};
    if (::inet_pton(AF_INET, ipv4_address.c_str(), &target) != 1) return "";
    const std::vector<Route> routes = ParseRoutes(route_table);
    const Route* link = nullptr;
    for (const Route& route : routes) {
        // A zero mask would match every target, and a route through a gateway doesn't show that
        // the address is on the link itself.
        if (route.mask == 0 || (route.flags & kRouteGateway) != 0) continue;
        if ((target.s_addr & route.mask) != (route.destination & route.mask)) continue;
        if (link == nullptr || MaskLength(route.mask) > MaskLength(link->mask)) link = &route;
    }
    if (link == nullptr) return "";
    for (const Route& route : routes) {
        // Only the chosen interface counts; a default route on another one is passed over even if
        // it is the only one.
        if (route.interface_name == link->interface_name && route.destination == 0 && route.mask == 0 &&
            (route.flags & kRouteGateway) != 0 && route.gateway != 0) {
            return AddressText(route.gateway);
        }
    }
    return "";
}

std::string GatewayTowards(const std::string& ipv4_address) {
    std::ifstream file("/proc/net/route");
    if (!file) return "";
    std::stringstream table;
    table << file.rdbuf();
    return GatewayTowards(ipv4_address, table.str());
}

}  // namespace platform
