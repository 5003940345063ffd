/*
 * Plays the camera's end of a TCP link. Accept takes a connection and starts one reader thread,
 * which parses packets, files each one under lock_ and then calls the responder. Tests drain
 * packets from pending_ or search history_, which keeps those already taken. Everything sent goes
 * through SendRaw, from a test's thread or from the responder, and send_lock_ keeps those writes
 * apart. Two condition variables join the threads: arrived_ tells waiters of new packets, resumed_
 * frees a paused reader. The old reader is stopped and joined before its connection is replaced or
 * closed.
 */
#include "tools/camera_sim/camera_simulator.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>

#include "app/camera/camera_protocol.h"
#include "app/camera/packet_packer.h"

namespace {

// TCP may hand over any part of what was asked for, so this loops until the count is full. False
// means the stream ended or failed, perhaps with the buffer partly filled; a size of 0 succeeds
// without touching the socket.
bool ReceiveExactly(platform::TcpSocket& socket, void* buffer, size_t size) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        int32_t error = 0;
        const int64_t count = socket.Receive(bytes + done, size - done, &error);
        if (count <= 0) return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

// Upper limit of 1 MiB for the body a header may announce, checked before any buffer is sized from
// that header.
constexpr uint64_t kMaxBody = 1u << 20;

}  // namespace

// Offsets count from the start of the data area. The sum is taken in 64 bits: offset 0xFFFFFFF0
// plus size 0x20 gives 0x100000010 and is refused, where a 32-bit sum would wrap to 16 and pass.
std::vector<uint8_t> CameraSimulator::Packet::ElementBytes(size_t index) const {
    if (index >= descriptors.size()) return {};
    const ElementDescriptor_t& d = descriptors[index];
    if (uint64_t{d.offset} + d.size > data.size()) return {};
    return std::vector<uint8_t>(data.begin() + d.offset, data.begin() + d.offset + d.size);
}

// The offset is in bytes, so the second word is at 4. The copy allows unaligned offsets and keeps
// the host's byte order; a result of 0 may also be a stored zero.
uint32_t CameraSimulator::Packet::Word(size_t data_offset) const {
    uint32_t value = 0;
    if (data_offset + 4 <= data.size()) std::memcpy(&value, data.data() + data_offset, 4);
    return value;
}

// Port 0 lets the system choose a free port, which Port() then reports, so several simulators can
// run side by side.
CameraSimulator::CameraSimulator() { listener_.Listen("127.0.0.1", 0); }

CameraSimulator::~CameraSimulator() {
    // The closer thread uses listener_, so it is joined before the listener closes; the reader is
    // joined before the members it uses are destroyed.
    CloseEveryConnection(false);
    StopReader();
    listener_.Close();
}

// A joinable closer_ means the loop already runs, so a second "on" changes nothing. closing_ is
// set before the thread starts, or the loop could end at once. closer_ is not guarded by lock_, so
// calls must not overlap.
void CameraSimulator::CloseEveryConnection(bool on) {
    if (on) {
        if (closer_.joinable()) return;
        closing_.store(true);
        closer_ = std::thread(&CameraSimulator::CloseLoop, this);
        return;
    }
    closing_.store(false);
    if (closer_.joinable()) closer_.join();
}

void CameraSimulator::CloseLoop() {
    while (closing_.load()) {
        // The short time-out bounds how long switching off waits in join. These connections are
        // counted but never stored in socket_, so they get no reader and yield no packets.
        platform::TcpSocket accepted = listener_.Accept(20);
        if (!accepted.IsOpen()) continue;
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++connections_;
        }
        accepted.Close();
    }
}

// Only the listener ends here; a connection already accepted keeps its reader and can still send.
void CameraSimulator::StopListening() {
    CloseEveryConnection(false);
    listener_.Close();
}

// The reader looks at this flag only between packets: one already waiting for a header still reads
// that whole packet before it pauses.
void CameraSimulator::PauseReading(bool paused) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        paused_ = paused;
    }
    resumed_.notify_all();
}

void CameraSimulator::SetReceiveBuffer(int bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    receive_buffer_bytes_ = bytes;
    if (socket_ && bytes > 0) socket_->SetReceiveBufferSize(bytes);
    // Set on the listener too because the window is first offered during the TCP handshake, before
    // Accept can reach the new socket.
    if (bytes > 0) listener_.SetReceiveBufferSize(bytes);
}

// Asks the kernel for its receive queue, so the bytes of a half-read packet that the reader
// already holds are not counted. A failed query also gives 0.
size_t CameraSimulator::UnreadBytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    int unread = 0;
    if (!socket_ || ::ioctl(socket_->Handle(), FIONREAD, &unread) != 0) return 0;
    return static_cast<size_t>(unread);
}

void CameraSimulator::SetUnanswered(std::vector<uint32_t> commands) {
    std::lock_guard<std::mutex> guard(lock_);
    unanswered_ = std::move(commands);
}

// Ends the reader whether it is paused or blocked in a receive, then joins it. Call it without
// lock_, which the reader may need in order to finish, and never on the reader thread, which
// cannot join itself.
void CameraSimulator::StopReader() {
    std::shared_ptr<platform::TcpSocket> socket;
    {
        std::lock_guard<std::mutex> guard(lock_);
        socket = socket_;
        // A paused reader waits on resumed_, where the socket shutdown would not wake it. The
        // pause therefore does not carry over to the next connection.
        paused_ = false;
    }
    resumed_.notify_all();
    if (socket) socket->ShutdownReceive();
    if (reader_.joinable()) reader_.join();
}

bool CameraSimulator::Accept(uint32_t timeout_ms) {
    platform::TcpSocket accepted = listener_.Accept(timeout_ms);
    if (!accepted.IsOpen()) return false;
    // Done only once a new connection is there, so a time-out leaves the earlier connection and
    // its reader running.
    StopReader();
    auto socket = std::make_shared<platform::TcpSocket>(std::move(accepted));
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (receive_buffer_bytes_ > 0) socket->SetReceiveBufferSize(receive_buffer_bytes_);
        socket_ = socket;
        ++connections_;
    }
    // The reader holds its own reference, so the socket object outlives a change of socket_.
    reader_ = std::thread(&CameraSimulator::ReadLoop, this, socket);
    return true;
}

int CameraSimulator::ConnectionCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return connections_;
}

void CameraSimulator::SetResponder(Responder responder) {
    std::lock_guard<std::mutex> guard(lock_);
    responder_ = std::move(responder);
}

// Reads packets in wire order: header, descriptors, data, footer. Any short read or oversized body
// ends the thread but leaves socket_ set, so sending can go on.
void CameraSimulator::ReadLoop(std::shared_ptr<platform::TcpSocket> socket) {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            resumed_.wait(guard, [&] { return !paused_ || socket_ != socket; });
        }
        Packet packet;
        if (!ReceiveExactly(*socket, &packet.header, sizeof(packet.header))) return;
        const uint64_t body = PacketBodySize(packet.header.elementCount, packet.header.dataLength);
        if (body > kMaxBody) return;
        packet.descriptors.resize(packet.header.elementCount);
        packet.data.resize(packet.header.dataLength);
        if (!packet.descriptors.empty() &&
            !ReceiveExactly(*socket, packet.descriptors.data(), packet.descriptors.size() * sizeof(ElementDescriptor_t))) {
            return;
        }
        if (!packet.data.empty() && !ReceiveExactly(*socket, packet.data.data(), packet.data.size())) return;
        PacketFooter_t footer{};
        if (!ReceiveExactly(*socket, &footer, sizeof(footer))) return;
        // A wrong footer does not end the loop; the packet is recorded with footerOk false for the
        // test to judge.
        packet.footerOk = footer.mark == kPacketFooterMark && footer.zero == 0;
        Responder responder;
        {
            // Both lists change under one lock, so a waiter woken for a packet finds it in each.
            // The responder is copied here and called after the unlock, because SendRaw takes
            // lock_ again and the mutex is not recursive.
            std::lock_guard<std::mutex> guard(lock_);
            history_.push_back(packet);
            pending_.push_back(packet);
            const bool unanswered =
                std::find(unanswered_.begin(), unanswered_.end(), packet.header.command) != unanswered_.end();
            if (!unanswered) responder = responder_;
        }
        arrived_.notify_all();
        if (responder) responder(*this, packet);
    }
}

// A packet already queued is returned even with a time-out of 0. A null pointer drops the packet
// but still returns true.
bool CameraSimulator::NextPacket(Packet* packet, uint32_t timeout_ms) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!arrived_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return !pending_.empty(); })) {
        return false;
    }
    if (packet != nullptr) *packet = pending_.front();
    pending_.pop_front();
    return true;
}

// One deadline covers the whole search: with 5000 ms, an unwanted packet after 1200 ms leaves at
// most 3800 ms for the next. Skipped packets leave pending_ but stay in history_. A time-out of 0
// fails without looking at the queue.
bool CameraSimulator::WaitFor(uint32_t command, uint32_t type, Packet* packet, uint32_t timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        Packet next;
        if (!NextPacket(&next, static_cast<uint32_t>(left.count()))) return false;
        if (next.header.command == command && next.header.type == type) {
            if (packet != nullptr) *packet = next;
            return true;
        }
    }
}

std::vector<CameraSimulator::Packet> CameraSimulator::History() const {
    std::lock_guard<std::mutex> guard(lock_);
    return history_;
}

// Counts in history_, so packets taken by NextPacket or WaitFor still count; a count of 0 succeeds
// at once.
bool CameraSimulator::WaitForReceived(uint32_t command, size_t count, uint32_t timeout_ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
        return static_cast<size_t>(std::count_if(history_.begin(), history_.end(), [&](const Packet& packet) {
                   return packet.header.command == command;
               })) >= count;
    });
}

size_t CameraSimulator::Pending() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pending_.size();
}

std::vector<uint8_t> CameraSimulator::PacketBytes(uint32_t command, uint32_t type, uint32_t infoId,
                                                  const std::vector<Element>& elements) {
    CPacketPacker packet(command, type, infoId);
    for (const Element& element : elements) {
        packet.AddElement(element.bytes.data(), static_cast<uint32_t>(element.bytes.size()), element.infoId);
    }
    return packet.Serialize();
}

std::vector<uint8_t> CameraSimulator::StatusNoticeBytes(uint32_t code, uint8_t fill) {
    return PacketBytes(CameraCmd::NOTIFY_DSC_STATUS, SynAck::SYN_NOTIFY, 0, {Words({code, 0}), Bytes(224, fill)});
}

bool CameraSimulator::Send(uint32_t command, uint32_t type, uint32_t infoId, const std::vector<Element>& elements) {
    const std::vector<uint8_t> bytes = PacketBytes(command, type, infoId, elements);
    return SendRaw(bytes.data(), bytes.size());
}

bool CameraSimulator::SendInPieces(const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts,
                                   uint32_t pause_ms) {
    size_t at = 0;
    for (const size_t cut : cuts) {
        // Skips cuts that would make an empty piece or pass the end. Ten bytes with cuts 4, 4 and
        // 12 go out as bytes 0-3, a pause, then 4-9. Each piece takes send_lock_ anew, so a
        // responder's answer can fall between two pieces.
        if (cut <= at || cut >= bytes.size()) continue;
        if (!SendRaw(bytes.data() + at, cut - at)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        at = cut;
    }
    return SendRaw(bytes.data() + at, bytes.size() - at);
}

// The socket is copied under lock_ but written under send_lock_ alone, so a send blocked by a full
// window does not keep the reader from recording. Success means all the bytes were accepted by the
// socket.
bool CameraSimulator::SendRaw(const void* bytes, size_t size) {
    std::shared_ptr<platform::TcpSocket> socket;
    {
        std::lock_guard<std::mutex> guard(lock_);
        socket = socket_;
    }
    if (!socket) return false;
    std::lock_guard<std::mutex> guard(send_lock_);
    int32_t error = 0;
    return socket->Send(bytes, size, &error) == static_cast<int64_t>(size);
}

void CameraSimulator::CloseConnection() {
    // The reader is joined before the close, so no receive is running on the handle. A responder
    // runs on that very thread, hence it cannot call this.
    StopReader();
    std::lock_guard<std::mutex> guard(lock_);
    if (socket_) socket_->Close();
    socket_.reset();
}

// Words are packed in host byte order, 4 bytes each: {7, 0} makes an element of 8 bytes with the 7
// at offset 0.
CameraSimulator::Element CameraSimulator::Words(std::initializer_list<uint32_t> words, uint32_t infoId) {
    Element element;
    element.infoId = infoId;
    element.bytes.resize(words.size() * 4);
    size_t i = 0;
    for (uint32_t word : words) std::memcpy(element.bytes.data() + 4 * i++, &word, 4);
    return element;
}

CameraSimulator::Element CameraSimulator::Bytes(size_t size, uint8_t fill, uint32_t infoId) {
    Element element;
    element.infoId = infoId;
    element.bytes.assign(size, fill);
    return element;
}

std::vector<std::vector<uint8_t>> CameraSimulator::HandshakeAnswers(const Packet& packet,
                                                                   const std::vector<uint8_t>& status_element,
                                                                   const std::vector<Element>& parameter_elements,
                                                                   const std::string& key) {
    std::vector<std::vector<uint8_t>> answers;
    if (packet.header.type != SynAck::SYN_REQUEST && packet.header.type != SynAck::ACK_SUCCESS) return answers;
    switch (packet.header.command) {
        case CameraCmd::SEND_APP_STATUS:
            answers.push_back(PacketBytes(CameraCmd::SEND_APP_STATUS, SynAck::ACK_SESSION_OK));
            // A first data word of 2 brings a second packet, a request of the camera's own, after
            // the session answer.
            if (packet.Word(0) == 2) answers.push_back(PacketBytes(CameraCmd::GET_MOBILE_DEV_NAME, SynAck::SYN_REQUEST));
            break;
        case CameraCmd::GET_DSC_STATUS: {
            Element element;
            element.bytes = status_element;
            // Always 224 bytes: a longer status is cut, a shorter one filled with zeros.
            element.bytes.resize(224);
            answers.push_back(PacketBytes(CameraCmd::GET_DSC_STATUS, SynAck::ACK_SUCCESS, 0, {element}));
            break;
        }
        case CameraCmd::GET_DSC_PARAM:
            answers.push_back(PacketBytes(CameraCmd::GET_DSC_PARAM, SynAck::ACK_SUCCESS, 0, parameter_elements));
            break;
        case CameraCmd::GET_DSC_KEY: {
            Element element;
            element.bytes.assign(80, 0);
            // The key sits in a fixed field of 80 bytes: 16 characters leave 64 zeros after them,
            // while 80 or more fill it with no terminating zero.
            std::memcpy(element.bytes.data(), key.data(), key.size() < 80 ? key.size() : 80);
            answers.push_back(PacketBytes(CameraCmd::GET_DSC_KEY, SynAck::ACK_SUCCESS, 0, {element}));
            break;
        }
        case CameraCmd::SEND_DATE_TIME: answers.push_back(PacketBytes(CameraCmd::SEND_DATE_TIME, SynAck::ACK_SUCCESS)); break;
        case CameraCmd::SET_PRIVATE_PROFILE:
            answers.push_back(PacketBytes(CameraCmd::SET_PRIVATE_PROFILE, SynAck::ACK_SUCCESS));
            break;
        default: break;
    }
    return answers;
}

CameraSimulator::Responder CameraSimulator::HandshakeResponder(const std::vector<uint8_t>& status_element,
                                                               const std::vector<Element>& parameter_elements,
                                                               const std::string& key) {
    // Captures copies, since the responder runs later on the reader thread, when the caller's
    // arguments may be gone. A failed send is ignored.
    return [status_element, parameter_elements, key](CameraSimulator& camera, const Packet& packet) {
        for (const std::vector<uint8_t>& answer : HandshakeAnswers(packet, status_element, parameter_elements, key)) {
            camera.SendRaw(answer.data(), answer.size());
        }
    };
}
