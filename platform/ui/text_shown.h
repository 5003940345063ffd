#pragma once
// Every text the window layer shows a person: drawn with DC::DrawText, a tool tip, a top-level
// window's title, a file dialog's title and filters. Each is reported to an observer, so that a
// test can go through the program's screens and check the language of every word on them.
#include <functional>
#include <string>
#include <string_view>

namespace platform::ui {

enum class TextPlace { Drawn, ToolTip, WindowTitle, FileDialog };

// The observer runs on the thread that shows the text; null stops the reports. Empty texts and
// measuring calls (DT_CALCRECT) are not reported. Any thread.
void SetShownTextObserver(std::function<void(std::string_view text, TextPlace place)> observer);

// For the window layer: true while an observer is set, and the report itself.
bool ShownTextObserved();
void ReportShownText(std::string_view text, TextPlace place);

}  // namespace platform::ui
