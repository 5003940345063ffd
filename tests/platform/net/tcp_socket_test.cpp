/*
 * Checks TcpSocket over loopback, where the fixture gives each test a connected client and server,
 * and then its errors on unopened sockets and the errno mapping. Send, Receive and WaitReadable
 * return a count or state and put the error code in an out parameter, while Open, Connect and the
 * option setters return the code itself, 0 for success.
 */
#include "platform/net/tcp_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/net/socket_error.h"
#include "platform/net/testing/tcp_listener.h"

namespace {

// A connected pair over 127.0.0.1.
class TcpSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so parallel runs do not collide; Port() knows
        // it after Listen.
        ASSERT_EQ(listener_.Listen("127.0.0.1", 0), 0);
        ASSERT_EQ(client_.Open(), 0);
        // One thread is enough: the kernel completes the connection from the listen queue before
        // Accept is called.
        ASSERT_EQ(client_.Connect("127.0.0.1", listener_.Port()), 0);
        server_ = listener_.Accept(5000);
        ASSERT_TRUE(server_.IsOpen());
    }
    platform::TcpListener listener_;
    platform::TcpSocket client_;
    platform::TcpSocket server_;
};

TEST_F(TcpSocketTest, BytesTravelBothWays) {
    int32_t error = -1;
    EXPECT_EQ(client_.Send("hello", 5, &error), 5);
    EXPECT_EQ(error, 0);
    char buffer[8] = {};
    EXPECT_EQ(server_.WaitReadable(5000, &error), 1);
    EXPECT_EQ(server_.Receive(buffer, sizeof(buffer), &error), 5);
    // The 8-byte buffer starts zeroed and 5 bytes arrive, so the text is terminated.
    EXPECT_STREQ(buffer, "hello");
    EXPECT_NE(client_.LocalPort(), 0);
}

TEST_F(TcpSocketTest, TimeOutsAreReportedAsWsaTimedOut) {
    int32_t error = 0;
    // WaitReadable reports a time-out as a plain 0, whereas Receive below fails with -1 and a
    // code.
    EXPECT_EQ(server_.WaitReadable(20, &error), 0);
    ASSERT_EQ(server_.SetReceiveTimeout(10), 0);
    char buffer[4];
    EXPECT_EQ(server_.Receive(buffer, sizeof(buffer), &error), -1);
    EXPECT_EQ(error, platform::WSAETIMEDOUT);
}

TEST_F(TcpSocketTest, OptionsOfTheCameraLinkAreAccepted) {
    EXPECT_EQ(client_.SetNoDelay(true), 0);
    EXPECT_EQ(client_.SetSendTimeout(10), 0);
    EXPECT_EQ(client_.SetSendBufferSize(1200), 0);
    EXPECT_EQ(client_.SetReceiveBufferSize(1200), 0);
    EXPECT_EQ(client_.SetLingerReset(), 0);
    EXPECT_EQ(client_.SetReuseAddress(true), 0);
}

TEST_F(TcpSocketTest, PeerCloseReadsAsEndAndWritingFailsWithoutSignal) {
    // A zero linger makes Close reset the connection instead of ending it in order, so the client
    // may see either result below.
    ASSERT_EQ(server_.SetLingerReset(), 0);
    server_.Close();
    int32_t error = -1;
    char buffer[4];
    const int64_t count = client_.Receive(buffer, sizeof(buffer), &error);
    EXPECT_TRUE(count == 0 || (count == -1 && error == platform::WSAECONNRESET)) << count << " " << error;
    // The connection is reset: sending fails with an error, and the process lives on (no SIGPIPE).
    int64_t sent = 0;
    // A send may still succeed before the reset is noticed, hence up to ten tries that stop at the
    // first failure.
    for (int i = 0; i < 10 && sent >= 0; ++i) sent = client_.Send("x", 1, &error);
    EXPECT_EQ(sent, -1);
    EXPECT_NE(error, 0);
}

TEST_F(TcpSocketTest, ShutdownWakesABlockedReceiver) {
    int result = -2;
    std::thread waiter([&] {
        int32_t error = 0;
        result = server_.WaitReadable(10000, &error);
    });
    // Gives the waiter time to block. If it starts later, the test still passes, since a shut-down
    // socket is readable at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    server_.ShutdownReceive();
    waiter.join();
    // End of stream counts as readable. Reading the plain int is fine because join orders it after
    // the thread's write.
    EXPECT_EQ(result, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(TcpSocketErrorsTest, UnopenedSocketsAndBadAddresses) {
    platform::TcpSocket socket;
    int32_t error = 0;
    EXPECT_EQ(socket.Send("x", 1, &error), -1);
    EXPECT_EQ(error, platform::WSAENOTSOCK);
    EXPECT_EQ(socket.WaitReadable(0, &error), -1);
    EXPECT_EQ(socket.Connect("127.0.0.1", 1), platform::WSAENOTSOCK);
    EXPECT_FALSE(socket.Close());
    ASSERT_EQ(socket.Open(), 0);
    EXPECT_EQ(socket.Open(), platform::WSAEINVAL);
    EXPECT_EQ(socket.Connect("999.1.1.1", 80), platform::WSAEINVAL);
    EXPECT_TRUE(socket.Close());
}

TEST(SocketErrorTest, ErrnoValuesMapToWinsockCodes) {
    // An expired socket time-out surfaces as EAGAIN, hence the time-out code. ENOMEM shows the
    // fallback: an errno without a counterpart is added to kSocketErrorBase.
    const struct {
        int error_number;
        int32_t code;
    } cases[] = {{0, 0},
                 {EAGAIN, platform::WSAETIMEDOUT},
                 {EBADF, platform::WSAENOTSOCK},
                 {ECONNRESET, platform::WSAECONNRESET},
                 {EPIPE, platform::WSAECONNRESET},
                 {ECONNREFUSED, platform::WSAECONNREFUSED},
                 {ENOMEM, platform::kSocketErrorBase + ENOMEM}};
    for (const auto& c : cases) EXPECT_EQ(platform::SocketErrorFromErrno(c.error_number), c.code) << c.error_number;
}

}  // namespace
