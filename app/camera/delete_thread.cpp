/*
 * Deletes a list of local files on a worker thread, one path per message, and posts DELREQ_NEXT to
 * itself while paths remain. The list and the count of deleted files live in `run`, which is local
 * to the thread procedure.
 */
#include "app/camera/delete_thread.h"

#include <unistd.h>

#include <memory>


CDeleteThread::CDeleteThread() : CThreadBase("Delete") {}

CDeleteThread::~CDeleteThread() { Stop(); }

uint32_t CDeleteThread::threadProc(void* /*parameter*/) {
    DeleteRun_t<std::vector<std::string>> run;
    auto step = [&] {
        if (!run.list) {
            run.Report(kDeleteNothing, 1);
            return;
        }
        std::vector<std::string>& list = *run.list;
        if (list.empty()) {
            run.Report(run.deleted, 1);
            return;
        }
        // Plain files only, as the system's file delete: a folder is not removed.
        const bool deleted = ::unlink(list.front().c_str()) == 0;
        // The path leaves the list even when it could not be deleted, so it is not tried twice.
        list.erase(list.begin());
        const size_t left = list.size();
        run.Report(deleted ? run.deleted + 1 : kDeleteFailed, (left == 0 || !deleted) ? 1 : 0);
        if (deleted) ++run.deleted;
        if (left > 0) PostMsg(DELREQ_NEXT, 0);
    };
    ServeMessages([&](uint32_t message, uintptr_t wParam) {
        if (message == DELREQ_START) run.Start(wParam);
        if (message == DELREQ_START || message == DELREQ_NEXT) step();
        if (message == DELREQ_CANCEL) run.Report(kDeleteCancelled, 1);
        return AfterMessage::kGoOn;
    });
    return 0;
}
