/*
 * Turns the number of a link message into its name for log lines, using a table laid out in the
 * numeric order of the constants.
 */
#include "app/camera/wifi_messages.h"

const char* wifiMsgName(uint32_t message) {
    static constexpr const char* kNames[] = {
        "CONNECT_TO_SERVER", "DISCONNECT",     "GET_DSC_KEY",  "GET_LV_PARAM", "SET_MODE",
        "STILL_CAPTURE",     "START_REC",      "STOP_REC",     "SET_PARAMETER", "GET_PARAMETERS",
        "GET_STATUS",        "GET_PROFILE",    "SET_PROFILE",  "DELETE_FILE",  "ACK_PROCESSING",
        "ACK_TIME_OUT",      "ACK_RECEIVED",   "RECV_HB",      "LOST_HB",      "GET_DEV_NAME_REQ",
        "RECV_ERR",          "Unknown",        "RECONNECTED",  "INIT_GET_DSC_STAT",
    };
    if (message < WiFiMsg::CONNECT_TO_SERVER || message > WiFiMsg::INIT_GET_DSC_STAT) return "Unknown";
    // 0x8016 gives index 21, where the "Unknown" entry holds the place so that 0x8017 still
    // reaches RECONNECTED.
    return kNames[message - WiFiMsg::CONNECT_TO_SERVER];
}
