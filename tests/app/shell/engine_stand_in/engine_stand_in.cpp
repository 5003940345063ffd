// A stand-in for OrvikaServer in the shell's tests: the main program starts it as its engine
// ("OrvikaServer <main program id>", from a folder the test names), and it holds what an engine
// holds in the middle of a long trim: the engine's lock, the thumbnail cache and the trim's
// hidden part file with its note. Its environment tells it the rest:
//   ORVIKA_STAND_IN_OUTPUT      the trim's output path (only its hidden part file is made)
//   ORVIKA_STAND_IN_MARKS       a folder where it writes "ready" once it holds everything, and
//                               "cleaned" once its own clean-up has removed it all
//   ORVIKA_STAND_IN_MODE        answering: opens the engine's pipes, answers the connect and EXIT
//                                          and nothing else
//                               silent:    opens the engine's pipes and answers nothing
//                               deaf:      no pipes; SIGTERM is never taken, only SIGKILL ends it
//   ORVIKA_STAND_IN_CLEANUP_MS  how long its clean-up takes once its pipes closed or SIGTERM came
//                               (a part file of gigabytes on a busy disk); 0 by default
//   ORVIKA_STAND_IN_HOLD        a named mutex of the main program's frame queues, by its name
//                               without the program's id ("MBQ_MtxQueInfo_Decode"): it takes it
//                               before it serves, writes "holding", and holds it until it ends,
//                               as an engine stopped in the middle of a queue's step does
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "common/ipc/cache_manager.h"
#include "common/ipc/pipe_name.h"
#include "common/ipc/pipe_server.h"
#include "platform/base/clock.h"
#include "platform/base/pending_file.h"
#include "platform/ipc/instance_lock.h"
#include "platform/ipc/named_mutex.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void Mark(const std::string& folder, const char* name) { std::ofstream(folder + "/" + name) << name << "\n"; }

// Serves the pipes until they close or SIGTERM comes (end_fd readable).
void Serve(uint32_t id, int end_fd, bool answering) {
    CPipeServer pipes;
    pipes.SetEndFd(end_fd);
    if (!pipes.Open(kEnginePipeBaseName, id)) return;
    PipeMsg_t request{};
    while (pipes.Read(&request)) {
        if (!answering || (request.id != GET_FM_NAME && request.id != EXIT)) continue;
        PipeMsg_t reply{};
        reply.id = request.id;
        reply.seq = request.seq;
        reply.status = 1;
        pipes.Write(&reply);
    }
    pipes.Close();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // SIGTERM is only ever read from a descriptor, never taken by its default action.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    const int term_fd = signalfd(-1, &term, SFD_CLOEXEC);

    const uint32_t id = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const std::string mode = Environment("ORVIKA_STAND_IN_MODE");
    const std::string marks = Environment("ORVIKA_STAND_IN_MARKS");
    const uint32_t cleanup_ms = static_cast<uint32_t>(std::strtoul(Environment("ORVIKA_STAND_IN_CLEANUP_MS").c_str(), nullptr, 10));
    {
        const std::unique_ptr<platform::InstanceLock> lock =
            platform::InstanceLock::Acquire(BuildPipeLockName(kEnginePipeBaseName, id));
        const std::unique_ptr<CCacheManager> cache = CCacheManager::Create(id);
        platform::PendingFile part(Environment("ORVIKA_STAND_IN_OUTPUT"));
        if (!lock || term_fd < 0 || !part.Create()) return 3;
        Mark(marks, "ready");
        if (const std::string hold = Environment("ORVIKA_STAND_IN_HOLD"); !hold.empty()) {
            char name[128];
            std::snprintf(name, sizeof name, "%s_%08" PRIX32, hold.c_str(), id);
            // Neither released nor unmapped: it goes with the process, abandoned (the kernel
            // finds a dead owner's robust mutex only while it is still mapped).
            platform::NamedMutex* held = platform::NamedMutex::Open(name).release();
            if (held == nullptr || held->WaitFor(10000) != WAIT_OBJECT_0) return 4;
            Mark(marks, "holding");
        }
        if (mode == "deaf") {
            for (;;) pause();
        }
        Serve(id, term_fd, mode == "answering");
        platform::SleepMs(cleanup_ms);
    }
    Mark(marks, "cleaned");
    return 0;
}
