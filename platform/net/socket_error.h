#pragma once
#include <cstdint>

namespace platform {

// Socket error codes as the camera link logs and returns them: the Winsock numbers the suite's
// log lines show. Errors without a Winsock counterpart pass as kSocketErrorBase + errno.
inline constexpr int32_t kSocketErrorBase = 10000;
inline constexpr int32_t WSAEBADF = 10009;
inline constexpr int32_t WSAEINVAL = 10022;
inline constexpr int32_t WSAENOTSOCK = 10038;
inline constexpr int32_t WSAEADDRINUSE = 10048;
inline constexpr int32_t WSAENETUNREACH = 10051;
inline constexpr int32_t WSAECONNABORTED = 10053;
inline constexpr int32_t WSAECONNRESET = 10054;
inline constexpr int32_t WSAENOTCONN = 10057;
inline constexpr int32_t WSAESHUTDOWN = 10058;
inline constexpr int32_t WSAETIMEDOUT = 10060;
inline constexpr int32_t WSAECONNREFUSED = 10061;
inline constexpr int32_t WSAEHOSTUNREACH = 10065;

// The code for an errno value (0 stays 0).
int32_t SocketErrorFromErrno(int error_number);

}  // namespace platform
