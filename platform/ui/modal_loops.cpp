#include "platform/ui/modal_loops.h"

#include <algorithm>
#include <vector>

namespace platform::ui {
namespace {

struct Loop {
    const ModalLoopScope* scope;
    std::function<void()> end;
    bool asked = false;
};
std::vector<Loop> g_loops;

}  // namespace

ModalLoopScope::ModalLoopScope(std::function<void()> end) { g_loops.push_back({this, std::move(end)}); }

ModalLoopScope::~ModalLoopScope() {
    std::erase_if(g_loops, [this](const Loop& loop) { return loop.scope == this; });
}

int ModalLoopDepth() { return static_cast<int>(g_loops.size()); }

void EndModalLoops() {
    // By position: an `end` may open and close loops of its own, which changes the list.
    for (size_t i = g_loops.size(); i-- > 0;) {
        if (i >= g_loops.size() || g_loops[i].asked) continue;
        g_loops[i].asked = true;
        const std::function<void()> end = g_loops[i].end;
        if (end) end();
    }
}

}  // namespace platform::ui
