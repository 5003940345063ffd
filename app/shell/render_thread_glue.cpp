// Connects the shell to the render thread: the hook that starts and ends it, and the shared-memory
// Decode queue that the render thread opens for this process.
#include <memory>

#include "app/render/decode_queue.h"
#include "app/render/render_thread.h"
#include "app/shell/render_thread_glue.h"
#include "app/shell/render_thread_hook.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/queue_wait_end.h"

namespace {

// How long the render thread's flush or re-layout waits for the engine to leave the queue. A
// running engine leaves it within a frame's write; one that stands still in the middle of a step
// would otherwise hold the render thread, and with it every thread that sends to it (the window
// thread), for good. A flush given up leaves the queue as it is.
constexpr uint32_t kQueueWaitMs = 2000;

class CDecodeMBQAdapter : public IDecodeQueue {
public:
    explicit CDecodeMBQAdapter(uint32_t ownerId) : m_que(ownerId) {}
    uint8_t* BeginDeque(uint32_t* itemSize) override { return m_que.BeginDeque(itemSize); }
    void EndDeque() override { m_que.EndDeque(); }
    void Flush() override {
        const CQueueWaitBoundScope bound(kQueueWaitMs);
        m_que.Flush();
    }
    int Restructure(bool large) override {
        const CQueueWaitBoundScope bound(kQueueWaitMs);
        return m_que.Restructure(large);
    }

private:
    CDecodeMBQ m_que;
};

class CRenderThreadHookImpl : public IRenderThreadHook {
public:
    bool StartRenderThread() override {
        CRenderThread* thread = GetRenderThread();
        return thread && thread->Start(nullptr);
    }
    void ShutdownRenderThread() override { DeleteRenderThread(); }
};

}  // namespace

void InstallRenderThreadGlue() {
    SetDecodeQueueFactory([](uint32_t ownerId) -> std::unique_ptr<IDecodeQueue> {
        return std::make_unique<CDecodeMBQAdapter>(ownerId);
    });
    SetRenderThreadHook(std::make_unique<CRenderThreadHookImpl>());
}
