#pragma once
#include <atomic>
#include <condition_variable>
#include <string>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/camera/packet_layout.h"
#include "platform/net/testing/tcp_listener.h"
#include "platform/net/tcp_socket.h"

// A camera on 127.0.0.1 for tests: accepts the link's TCP connection, records every packet the
// link sends, and sends whatever packets (or raw bytes) a test asks for. An optional responder,
// called on the simulator's reader thread for every received packet, answers automatically.
//
// It can also misbehave as cameras do: close every connection as soon as it is accepted, refuse
// connections, leave the requests of some commands unanswered, cut a packet into pieces sent with
// pauses between them (a header split across receives), or send many packets in one write.
class CameraSimulator {
public:
    struct Element {
        uint32_t infoId = 0;
        std::vector<uint8_t> bytes;
    };

    struct Packet {
        PacketHeader_t header{};
        std::vector<ElementDescriptor_t> descriptors;
        std::vector<uint8_t> data;
        bool footerOk = false;

        // Element i's bytes (empty when out of range).
        std::vector<uint8_t> ElementBytes(size_t index) const;
        uint32_t Word(size_t data_offset) const;  // 32-bit word of the data area (0 out of range)
    };

    using Responder = std::function<void(CameraSimulator& camera, const Packet& packet)>;

    CameraSimulator();
    ~CameraSimulator();
    CameraSimulator(const CameraSimulator&) = delete;
    CameraSimulator& operator=(const CameraSimulator&) = delete;

    uint16_t Port() const { return listener_.Port(); }

    // Waits for the link to connect (replacing an earlier connection). False on time-out. The
    // default is generous: on a busy machine the link may first run out a round of discovery and
    // search again before it connects.
    bool Accept(uint32_t timeout_ms = 60000);
    // Connections accepted so far.
    int ConnectionCount() const;

    // On: every connection is accepted and closed at once, on a thread of the simulator (Accept
    // must not be called meanwhile). Off: stops doing so.
    void CloseEveryConnection(bool on);
    // Stops listening: connections are refused from now on.
    void StopListening();
    // Requests of these commands are recorded but never answered: the responder does not see them.
    void SetUnanswered(std::vector<uint32_t> commands);
    // While paused the camera reads nothing, as a camera busy with a capture; what the link sends
    // waits in the buffers.
    void PauseReading(bool paused);
    // The receive buffer of the current connection and of the next ones (0: the system's). A
    // connection made after the call also offers only a window of that size.
    void SetReceiveBuffer(int bytes);
    // Bytes that came on the current connection and were not read yet (0 without one).
    size_t UnreadBytes() const;

    // Runs `responder` for every packet received from now on (null: none).
    void SetResponder(Responder responder);

    // The next packet received (in order), waiting up to timeout_ms. False on time-out.
    bool NextPacket(Packet* packet, uint32_t timeout_ms = 5000);
    // The next packet of that command and type, dropping the others before it.
    bool WaitFor(uint32_t command, uint32_t type, Packet* packet, uint32_t timeout_ms = 5000);
    // Every packet received so far, also those already taken.
    std::vector<Packet> History() const;
    // Waits until `count` packets of that command have been received in all (taken or not); the
    // simulator reads on its own thread, so a packet the link has sent may not be in History yet.
    bool WaitForReceived(uint32_t command, size_t count, uint32_t timeout_ms = 5000);
    // Packets received and not yet taken.
    size_t Pending() const;

    // Sends a packet with the given elements (each with its info id); false when the send failed.
    bool Send(uint32_t command, uint32_t type, uint32_t infoId = 0, const std::vector<Element>& elements = {});
    bool SendRaw(const void* bytes, size_t size);
    // Sends `bytes` cut before each offset of `cuts` (ascending), pausing pause_ms between pieces.
    bool SendInPieces(const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts, uint32_t pause_ms);
    // Closes the current connection (the link sees the end of the stream). Not from a responder.
    void CloseConnection();

    // Element helpers.
    static Element Words(std::initializer_list<uint32_t> words, uint32_t infoId = 0);
    static Element Bytes(size_t size, uint8_t fill = 0, uint32_t infoId = 0);
    // The bytes of one packet as Send sends them.
    static std::vector<uint8_t> PacketBytes(uint32_t command, uint32_t type, uint32_t infoId = 0,
                                            const std::vector<Element>& elements = {});
    // A status notice (NOTIFY_DSC_STATUS with status code `code` and a 224-byte status).
    static std::vector<uint8_t> StatusNoticeBytes(uint32_t code, uint8_t fill = 0);

    // What the handshake responder sends for one packet received (empty for none).
    static std::vector<std::vector<uint8_t>> HandshakeAnswers(const Packet& packet,
                                                              const std::vector<uint8_t>& status_element,
                                                              const std::vector<Element>& parameter_elements,
                                                              const std::string& key);

    // A responder that completes the connection handshake at once: session, the device-name request,
    // status, parameters, key, clock and profile, each answered with success; other requests are
    // recorded and left unanswered.
    static Responder HandshakeResponder(const std::vector<uint8_t>& status_element,
                                        const std::vector<Element>& parameter_elements, const std::string& key);

private:
    void ReadLoop(std::shared_ptr<platform::TcpSocket> socket);
    void StopReader();
    void CloseLoop();

    platform::TcpListener listener_;
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<Packet> pending_;
    std::vector<Packet> history_;
    Responder responder_;
    std::shared_ptr<platform::TcpSocket> socket_;
    std::mutex send_lock_;
    std::thread reader_;
    int connections_ = 0;
    std::vector<uint32_t> unanswered_;
    bool paused_ = false;
    std::condition_variable resumed_;
    int receive_buffer_bytes_ = 0;
    std::atomic<bool> closing_{false};
    std::thread closer_;
};
