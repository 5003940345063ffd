#pragma once
#include <cstdint>

// Kinds of the camera link's notices and events. A mapping that knows no kind gives -1, which is
// passed on unchanged.
namespace NotifyKind {
enum Value : int {
    // status notices
    ALL = 0, MODE = 1, GPS = 2, SESSION = 3, PROTOCOL_VER = 4, OPERAT_MODE = 5, NETWORK_STATUS = 6,
    BATTERY_LEVEL = 7, CHARGE_STATUS = 8, REMAIN_RECTIME = 9, REMAIN_STILLNUM = 10, FLASH_STATUS = 11,
    STORAGE_TYPE = 12, EP_ORIENTATION = 13, LIVE_STATUS = 14, TOTAL_RECORD_TIME = 15, G_SENSOR_ACC = 16,
    G_SENSOR_ANGLE = 17, EIS_INFO = 18, TIMELAPSE_PROGRESS = 19,
    // link events
    SOCKET_ERR = 20, NONE_HB = 21, SOCKET_STATUS = 22,
    // system messages
    DISK_FAIL = 23, DISK_FULL = 24, NAND_FULL = 25, DISK_PROTECT = 26, MAX_FOLDER = 27, LENS_ERROR = 28,
    AV_IN = 29, AV_OUT = 30, CARD_IN = 31, CARD_OUT = 32, HDMI_IN = 33, HDMI_OUT = 34, USB_IN = 35,
    USB_OUT = 36, DC_IN = 37, BATTERY_END_LEVEL = 38, MDL = 39, BUSY_REJECT = 40, CAP_START = 41,
    REC_START = 42, CAP_READY = 43, REC_READY = 44, CAP_FINAL = 45, REC_FINAL = 46, FINAL = 47,
    POWER_OFF = 48, INTERRUPT_EVENT = 49, TIME_LIMIT = 50, SLOW_CARD = 51, SIZE_LIMIT = 52,
    POSITION_RESULT = 53, FW_UPDATE_SUCCESS = 54, FW_UPDATE_FAIL = 55, HIGH_FPS = 56, DC_OUT = 57,
    PLAY_FINAL = 58, ENABLE_OP_MODE = 59, LV_DISABLED = 60, LV_ENABLED = 61, MOTION_DETECTED = 62,
    MOTION_LOST = 63, CARD_IS_NOT_FORMAT = 64, LENS_PARKING = 65, LENS_UNSUPPORT = 66, LENS_REINSTALL = 67,
    BATTERY_TEMPER = 68, POWER_SAVING = 69,
    // link event
    RECONNECTED = 70,
    // the Wi-Fi page's own
    LIVEVIEW = 71,
};
}  // namespace NotifyKind

// The kind's name ("SOCKET_ERR"), or "Unknown" outside 0 to 71.
const char* notifyKindName(int kind);
