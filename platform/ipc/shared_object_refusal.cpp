/*
 * Remembers why shared objects were refused or replaced. The latest refusal and replacement are
 * kept per thread and need no lock, while the first refusal is shared by the whole process under a
 * mutex. Readers get copies.
 */
#include "platform/ipc/shared_object_refusal.h"

#include <mutex>

namespace platform {
namespace {

thread_local std::optional<SharedObjectRefusal> t_last;
thread_local std::optional<SharedObjectReplacement> t_replaced;
std::mutex g_first_mutex;
std::optional<SharedObjectRefusal> g_first;

}  // namespace

std::optional<SharedObjectRefusal> LastSharedObjectRefusal() { return t_last; }

std::optional<SharedObjectReplacement> LastSharedObjectReplacement() { return t_replaced; }

std::optional<SharedObjectRefusal> FirstSharedObjectRefusal() {
    std::lock_guard lock(g_first_mutex);
    return g_first;
}

namespace ipc_detail {

// Leaves g_first alone, so the process's first refusal outlasts later calls that succeed.
void ClearSharedObjectRefusal() {
    t_last.reset();
    t_replaced.reset();
}

void RecordSharedObjectRefusal(const std::string& object, const std::string& reason,
                               const std::string& unfinished_by_program, uint32_t unfinished_by_pid) {
    t_last = SharedObjectRefusal{object, reason, unfinished_by_program, unfinished_by_pid};
    std::lock_guard lock(g_first_mutex);
    // Later refusals, from whichever thread, never overwrite the first.
    if (!g_first) g_first = t_last;
}

void RecordSharedObjectReplacement(const std::string& object, const std::string& damage) {
    t_replaced = SharedObjectReplacement{object, damage};
}

}  // namespace ipc_detail
}  // namespace platform
