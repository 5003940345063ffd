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

// What a deleting worker keeps of its current run, on its own thread.
template <typename List>
struct DeleteRun_t {
    std::unique_ptr<List> list;
    DeleteCB_t fn = nullptr;
    void* user = nullptr;
    int deleted = 0;  // files deleted so far

    // Takes over the DeleteStart_t<List> carried by DELREQ_START (and frees it); a missing record
    // keeps the earlier list and callback. The count starts again at 0.
    void Start(uintptr_t wParam) {
        std::unique_ptr<DeleteStart_t<List>> start(reinterpret_cast<DeleteStart_t<List>*>(wParam));
        if (start) {
            list = std::move(start->list);
            fn = start->fn;
            user = start->user;
        }
        deleted = 0;
    }
    void Report(int value, int done) const {
        if (fn != nullptr) fn(value, done, user);
    }
};

using CameraDeleteStart_t = DeleteStart_t<std::vector<uint32_t>>;     // DCF indexes, in order of deletion
using LocalDeleteStart_t = DeleteStart_t<std::vector<std::string>>;   // full paths
