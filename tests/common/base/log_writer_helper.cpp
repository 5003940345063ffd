// A second process for the log tests.
//   log_writer_helper write <mutex name> <tag> <count>   logs <count> lines "<tag> line <i>: <padding>"
//   log_writer_helper hold <mutex name>                  takes the log mutex, prints "held", waits to be killed
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/base/debug_log.h"
#include "platform/base/win_defs.h"
#include "platform/ipc/named_mutex.h"

namespace {

struct Writer {
    static void Run(const char* tag, int count) {
        const std::string padding(300, 'p');
        for (int i = 0; i < count; ++i) LogPrint(1, __PRETTY_FUNCTION__, __LINE__, "%s line %d: %s\n", tag, i, padding.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "hold") == 0) {
        auto mutex = platform::NamedMutex::Open(argv[2]);
        if (!mutex || mutex->WaitFor(INFINITE) != WAIT_OBJECT_0) return 2;
        std::printf("held\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (argc >= 5 && std::strcmp(argv[1], "write") == 0) {
        SetLogMutexNameForTesting(argv[2]);
        SetLogLevel(1);
        OpenLogStream("NUL");
        Writer::Run(argv[3], std::atoi(argv[4]));
        CloseLogStream();
        return 0;
    }
    std::fprintf(stderr, "usage: log_writer_helper write <mutex> <tag> <count> | hold <mutex>\n");
    return 1;
}
