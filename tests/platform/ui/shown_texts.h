#pragma once
// Records the texts the window layer shows a person while it lives (text_shown.h), for tests that
// check what a window says.
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/text_shown.h"

namespace orvika_test {

class ShownTexts {
public:
    ShownTexts() {
        platform::ui::SetShownTextObserver([this](std::string_view text, platform::ui::TextPlace) {
            std::lock_guard<std::mutex> lock(mutex_);
            texts_.emplace_back(text);
        });
    }
    ~ShownTexts() { platform::ui::SetShownTextObserver(nullptr); }
    ShownTexts(const ShownTexts&) = delete;
    ShownTexts& operator=(const ShownTexts&) = delete;

    // True when `text` was shown whole.
    bool Has(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// The line the progress dialogs show while they wait for the engine's answer to a stop or an
// abort, in English.
inline const std::string kWaitingForTheEngine = "Waiting for the media engine (OrvikaServer) to answer\u2026";

}  // namespace orvika_test
