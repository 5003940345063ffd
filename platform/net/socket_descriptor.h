#pragma once
// What the IPv4 sockets of this folder share on their descriptors: making one, setting an option,
// parsing an address, asking the local port and closing. Errors are Winsock-style codes
// (socket_error.h); an operation on no descriptor (-1) gives WSAENOTSOCK.
#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace platform::socket_descriptor {

// errno as a code.
int32_t LastError();

// Makes an IPv4 socket of `type` (SOCK_STREAM, SOCK_DGRAM) for `protocol` in *descriptor, closed
// on exec. WSAEINVAL when *descriptor holds one already.
int32_t Open(int* descriptor, int type, int protocol);

int32_t SetIntOption(int descriptor, int level, int name, int value);

// "a.b.c.d" and a port; false when the text is no IPv4 address.
bool MakeAddress(const std::string& text, uint16_t port, sockaddr_in* address);

// Closes *descriptor and sets it to -1; false when there was none.
bool Close(int* descriptor);

// Waits up to timeout_ms until there is something to read (or a connection to take): 1 then,
// 0 on time-out, -1 with *error set (error may be null; it is 0 otherwise).
int WaitReadable(int descriptor, uint32_t timeout_ms, int32_t* error);

// The bound port; 0 without a socket or a binding.
uint16_t LocalPort(int descriptor);

}  // namespace platform::socket_descriptor
