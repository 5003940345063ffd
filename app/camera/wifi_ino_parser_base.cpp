/*
 * Turns camera answers into fixed-size records, copying bytes only once the packet has confirmed
 * that they were received. A parameter answer is a list of descriptors, each naming one slot of
 * the record, whereas a status or key answer is a single element copied whole. The outputs are
 * reset before the command is checked, so a refused packet leaves no values of an earlier answer
 * behind.
 */
#include "app/camera/wifi_ino_parser_base.h"

#include <cstring>

#include "app/camera/camera_protocol.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

void CWiFiInoParserBase::ParseInfo(const ReceivedPacket& packet, DscParams_t* record,
                                   const ElementDescriptor_t& descriptor) {
    if (record == nullptr) return;
    // An id without a place in the record shows as a slot of size 0. Only this element is skipped,
    // and parseDscParams goes on with the next.
    const DscParamSlot slot = DscParamSlotOf(descriptor.infoId);
    if (slot.size == 0) {
        LogPrint(1, QIV_HERE, "Unknown InfoID:0x%08X\n", descriptor.infoId);
        return;
    }
    // The camera's descriptor is outside input: only bytes that were received are copied.
    const uint8_t* source = packet.DataAt(descriptor.offset, slot.size);
    if (source == nullptr) {
        LogPrint(1, QIV_HERE, "Element out of range, InfoID:%u offset:%u\n", descriptor.infoId, descriptor.offset);
        return;
    }
    // The length comes from the slot and not from the packet, so an element cannot spill into its
    // neighbour.
    std::memcpy(record->At(slot.offset), source, slot.size);
}

bool parseDscParams(const ReceivedPacket* packet, DscParams_t* record) {
    if (packet == nullptr || record == nullptr) return false;
    *record = MakeDscParams(kDscParamsAll);
    const uint32_t command = packet->Command();
    if (command != CameraCmd::GET_DSC_PARAM && command != CameraCmd::SET_DSC_PARAM) return false;
    record->infoId = packet->Header().infoId;
    for (uint32_t i = 0; i < packet->ElementCount(); ++i) {
        ElementDescriptor_t descriptor{};
        // An unreadable descriptor ends the loop but not the parse: slots filled so far stay, the
        // others remain zero and the result is still true.
        if (!packet->Descriptor(i, &descriptor)) break;
        CWiFiInoParserBase::ParseInfo(*packet, record, descriptor);
    }
    return true;
}

namespace {

// The single element of a `command` answer, `size` bytes at the start of the data area.
bool ParseSingleElement(const ReceivedPacket* packet, uint32_t command, void* out, size_t size) {
    if (packet == nullptr || out == nullptr) return false;
    std::memset(out, 0, size);
    if (packet->Command() != command || packet->ElementCount() != 1) return false;
    // A longer element passes too, and its bytes beyond the record are ignored.
    const uint8_t* source = packet->DataAt(0, size);
    if (source == nullptr) return false;  // a shorter element than the record
    std::memcpy(out, source, size);
    return true;
}

}  // namespace

bool parseDscStatus(const ReceivedPacket* packet, DscStatusElement_t* element) {
    return ParseSingleElement(packet, CameraCmd::GET_DSC_STATUS, element, sizeof(DscStatusElement_t));
}

bool parseDscKey(const ReceivedPacket* packet, DscKey_t* key) {
    return ParseSingleElement(packet, CameraCmd::GET_DSC_KEY, key, sizeof(DscKey_t));
}
