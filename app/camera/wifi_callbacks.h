#pragma once
#include <cstdint>

#include "app/camera/camera_protocol.h"
#include "app/camera/dsc_key.h"
#include "app/camera/dsc_params.h"
#include "app/camera/dsc_status.h"
#include "app/camera/lv_param.h"
#include "app/camera/profile_record.h"

// Callbacks of the camera link. All but a refused request's (code 10, on the requester's thread)
// run on the link thread; records handed to them live only during the call.

// Result codes of camera requests besides 0 and the negated SYN/ACK type of the answer.
inline constexpr int kWiFiResultTimeout = -1;      // no answer within 5 seconds
inline constexpr int kWiFiResultLost = -1;         // connection result: the camera cannot be reached
inline constexpr int kWiFiResultBadMode = -2;      // camera mode index outside 0 to 5
// Dropped without an answer: the request could not be sent, or the connection failed, was renewed
// or ended before the camera answered.
inline constexpr int kWiFiResultDropped = -3;
inline constexpr int kWiFiResultNotQueued = 10;    // refused: an acknowledgement is awaited, or posting failed
// The camera answered that it is busy (ACK_BUSY): it took the request and may take it a moment later.
inline constexpr int kWiFiResultCameraBusy = static_cast<int>(0u - SynAck::ACK_BUSY);

// Notices and link events: code, kind (NotifyKind), status or null.
using WiFiNotifyCB_t = void (*)(int code, int kind, const DscStatus_t* status, void* owner);
// The camera's parameters changed.
using WiFiPrmChgNotifyCB_t = void (*)(int code, const DscParams_t* params, void* owner);
// End of a connection handshake; the pointers are never null.
using WiFiConnectCB_t = void (*)(int result, const DscParams_t* params, const DscStatus_t* status,
                                 const char* key, void* user);
// Completion of a request without a record.
using WiFiCmdCB_t = void (*)(int code, void* user);
// Completion of a request with a record (null where the request says so).
template <typename Record>
using WiFiCmdRecCB_t = void (*)(int code, const Record* record, void* user);
