#pragma once
#include <cstdint>
#include <memory>

#include "app/pipe/engine_pipes.h"
#include "app/pipe/reply_manager.h"
#include "common/base/thread_base.h"

// The reader thread "PipeReader": reads every record the engine sends and hands it to the
// accessor that asked for it (by sequence number, once) or to the subscribers of its kind.
//
// It blocks in the pipe's read and takes no thread messages: it ends on its own on a failed read
// (the engine closed its end or died) or on an EXIT record, closing the read side as it goes. A
// failed read that nobody expected (CReplyManager::ExpectEngineEnd) means the engine is gone: the
// registry then answers everything still waiting for it (CReplyManager::AnswerForLostEngine).
// Owned by the writer, which starts it on each connect.
class CPipeReader : public CThreadBase {
public:
    CPipeReader(std::shared_ptr<CEnginePipes> pipes, std::shared_ptr<CReplyManager> registry);
    ~CPipeReader() override;

    CReplyManager& Registry() { return *registry_; }

protected:
    uint32_t threadProc(void* parameter) override;

private:
    // Shared with the running thread, so that a thread outliving its stop uses nothing freed.
    std::shared_ptr<CEnginePipes> pipes_;
    std::shared_ptr<CReplyManager> registry_;
};
