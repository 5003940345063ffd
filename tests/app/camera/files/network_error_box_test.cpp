// The message box of the camera's network failures: texts reported on the HTTP workers reach
// the user on the UI thread, one box at a time.
#include "app/camera/network_error_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/camera/http_playback.h"
#include "app/camera/http_protocol_base.h"
#include "resources/string_table.h"
#include "tests/app/camera/files/fake_camera_http.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/warning_dlg.h"

namespace {

// The box with its showing recorded; `while_open` runs as the user would meanwhile, before the
// box closes (the real box is modal: the UI goes on while it is open).
class RecordingBox : public CNetworkErrorBox {
public:
    using CNetworkErrorBox::CNetworkErrorBox;
    std::vector<std::string> shown;
    std::function<void()> while_open;

protected:
    void showBox(const WarningParam_t& param) override {
        shown.push_back(param.message);
        if (std::function<void()> meanwhile = std::move(while_open)) meanwhile();
    }
};

template <typename Pred>
bool PumpUntil(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        orvika_test::Pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST(NetworkErrorBox, FailureOfACameraRequestIsShownOnTheUiThread) {
    uint16_t closed_port = 0;
    {
        fake_camera::Server gone([](const fake_camera::Request&, fake_camera::Connection&) {});
        closed_port = gone.Port();
    }
    fake_camera::AddressRedirect redirect(closed_port);
    platform::ui::Window owner;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = {0, 0, 200, 100};
    ASSERT_TRUE(owner.CreateEx(params));
    RecordingBox box(&owner);
    // While the box is open, further failures are not piled up.
    box.while_open = [] {
        CHttpProtocolBase::ReportNetworkError("second");
        orvika_test::Pump(5);
    };

    fake_camera::EventQueue<int> lists;
    CHttpPlayback playback;
    playback.SetProduct(2, std::nullopt);
    playback.GetFileList([](int count, std::unique_ptr<reviewfileinfo::FileInfo_t[]>, void* user) {
        static_cast<fake_camera::EventQueue<int>*>(user)->Push(count);
    }, &lists);
    int count = 0;
    ASSERT_TRUE(lists.Pop(&count));  // the worker did not wait for the user
    EXPECT_EQ(count, -1);
    ASSERT_TRUE(PumpUntil([&] { return box.shown.size() == 1; }));
    EXPECT_EQ(box.shown[0], resources::LoadResString(CCamHttpStream::kConnectTextId) + " (10061)");

    orvika_test::Pump(5);
    EXPECT_EQ(box.shown.size(), 1u);
    // Once it was closed, the next failure is shown.
    CHttpProtocolBase::ReportNetworkError("third");
    ASSERT_TRUE(PumpUntil([&] { return box.shown.size() == 2; }));
    EXPECT_EQ(box.shown[1], "third");
}

TEST(NetworkErrorBox, BoxIsTheProgramsMessageBoxWithOneButton) {
    const WarningParam_t param = CNetworkErrorBox::BoxFor("cannot connect");
    EXPECT_EQ(param.message, "cannot connect");
    EXPECT_EQ(param.caption, "Error");
    EXPECT_EQ(param.button_count, 1);
    EXPECT_EQ(param.buttons[0], "OK");
    EXPECT_EQ(param.icon, 545);
}

TEST(NetworkErrorBox, ReportsAfterTheBoxIsGoneAreOnlyLogged) {
    platform::ui::Window owner;
    {
        RecordingBox box(&owner);
    }
    fake_camera::LogCapture log;
    CHttpProtocolBase::ReportNetworkError("late");
    orvika_test::Pump(5);
    EXPECT_EQ(log.Count("late\n"), 1u);
}
