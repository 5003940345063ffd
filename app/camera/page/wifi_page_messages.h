#pragma once
// Window messages of the Wi-Fi Control page (WM_APP based). Records named "heap" are freed by the
// page's handler, also when it does nothing else with them.
#include <cstdint>

inline constexpr uint32_t WM_WIFI_WARN_ANSWER = 0x800E;          // wParam 1 retry, 0 other
inline constexpr uint32_t WM_WIFI_SERVER_CONNECTED = 0x8010;     // wParam code, lParam heap ServerConnected_t
inline constexpr uint32_t WM_WIFI_HB_LOST = 0x8011;
inline constexpr uint32_t WM_WIFI_STATUS = 0x8012;               // wParam heap DscStatus_t
inline constexpr uint32_t WM_WIFI_PRM_CHG = 0x8013;              // wParam code, lParam heap DscParams_t or null
inline constexpr uint32_t WM_WIFI_REC_STATE = 0x8014;            // wParam 1 started, 0 final
inline constexpr uint32_t WM_WIFI_CAP_START = 0x8015;
inline constexpr uint32_t WM_WIFI_CAP_FINAL = 0x8016;
inline constexpr uint32_t WM_WIFI_LV_STATE = 0x8017;             // wParam 1 enabled, 0 disabled
inline constexpr uint32_t WM_WIFI_LINK_EVENT = 0x8018;           // wParam event 0..6, lParam code
inline constexpr uint32_t WM_WIFI_INIT_SET_MODE = 0x8019;        // wParam code
inline constexpr uint32_t WM_WIFI_GET_LV_PARAM = 0x801A;         // wParam code, lParam heap LVParam_t or null
inline constexpr uint32_t WM_WIFI_STREAM_ERROR = 0x801B;
inline constexpr uint32_t WM_WIFI_SEL_MODE = 0x801C;             // wParam item index, lParam capture mode
inline constexpr uint32_t WM_WIFI_SEL_LENS_MODE = 0x801D;        // wParam item index, lParam CameraMode
inline constexpr uint32_t WM_WIFI_SEL_VIEW = 0x801E;             // wParam item index, lParam projection
inline constexpr uint32_t WM_WIFI_SET_VIEW_DIR = 0x801F;         // wParam item index, lParam ViewDir
inline constexpr uint32_t WM_WIFI_RECORD = 0x8020;               // wParam 1 start, 0 stop
inline constexpr uint32_t WM_WIFI_TAKE_PHOTO = 0x8021;
inline constexpr uint32_t WM_WIFI_SET_CAP_MODE_COMP = 0x8022;    // wParam code
inline constexpr uint32_t WM_WIFI_SET_LENS_MODE_COMP = 0x8023;   // wParam code, lParam heap DscParams_t or null
inline constexpr uint32_t WM_WIFI_SET_RESOLUTION_COMP = 0x8024;  // wParam code, lParam heap DscParams_t or null
inline constexpr uint32_t WM_WIFI_REC_STARTED = 0x8025;          // wParam code, lParam heap LVParam_t or null
inline constexpr uint32_t WM_WIFI_REC_STOPPED = 0x8026;          // wParam code
inline constexpr uint32_t WM_WIFI_PHOTO_TAKEN = 0x8027;          // wParam code
inline constexpr uint32_t WM_WIFI_GOT_PARAMS = 0x8028;           // wParam code, lParam heap DscParams_t or null
inline constexpr uint32_t WM_WIFI_GOT_STATUS = 0x8029;           // wParam code, lParam heap DscStatus_t or null
inline constexpr uint32_t WM_WIFI_RENDER_WINDOW = 0x802A;        // wParam 0 bound, other released
inline constexpr uint32_t WM_WIFI_VIEW_CONTROL = 0x802B;         // wParam event code, lParam value
inline constexpr uint32_t WM_WIFI_STOPLV_PROGRESS = 0x802C;      // wParam 0 begins, 1 ends
