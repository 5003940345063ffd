/*
 * Maps errno values to Winsock numbers with a single switch.
 */
#include "platform/net/socket_error.h"

#include <cerrno>

namespace platform {

int32_t SocketErrorFromErrno(int error_number) {
    switch (error_number) {
        case 0: return 0;
        // A blocking socket whose send or receive time-out passes reports EAGAIN, hence the
        // time-out code. Where EWOULDBLOCK has the same value, a second label would not compile.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case ETIMEDOUT: return WSAETIMEDOUT;
        case EBADF:
        case ENOTSOCK: return WSAENOTSOCK;
        case EINVAL: return WSAEINVAL;
        case EADDRINUSE: return WSAEADDRINUSE;
        case ENETUNREACH: return WSAENETUNREACH;
        case ECONNABORTED: return WSAECONNABORTED;
        case ECONNRESET:
        case EPIPE: return WSAECONNRESET;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case EHOSTUNREACH: return WSAEHOSTUNREACH;
        // On Linux EACCES is 13 and so becomes 10013.
        default: return kSocketErrorBase + error_number;
    }
}

}  // namespace platform
