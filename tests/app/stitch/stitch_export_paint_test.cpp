// The painted face of the stitched-export progress dialogs.
#include "app/stitch/stitch_export_paint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/text_overflow.h"
#include "resources/string_table.h"
#include "resources/ui_language.h"

namespace {

namespace paint = stitch_export_paint;

// The line saying that the program waits for the media engine fits the room left of the
// percentage in every interface language: nothing of it is cut, elided or spilled.
TEST(StitchExportProgressFace, TheEngineWaitLineFitsInEveryLanguage) {
    std::string line;
    std::vector<std::string> cut;
    platform::ui::SetTextOverflowObserver([&](const platform::ui::TextOverflow& overflow) {
        if (overflow.text == line)
            cut.push_back(overflow.text + " needs " + std::to_string(overflow.needed.cx) + " x " +
                          std::to_string(overflow.needed.cy));
    });
    for (const std::string& language : resources::LanguageCodes()) {
        SCOPED_TRACE(language);
        resources::SetStringLanguage(language);
        line = resources::LoadResString(2090);
        ASSERT_FALSE(line.empty());
        CImage face;
        ASSERT_TRUE(face.Create(paint::kProgressWidth, paint::kProgressHeight, 32));
        CDC dc(face);
        cut.clear();
        paint::PaintProgress(dc, "/home/user/Videos/NewVideo.mp4", 47, "47%", line);
        EXPECT_TRUE(cut.empty()) << cut.front();
    }
    platform::ui::SetTextOverflowObserver(nullptr);
    resources::SetStringLanguage("en");
}

}  // namespace
