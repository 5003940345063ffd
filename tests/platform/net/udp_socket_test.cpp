/*
 * Checks UdpSocket with two sockets on loopback, then its time-out and misuse results. ReceiveFrom
 * needs an open socket and gives the datagram's size and, on request, its sender.
 */
#include "platform/net/udp_socket.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/net/socket_error.h"

namespace {

TEST(UdpSocketTest, DatagramsReachABoundPortWithTheirSender) {
    platform::UdpSocket receiver;
    ASSERT_EQ(receiver.Open(), 0);
    ASSERT_EQ(receiver.SetReuseAddress(true), 0);
    // Port 0 lets the system choose; LocalPort() then gives the sender its target.
    ASSERT_EQ(receiver.Bind("127.0.0.1", 0), 0);
    platform::UdpSocket sender;
    ASSERT_EQ(sender.Open(), 0);
    ASSERT_EQ(sender.SetBroadcast(true), 0);
    ASSERT_EQ(sender.Bind("127.0.0.1", 0), 0);
    int32_t error = -1;
    const std::string query = "RIZIRIVA:test,5176";
    ASSERT_EQ(sender.SendTo(query.data(), query.size(), "127.0.0.1", receiver.LocalPort(), &error),
              static_cast<int64_t>(query.size()));
    char buffer[64] = {};
    std::string from;
    uint16_t from_port = 0;
    ASSERT_EQ(receiver.ReceiveFrom(buffer, sizeof(buffer), 5000, &from, &from_port, &error),
              static_cast<int64_t>(query.size()));
    // The query has 18 bytes and the buffer 64 zeroed ones, so the string ends where the datagram
    // does.
    EXPECT_EQ(std::string(buffer), query);
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_EQ(from_port, sender.LocalPort());
}

TEST(UdpSocketTest, TimeOutAndMisuse) {
    platform::UdpSocket socket;
    int32_t error = 0;
    char buffer[4];
    // An unopened socket is an error (-1), while a time-out on an open one, below, is 0. Null
    // sender arguments are accepted.
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof(buffer), 0, nullptr, nullptr, &error), -1);
    EXPECT_EQ(error, platform::WSAENOTSOCK);
    ASSERT_EQ(socket.Open(), 0);
    EXPECT_EQ(socket.Open(), platform::WSAEINVAL);
    ASSERT_EQ(socket.Bind("127.0.0.1", 0), 0);
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof(buffer), 20, nullptr, nullptr, &error), 0);
    EXPECT_EQ(socket.SendTo("x", 1, "not an address", 1, &error), -1);
    EXPECT_EQ(error, platform::WSAEINVAL);
    EXPECT_TRUE(socket.Close());
    EXPECT_FALSE(socket.Close());
}

}  // namespace
