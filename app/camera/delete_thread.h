#pragma once
#include <cstdint>

#include "app/camera/delete_requests.h"
#include "common/base/thread_base.h"

// Deletes local files one path at a time ("Delete" thread). A path that cannot be deleted is
// reported as failed (done); the paths after it are still tried until the worker is stopped.
class CDeleteThread : public CThreadBase {
public:
    CDeleteThread();
    ~CDeleteThread() override;

protected:
    uint32_t threadProc(void* parameter) override;
};
