/*
 * Deletes files as a chain of messages: the worker takes one index off the list, hands it to the
 * camera link and goes on when the completion posts DELREQ_NEXT. Between two steps it is free to
 * handle other messages, such as a cancel. The link is given an id instead of a pointer, and a
 * process-wide map under a mutex turns that id back into the live worker.
 */
#include "app/camera/http_del_thread.h"

#include <map>
#include <mutex>

#include "app/camera/wifi_manager.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {

// Live workers by id, so that a late completion of the camera link finds none instead of a
// destroyed object.
std::mutex g_live_mutex;
std::map<uintptr_t, CHttpDelThread*> g_live;
uintptr_t g_next_id = 1;

}  // namespace

CHttpDelThread::CHttpDelThread() : CHttpDelThread(DeleteFilesFn()) {
    manager_ = std::make_unique<CWiFiManager>();
    // The raw pointer stays valid because manager_ is declared before delete_files_ and is
    // therefore destroyed after it.
    delete_files_ = [manager = manager_.get()](const int* dcfIndexes, int count, WiFiCmdCB_t fn, void* user) {
        return manager->DeleteFiles(dcfIndexes, count, fn, user);
    };
}

CHttpDelThread::CHttpDelThread(DeleteFilesFn deleteFiles) : CThreadBase("HttpDelete"), delete_files_(std::move(deleteFiles)) {
    std::lock_guard lock(g_live_mutex);
    id_ = g_next_id++;
    g_live[id_] = this;
}

CHttpDelThread::~CHttpDelThread() {
    {
        // Removing the id first means that a completion either posts while the object is still
        // whole or finds no entry. The lock is released before Stop, so a completion is not held
        // up while the thread ends.
        std::lock_guard lock(g_live_mutex);
        g_live.erase(id_);
    }
    Stop();
}

void CHttpDelThread::_deletedCBR(int result, void* worker) {
    LogPrint(1, QIV_HERE, "err:%d\n", result);
    std::lock_guard lock(g_live_mutex);
    const auto found = g_live.find(reinterpret_cast<uintptr_t>(worker));
    // Going through uint32_t keeps a negative result to 32 bits: -1 travels as 0xFFFFFFFF, and
    // threadProc casts it back to -1.
    if (found != g_live.end()) found->second->PostMsg(DELREQ_NEXT, static_cast<uintptr_t>(static_cast<uint32_t>(result)));
}

int CHttpDelThread::deleteNext(std::vector<uint32_t>* list) {
    if (list == nullptr || list->empty()) return 1;
    const int index = static_cast<int>(list->front());
    list->erase(list->begin());
    if (!delete_files_) return 3;
    return delete_files_(&index, 1, &CHttpDelThread::_deletedCBR, reinterpret_cast<void*>(id_)) ? 0 : 3;
}

uint32_t CHttpDelThread::threadProc(void* /*parameter*/) {
    DeleteRun_t<std::vector<uint32_t>> run;
    auto after_step = [&](int r) {
        if (run.fn == nullptr) return;
        if (r == 0) {
            LogPrint(1, QIV_HERE, "Succeeded\n");
        } else if (r == 1) {
            LogPrint(1, QIV_HERE, "Finished\n");
            // The closing report repeats the count: two files, counted from 0, give (1, 0), (2, 0)
            // and then (2, 1).
            run.Report(run.deleted, 1);
        } else {
            LogPrint(1, QIV_HERE, "Failed:%d\n", r);
            run.Report(kDeleteFailed, 1);
        }
    };
    ServeMessages([&](uint32_t message, uintptr_t wParam) {
        switch (message) {
            case DELREQ_START:
                run.Start(wParam);
                after_step(deleteNext(run.list.get()));
                break;
            case DELREQ_NEXT:
                if (static_cast<int32_t>(wParam) != 0) {
                    // No further deleteNext follows, so the remaining indexes are not requested.
                    run.Report(kDeleteFailed, 1);
                } else {
                    ++run.deleted;
                    run.Report(run.deleted, 0);
                    after_step(deleteNext(run.list.get()));
                }
                break;
            case DELREQ_CANCEL:
                run.Report(kDeleteCancelled, 1);
                break;
            default:
                break;
        }
        return AfterMessage::kGoOn;
    });
    return 0;
}
