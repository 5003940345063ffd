#pragma once
// What the panes of the Playback page post to it, and the record of a delete request.
#include <cstdint>
#include <string>

#include "platform/ui/window_messages.h"

// Posted to the Playback page. The page frees every heap payload.
enum : uint32_t {
    WM_REVIEW_OPEN = WM_APP + 4,            // browser: wParam list index, lParam its FileInfo_t (the browser keeps it)
    WM_REVIEW_BACK = WM_APP + 5,            // viewer: show the browser again
    WM_REVIEW_SOURCE = WM_APP + 6,          // browser: wParam 0 disk, 1 camera
    WM_REVIEW_NEIGHBOUR = WM_APP + 9,       // viewer: wParam 0 previous, non-zero next file
    WM_REVIEW_FILE_CREATED = WM_APP + 0x0A, // viewer: wParam heap std::string path of a file just written
    WM_REVIEW_DELETE = WM_APP + 0x0B,       // viewer: wParam heap ReviewDelete_t
    WM_REVIEW_MODE_SET = WM_APP + 0x10,     // camera link: wParam the mode change's result
    WM_REVIEW_CAMERA_DELETED = WM_APP + 0x11,  // camera link: wParam the delete's result
};

// WM_REVIEW_DELETE: one file to delete, on disk (path) or on the camera (DCF index).
struct ReviewDelete_t {
    int32_t isLocal = 0;
    std::string path;        // disk file; empty for none
    int32_t dcfIndex = -1;   // camera file
    int32_t listIndex = -1;  // not used by the page
};
