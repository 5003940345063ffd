#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/camera/delete_requests.h"
#include "app/camera/wifi_callbacks.h"
#include "common/base/thread_base.h"

// Deletes camera files one DCF index at a time through the camera link ("HttpDelete" thread),
// waiting for each delete's completion before asking for the next. A failure stops the chain.
class CWiFiManager;

class CHttpDelThread : public CThreadBase {
public:
    // Hands one request to the camera link (the Wi-Fi manager's DeleteFiles): true when it was
    // queued; fn(code, user) then reports its result on the link's thread.
    using DeleteFilesFn = std::function<bool(const int* dcfIndexes, int count, WiFiCmdCB_t fn, void* user)>;

    // Deletes through a Wi-Fi manager facade of its own (one more user of the manager's worker,
    // released with this object). Construct and destroy on the user-interface thread.
    CHttpDelThread();
    // Deletes through `deleteFiles` instead (tests, or a caller that holds the link).
    explicit CHttpDelThread(DeleteFilesFn deleteFiles);
    ~CHttpDelThread() override;

    // 1 when the list is empty; else takes its first index off and asks for its deletion:
    // 0 when the request was handed to the camera link, 3 when not.
    virtual int deleteNext(std::vector<uint32_t>* list);

    // The completion given to the camera link; posts DELREQ_NEXT with the result. A completion
    // that arrives after its worker was destroyed is dropped.
    static void _deletedCBR(int result, void* worker);

protected:
    uint32_t threadProc(void* parameter) override;

private:
    std::unique_ptr<CWiFiManager> manager_;
    DeleteFilesFn delete_files_;
    uintptr_t id_ = 0;  // what the camera link gets as context: never reused, unlike an address
};
