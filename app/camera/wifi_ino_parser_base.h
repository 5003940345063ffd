#pragma once
#include <cstdint>

#include "app/camera/dsc_key.h"
#include "app/camera/dsc_params.h"
#include "app/camera/dsc_status.h"
#include "app/camera/packet_layout.h"
#include "app/camera/received_packet.h"

// Parsers of the camera's parameter, status and key elements out of a received packet.
class CWiFiInoParserBase {
public:
    // Copies the parameter element that `descriptor` describes into its slot of `record` (the
    // slot's size, taken from data + the descriptor's offset). An info id outside 1 to 38 is logged
    // ("Unknown InfoID:0x%08X\n") and skipped; an element whose slot-sized bytes do not lie inside
    // the data area is logged and skipped.
    static void ParseInfo(const ReceivedPacket& packet, DscParams_t* record, const ElementDescriptor_t& descriptor);
};

// Fills `record` from a GET_DSC_PARAM or SET_DSC_PARAM answer: first info id 39 with every slot
// zero, then, for those commands, the header's info id and every element by its descriptor.
// False (record empty with info id 39) for another command; false with nothing written for null.
bool parseDscParams(const ReceivedPacket* packet, DscParams_t* record);

// The status element of a GET_DSC_STATUS answer with exactly one element; otherwise false and the
// element zero.
bool parseDscStatus(const ReceivedPacket* packet, DscStatusElement_t* element);

// The key element of a GET_DSC_KEY answer with exactly one element; otherwise false and zero.
bool parseDscKey(const ReceivedPacket* packet, DscKey_t* key);
