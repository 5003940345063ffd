// DrawText reports the texts that do not fit their rectangle, and only those.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/text_overflow.h"
#include "tests/platform/ui/ui_test_environment.h"

using namespace platform::ui;

namespace {

// The observer appends to reports_ during the DrawText call itself, so tests read the result
// straight after drawing. Members are destroyed in reverse order, which ends dc_ before the
// surface it draws on and the font it was given by address.
class TextOverflowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(surface_.Create(400, 300, 32));
        dc_ = std::make_unique<DC>(surface_);
        dc_->SelectFont(&font_);
        SetTextOverflowObserver([this](const TextOverflow& o) { reports_.push_back(o); });
    }
    // The observer is held outside the fixture and its lambda keeps this, so it has to be unset
    // before the fixture goes.
    void TearDown() override { SetTextOverflowObserver(nullptr); }

    Font font_{"", "Noto Sans CJK JP", 400, -14};
    Bitmap surface_;
    std::unique_ptr<DC> dc_;
    std::vector<TextOverflow> reports_;
};

TEST_F(TextOverflowTest, OneLineWiderThanItsRectangleIsReportedWithItsWidth) {
    const int width = dc_->GetTextExtent("Calibration").cx;
    ASSERT_GT(width, 20);
    const uint32_t centred = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS;
    dc_->DrawText("Calibration", Rect::FromSize(0, 0, width, 10), centred);  // exactly wide enough; height is not asked
    EXPECT_TRUE(reports_.empty());
    // One pixel narrower tips it over. The width reported is that of the full text, not of what
    // DT_WORD_ELLIPSIS would leave of it.
    dc_->DrawText("Calibration", Rect::FromSize(0, 0, width - 1, 30), centred);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].text, "Calibration");
    EXPECT_EQ(reports_[0].needed.cx, width);
    EXPECT_EQ(reports_[0].rect, Rect::FromSize(0, 0, width - 1, 30));
    EXPECT_EQ(reports_[0].format, centred);
}

TEST_F(TextOverflowTest, WrappedTextNeedsRoomForAllItsLines) {
    const std::string text = "one two three four five six seven";
    const int line = dc_->GetTextExtent("Ag").cy;
    dc_->DrawText(text, Rect::FromSize(0, 0, 90, 10 * line), DT_LEFT | DT_WORDBREAK);
    EXPECT_TRUE(reports_.empty());
    Rect measured = Rect::FromSize(0, 0, 90, 0);
    dc_->DrawText(text, measured, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);  // measuring draws nothing
    EXPECT_TRUE(reports_.empty());
    // Makes sure the text really wraps to three lines or more at 90 pixels, so that the one-line
    // rectangle below is too small for it.
    ASSERT_GE(measured.Height(), 3 * line);
    dc_->DrawText(text, Rect::FromSize(0, 0, 90, line), DT_LEFT | DT_WORDBREAK);  // room for one line only
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_GT(reports_[0].needed.cy, 2 * line);
    EXPECT_LE(reports_[0].needed.cx, 90);
    // The empty lower part of the last line's descent does not count; its glyphs do.
    reports_.clear();
    // With a line of 20 pixels, a height of 17 passes here and one of 10 is reported below.
    dc_->DrawText("Mm", Rect::FromSize(0, 0, 90, line - 3), DT_LEFT | DT_WORDBREAK);
    EXPECT_TRUE(reports_.empty());
    dc_->DrawText("Mm", Rect::FromSize(0, 0, 90, line / 2), DT_LEFT | DT_WORDBREAK);
    EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(TextOverflowTest, AWordLongerThanAWrappedLineIsReported) {
    // A height of 200 leaves only the width to fail, as the word has no space to wrap at.
    dc_->DrawText("Supercalifragilistic", Rect::FromSize(0, 0, 40, 200), DT_LEFT | DT_WORDBREAK);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_GT(reports_[0].needed.cx, 40);
}

TEST_F(TextOverflowTest, EmptyTextsAndAnUnsetObserverReportNothing) {
    dc_->DrawText("", Rect::FromSize(0, 0, 1, 1), DT_LEFT | DT_SINGLELINE);
    EXPECT_TRUE(reports_.empty());
    SetTextOverflowObserver(nullptr);
    // The text is far too big for 5 by 5 pixels, so only the missing observer keeps reports_
    // empty.
    dc_->DrawText("Calibration", Rect::FromSize(0, 0, 5, 5), DT_LEFT | DT_SINGLELINE);
    EXPECT_TRUE(reports_.empty());
}

}  // namespace
