#pragma once
#include <cstdint>

// Thread messages of a camera link (CWiFiBase). Request messages carry a heap request record that
// the link frees after handling.
namespace WiFiMsg {
inline constexpr uint32_t CONNECT_TO_SERVER = 0x8001;
inline constexpr uint32_t DISCONNECT = 0x8002;
inline constexpr uint32_t GET_DSC_KEY = 0x8003;
inline constexpr uint32_t GET_LV_PARAM = 0x8004;
inline constexpr uint32_t SET_MODE = 0x8005;
inline constexpr uint32_t STILL_CAPTURE = 0x8006;
inline constexpr uint32_t START_REC = 0x8007;
inline constexpr uint32_t STOP_REC = 0x8008;
inline constexpr uint32_t SET_PARAMETER = 0x8009;
inline constexpr uint32_t GET_PARAMETERS = 0x800A;
inline constexpr uint32_t GET_STATUS = 0x800B;
inline constexpr uint32_t GET_PROFILE = 0x800C;
inline constexpr uint32_t SET_PROFILE = 0x800D;
inline constexpr uint32_t DELETE_FILE = 0x800E;
inline constexpr uint32_t ACK_PROCESSING = 0x800F;  // wParam: the connection's serial (see below)
// wParam: the command left unanswered. As posted by the acknowledgement callback the upper 32 bits
// carry the serial of the connection it was sent on; the link drops a time-out of an earlier
// connection and hands the transaction the command alone.
inline constexpr uint32_t ACK_TIME_OUT = 0x8010;
inline constexpr uint32_t ACK_RECEIVED = 0x8011;   // wParam: CPacketRX::ReceiveACK_t*
inline constexpr uint32_t RECV_HB = 0x8012;
inline constexpr uint32_t LOST_HB = 0x8013;
inline constexpr uint32_t GET_DEV_NAME_REQ = 0x8014;
inline constexpr uint32_t RECV_ERR = 0x8015;
inline constexpr uint32_t RECONNECT_REQ = 0x8016;
inline constexpr uint32_t RECONNECTED = 0x8017;    // wParam: the handshake's result
inline constexpr uint32_t INIT_GET_DSC_STAT = 0x8018;
inline constexpr uint32_t DELAYED_SET_PARAM = 0x801A;
inline constexpr uint32_t RECONNECT_DUE = 0x801B;  // wParam: the key of the back-off timer entry
}  // namespace WiFiMsg

// The name of a link message for the "hook:%s(%s)\n" line; "Unknown" for 0x8016, 0x8019 and
// higher and for any other value.
const char* wifiMsgName(uint32_t message);
