#include "app/pipe/pipe_reader.h"

#include "app/pipe/pipe_accessor.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

CPipeReader::CPipeReader(std::shared_ptr<CEnginePipes> pipes, std::shared_ptr<CReplyManager> registry)
    : CThreadBase("PipeReader"), pipes_(std::move(pipes)), registry_(std::move(registry)) {}

CPipeReader::~CPipeReader() { Stop(); }

uint32_t CPipeReader::threadProc(void*) {
    const std::shared_ptr<CEnginePipes> pipes = pipes_;
    const std::shared_ptr<CReplyManager> registry = registry_;
    PipeMsg_t record{};
    for (;;) {
        if (!pipes->Read(&record)) {
            LogPrint(1, QIV_HERE, "Read failed\n");
            // Nobody asked the engine to end: it is gone, and whatever waits for it is answered.
            if (!registry->EngineEndExpected() && registry->AnswerForLostEngine())
                LogPrint(1, QIV_HERE, "the engine's pipe ended unasked: requests are answered as failed\n");
            break;
        }
        // Whatever an engine puts there, a record read from the pipe is never one made locally.
        record.reserved = 0;
        // Held until the callback returned: an accessor that withdraws waits for it.
        auto delivery = registry->LockDelivery();
        CPipeAccessor* accessor = nullptr;
        const bool found = registry->Lookup(record.seq, &accessor);
        if (found) registry->Remove(record.seq);
        if (record.id == EXIT) break;
        if (found) {
            accessor->OnReply(record);
        } else {
            registry->Broadcast(record);
        }
    }
    pipes->CloseReadSide();
    return 0;
}
