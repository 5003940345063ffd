#pragma once
// Every modal loop that runs on the UI thread (a dialog's DoModal, a file chooser), innermost last.
// Whoever opened a loop still uses its windows when the loop returns, so a request to end the
// program first asks each loop to end and waits until none runs before it destroys any window.
// UI thread only.
#include <functional>

namespace platform::ui {

// The loops that run now.
int ModalLoopDepth();

// Asks each running loop to end, innermost first, by the `end` it was registered with; a loop is
// asked once, however often this is called. An `end` may run a loop of its own (a message box);
// that loop is asked too.
void EndModalLoops();

// Registers one loop for the scope's life.
class ModalLoopScope {
public:
    explicit ModalLoopScope(std::function<void()> end);
    ~ModalLoopScope();
    ModalLoopScope(const ModalLoopScope&) = delete;
    ModalLoopScope& operator=(const ModalLoopScope&) = delete;
};

}  // namespace platform::ui
