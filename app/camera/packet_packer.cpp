/*
 * Gathers up to 20 caller-owned elements and flattens them into one packet for the camera. The
 * constructor fills the header, and AddElement keeps its data length and element count in step
 * with the slots. Serialize sizes the buffer from those two header fields, so they must match the
 * slots it then copies. Element data are read only in Serialize, not when added.
 */
#include "app/camera/packet_packer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

CPacketPacker::CPacketPacker(uint32_t command, uint32_t type, uint32_t infoId) {
    header_.version = getProtocolVersion();
    header_.dataLength = 0;
    header_.command = command;
    header_.type = type;
    header_.infoId = infoId;
    header_.ct = 1;
    header_.idx = 0;
    header_.elementCount = 0;
}

void CPacketPacker::AddElement(const void* data, uint32_t size, uint32_t infoId) {
    if (count_ >= kMaxElements) return;
    slots_[count_] = Slot{data, size, infoId};
    ++count_;
    header_.dataLength += size;
    header_.elementCount = static_cast<uint32_t>(count_);
}

std::vector<uint8_t> CPacketPacker::Serialize() const {
    std::vector<uint8_t> buffer(PacketSize(header_.elementCount, header_.dataLength), 0);
    uint8_t* out = buffer.data();
    std::memcpy(out, &header_, sizeof(header_));
    out += sizeof(header_);
    // Offsets count from the start of the data area: elements of 4 and 10 bytes get offsets 0 and
    // 4.
    uint32_t offset = 0;
    for (int i = 0; i < count_; ++i) {
        ElementDescriptor_t descriptor{};
        descriptor.offset = offset;
        descriptor.size = slots_[i].size;
        descriptor.infoId = slots_[i].infoId;
        std::memcpy(out, &descriptor, sizeof(descriptor));
        out += sizeof(descriptor);
        offset += slots_[i].size;
    }
    for (int i = 0; i < count_; ++i) {
        // An element with a size but null data still takes its place, as zeros from the buffer's
        // initial fill.
        if (slots_[i].size != 0 && slots_[i].data != nullptr) std::memcpy(out, slots_[i].data, slots_[i].size);
        out += slots_[i].size;
    }
    const PacketFooter_t footer{kPacketFooterMark, 0};
    std::memcpy(out, &footer, sizeof(footer));
    return buffer;
}

uint32_t CPacketPacker::getProtocolVersion(const char* text) {
    const std::string version = text != nullptr ? text : "";
    const size_t first = version.find('.');
    const size_t second = first == std::string::npos ? std::string::npos : version.find('.', first + 1);
    if (second == std::string::npos) {
        LogPrint(3, QIV_HERE, "WIFI_PROTOCOL_VERSION format error, %s\r\n", version.c_str());
        return 0xFFFFFFFFu;
    }
    const auto part = [&](size_t begin, size_t end) {
        return static_cast<uint32_t>(std::strtoul(version.substr(begin, end - begin).c_str(), nullptr, 10));
    };
    const uint32_t major = part(0, first);
    const uint32_t minor = part(first + 1, second);
    const uint32_t patch = part(second + 1, version.size());
    // One byte each for major and minor, the rest for patch: "0.0.46" gives 46, "1.2.3" gives
    // 0x01020003.
    return (major << 24) + (minor << 16) + patch;
}
