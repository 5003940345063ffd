// Finding the parts of a live-view stream: line ends of both forms, the length line and its number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/camera/stream_framer.h"

namespace {

// Every length announced while feeding the text.
std::vector<int64_t> Announced(CStreamFramer::Form form, const std::string& text) {
    // A new framer for each text, so no half-read line carries over from one case to the next.
    CStreamFramer framer(form);
    std::vector<int64_t> lengths;
    for (const char c : text) {
        // A length comes back on the byte that completes the line end, and the other bytes give
        // nothing. The cast keeps 0xFF at 255 where char is signed.
        if (auto length = framer.Feed(static_cast<uint8_t>(c))) lengths.push_back(*length);
    }
    return lengths;
}

// An empty list means that no length was announced, which is not the same as {0}, the result of a
// length line without digits. The second form needs two line-end bytes: "\n\n" completes a line, a
// single "\r" does not.
TEST(StreamFramer, FindsLengthLines) {
    using Form = CStreamFramer::Form;
    // In the dropped-bytes case the literal is split after \x7f because a hex escape would
    // otherwise take in the digit 2. With 0x01, 0xFF and 0x7F dropped, the text reads
    // "Content-Length: 42".
    struct Case {
        const char* name;
        Form form;
        std::string text;
        std::vector<int64_t> lengths;
    } cases[] = {
        {"first form, CR ends the line", Form::First, "--b\rContent-Length: 1234\r", {1234}},
        {"first form, LF ends it too", Form::First, "Content-Length: 5\nContent-Length: 6\n", {5, 6}},
        {"second form, CR LF ends it", Form::Second, "--b\r\nContent-Length: 1012\r\n", {1012}},
        {"second form, one CR is not yet an end", Form::Second, "Content-Length: 77\r", {}},
        {"second form, two ends of any kind", Form::Second, "Content-Length: 9\n\n", {9}},
        {"name in any case", Form::Second, "content-length: 12\r\nCONTENT-LENGTH:3\r\n", {12, 3}},
        {"name must begin the line", Form::First, "X-Content-Length: 5\r", {}},
        {"other names are no length", Form::First, "Content-Type: image/jpeg\rContent-Len: 4\r", {}},
        {"bytes outside 0x20..0x7E are dropped", Form::First, std::string("Con\x01tent-Le\xffngth: 4\x7f" "2\r"), {42}},
        {"no digits reads as 0", Form::First, "Content-Length: abc\r", {0}},
        {"the line is reset after an end", Form::Second, "garbage\r\nContent-Length: 8\r\n", {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Announced(c.form, c.text), c.lengths);
    }
}

TEST(StreamFramer, DropsTheRestOfAnOverLongLine) {
    // The name at the start survives; digits beyond the 2047th character are lost.
    const std::string line = "Content-Length:" + std::string(CStreamFramer::kMaxLine - 15, ' ');
    // The name and its colon are 15 characters, so the spaces fill the line to exactly kMaxLine.
    // Both nines are dropped and the number reads as 0.
    EXPECT_EQ(Announced(CStreamFramer::Form::First, line + "99\r"), std::vector<int64_t>{0});
    // One space fewer leaves room for a single digit: the first 9 is kept, the second is lost.
    EXPECT_EQ(Announced(CStreamFramer::Form::First, line.substr(0, line.size() - 1) + "99\r"), std::vector<int64_t>{9});
    // A long line of garbage does not hide the next line.
    EXPECT_EQ(Announced(CStreamFramer::Form::First, std::string(5000, 'x') + "\rContent-Length: 4\r"),
              std::vector<int64_t>{4});
}

// Leading white space and a sign are accepted, reading stops at the first other character, and
// text without a number gives 0. Values beyond 32 bits stop at the nearest limit, so twenty nines
// give 2147483647.
TEST(StreamFramer, ReadsTheNumberAsAtoiWithinInt32) {
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {" 1012", 1012}, {"1012 bytes", 1012}, {"\t+7", 7},   {"-5", -5},
        {"", 0},         {"x1", 0},            {"99999999999999999999", 2147483647},
        {"-99999999999999999999", -2147483648LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CStreamFramer::ParseLength(c.text), c.value);
    }
}

// Nothing has been fed yet, so these numbers depend on the form alone and a caller may ask for
// them at any time.
TEST(StreamFramer, SaysWhatFollowsTheLengthLine) {
    CStreamFramer first(CStreamFramer::Form::First);
    CStreamFramer second(CStreamFramer::Form::Second);
    EXPECT_EQ(first.BytesToSkip(), 1);
    EXPECT_EQ(first.PartHeaderBytes(), 0);
    EXPECT_EQ(second.BytesToSkip(), 2);
    EXPECT_EQ(second.PartHeaderBytes(), 12);
}

}  // namespace
