/*
 * Turns the numbers of commands and packet types into readable names, as the acknowledgement log
 * lines use them. Two constant tables hold the pairs, and one lookup template searches whichever
 * table the public function passes. Nothing here changes at run time, so calls from several
 * threads need no lock.
 */
#include "app/camera/camera_protocol.h"

#include <cstdio>

namespace {

struct NamedValue {
    uint32_t value;
    const char* name;
};

// Takes value and text from the same identifier, so they cannot drift apart: NAMED(CameraCmd,
// CAPTURE) gives {CameraCmd::CAPTURE, "CAPTURE"}.
#define NAMED(ns, id) {ns::id, #id}

// A command without an entry here is still reported, by its number. Order matters only if two
// entries share a value: the first one is then found.
constexpr NamedValue kCommands[] = {
    NAMED(CameraCmd, SEND_APP_STATUS),        NAMED(CameraCmd, GET_DSC_STATUS),
    NAMED(CameraCmd, SEND_DATE_TIME),         NAMED(CameraCmd, GET_DSC_PARAM),
    NAMED(CameraCmd, SET_DSC_PARAM),          NAMED(CameraCmd, GET_THUMBNAIL),
    NAMED(CameraCmd, CAPTURE),                NAMED(CameraCmd, MOVIE_RECORD),
    NAMED(CameraCmd, LIVE_STREAM),            NAMED(CameraCmd, PLAYBACK_MOVIE),
    NAMED(CameraCmd, DOWNLOAD_FILE),          NAMED(CameraCmd, CANCEL_DOWNLOAD_FILE),
    NAMED(CameraCmd, DEL_FILE),               NAMED(CameraCmd, TOUCH_FOCUS),
    NAMED(CameraCmd, SET_LENS),               NAMED(CameraCmd, SET_DSC_CAP_OPERAT_MODE),
    NAMED(CameraCmd, NOTIFY_APP_SYSTEM_MSG),  NAMED(CameraCmd, FORMAT_SD),
    NAMED(CameraCmd, RESET),                  NAMED(CameraCmd, GET_DSC_KEY),
    NAMED(CameraCmd, REGEN_THM_SCN),          NAMED(CameraCmd, GET_PRIVATE_PROFILE),
    NAMED(CameraCmd, SET_PRIVATE_PROFILE),    NAMED(CameraCmd, GET_NFC_AAR),
    NAMED(CameraCmd, SET_NFC_AAR),            NAMED(CameraCmd, GET_VIDEO_ENC_ATTR),
    NAMED(CameraCmd, SET_VIDEO_ENC_ATTR),     NAMED(CameraCmd, START_UPDATE_FW),
    NAMED(CameraCmd, GET_UPDATE_FW_INFOR),    NAMED(CameraCmd, WIFI_OFF),
    NAMED(CameraCmd, GET_MOBILE_DEV_NAME),    NAMED(CameraCmd, GET_MOBILE_HEARTBEAT),
    NAMED(CameraCmd, NOTIFY_DSC_PARA_CHANGE), NAMED(CameraCmd, NOTIFY_DSC_STATUS),
    NAMED(CameraCmd, NOTIFY_DSC_SYSTEM_MSG),  NAMED(CameraCmd, NOTIFY_DSC_NFC_AAR),
    NAMED(CameraCmd, RESPONSE_ERROR),         NAMED(CameraCmd, MAX),
};

// Kept apart from the commands, so that a type number is never reported under a command's name.
constexpr NamedValue kTypes[] = {
    NAMED(SynAck, SYN_REQUEST),        NAMED(SynAck, SYN_HEARTBEAT),     NAMED(SynAck, SYN_NOTIFY),
    NAMED(SynAck, ACK_RESPONSE),       NAMED(SynAck, ACK_SUCCESS),       NAMED(SynAck, ACK_BUSY),
    NAMED(SynAck, ACK_FAIL),           NAMED(SynAck, ACK_ACTION),        NAMED(SynAck, ACK_NOT_SUPORT),
    NAMED(SynAck, ACK_SESSION_OK),     NAMED(SynAck, ACK_SESSION_FAIL),  NAMED(SynAck, ACK_CAP_READY),
    NAMED(SynAck, ACK_CAP_BUSY),       NAMED(SynAck, ACK_CAP_DISKFULL),  NAMED(SynAck, ACK_CAP_LENS_ERROR),
    NAMED(SynAck, ACK_CAP_FINAL),      NAMED(SynAck, ACK_CAP_FAIL),      NAMED(SynAck, ACK_REC_READY),
    NAMED(SynAck, ACK_REC_BUSY),       NAMED(SynAck, ACK_REC_DISKFULL),  NAMED(SynAck, ACK_REC_LENS_ERROR),
    NAMED(SynAck, ACK_REC_FINAL),      NAMED(SynAck, ACK_REC_FAIL),      NAMED(SynAck, ACK_LENS_OK),
    NAMED(SynAck, ACK_LENS_BUSY),      NAMED(SynAck, ACK_LENS_FAIL),     NAMED(SynAck, ACK_LENS_PARKING),
    NAMED(SynAck, ACK_LENS_UNSUPPORT), NAMED(SynAck, ACK_LENS_REINSTALL), NAMED(SynAck, ACK_LENS_ERROR),
    NAMED(SynAck, ACK_DISK_PROTECT),   NAMED(SynAck, ACK_DISK_FULL),     NAMED(SynAck, ACK_NAND_FULL),
    NAMED(SynAck, ACK_MAX_FOLDER),     NAMED(SynAck, ACK_BATTERY_END_LEVEL), NAMED(SynAck, ACK_FLASH_NOT_READY),
    NAMED(SynAck, ACK_MAX),
};

#undef NAMED

// N is deduced from the table, so entries can be added without keeping a count.
template <size_t N>
std::string Lookup(const NamedValue (&table)[N], uint32_t value) {
    for (const NamedValue& entry : table) {
        if (entry.value == value) return entry.name;
    }
    // The longest text is 8 characters of "unknown:", 8 hex digits and the terminator, 17 in all.
    // The value 0x1F gives "unknown:0000001F".
    char text[24];
    std::snprintf(text, sizeof(text), "unknown:%08X", value);
    return text;
}

}  // namespace

// Returns a string of its own, never an empty one, so c_str() on the result holds until the end of
// the calling log statement.
std::string commandName(uint32_t command) { return Lookup(kCommands, command); }

std::string synAckName(uint32_t type) { return Lookup(kTypes, type); }
