#include "app/shell/engine_ending.h"

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/ipc/stale_sweep.h"

platform::ChildEnding EndEngineProcess(platform::ProcessId engine, uint32_t wait_ms, uint32_t grace_ms) {
    const platform::ChildEnding ending = platform::EndChildProcess(engine, wait_ms, grace_ms);
    switch (ending) {
    case platform::ChildEnding::kByItself:
        break;
    case platform::ChildEnding::kTerminated:
        LogPrint(1, QIV_HERE, "OrvikaServer (%u) ended on SIGTERM\n", engine);
        break;
    case platform::ChildEnding::kKilled: {
        // It is gone, so everything that names it is a leftover.
        const int removed = platform::SweepStaleIpcObjects();
        LogPrint(1, QIV_HERE, "OrvikaServer (%u) killed %u ms after SIGTERM; %d leftovers removed\n", engine, grace_ms,
                 removed);
        break;
    }
    case platform::ChildEnding::kNotEnded:
        LogPrint(1, QIV_HERE, "OrvikaServer (%u) does not end, even when killed\n", engine);
        break;
    }
    return ending;
}
