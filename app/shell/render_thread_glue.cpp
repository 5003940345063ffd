// Connects the shell to the render thread: the hook that starts and ends it, and the shared-memory
// Decode queue that the render thread opens for this process.
#include <memory>

#include "app/render/decode_queue.h"
#include "app/render/render_thread.h"
#include "app/shell/render_thread_glue.h"
#include "app/shell/render_thread_hook.h"
#include "common/ipc/decode_mbq.h"

namespace {

class CDecodeMBQAdapter : public IDecodeQueue {
public:
    explicit CDecodeMBQAdapter(uint32_t ownerId) : m_que(ownerId) {}
    uint8_t* BeginDeque(uint32_t* itemSize) override { return m_que.BeginDeque(itemSize); }
    void EndDeque() override { m_que.EndDeque(); }
    void Flush() override { m_que.Flush(); }
    int Restructure(bool large) override { return m_que.Restructure(large); }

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
