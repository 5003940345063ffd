#pragma once
// Files dropped on a window that accepts them: WM_DROPFILES carries a HDROP in wParam. The window
// that finally handles the message releases it with DragFinish (passing the message on keeps it).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace platform::ui {

using HDROP = uintptr_t;

uint32_t DragQueryFileCount(HDROP drop);
std::string DragQueryFile(HDROP drop, uint32_t index);  // UTF-8 path; empty past the end
Point DragQueryPoint(HDROP drop);                       // client point of the drop
void DragFinish(HDROP drop);

// Makes a drop record (for the toolkit's drop events and for tests).
HDROP MakeDrop(const std::vector<std::string>& paths, Point client);

}  // namespace platform::ui
