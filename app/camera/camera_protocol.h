/*
 * Gives names to the numbers that travel in a packet's command and type fields, and declares the
 * two functions that turn them into log text. A request goes out as a command with SYN_REQUEST,
 * and its answer is judged by the command it repeats together with its ACK type. Which type means
 * success depends on the command, so code that handles answers compares against specific values
 * rather than a range.
 */
#pragma once
#include <cstdint>
#include <string>

// Command identifiers and SYN/ACK types of the camera's packets.
namespace CameraCmd {
// The connection handshake takes only ACK_SESSION_OK as success for this command; an ACK_SUCCESS
// here counts as a failed answer and causes a resend.
inline constexpr uint32_t SEND_APP_STATUS = 1001;
inline constexpr uint32_t GET_DSC_STATUS = 1002;
inline constexpr uint32_t SEND_DATE_TIME = 1003;
inline constexpr uint32_t GET_DSC_PARAM = 1004;
inline constexpr uint32_t SET_DSC_PARAM = 1005;
inline constexpr uint32_t GET_THUMBNAIL = 1006;
inline constexpr uint32_t CAPTURE = 1007;
inline constexpr uint32_t MOVIE_RECORD = 1008;
inline constexpr uint32_t LIVE_STREAM = 1009;
inline constexpr uint32_t PLAYBACK_MOVIE = 1010;
inline constexpr uint32_t DOWNLOAD_FILE = 1011;
inline constexpr uint32_t CANCEL_DOWNLOAD_FILE = 1012;
// Carries a 216-byte element with a list of indexes closed by -1.
inline constexpr uint32_t DEL_FILE = 1013;
inline constexpr uint32_t TOUCH_FOCUS = 1014;
inline constexpr uint32_t SET_LENS = 1015;
inline constexpr uint32_t SET_DSC_CAP_OPERAT_MODE = 1016;
inline constexpr uint32_t NOTIFY_APP_SYSTEM_MSG = 1017;
inline constexpr uint32_t FORMAT_SD = 1018;
inline constexpr uint32_t RESET = 1019;
inline constexpr uint32_t GET_DSC_KEY = 1020;
inline constexpr uint32_t REGEN_THM_SCN = 1021;
inline constexpr uint32_t GET_PRIVATE_PROFILE = 1022;
inline constexpr uint32_t SET_PRIVATE_PROFILE = 1023;
inline constexpr uint32_t GET_NFC_AAR = 1024;
inline constexpr uint32_t SET_NFC_AAR = 1025;
inline constexpr uint32_t GET_VIDEO_ENC_ATTR = 1026;
inline constexpr uint32_t SET_VIDEO_ENC_ATTR = 1027;
inline constexpr uint32_t START_UPDATE_FW = 1028;
inline constexpr uint32_t GET_UPDATE_FW_INFOR = 1029;
inline constexpr uint32_t WIFI_OFF = 1030;
// Runs the other way: the camera asks and the application answers under the same command number,
// with ACK_SUCCESS as the type.
inline constexpr uint32_t GET_MOBILE_DEV_NAME = 2001;
// Answered with ACK_RESPONSE and no data during the handshake; if that send fails, the handshake
// ends.
inline constexpr uint32_t GET_MOBILE_HEARTBEAT = 2002;
inline constexpr uint32_t NOTIFY_DSC_PARA_CHANGE = 3001;
inline constexpr uint32_t NOTIFY_DSC_STATUS = 3002;
inline constexpr uint32_t NOTIFY_DSC_SYSTEM_MSG = 3003;
inline constexpr uint32_t NOTIFY_DSC_NFC_AAR = 3004;
inline constexpr uint32_t RESPONSE_ERROR = 9998;
// Same number as CConnectToServer::kNoCommand, the marker for "nothing awaited", so no real
// request may use it.
inline constexpr uint32_t MAX = 9999;
}  // namespace CameraCmd

namespace SynAck {
// Bit 31 is set in all these values, so they don't fit a signed 32-bit integer; keep them in
// uint32_t when storing or comparing. The ACK values are grouped by their fourth hex digit from
// the right, for example 0x80003001 to 0x80003006 for ACK_CAP.
inline constexpr uint32_t SYN_REQUEST = 0x80000001u;
inline constexpr uint32_t SYN_HEARTBEAT = 0x80000002u;
inline constexpr uint32_t SYN_NOTIFY = 0x80000003u;
inline constexpr uint32_t ACK_RESPONSE = 0x80001001u;
inline constexpr uint32_t ACK_SUCCESS = 0x80001002u;
inline constexpr uint32_t ACK_BUSY = 0x80001003u;
inline constexpr uint32_t ACK_FAIL = 0x80001004u;
inline constexpr uint32_t ACK_ACTION = 0x80001005u;
// The third generation's handshake accepts this as success for SET_PRIVATE_PROFILE, while the base
// rule treats it as a failed answer.
inline constexpr uint32_t ACK_NOT_SUPORT = 0x80001006u;
inline constexpr uint32_t ACK_SESSION_OK = 0x80002001u;
inline constexpr uint32_t ACK_SESSION_FAIL = 0x80002002u;
inline constexpr uint32_t ACK_CAP_READY = 0x80003001u;
inline constexpr uint32_t ACK_CAP_BUSY = 0x80003002u;
inline constexpr uint32_t ACK_CAP_DISKFULL = 0x80003003u;
inline constexpr uint32_t ACK_CAP_LENS_ERROR = 0x80003004u;
inline constexpr uint32_t ACK_CAP_FINAL = 0x80003005u;
inline constexpr uint32_t ACK_CAP_FAIL = 0x80003006u;
inline constexpr uint32_t ACK_REC_READY = 0x80004001u;
inline constexpr uint32_t ACK_REC_BUSY = 0x80004002u;
inline constexpr uint32_t ACK_REC_DISKFULL = 0x80004003u;
inline constexpr uint32_t ACK_REC_LENS_ERROR = 0x80004004u;
inline constexpr uint32_t ACK_REC_FINAL = 0x80004005u;
inline constexpr uint32_t ACK_REC_FAIL = 0x80004006u;
inline constexpr uint32_t ACK_LENS_OK = 0x80005001u;
inline constexpr uint32_t ACK_LENS_BUSY = 0x80005002u;
inline constexpr uint32_t ACK_LENS_FAIL = 0x80005003u;
inline constexpr uint32_t ACK_LENS_PARKING = 0x80005004u;
inline constexpr uint32_t ACK_LENS_UNSUPPORT = 0x80005005u;
inline constexpr uint32_t ACK_LENS_REINSTALL = 0x80005006u;
inline constexpr uint32_t ACK_LENS_ERROR = 0x80005007u;
inline constexpr uint32_t ACK_DISK_PROTECT = 0x80006001u;
inline constexpr uint32_t ACK_DISK_FULL = 0x80006002u;
inline constexpr uint32_t ACK_NAND_FULL = 0x80006003u;
inline constexpr uint32_t ACK_MAX_FOLDER = 0x80006004u;
inline constexpr uint32_t ACK_BATTERY_END_LEVEL = 0x80006005u;
inline constexpr uint32_t ACK_FLASH_NOT_READY = 0x80006006u;
inline constexpr uint32_t ACK_MAX = 0x8F000001u;
}  // namespace SynAck

// Log names of a command identifier and of a SYN/ACK type; "unknown:%08X" for other values.
std::string commandName(uint32_t command);
// For a number outside the list, such as 9999, the text is "unknown:0000270F".
std::string synAckName(uint32_t type);
