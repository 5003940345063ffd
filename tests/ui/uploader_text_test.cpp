#include <gtest/gtest.h>

#include "tests/platform/ui/ui_test_environment.h"
#include "ui/font_resource.h"
#include "ui/uploader_text.h"

namespace {

int Lines(const std::string& text) {
    int n = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
    return n;
}

class UploaderTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        font_ = CreateFaceFont("NotoSansCJKtc-RegularSS", -14, 0);
        ASSERT_NE(font_, nullptr);
        dc_ = CDC::ForMeasuring();
        dc_->SelectFont(font_.get());
    }
    int Width(const std::string& text) { return dc_->GetTextExtent(text).cx; }
    std::unique_ptr<CFont> font_;
    std::unique_ptr<CDC> dc_;
};

}  // namespace

TEST_F(UploaderTextTest, BreaksAfterBreakCharactersIntoFittingLines) {
    EXPECT_EQ(BreakUploaderText(*dc_, "Upload to YouTube", 1000), "Upload to YouTube\r\n");
    // Without a break character the text is taken whole, however narrow the rectangle.
    EXPECT_EQ(BreakUploaderText(*dc_, "Unbreakable", 5), "Unbreakable\r\n");
    // Lines keep their blanks at the end; the tail after the last break is never measured.
    const int width = Width("one two ") + 2;
    EXPECT_EQ(BreakUploaderText(*dc_, "one two three four", width), "one two \r\nthree four\r\n");
    // Ideographic punctuation breaks too.
    const std::string cjk = "\u4E0A\u50B3\u3002\u5B8C\u6210";
    EXPECT_EQ(BreakUploaderText(*dc_, cjk, 1000), cjk + "\r\n");
}

TEST_F(UploaderTextTest, CutsAWordWiderThanTheRectangleAtTheLastFittingCharacter) {
    const std::string word = "abcdefghijklmnop ";
    const int width = Width("abcdef") + 1;
    const std::string broken = BreakUploaderText(*dc_, word + "end", width);
    ASSERT_GE(Lines(broken), 2);
    const std::string first = broken.substr(0, broken.find("\r\n"));
    EXPECT_LE(Width(first), width);
    EXPECT_GE(first.size(), 6u);
    EXPECT_EQ(word.rfind(first, 0), 0u);  // a beginning of the word
    // Not even one character fits: the first goes on a line of its own.
    EXPECT_EQ(BreakUploaderText(*dc_, "ab ", 0).substr(0, 3), "a\r\n");
}

TEST_F(UploaderTextTest, UnknownStyleDrawsInTheCurrentFont) {
    CImage image;
    ASSERT_TRUE(image.Create(200, 40, 24));
    CDC dc(image);
    auto big = CreateFaceFont("NotoSansCJKtc-BoldSS", -30, 0);
    dc.SelectFont(big.get());
    dc.SetTextColor(RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    EXPECT_TRUE(DrawUploaderText(dc, "Hg", Rect{0, 0, 200, 40}, DT_SINGLELINE, 9));
    EXPECT_EQ(dc.GetFont(), big.get());
    int bottom = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (image.GetPixel(x, y).r) bottom = std::max(bottom, y);
    EXPECT_GT(bottom, 20);  // drawn at the 30-pixel size, not a style's
    EXPECT_TRUE(DrawUploaderText(dc, "Hg", Rect{0, 0, 200, 40}, 0, 0));
    EXPECT_EQ(dc.GetFont(), big.get());  // restored
}
