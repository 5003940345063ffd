#pragma once
// The modal dialogs a page runs over work of its own (a re-recording's progress), kept so that a
// request to end the program can give their work up as their Cancel would and wait for their loops
// to unwind before the pages are destroyed under them. UI thread only.
#include <cstdint>
#include <functional>

#include "platform/ui/dialog.h"

// Runs `dialog` modally (Dialog::DoModal); `cancel` ends it as its Cancel button would.
intptr_t RunPageModal(platform::ui::Dialog& dialog, std::function<void()> cancel);
int PageModalDepth();
// Cancels every running page dialog once, innermost first.
void CancelPageModals();
