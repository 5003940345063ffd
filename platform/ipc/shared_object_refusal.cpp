#include "platform/ipc/shared_object_refusal.h"

#include <mutex>

namespace platform {
namespace {

thread_local std::optional<SharedObjectRefusal> t_last;
std::mutex g_first_mutex;
std::optional<SharedObjectRefusal> g_first;

}  // namespace

std::optional<SharedObjectRefusal> LastSharedObjectRefusal() { return t_last; }

std::optional<SharedObjectRefusal> FirstSharedObjectRefusal() {
    std::lock_guard lock(g_first_mutex);
    return g_first;
}

namespace ipc_detail {

void ClearSharedObjectRefusal() { t_last.reset(); }

void RecordSharedObjectRefusal(const std::string& object, const std::string& reason) {
    t_last = SharedObjectRefusal{object, reason};
    std::lock_guard lock(g_first_mutex);
    if (!g_first) g_first = t_last;
}

}  // namespace ipc_detail
}  // namespace platform
