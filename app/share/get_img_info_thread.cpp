// The Merge dialog's worker "GetImgInfo".
#include <memory>

#include "app/share/join_video_dlg.h"
#include "common/base/debug_log.h"

CJoinVideoDlg::CGetImgInfoThread::CGetImgInfoThread() : CThreadBase("GetImgInfo") {}

// Stops the thread while this class's part of the object, whose threadProc it runs, still exists.
CJoinVideoDlg::CGetImgInfoThread::~CGetImgInfoThread() { Stop(); }

uint32_t CJoinVideoDlg::CGetImgInfoThread::threadProc(void*) {
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0, lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) break;
        if (message == WM_QUIT) break;
        if (message == WM_GETIMGINFO_REQUEST) {
            // Takes over the request that requestInfo released; it is freed at the end of this
            // block, after the answer went out.
            std::unique_ptr<GetImgInfoRequest_t> request(reinterpret_cast<GetImgInfoRequest_t*>(wParam));
            if (request) onGetImgInfo(*request);
        }
        // Reached for unknown messages and null requests too, but not for WM_QUIT.
        platform::SignalMessageEvent(lParam);
    }
    return 0;
}

void CJoinVideoDlg::CGetImgInfoThread::onGetImgInfo(GetImgInfoRequest_t& request) {
    // Without a callback nobody could take the answer, so no file is read.
    if (request.callback == nullptr) return;
    const size_t count = request.paths ? request.paths->size() : 0;
    auto answer = std::make_unique<GetImgInfoAnswer>(count);
    for (size_t i = 0; i < count; ++i) {
        GetImgInfoResult_t& element = (*answer)[i];
        element.path = (*request.paths)[i];
        // A failure leaves the reset information: the row then shows as unreadable.
        qivutil::GetImageInfo(element.path.c_str(), &element.info, false);
    }
    // Runs on this worker thread; the callback owns the answer from here.
    request.callback(answer.release(), static_cast<int>(count), request.context);
}
