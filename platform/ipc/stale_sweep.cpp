/*
 * Adds up four sweeps of leftovers from ended processes. The pipe sweep is done here and goes by
 * the pid file beside each socket in the runtime folder. It passes over a file whose pid cannot be
 * read or whose process still runs.
 */
#include "platform/ipc/stale_sweep.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/base/known_folders.h"
#include "platform/base/pending_file.h"
#include "platform/base/process.h"
#include "platform/ipc/instance_lock.h"
#include "platform/ipc/pipe_listener.h"
#include "platform/ipc/shared_object.h"

namespace platform {
namespace {

// Pipe sockets in the runtime folder whose "<name>.pid" names a process that no longer runs.
int SweepStalePipes() {
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return 0;
    const std::string suffix = ".pid";
    int removed = 0;
    while (dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        // A file named just ".pid" is passed over too, since it would leave no socket name.
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string pid_path = folder + "/" + name;
        std::ifstream in(pid_path);
        uint64_t pid = 0;
        if (!(in >> pid) || pid == 0 || pid > UINT32_MAX) continue;
        if (IsProcessAlive(static_cast<ProcessId>(pid))) continue;
        const std::string socket_path = pid_path.substr(0, pid_path.size() - suffix.size());
        // The socket goes first: if the sweep is cut short here, the pid file still leads the next
        // one to it. A pid file without a socket is removed but not counted.
        if (unlink(socket_path.c_str()) == 0) ++removed;
        unlink(pid_path.c_str());
    }
    return removed;
}

}  // namespace

int SweepStaleIpcObjects() {
    return ipc_detail::SweepStaleSharedObjects() + SweepStalePipes() + SweepUnheldInstanceLocks() +
           SweepPendingFilesOfDeadProcesses();
}

}  // namespace platform
