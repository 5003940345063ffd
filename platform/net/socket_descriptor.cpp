/*
 * Wraps the BSD socket calls on a plain int descriptor, where a negative value means no socket.
 * The caller owns the descriptor; Open and Close take a pointer to it so that they can fill it in
 * and reset it. Failures that carry a code go through LastError.
 */
#include "platform/net/socket_descriptor.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/net/socket_error.h"

namespace platform::socket_descriptor {

// Has to run straight after the failed call, before another call can overwrite errno.
int32_t LastError() { return SocketErrorFromErrno(errno); }

int32_t Open(int* descriptor, int type, int protocol) {
    // Overwriting a held descriptor would lose the only handle by which it can be closed.
    if (*descriptor >= 0) return WSAEINVAL;
    *descriptor = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    return *descriptor >= 0 ? 0 : LastError();
}

int32_t SetIntOption(int descriptor, int level, int name, int value) {
    if (descriptor < 0) return WSAENOTSOCK;
    return ::setsockopt(descriptor, level, name, &value, sizeof(value)) == 0 ? 0 : LastError();
}

bool MakeAddress(const std::string& text, uint16_t port, sockaddr_in* address) {
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    // The address was reset first, so bad text leaves the family and port set but the result is
    // still false.
    return ::inet_pton(AF_INET, text.c_str(), &address->sin_addr) == 1;
}

bool Close(int* descriptor) {
    // The caller's value becomes -1 before the system call runs, so a second Close finds nothing
    // and cannot hit a reused number.
    if (*descriptor < 0) return false;
    ::close(std::exchange(*descriptor, -1));
    return true;
}

int WaitReadable(int descriptor, uint32_t timeout_ms, int32_t* error) {
    int32_t ignored = 0;
    if (error == nullptr) error = &ignored;
    *error = 0;
    if (descriptor < 0) {
        *error = WSAENOTSOCK;
        return -1;
    }
    pollfd entry{descriptor, POLLIN, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, static_cast<int>(timeout_ms));
        // poll also reports hang-up and errors here, so 1 means that a read won't block, not that
        // data has arrived.
        if (result > 0) return 1;
        if (result == 0) return 0;
        if (errno == EINTR) continue;
        *error = LastError();
        return -1;
    }
}

uint16_t LocalPort(int descriptor) {
    if (descriptor < 0) return 0;
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

}  // namespace platform::socket_descriptor
