// libFuzzer target for the camera packet reader: the input is the byte stream of a camera's TCP
// connection, handed to the reader in pieces whose sizes the first byte chooses, and every packet
// the reader delivers goes through the parsers of the camera's answers and notices. See
// tests/fuzz/CMakeLists.txt. Seeds: tests/fuzz/corpus/camera_packet_fuzz.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "app/camera/dsc_key.h"
#include "app/camera/dsc_params.h"
#include "app/camera/dsc_status.h"
#include "app/camera/packet_rx.h"
#include "app/camera/received_packet.h"
#include "app/camera/socket_wrapper.h"
#include "app/camera/wifi_ino_parser_base.h"

namespace {

// The end of a reading: the reader reported a receive error, or asked beyond the input. Either
// way it reads no further.
struct Reading {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;

    void End() {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        ended.notify_all();
    }
};

// A connection that plays back the input: readable until its end, which reads as the camera
// closing the connection.
class ReplayedConnection : public CSocketWrapper {
public:
    ReplayedConnection(const uint8_t* data, size_t size, size_t piece, Reading* reading)
        : data_(data), size_(size), piece_(piece), reading_(reading) {}

    int Select(const SelectTimeout&, int* readable) override {
        if (readable != nullptr) *readable = 1;
        return 1;
    }
    int Receive(void* buffer, int size, int* error) override {
        if (error != nullptr) *error = 0;
        const size_t count = std::min({static_cast<size_t>(size > 0 ? size : 0), piece_, size_ - at_});
        if (count == 0) reading_->End();
        std::memcpy(buffer, data_ + at_, count);
        at_ += count;
        return static_cast<int>(count);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t piece_;
    Reading* reading_;
    size_t at_ = 0;
};

void Parse(const CPacketRX::ReceiveACK_t& record) {
    const ReceivedPacket packet = record.Packet();
    DscParams_t params = MakeDscParams(kDscParamsAll);
    parseDscParams(&packet, &params);
    DscStatusElement_t status{};
    parseDscStatus(&packet, &status);
    DscKey_t key{};
    parseDscKey(&packet, &key);
    for (uint32_t i = 0; i < packet.ElementCount() && i < 64; ++i) {
        ElementDescriptor_t descriptor{};
        if (!packet.Descriptor(i, &descriptor)) break;
        CWiFiInoParserBase::ParseInfo(packet, &params, descriptor);
    }
}

void OnEvent(int event, CPacketRX::ReceiveACK_t* record, void* owner) {
    std::unique_ptr<CPacketRX::ReceiveACK_t> owned(record);
    if (owned) Parse(*owned);
    if (event == CPacketRX::kReceiveError) static_cast<Reading*>(owner)->End();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0];
    Reading reading;
    ReplayedConnection connection(data + 1, size - 1, piece, &reading);
    {
        CPacketRX reader(&connection, &OnEvent, &reading);
        std::unique_lock<std::mutex> guard(reading.lock);
        reading.ended.wait(guard, [&] { return reading.done; });
    }  // the reader finishes the packet in hand, then stops
    return 0;
}
