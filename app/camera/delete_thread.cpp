#include "app/camera/delete_thread.h"

#include <unistd.h>

#include <memory>

#include "platform/base/event.h"

CDeleteThread::CDeleteThread() : CThreadBase("Delete") {}

CDeleteThread::~CDeleteThread() { Stop(); }

uint32_t CDeleteThread::threadProc(void* /*parameter*/) {
    std::unique_ptr<std::vector<std::string>> list;
    DeleteCB_t fn = nullptr;
    void* user = nullptr;
    int i = 0;
    auto step = [&] {
        if (!list) {
            if (fn != nullptr) fn(kDeleteNothing, 1, user);
            return;
        }
        if (list->empty()) {
            if (fn != nullptr) fn(i, 1, user);
            return;
        }
        // Plain files only, as the system's file delete: a folder is not removed.
        const bool deleted = ::unlink(list->front().c_str()) == 0;
        list->erase(list->begin());
        const size_t left = list->size();
        if (fn != nullptr) fn(deleted ? i + 1 : kDeleteFailed, (left == 0 || !deleted) ? 1 : 0, user);
        if (deleted) ++i;
        if (left > 0) PostMsg(DELREQ_NEXT, 0);
    };
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) break;
        if (message == WM_QUIT) {
            platform::SignalMessageEvent(lParam);
            break;
        }
        switch (message) {
            case DELREQ_START: {
                std::unique_ptr<LocalDeleteStart_t> start(reinterpret_cast<LocalDeleteStart_t*>(wParam));
                if (start) {
                    list = std::move(start->list);
                    fn = start->fn;
                    user = start->user;
                }
                i = 0;
                step();
                break;
            }
            case DELREQ_NEXT:
                step();
                break;
            case DELREQ_CANCEL:
                if (fn != nullptr) fn(kDeleteCancelled, 1, user);
                break;
            default:
                break;
        }
        platform::SignalMessageEvent(lParam);
    }
    return 0;
}
