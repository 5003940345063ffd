#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/win_defs.h"

// Progress of a deletion, on the deleting worker's thread: value >= 0 is the number of files
// deleted so far, or one of the codes below; done is 1 when the worker reported the end of its
// work (or of its attempt).
using DeleteCB_t = void (*)(int value, int done, void* user);

inline constexpr int kDeleteFailed = -998;
inline constexpr int kDeleteNothing = -999;
inline constexpr int kDeleteCancelled = -1000;

// Messages of both deleting workers.
inline constexpr uint32_t DELREQ_START = WM_APP + 0x10;   // DeleteStart_t<...>*, freed on receipt
inline constexpr uint32_t DELREQ_NEXT = WM_APP + 0x11;    // camera: result of the delete just ended; local: 0
inline constexpr uint32_t DELREQ_CANCEL = WM_APP + 0x12;  // none

// The start record; the worker takes the list over and frees it when its thread ends.
template <typename List>
struct DeleteStart_t {
    std::unique_ptr<List> list;
    DeleteCB_t fn = nullptr;
    void* user = nullptr;
};

using CameraDeleteStart_t = DeleteStart_t<std::vector<uint32_t>>;     // DCF indexes, in order of deletion
using LocalDeleteStart_t = DeleteStart_t<std::vector<std::string>>;   // full paths
