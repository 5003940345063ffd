#pragma once
// The render thread's message set: identifiers and the records they carry in wParam.
//
// A record marked "heap" is allocated by the sender with new, handed over in wParam and deleted by
// the render thread after the handler has run (also when it did nothing with it or failed). A record
// marked "caller's" belongs to the sender, which sends the message (waits) and keeps it.
#include <cstdint>

#include "app/render/base_expander.h"
#include "app/render/dx_progress_bar.h"
#include "app/render/dx_tile.h"
#include "app/render/dx_time_label.h"
#include "app/render/qiv_expander.h"
#include "app/render/source_desc.h"
#include "platform/base/win_defs.h"

class CRenderWindow;

// Tells a window whether it now shows the view (released 0) or lost it to another claim (1). Runs on
// the render thread: it must not send render-thread messages, only post to its window.
using RenderOwnerCallback = void (*)(int released, void* context);

// RTM_SET_WINDOW (heap). A null hwnd detaches the renderer from every window.
struct RenderOwner_t {
    CRenderWindow* hwnd = nullptr;
    RenderOwnerCallback callback = nullptr;
    void* context = nullptr;
};

// RTM_SET_SOURCE (heap). sourceKind 0 single lens, 2 equirectangular, 3 front; others are ignored.
struct SourceMsg_t {
    int32_t expMode = -1;
    int32_t sourceKind = SourceKind_SingleGlobal;
    SourceDesc_t source;
};

// RTM_SET_DUAL_SOURCE (heap); handled only with sourceKind 1.
struct DualSourceMsg_t {
    int32_t expMode = -1;
    int32_t sourceKind = SourceKind_DualGlobal;
    SourceDesc_t source;
    OpticalAxis_t axis;
};

// RTM_SET_TEXTURE_FORMAT (heap).
struct TextureFormat_t {
    int32_t frameKind = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch[3] = {0, 0, 0};
};

// RTM_GET_TEXTURE_FORMAT (caller's): the renderer writes its current kind and size.
struct TextureFormatQuery_t {
    int32_t kind = -1;
    int32_t width = 0;
    int32_t height = 0;
};

struct RenderSizeMsg_t { int32_t width = 0; int32_t height = 0; };  // RTM_SET_RENDER_SIZE (heap)
struct ViewDeltaMsg_t { float dx = 0.0f; float dy = 0.0f; };        // RTM_DRAG_VIEW (heap)
struct ViewAngleMsg_t { float pan = 0.0f; float tilt = 0.0f; };     // RTM_SET_VIEW_ANGLE (heap), RTM_GET_VIEW_ANGLE (caller's)

// RTM_SET_DEVICE_RESET_CALLBACK (heap).
struct DeviceResetMsg_t {
    HRESULT (*callback)(void* context) = nullptr;
    void* context = nullptr;
};

// RTM_SET_LENS_PARAM (heap), RTM_GET_LENS_PARAM (caller's).
struct LensParamMsg_t {
    int32_t lens = 0;
    LensParam_t param;
};

// RTM_CREATE_TILE (heap): the holder's source; result points at the sender's identifier. The render
// thread frees the four image buffers (new uint8_t[]) with the record.
// RTM_PB_CREATE (heap ProgressBarImages_t) and RTM_TL_CREATE (heap TimeLabelImage_t): the image
// buffers (new uint8_t[]) are freed with the record.

struct TileShowMsg_t { uintptr_t tile = 0; int32_t show = 0; };     // RTM_SHOW_TILE (heap)
struct TileMoveMsg_t { uintptr_t tile = 0; RECT rect; };            // RTM_MOVE_TILE (heap)
struct TileStateMsg_t { uintptr_t tile = 0; int32_t state = 0; };   // RTM_SET_TILE_STATE (heap)
struct ProgressPosMsg_t { ProgressPos_t position; int64_t seconds = 0; };  // RTM_PB_SET_POS (heap)
struct ProgressMarkMsg_t { int32_t which = 0; ProgressPos_t position; };  // RTM_PB_SET_MARK (heap)
struct BookmarkAddMsg_t { int64_t value = 0; int32_t id = -1; };    // RTM_PB_ADD_BOOKMARK (caller's)

// RTM_PB_UPDATE_BOOKMARK (caller's), packed without gaps.
#pragma pack(push, 1)
struct BookmarkUpdateMsg_t {
    int32_t secondStyle = 0;
    int64_t first = 0;
    int64_t second = 0;
    int32_t id = -1;
};
#pragma pack(pop)
static_assert(sizeof(BookmarkUpdateMsg_t) == 24);

// RTM_SET_LENS_ROTATION and RTM_SET_LENS_RADIUS (heap): degrees or radius as a fraction.
struct LensFractionMsg_t {
    uint8_t lens = 0;
    int64_t numerator = 0;
    int64_t denominator = 1;
};

// RTM_SET_LENS_CENTER (heap).
struct LensCenterMsg_t {
    uint8_t lens = 0;
    int64_t xNumerator = 0;
    int64_t xDenominator = 1;
    int64_t yNumerator = 0;
    int64_t yDenominator = 1;
};

// Identifiers (WM_APP + 0x10 ..). Only the messages whose renderer operations exist are defined;
// the render thread ignores any other identifier (and so could not free its record).
enum : uint32_t {
    // Window, source and format.
    RTM_SET_WINDOW = 0x8010,           // sent, heap RenderOwner_t
    RTM_RELEASE_WINDOW = 0x8063,       // sent, the CRenderWindow* that is about to go (not a record)
    RTM_SET_RENDER_SIZE = 0x8011,      // posted, heap RenderSizeMsg_t
    RTM_SET_SOURCE = 0x8012,           // posted, heap SourceMsg_t
    RTM_ENABLE_FRAME_POSE = 0x8013,    // posted, BOOL
    RTM_IS_POSE_SUPPORTED = 0x8014,    // sent, caller's int32_t
    RTM_SET_DUAL_SOURCE = 0x8015,      // posted, heap DualSourceMsg_t
    RTM_SET_LENS_TYPE = 0x8016,        // posted, lens type 0..8
    RTM_SET_TEXTURE_FORMAT = 0x8017,   // sent, heap TextureFormat_t
    RTM_GET_TEXTURE_FORMAT = 0x8018,   // sent, caller's TextureFormatQuery_t
    RTM_SET_SG_EXP_MODE = 0x8019,      // posted, SGExpMode
    RTM_SET_VR_EXP_MODE = 0x801A,      // posted, VRExpMode
    RTM_SET_VIEW_DIR = 0x801B,         // posted, ViewDir
    RTM_GET_VIEW_DIR = 0x801C,         // sent, caller's int32_t (unchanged without a projection)
    RTM_GET_VIEW_DIR_SET = 0x801D,     // sent, caller's int32_t
    RTM_GET_EXP_MODE = 0x8033,         // sent, caller's int32_t
    RTM_SET_QUE_SIZE = 0x8058,         // sent, slot count
    RTM_SET_DEVICE_RESET_CALLBACK = 0x8059,  // sent, heap DeviceResetMsg_t
    // Frames and drawing.
    RTM_SKIP_QUEUED_FRAMES = 0x801E,   // sent
    RTM_FLUSH_DECODE_QUEUE = 0x801F,   // sent
    RTM_RENDER_NEXT_FRAME = 0x8020,    // sent
    RTM_SKIP_QUEUED_FRAME = 0x8021,    // sent, caller's int32_t or null: 1 when a frame was dropped
    RTM_RENDER = 0x8022,               // posted; sent with the caller's output buffer
    RTM_CLEAR = 0x8023,                // posted
    RTM_RESIZE_DECODE_QUEUE = 0x805D,  // sent, BOOL large
    RTM_TRACK_AND_RENDER = 0x802B,     // sent, caller's TrackRequest_t
    RTM_SET_DRAW_OVERLAYS = 0x803E,    // sent, BOOL
    // View.
    RTM_SET_DRAGGING = 0x8024,         // sent, BOOL
    RTM_GET_VIEW_ROTATION = 0x802E,    // sent, caller's qivexputil::CQuaternion
    RTM_SLERP_VIEW = 0x802F,           // posted, heap SlerpView_t
    RTM_INTERPOLATE_VIEW = 0x8030,     // posted, heap InterpolateView_t
    RTM_RESET_ROTATION = 0x8031,       // posted, heap ViewAngleMsg_t: the angle to set afterwards
    RTM_DRAG_VIEW = 0x8025,            // sent, heap ViewDeltaMsg_t
    RTM_SET_VIEW_ANGLE = 0x8026,       // sent, heap ViewAngleMsg_t (percent of a turn)
    RTM_GET_VIEW_ANGLE = 0x8027,       // sent, caller's ViewAngleMsg_t
    RTM_ZOOM = 0x8028,                 // sent, heap float step
    RTM_SET_ZOOM = 0x8029,             // sent, heap float percent
    RTM_RESET_VIEW = 0x802A,           // posted
    RTM_GET_ZOOM = 0x8032,             // sent, caller's float
    // Picture effect.
    RTM_ENABLE_EFFECT = 0x8034,        // posted, BOOL
    RTM_SET_CONTRAST = 0x8035,         // posted, heap float
    RTM_SET_BRIGHTNESS = 0x8036,       // posted, heap float
    RTM_SET_SATURATION = 0x8037,       // posted, heap float
    RTM_SET_SHARPNESS = 0x8038,        // posted, heap float
    RTM_SET_BLUR = 0x8039,             // posted, heap float sigma
    RTM_SET_COLOR_PRESET = 0x803A,     // posted, int
    RTM_SET_COLOR_COEFF = 0x803B,      // posted, heap new float[3]
    RTM_GET_COLOR_COEFF = 0x803C,      // sent, caller's float[3]
    RTM_IS_EFFECT_ACTIVE = 0x803D,     // sent, caller's int32_t
    // Overlays.
    RTM_CREATE_TILE = 0x803F,          // sent, heap TileSource_t
    RTM_SHOW_TILE = 0x8040,            // posted, heap TileShowMsg_t
    RTM_RELEASE_TILE = 0x8041,         // posted, tile id
    RTM_MOVE_TILE = 0x8042,            // posted, heap TileMoveMsg_t
    RTM_SET_TILE_STATE = 0x8043,       // posted, heap TileStateMsg_t
    RTM_PB_CREATE = 0x8044,            // posted, heap ProgressBarImages_t
    RTM_PB_SHOW = 0x8045,              // posted, BOOL
    RTM_PB_MOVE = 0x8046,              // posted, heap RECT
    RTM_PB_SET_POS = 0x8047,           // posted, heap ProgressPosMsg_t
    RTM_PB_SET_MARK = 0x8048,          // posted, heap ProgressMarkMsg_t
    RTM_PB_GET_HIT_RECT = 0x8049,      // sent, caller's RECT
    RTM_PB_SET_TOTAL_TIME = 0x804A,    // posted, heap int64_t seconds
    RTM_PB_ADD_BOOKMARK = 0x804B,      // sent, caller's BookmarkAddMsg_t
    RTM_PB_ADD_MARKER = 0x804C,        // sent, caller's int32_t
    RTM_PB_UPDATE_BOOKMARK = 0x804D,   // sent, caller's BookmarkUpdateMsg_t
    RTM_PB_REMOVE_BOOKMARK = 0x804E,   // posted, bookmark id
    RTM_PB_CLEAR_BOOKMARKS = 0x804F,   // posted
    RTM_TL_SHOW = 0x8050,              // posted, BOOL
    RTM_TL_MOVE = 0x8051,              // posted, heap RECT
    RTM_TL_CREATE = 0x8052,            // posted, heap TimeLabelImage_t
    RTM_TL_SET_TIME_SOURCE = 0x8053,   // posted, heap int64_t seconds
    // Two-lens stitching and the stitch page's views.
    RTM_SET_OPTICAL_FLOW_STITCH = 0x802C,  // posted, BOOL
    RTM_GET_OPTICAL_FLOW_STITCH = 0x802D,  // sent, caller's int32_t
    RTM_SET_LENS_PARAM = 0x8054,       // posted, heap LensParamMsg_t
    RTM_GET_LENS_PARAM = 0x8055,       // sent, caller's LensParamMsg_t
    RTM_SET_STITCH_ANGLE = 0x8056,     // posted, heap float
    RTM_GET_STITCH_ANGLE = 0x8057,     // sent, caller's float
    RTM_INIT_SUB_VIEWS = 0x805A,       // posted, heap SubViewDesc_t
    RTM_RELEASE_SUB_VIEWS = 0x805B,    // posted
    RTM_ENABLE_SUB_VIEWS = 0x805C,     // posted, BOOL
    RTM_INIT_CALIB_VIEWS = 0x805E,     // posted, heap SubViewDesc_t or null (null: off and released)
    RTM_SET_LENS_ROTATION = 0x805F,    // posted, heap LensFractionMsg_t (degrees)
    RTM_SET_LENS_RADIUS = 0x8060,      // posted, heap LensFractionMsg_t
    RTM_SET_LENS_CENTER = 0x8061,      // posted, heap LensCenterMsg_t
    RTM_SET_NARROW_SEAM = 0x8062,      // posted, BOOL
};
