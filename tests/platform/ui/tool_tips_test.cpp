/*
 * Checks where a tool tip's text comes from and when the tip goes away. A simulated pointer rests
 * over a small tree of windows, the owner window is asked for a text through WM_NOTIFY, and
 * GetToolTipText tells what is shown. The owner logs each request, so a test can tell a tip that
 * was never asked for from one that got no answer. A text set directly on a tool bypasses the
 * owner. The last two tests use no pointer: they pass hand-built records to the functions that
 * fill in an answer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/tool_tips.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_environment.h"

using namespace platform::ui;
using orvika_test::Pump;

namespace {

// Copied out of the notification, whose record is reached only through lParam while the message is
// handled.
struct Asked {
    uintptr_t idFrom;
    uint32_t code;
    uint32_t uFlags;
};

// An owner that answers TTN_NEEDTEXT from a table of control ids, as pages do.
class TipOwner : public Window {
public:
    // Logs the request before looking for an answer, so unanswered ones count too. It returns 1
    // even when it has no text, leaving the record's text as it came.
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            // Each WM_NOTIFY is read as a tool tip record, so nothing else may notify this owner.
            auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
            asked.push_back({info->hdr.idFrom, info->hdr.code, info->uFlags});
            if (info->hdr.code == TTN_NEEDTEXT && (info->uFlags & TTF_IDISHWND)) {
                // With TTF_IDISHWND, idFrom is a window handle and not a control id. The handle
                // leads to the window and its id to the text: the handle of first gives 2001, then
                // "First".
                Window* tool = Window::FromHandle(info->hdr.idFrom);
                auto it = tool ? texts.find(tool->GetDlgCtrlID()) : texts.end();
                if (it != texts.end()) CopyToolTipText(*info, it->second);
            }
            return 1;
        }
        return DefWindowProc(message, wParam, lParam);
    }
    std::map<int, std::string> texts;
    std::vector<Asked> asked;
};

bool CreateChild(Window& child, Window& parent, Rect rect, int id) {
    CreateParams params;
    params.parent = &parent;
    params.rect = rect;
    params.control_id = id;
    return child.CreateEx(params);
}

// In the owner's coordinates first spans x 10 to 60 and second x 100 to 150, with inner at x 105
// to 125. So {20, 20} hits first, {110, 20} hits inner within second, and {250, 150} hits the
// owner alone.
class ToolTipsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(50, 50, 300, 200);
        ASSERT_TRUE(top.CreateEx(params));
        ASSERT_TRUE(CreateChild(owner, top, Rect::FromSize(0, 0, 300, 200), 10));
        ASSERT_TRUE(CreateChild(first, owner, Rect::FromSize(10, 10, 50, 30), 2001));
        ASSERT_TRUE(CreateChild(second, owner, Rect::FromSize(100, 10, 50, 30), 2002));
        // Its id, 3000, has no entry in the owner's texts, so asking about inner instead of second
        // would show no tip.
        ASSERT_TRUE(CreateChild(inner, second, Rect::FromSize(5, 5, 20, 20), 3000));
        owner.texts = {{2001, "First"}, {2002, "Second"}};
        Pump();
    }
    void TearDown() override {
        // Takes the pointer off the tools before the windows go. GetToolTipText names no window,
        // so the tip is state that one test could pass on to the next.
        synthetic::MouseMove(top, {290, 190});
        top.DestroyWindow();
        Pump();
    }
    Window top;
    TipOwner owner;
    Window first, second, inner;
};

TEST_F(ToolTipsTest, OwnerIsAskedForTheChildUnderThePointer) {
    owner.EnableToolTips();
    EXPECT_TRUE(owner.ToolTipsEnabled());

    synthetic::RestMouse(owner, {20, 20});
    ASSERT_EQ(owner.asked.size(), 1u);
    EXPECT_EQ(owner.asked[0].idFrom, first.GetSafeHwnd());
    EXPECT_EQ(owner.asked[0].code, TTN_NEEDTEXT);
    EXPECT_EQ(owner.asked[0].code, 0xFFFFFDEEu);  // TTN_NEEDTEXTW's value
    EXPECT_NE(owner.asked[0].uFlags & TTF_IDISHWND, 0u);
    EXPECT_EQ(GetToolTipText(), "First");
    EXPECT_EQ(owner.ToolTipTextAt({20, 20}), "First");

    // A window inside a tool is part of it: the owner is asked about its own child.
    synthetic::RestMouse(owner, {110, 20});
    ASSERT_EQ(owner.asked.size(), 3u);  // ToolTipTextAt asked once more
    EXPECT_EQ(owner.asked[2].idFrom, second.GetSafeHwnd());
    EXPECT_EQ(GetToolTipText(), "Second");
}

TEST_F(ToolTipsTest, NoTextWhereNoToolOrNoAnswer) {
    owner.EnableToolTips();
    synthetic::RestMouse(owner, {20, 20});
    ASSERT_EQ(GetToolTipText(), "First");
    // The owner's own area is no tool: nothing is asked and the tip goes.
    synthetic::RestMouse(owner, {250, 150});
    EXPECT_EQ(owner.asked.size(), 1u);
    EXPECT_EQ(GetToolTipText(), "");
    // A tool the owner gives no text for shows nothing.
    owner.texts.erase(2001);
    // The request count rises to 2 while the tip stays empty: the owner was asked and had nothing
    // to say.
    synthetic::RestMouse(owner, {20, 20});
    EXPECT_EQ(owner.asked.size(), 2u);
    EXPECT_EQ(GetToolTipText(), "");
}

TEST_F(ToolTipsTest, WithoutEnablingNothingIsAsked) {
    synthetic::RestMouse(owner, {20, 20});
    EXPECT_TRUE(owner.asked.empty());
    EXPECT_EQ(GetToolTipText(), "");
    owner.EnableToolTips(false);
    EXPECT_EQ(owner.ToolTipTextAt({20, 20}), "");
    EXPECT_TRUE(owner.asked.empty());
}

TEST_F(ToolTipsTest, DirectTextNeedsNoOwner) {
    first.SetToolTipText("Given");
    synthetic::RestMouse(owner, {20, 20});
    EXPECT_EQ(GetToolTipText(), "Given");
    // It wins over the owner's answer, and removing it brings the owner back.
    owner.EnableToolTips();
    // The pointer rests again so that the text is chosen anew, now with the owner enabled. The
    // empty log below shows that a direct text spares the owner the question.
    synthetic::RestMouse(owner, {20, 20});
    EXPECT_EQ(GetToolTipText(), "Given");
    EXPECT_TRUE(owner.asked.empty());
    // Clearing the text takes the shown tip down at once, but the owner's text appears only after
    // the next rest.
    first.SetToolTipText("");
    EXPECT_EQ(GetToolTipText(), "");
    synthetic::RestMouse(owner, {20, 20});
    EXPECT_EQ(GetToolTipText(), "First");
}

TEST_F(ToolTipsTest, DisabledAndHiddenTools) {
    owner.EnableToolTips();
    // Disabled controls still explain themselves.
    first.EnableWindow(false);
    synthetic::RestMouse(owner, {20, 20});
    EXPECT_EQ(GetToolTipText(), "First");
    // A hidden control is not under the pointer.
    second.ShowWindow(false);
    synthetic::RestMouse(owner, {110, 20});
    EXPECT_EQ(GetToolTipText(), "");
    EXPECT_EQ(owner.asked.size(), 1u);
}

TEST_F(ToolTipsTest, TipGoesWithLeavePressAndDestruction) {
    owner.EnableToolTips();
    synthetic::RestMouse(owner, {20, 20});
    ASSERT_EQ(GetToolTipText(), "First");
    // These points are relative to first, so {5, 5} is {15, 15} in the owner.
    synthetic::MouseDown(first, {5, 5});
    synthetic::MouseUp(first, {5, 5});
    EXPECT_EQ(GetToolTipText(), "");

    synthetic::RestMouse(owner, {20, 20});
    ASSERT_EQ(GetToolTipText(), "First");
    // The tip has to go with its tool, without any pointer movement.
    first.DestroyWindow();
    EXPECT_EQ(GetToolTipText(), "");
    // Where the tool was, the owner's own area is now under the pointer.
    synthetic::RestMouse(owner, {20, 20});
    EXPECT_EQ(GetToolTipText(), "");
}

TEST_F(ToolTipsTest, AnswerByControlIdOnlyForToolsGivenAsWindows) {
    const auto text_for = [](int id) { return "id " + std::to_string(id); };
    NMTTDISPINFO info;
    info.hdr.code = TTN_NEEDTEXT;
    info.hdr.idFrom = second.GetSafeHwnd();
    info.uFlags = TTF_IDISHWND;
    EXPECT_TRUE(AnswerToolTipByControlId(reinterpret_cast<LPARAM>(&info), text_for));
    EXPECT_STREQ(info.szText, "id 2002");
    // A tool with an id of its own, a gone window, other notifications and no record.
    NMTTDISPINFO by_id;
    by_id.hdr.code = TTN_NEEDTEXT;
    by_id.hdr.idFrom = 2002;
    // True means that the notification was a request for text, not that a text was found. Without
    // TTF_IDISHWND, 2002 is not looked up, although it is the control id of second.
    EXPECT_TRUE(AnswerToolTipByControlId(reinterpret_cast<LPARAM>(&by_id), text_for));
    EXPECT_STREQ(by_id.szText, "");
    NMTTDISPINFO gone = info;
    // The copy carries "id 2002" from the first call, which would otherwise be mistaken for an
    // answer. The handle is read before DestroyWindow, while first still has one.
    gone.szText[0] = '\0';
    gone.hdr.idFrom = first.GetSafeHwnd();
    first.DestroyWindow();
    EXPECT_TRUE(AnswerToolTipByControlId(reinterpret_cast<LPARAM>(&gone), text_for));
    EXPECT_STREQ(gone.szText, "");
    NMTTDISPINFO other = info;
    other.hdr.code = 0;
    other.szText[0] = '\0';
    EXPECT_FALSE(AnswerToolTipByControlId(reinterpret_cast<LPARAM>(&other), text_for));
    EXPECT_STREQ(other.szText, "");
    EXPECT_FALSE(AnswerToolTipByControlId(0, text_for));
}

// The limit counts characters, not bytes: 100 two-byte characters are cut to 79, which take 158
// bytes. In the last case the leading letter is dropped too, so the result is empty and not "a".
TEST(ToolTipTextCopy, KeepsWholeCharactersUpTo79) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string e_acute = "\xC3\xA9";
    std::string many_e, e79, mixed, mixed_expected;
    for (int i = 0; i < 100; ++i) many_e += e_acute;
    for (int i = 0; i < 79; ++i) e79 += e_acute;
    // 78 letters then a 4-byte character that still fits, then more.
    mixed = std::string(78, 'a') + "\xF0\x9F\x98\x80" + "tail";
    mixed_expected = std::string(78, 'a') + "\xF0\x9F\x98\x80";
    const Case cases[] = {
        {"", ""},
        {"Capture Mode", "Capture Mode"},
        {std::string(79, 'x'), std::string(79, 'x')},
        {std::string(120, 'x'), std::string(79, 'x')},
        {many_e, e79},
        {mixed, mixed_expected},
        // Stray continuation bytes never overrun the buffer.
        {std::string(1, 'a') + std::string(400, '\x80'), ""},
    };
    for (const Case& c : cases) {
        NMTTDISPINFO info;
        // Filled with non-zero bytes, the buffer has no terminator of its own, so the copy must
        // write one even for an empty text.
        std::memset(info.szText, 'Z', sizeof(info.szText));
        CopyToolTipText(info, c.text);
        EXPECT_EQ(std::string(info.szText), c.expected) << c.text;
    }
}

}  // namespace
