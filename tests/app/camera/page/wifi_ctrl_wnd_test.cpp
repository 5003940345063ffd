#include "app/camera/page/wifi_ctrl_wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../link_fixture.h"
#include "app/camera/notify_kind.h"
#include "app/camera/page/camera_mode.h"
#include "app/camera/page/wifi_page_messages.h"
#include "app/camera/page/wifi_warning.h"
#include "app/camera/server_searcher.h"
#include "app/viewer/control_dlg.h"
#include "app/render/render_thread.h"
#include "app/shell/tab_wnd.h"
#include "platform/net/testing/network_observer_script.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/timer_clock.h"
#include "platform/ui/tool_tips.h"
#include "platform/ui/ui_application.h"
#include "platform/ui/testing/window_system_input.h"
#include "tests/platform/ui/window_ownership.h"
#include "app/camera/cam_http_stream.h"
#include "app/camera/page/stop_lv_thread.h"
#include "tools/camera_sim/discovery_responder.h"
#include "tools/camera_sim/live_view_server.h"
#include "../files/fake_camera_http.h"
#include "../wire_camera.h"
#include "resources/string_table.h"
#include "tests/app/render/running_render_thread.h"
#include "tests/platform/image/jpeg_test_util.h"

namespace {

using platform::ui::UiApplication;

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "camera_page_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<UiApplication>(argc, argv);
        // No render thread: render messages are watched by the test page instead.
        DeleteRenderThread();
    }
    void TearDown() override {
        UiApplication::ProcessPendingMessages();
        app_.reset();
    }

private:
    std::unique_ptr<UiApplication> app_;
};
::testing::Environment* const kUi = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// Lets posted messages run until pred holds; false after timeout_ms.
template <typename Pred>
bool PumpUntil(Pred pred, int timeout_ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        UiApplication::ProcessPendingMessages();
        if (pred()) return true;
        platform::SleepMs(5);
    }
    UiApplication::ProcessPendingMessages();
    return pred();
}

void Pump(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) UiApplication::ProcessPendingMessages();
}

// The page with its render-thread messages recorded: {message, wParam or the heap value}.
class TestPage : public CWiFiCtrlWnd {
public:
    using CWiFiCtrlWnd::CWiFiCtrlWnd;
    using CWiFiCtrlWnd::updateDscParams;
    using CWiFiCtrlWnd::updateDscParamsMk1;
    using CWiFiCtrlWnd::updateDscParamsMk2;

    struct RenderMsg {
        uint32_t message;
        int64_t value;
    };
    std::vector<RenderMsg> render;
    // Called whenever the page sets its on-screen status.
    std::function<void(int status)> on_osd_status;
    void setOsdStatus(int status) override {
        if (on_osd_status) on_osd_status(status);
        CWiFiCtrlWnd::setOsdStatus(status);
    }
    int params_replies = 0;  // parameter replies taken
    std::vector<std::string> toasts;  // every text shown as a toast, in order
    void showToast(const std::string& text) override {
        if (!text.empty()) toasts.push_back(text);
        CWiFiCtrlWnd::showToast(text);
    }
    size_t ToastCount(const std::string& text) const {
        return static_cast<size_t>(std::count(toasts.begin(), toasts.end(), text));
    }
    // What the render thread answers to the queries, and the view moves asked of it.
    int32_t exp_mode = -1;
    int32_t view_dir = -1;
    int32_t view_dir_set = -1;
    std::vector<std::pair<float, float>> drags;
    std::vector<float> zooms;
    SourceMsg_t last_source;

    bool Posted(uint32_t message, int64_t value) const {
        for (const RenderMsg& m : render)
            if (m.message == message && m.value == value) return true;
        return false;
    }
    int64_t LastValue(uint32_t message) const {
        for (auto it = render.rbegin(); it != render.rend(); ++it)
            if (it->message == message) return it->value;
        return -1;
    }

protected:
    bool sendRender(uint32_t message, void* wParam) override {
        int32_t* answer = static_cast<int32_t*>(wParam);
        switch (message) {
        case RTM_GET_EXP_MODE: *answer = exp_mode; return true;
        case RTM_GET_VIEW_DIR: *answer = view_dir; return true;
        case RTM_GET_VIEW_DIR_SET: *answer = view_dir_set; return true;
        default: return CWiFiCtrlWnd::sendRender(message, wParam);
        }
    }
    void dragView(float dx, float dy) override { drags.emplace_back(dx, dy); }
    void zoomView(float step) override { zooms.push_back(step); }
    void updateUnfoldButton() override {
        ++params_replies;
        CWiFiCtrlWnd::updateUnfoldButton();
    }
    void postRender(uint32_t message, uintptr_t wParam, void (*deleter)(uintptr_t)) override {
        int64_t value = static_cast<int64_t>(wParam);
        if (message == RTM_TL_SET_TIME_SOURCE) value = *reinterpret_cast<int64_t*>(wParam);
        // Sources as kind x 100000 + width; two-lens sources as their width.
        if (message == RTM_SET_SOURCE) {
            const auto* msg = reinterpret_cast<const SourceMsg_t*>(wParam);
            value = msg->sourceKind * 100000 + msg->source.width;
            last_source = *msg;
        }
        if (message == RTM_SET_DUAL_SOURCE) value = reinterpret_cast<const DualSourceMsg_t*>(wParam)->source.width;
        render.push_back({message, value});
        CWiFiCtrlWnd::postRender(message, wParam, deleter);
    }
};

// The main window as the page sees it: a top-level window with a close box in its top right
// corner (it answers WM_NCHITTEST with HTCLOSE there, as the program's main window does); it
// counts the requests to close it instead of closing.
class MainWnd : public platform::ui::Window {
public:
    static constexpr Rect kCloseBox{960, 5, 990, 25};
    int close_requests = 0;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CLOSE) {
            ++close_requests;
            return 0;
        }
        if (message == WM_NCHITTEST &&
            ClientToScreen(kCloseBox).Contains(Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return HTCLOSE;
        return Window::WindowProc(message, wParam, lParam);
    }
};

// The tab strip as the page sees it: it records the tab selections asked of it.
class StripWnd : public platform::ui::Window {
public:
    std::vector<int> selections;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TAB_SELECT) {
            selections.push_back(static_cast<int>(wParam));
            return 0;
        }
        return Window::WindowProc(message, wParam, lParam);
    }
};

std::filesystem::path OutputDir() {
    auto dir = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "app_camera_page";
    std::filesystem::create_directories(dir);
    return dir;
}

void Screenshot(platform::ui::Window& window, const std::string& name) {
    if (!window.IsWindow()) return;
    EXPECT_TRUE(window.Snapshot().SavePng((OutputDir() / (name + ".png")).string())) << name;
}

// A camera's parameters as its elements: one element per slot.
std::vector<CameraSimulator::Element> ElementsOf(const DscParams_t& params, std::initializer_list<uint32_t> ids) {
    std::vector<CameraSimulator::Element> elements;
    for (uint32_t id : ids) {
        const DscParamSlot slot = DscParamSlotOf(id);
        elements.push_back(CameraSimulator::Element{id, std::vector<uint8_t>(params.At(slot.offset),
                                                                             params.At(slot.offset) + slot.size)});
    }
    return elements;
}

constexpr int codeOf(uint32_t type) { return static_cast<int>(0u - type); }

// A third-generation VR camera in movie mode as the page uses it: the handshake, mode changes and
// live-view requests answered. False for any other packet.
bool AnswerPageRequests(wire::Session& session, const wire::Packet& packet) {
    if (wire::Camera::AnswerHandshake(session, packet, wire::Camera::MovieVrParameters())) return true;
    if (packet.type != wire::SYN_REQUEST) return false;
    if (packet.command == wire::SEND_APP_STATUS) {
        session.Send(wire::PacketBytes(wire::SEND_APP_STATUS, wire::ACK_SESSION_OK));
        return true;
    }
    if (packet.command == wire::LIVE_STREAM) {
        session.Send(wire::PacketBytes(wire::LIVE_STREAM, wire::ACK_SUCCESS, 0, {wire::Words({1, 0, 0, 0, 4, 0, 0, 0})}));
        return true;
    }
    return false;
}

// The mode requests the camera received on a connection (0: on any): application statuses with
// other bits than the handshake's 2.
size_t ModeRequests(const wire::Camera& camera, int connection) {
    size_t count = 0;
    for (const wire::Packet& packet : camera.Received())
        count += (connection == 0 || packet.connection == connection) && packet.command == wire::SEND_APP_STATUS &&
                 packet.type == wire::SYN_REQUEST && packet.Word(0) != 2;
    return count;
}

// The page in a main window, with the Wi-Fi manager on a scripted network, discovery answered on
// 127.0.0.1 and a simulated third-generation camera that answers the handshake and the page's
// requests.
class WiFiPageTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        platform::SetNetworkObserverFactoryForTesting([this] { return script_.Open(); });
        CServerSearcher::SetReplyPortForTesting(reply_port_);
        // A query waits for the responder's answer as long as for a camera's: a busy machine may
        // delay it.
        CServerSearcher::SetReplyWaitForTesting(CServerSearcher::kReplyWaitMs);
        CServerSearcher::SetTargetMapForTesting([this](std::string& address, uint16_t& port) {
            address = "127.0.0.1";
            port = responder_.QueryPort();
        });
        responder_.SetReplies({DiscoveryResponder::CameraReply("DVMk3", camera_.Port())});
        // The live view: the camera's web server answers and keeps the stream open, without pictures.
        live_.SetRoute([](const LiveViewServer::Request&) {
            return LiveViewServer::Reply{200, "", LiveViewServer::End::KeepOpen};
        });
        CCamHttpStream::SetAddressMapForTesting([this](const std::string&, uint16_t) {
            return std::make_pair(std::string("127.0.0.1"), live_.Port());
        });

        // A VR camera in movie mode at 1072x1072 (key 40) that also offers key 32.
        camera_params_ = MakeDscParams(0);
        camera_params_.SetWord(DscParamOffset::kInfo18Current, 0x40);
        camera_params_.SetWord64(DscParamOffset::kInfo11Supported, (uint64_t{1} << 40) | (uint64_t{1} << 32));
        camera_params_.SetWord64(DscParamOffset::kInfo11Current, uint64_t{1} << 40);
        camera_params_.SetWord(DscParamOffset::kInfo10Supported, (1u << 27) | (1u << 15));
        camera_params_.SetWord(DscParamOffset::kInfo10Current, 1u << 27);
        camera_params_.SetWord(DscParamOffset::kInfo35Current, CameraMode_VR);
        camera_params_.SetWord(DscParamOffset::kInfo28UnfoldMode, 0x80000003u);
        status_element_.assign(224, 0);
        const uint32_t remain_seconds = 90000, remain_stills = 321;
        std::memcpy(&status_element_[32], &remain_seconds, 4);
        std::memcpy(&status_element_[36], &remain_stills, 4);
        camera_.SetResponder([this](CameraSimulator& camera, const CameraSimulator::Packet& packet) {
            respond(camera, packet);
        });

        main_ = std::make_unique<MainWnd>();
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = {100, 100, 1100, 800};
        params.visible = true;
        ASSERT_TRUE(main_->CreateEx(params));
        strip_ = std::make_unique<StripWnd>();
        platform::ui::CreateParams strip;
        strip.parent = main_.get();
        strip.rect = {0, 30, 1000, 700};
        ASSERT_TRUE(strip_->CreateEx(strip));
        page_ = std::make_unique<TestPage>(strip_.get());
        ASSERT_TRUE(page_->CreatePage(strip_.get(), "Wi-Fi Control", CTabWnd::kWiFiCtrlId));
        page_->MoveWindow(Rect{0, 28, 1000, 670});
    }

    void TearDown() override {
        page_.reset();
        strip_.reset();
        main_.reset();
        Pump();
        platform::ui::UseManualTimerClock(false);
        EXPECT_TRUE(CStopLVThread::WaitAll(30000));
        CCamHttpStream::SetAddressMapForTesting(nullptr);
        platform::SetNetworkObserverFactoryForTesting(nullptr);
        CServerSearcher::SetTargetMapForTesting(nullptr);
        CServerSearcher::SetReplyPortForTesting(0);
        CServerSearcher::SetReplyWaitForTesting(0);
        LinkTest::TearDown();
    }

    // The simulated camera: answers the handshake, mode changes, live-view parameters, parameter
    // reads and writes (applying them), and captures and recordings with the answers set below.
    void respond(CameraSimulator& camera, const CameraSimulator::Packet& packet) {
        if (packet.header.type != SynAck::SYN_REQUEST && packet.header.type != SynAck::ACK_SUCCESS) return;
        std::lock_guard<std::mutex> guard(lock_);
        switch (packet.header.command) {
        case CameraCmd::SEND_APP_STATUS:
            camera.Send(CameraCmd::SEND_APP_STATUS, SynAck::ACK_SESSION_OK);
            if (packet.Word(0) == 2) camera.Send(CameraCmd::GET_MOBILE_DEV_NAME, SynAck::SYN_REQUEST);
            break;
        case CameraCmd::GET_DSC_STATUS: {
            CameraSimulator::Element element;
            element.bytes = status_element_;
            camera.Send(CameraCmd::GET_DSC_STATUS, SynAck::ACK_SUCCESS, 0, {element});
            break;
        }
        case CameraCmd::GET_DSC_PARAM:
            camera.Send(CameraCmd::GET_DSC_PARAM, SynAck::ACK_SUCCESS, 0,
                        ElementsOf(camera_params_, {10, 11, 17, 18, 28, 35}));
            break;
        case CameraCmd::SET_DSC_PARAM: {
            const uint32_t id = packet.header.infoId;
            const DscParamSlot slot = DscParamSlotOf(id);
            const std::vector<uint8_t> bytes = packet.ElementBytes(0);
            if (slot.size != 0 && bytes.size() == slot.size) {
                // The camera takes the current value of the request, not its supported sizes.
                DscParams_t request = MakeDscParams(id);
                std::memcpy(request.At(slot.offset), bytes.data(), slot.size);
                if (id == 10) camera_params_.SetWord(DscParamOffset::kInfo10Current, request.Word(DscParamOffset::kInfo10Current));
                if (id == 11) camera_params_.SetWord64(DscParamOffset::kInfo11Current, request.Word64(DscParamOffset::kInfo11Current));
                if (id == 35) camera_params_.SetWord(DscParamOffset::kInfo35Current, request.Word(DscParamOffset::kInfo35Current));
            }
            camera.Send(CameraCmd::SET_DSC_PARAM, set_param_answer_, id, ElementsOf(camera_params_, {id}));
            break;
        }
        case CameraCmd::GET_DSC_KEY: {
            CameraSimulator::Element element;
            element.bytes.assign(80, 0);
            camera.Send(CameraCmd::GET_DSC_KEY, SynAck::ACK_SUCCESS, 0, {element});
            break;
        }
        case CameraCmd::SEND_DATE_TIME: camera.Send(CameraCmd::SEND_DATE_TIME, SynAck::ACK_SUCCESS); break;
        case CameraCmd::SET_PRIVATE_PROFILE: camera.Send(CameraCmd::SET_PRIVATE_PROFILE, SynAck::ACK_SUCCESS); break;
        case CameraCmd::LIVE_STREAM:
            camera.Send(CameraCmd::LIVE_STREAM, SynAck::ACK_SUCCESS, 0, {CameraSimulator::Words({1, 0, 0, 0, 4, 0, 0, 0})});
            break;
        case CameraCmd::CAPTURE: camera.Send(CameraCmd::CAPTURE, capture_answer_); break;
        case CameraCmd::MOVIE_RECORD:
            if (packet.Word(0) == 3) camera.Send(CameraCmd::MOVIE_RECORD, stop_answer_);
            else camera.Send(CameraCmd::MOVIE_RECORD, rec_answer_, 0,
                             {CameraSimulator::Words({1, 0}), CameraSimulator::Words({7, 0, 0, 0, 4, 0, 0, 0})});
            break;
        default: break;
        }
    }

    // A system message of the camera (REC_START, CAP_FINAL, ...).
    void Notice(int kind) {
        ASSERT_TRUE(camera_.Send(CameraCmd::NOTIFY_DSC_SYSTEM_MSG, SynAck::SYN_NOTIFY, 0,
                                 {CameraSimulator::Words({0, 0x90000001u + static_cast<uint32_t>(kind - NotifyKind::DISK_FAIL)})}));
    }

    // Shows the page, joins the camera's network and waits until the page has the camera's
    // parameters and its busy indicator is gone. The simulated camera answers on a thread of its
    // own, which a busy machine may hold up: every request it answers waits for it a minute.
    void ShowAndConnect() {
        CAckTimeout::SetDelaysForTesting(100, 60000);
        page_->ShowWindow(true);
        page_->Activate(true);
        script_.Join("ORVIKA_CAM");
        ASSERT_TRUE(camera_.Accept());
        // Connection, capture mode, live-view parameters, then the parameters: the link is idle.
        ASSERT_TRUE(PumpUntil([&] { return page_->params_replies > 0 && page_->GetBusyReasons() == 0; }));
        Pump();
    }

    // The same with a camera of the test's own; every request is answered, so none may time out
    // however busy the machine is.
    void ShowAndConnectTo(wire::Camera& camera) {
        CAckTimeout::SetDelaysForTesting(100, 60000);
        responder_.SetReplies({DiscoveryResponder::CameraReply("DVMk3", camera.Port())});
        page_->ShowWindow(true);
        page_->Activate(true);
        script_.Join("ORVIKA_CAM");
        ASSERT_TRUE(PumpUntil([&] { return page_->params_replies > 0 && page_->GetBusyReasons() == 0; }));
        ASSERT_EQ(ModeRequests(camera, 1), 1u);
    }

    // Waits until a request that ends with a new parameter read has run through: the link is idle.
    template <typename Action>
    void RunUntilParamsRead(Action action) {
        const int before = page_->params_replies;
        action();
        ASSERT_TRUE(PumpUntil([&] { return page_->params_replies > before && page_->GetBusyReasons() == 0; }));
        Pump();
    }

    // Waits for the next packet of that command the page sent.
    bool Received(uint32_t command, CameraSimulator::Packet* packet = nullptr) {
        CameraSimulator::Packet next;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            UiApplication::ProcessPendingMessages();
            while (camera_.NextPacket(&next, 0)) {
                if (next.header.command == command && next.header.type == SynAck::SYN_REQUEST) {
                    if (packet) *packet = next;
                    return true;
                }
            }
            platform::SleepMs(5);
        }
        return false;
    }

    std::string ToastText() { return page_->GetToast().IsWindow() ? page_->GetToast().GetText() : std::string(); }

    LiveViewServer live_;
    platform::NetworkObserverScript script_;
    uint16_t reply_port_ = DiscoveryResponder::FreeUdpPort();
    DiscoveryResponder responder_{reply_port_};
    std::mutex lock_;
    DscParams_t camera_params_{};
    uint32_t set_param_answer_ = SynAck::ACK_SUCCESS;
    uint32_t capture_answer_ = SynAck::ACK_CAP_READY;
    uint32_t rec_answer_ = SynAck::ACK_REC_READY;
    uint32_t stop_answer_ = SynAck::ACK_ACTION;
    std::unique_ptr<MainWnd> main_;
    std::unique_ptr<StripWnd> strip_;
    std::unique_ptr<TestPage> page_;
};

TEST_F(WiFiPageTest, PageFollowsTheCameraFromWarningToControlsAndBack) {
    LogCapture log;
    // Shown without a camera: the warning covers the main window, the bar is empty.
    page_->ShowWindow(true);
    page_->Activate(true);
    Pump();
    ASSERT_NE(page_->GetWarning(), nullptr);
    EXPECT_EQ(page_->GetWarning()->GetWindowRect(), main_->GetWindowRect());
    ASSERT_NE(page_->GetWarning()->GetDlg(), nullptr);
    EXPECT_EQ(page_->GetWarning()->GetDlg()->GetClientRect().Width(), 550);
    {
        // A window manager keeps the message above the veil and the veil above the main window:
        // each names its owner and type and comes after it. Neither is modal: that would keep a
        // window manager's close from the main window.
        const std::vector<std::string> unowned = orvika_test::WindowsWithoutOwnerOrType(main_.get());
        EXPECT_TRUE(unowned.empty()) << ::testing::PrintToString(unowned);
        int seen = 0;
        for (const auto& info : platform::ui::window_system_input::ShownTopLevelWindows()) {
            if (info.window == page_->GetWarning()->GetDlg()) {
                ++seen;
                EXPECT_EQ(info.type, platform::ui::WindowType::Dialog);
                EXPECT_EQ(info.transient_for, page_->GetWarning());
                EXPECT_FALSE(info.modal);
            } else if (info.window == page_->GetWarning()) {
                ++seen;
                EXPECT_EQ(info.transient_for, main_.get());
                EXPECT_FALSE(info.modal);
            }
        }
        EXPECT_EQ(seen, 2);
    }
    EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_CAPTURE_MODE).IsWindowVisible());
    EXPECT_FALSE(page_->GetSizeList().IsWindowVisible());
    {
        // The bar in 0x5B5B5B, the empty view in 0x282828.
        const platform::ui::Bitmap shot = page_->Snapshot();
        const auto bar = shot.GetPixel(990, 5);
        const auto view = shot.GetPixel(500, 300);
        EXPECT_EQ((std::array<int, 3>{bar.r, bar.g, bar.b}), (std::array<int, 3>{0x5B, 0x5B, 0x5B}));
        EXPECT_EQ((std::array<int, 3>{view.r, view.g, view.b}), (std::array<int, 3>{0x28, 0x28, 0x28}));
    }
    Screenshot(*page_, "page_not_connected");
    Screenshot(*page_->GetWarning()->GetDlg(), "warning_dialog");

    // The camera is found: the warning goes once the capture mode is set, and the settings follow.
    script_.Join("ORVIKA_CAM");
    ASSERT_TRUE(camera_.Accept());
    ASSERT_TRUE(PumpUntil([&] { return page_->GetSizeList().GetCount() > 0 && page_->GetBusyReasons() == 0; }));
    EXPECT_EQ(page_->GetWarning(), nullptr);
    EXPECT_EQ(page_->GetProcWnd(), nullptr);
    EXPECT_EQ(log.Count("show(1) reason:0x8\n"), 1u);  // the mode change was busy
    EXPECT_EQ(log.Count("call GetLiveViewParam\n"), 1u);
    EXPECT_EQ(page_->GetOsdStatus(), CWiFiCtrlWnd::OS_MovieIdle);
    // Third generation, movie, supported bits 40 and 32: the same text twice, current size selected.
    CCustomCB& sizes = page_->GetSizeList();
    ASSERT_EQ(sizes.GetCount(), 2);
    EXPECT_EQ(sizes.GetLBText(0), "1072x1072 60fps");
    EXPECT_EQ(sizes.GetLBText(1), "1072x1072 60fps");
    EXPECT_EQ(sizes.GetItemData(0), 40u);
    EXPECT_EQ(sizes.GetItemData(1), 32u);
    EXPECT_EQ(sizes.GetCurSel(), 0);
    EXPECT_TRUE(sizes.IsWindowVisible());
    // VR: Unfold, View and Reset; no Control Area; the camera's unfold mode and direction go to the renderer.
    EXPECT_TRUE(page_->GetButton(CWiFiCtrlWnd::IDC_CAPTURE_MODE).IsWindowVisible());
    EXPECT_TRUE(page_->GetButton(CWiFiCtrlWnd::IDC_CAMERA_MODE).IsWindowVisible());
    EXPECT_TRUE(page_->GetButton(CWiFiCtrlWnd::IDC_UNFOLD).IsWindowVisible());
    EXPECT_TRUE(page_->GetButton(CWiFiCtrlWnd::IDC_VIEW).IsWindowVisible());
    EXPECT_TRUE(page_->GetButton(CWiFiCtrlWnd::IDC_RESET).IsWindowVisible());
    EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_CONTROL_AREA).IsWindowVisible());
    EXPECT_TRUE(page_->Posted(RTM_SET_VR_EXP_MODE, VRExpMode_MagicFlat));
    EXPECT_TRUE(page_->Posted(RTM_SET_VIEW_DIR, ViewDir_LCDUp));
    // Bar layout: Capture Mode at x 20, each next control 20 pixels to the right.
    const Rect capture = page_->ScreenToClient(page_->GetButton(CWiFiCtrlWnd::IDC_CAPTURE_MODE).GetWindowRect());
    EXPECT_EQ(capture, CWiFiCtrlWnd::getBarItemRect(20, Size{32, 32}));
    const Rect camera_mode = page_->ScreenToClient(page_->GetButton(CWiFiCtrlWnd::IDC_CAMERA_MODE).GetWindowRect());
    EXPECT_EQ(camera_mode.left, capture.right + 20);
    // The handshake's status gives the capacity; hours wrap at 24.
    EXPECT_EQ(page_->capacityText(), "321 | 01:00:00");
    Screenshot(*page_, "page_connected");

    // The network is left: controls hidden, view cleared, warning shown (the page is visible).
    script_.Leave();
    ASSERT_TRUE(PumpUntil([&] { return page_->GetWarning() != nullptr; }));
    EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_CAPTURE_MODE).IsWindowVisible());
    EXPECT_FALSE(page_->GetSizeList().IsWindowVisible());
    EXPECT_EQ(page_->GetOsdStatus(), CWiFiCtrlWnd::OS_None);
    EXPECT_TRUE(page_->Posted(RTM_CLEAR, 0));
}

TEST_F(WiFiPageTest, LossWhileHiddenWarnsOnlyAtTheNextActivation) {
    ShowAndConnect();
    page_->Activate(false);
    page_->ShowWindow(false);
    script_.Leave();
    ASSERT_TRUE(PumpUntil([&] { return page_->GetOsdStatus() == CWiFiCtrlWnd::OS_None; }));
    Pump();
    EXPECT_EQ(page_->GetWarning(), nullptr);
    page_->ShowWindow(true);
    page_->Activate(true);
    ASSERT_NE(page_->GetWarning(), nullptr);
    CWiFiWarning* first = page_->GetWarning();
    page_->Activate(true);  // a second activation makes no second warning
    EXPECT_EQ(page_->GetWarning(), first);
}

TEST_F(WiFiPageTest, WarningAnswersRetryOrGoToPlayback) {
    page_->ShowWindow(true);
    page_->Activate(true);
    ASSERT_NE(page_->GetWarning(), nullptr);
    // The message stands in the middle of the veil over the main window.
    platform::ui::Window* dialog = page_->GetWarning()->GetDlg();
    ASSERT_NE(dialog, nullptr);
    const Rect veil = page_->GetWarning()->GetWindowRect();
    EXPECT_EQ(dialog->GetWindowRect(), Rect::FromSize(veil.left + (veil.Width() - 550) / 2, veil.top + (veil.Height() - 352) / 2, 550, 352));
    // Retry without a camera: a new warning at once.
    page_->GetWarning()->GetDlg()->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(PumpUntil([&] { return page_->GetWarning() != nullptr && page_->GetWarning()->GetDlg() != nullptr; }));
    EXPECT_TRUE(strip_->selections.empty());
    // Playback, then the dialog's cancel (Escape, closing): the warning goes and the first tab is chosen.
    for (const uint32_t answer : {uint32_t{WM_COMMAND}, uint32_t{WM_CLOSE}}) {
        SCOPED_TRACE(answer);
        ASSERT_NE(page_->GetWarning(), nullptr);
        if (answer == WM_COMMAND) page_->GetWarning()->GetDlg()->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        else page_->GetWarning()->GetDlg()->SendMessage(WM_CLOSE);
        ASSERT_TRUE(PumpUntil([&] { return !strip_->selections.empty(); }));
        EXPECT_EQ(page_->GetWarning(), nullptr);
        EXPECT_EQ(strip_->selections.back(), 0);
        strip_->selections.clear();
        page_->Activate(true);
    }
}

TEST_F(WiFiPageTest, RetryWithACameraAsksTheLinkToReconnect) {
    ShowAndConnect();
    page_->PostMessage(WM_WIFI_LINK_EVENT, 2, 5);  // a failed reconnection warns
    ASSERT_TRUE(PumpUntil([&] { return page_->GetWarning() != nullptr; }));
    const int before = camera_.ConnectionCount();
    page_->GetWarning()->GetDlg()->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(PumpUntil([&] { return page_->GetWarning() == nullptr; }));
    EXPECT_TRUE(camera_.Accept());  // the link connects again
    EXPECT_GT(camera_.ConnectionCount(), before);
    Pump();
    EXPECT_EQ(page_->GetWarning(), nullptr);
}

TEST_F(WiFiPageTest, LinkEventsShowTheirTextsAndClearTheBusyReasons) {
    ShowAndConnect();
    // Two reasons keep the indicator until both are cleared; a socket status only touches its own.
    page_->SendMessage(WM_WIFI_STOPLV_PROGRESS, 0);
    page_->SendMessage(WM_WIFI_LINK_EVENT, 1, 3);
    EXPECT_EQ(page_->GetBusyReasons(), CWiFiCtrlWnd::PROC_STOP_LV | CWiFiCtrlWnd::PROC_SOCKET);
    ASSERT_NE(page_->GetProcWnd(), nullptr);
    page_->SendMessage(WM_WIFI_LINK_EVENT, 1, 0);
    EXPECT_NE(page_->GetProcWnd(), nullptr);
    page_->SendMessage(WM_WIFI_STOPLV_PROGRESS, 1);
    EXPECT_EQ(page_->GetProcWnd(), nullptr);

    const struct {
        int event;
        const char* text;
    } cases[] = {{3, "No SD Card!"}, {4, "SD Card Full!"}, {5, "NAND Flash Memory Full!"},
                 {6, "Folder has too many subfolders."}, {9, "Operation Failed!"}, {0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        page_->SendMessage(WM_WIFI_STOPLV_PROGRESS, 0);
        page_->SendMessage(WM_WIFI_LINK_EVENT, 1, 7);
        page_->setOsdStatus(CWiFiCtrlWnd::OS_Recording);
        page_->SendMessage(WM_WIFI_LINK_EVENT, static_cast<WPARAM>(c.event), 0);
        EXPECT_EQ(page_->GetBusyReasons(), CWiFiCtrlWnd::PROC_SOCKET);
        EXPECT_EQ(ToastText(), c.text);  // the socket error removes the toast before it
        EXPECT_EQ(page_->GetOsdStatus(), CWiFiCtrlWnd::OS_MovieIdle);
        if (c.event == 4) Screenshot(page_->GetToast(), "toast_sd_card_full");
        page_->SendMessage(WM_WIFI_LINK_EVENT, 1, 0);
    }
    EXPECT_EQ(page_->GetProcWnd(), nullptr);
}

TEST_F(WiFiPageTest, StatusNoticesUpdateTheCapacity) {
    ShowAndConnect();
    DscStatus_t status{};
    status.remainStillNum = 12;
    status.remainRecTime = 3 * 3600 + 4 * 60 + 5;
    ASSERT_TRUE(camera_.Send(CameraCmd::NOTIFY_DSC_STATUS, SynAck::SYN_NOTIFY, 0,
                             {CameraSimulator::Words({10, 0}), [&] {
                                  CameraSimulator::Element element;
                                  element.bytes.assign(224, 0);
                                  std::memcpy(&element.bytes[32], &status.remainRecTime, 4);
                                  std::memcpy(&element.bytes[36], &status.remainStillNum, 4);
                                  return element;
                              }()}));
    ASSERT_TRUE(PumpUntil([&] { return page_->capacityText() == "12 | 03:04:05"; }));
}

TEST_F(WiFiPageTest, SettingsReachTheCameraAndComeBack) {
    LogCapture log;
    ShowAndConnect();
    CameraSimulator::Packet packet;
    while (camera_.NextPacket(nullptr, 0)) {
    }

    // The second size of the list: info id 11 with bit 32.
    RunUntilParamsRead([&] {
        page_->GetSizeList().SetCurSel(1);
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(CWiFiCtrlWnd::IDC_SIZE_LIST, CBN_SELCHANGE), 0);
        EXPECT_EQ(page_->GetBusyReasons(), CWiFiCtrlWnd::PROC_RESOLUTION);
    });
    ASSERT_TRUE(Received(CameraCmd::SET_DSC_PARAM, &packet));
    EXPECT_EQ(packet.header.infoId, 11u);
    EXPECT_EQ(page_->GetDscParams().Word64(DscParamOffset::kInfo11Current), uint64_t{1} << 32);
    EXPECT_EQ(page_->GetSizeList().GetCurSel(), 1);
    EXPECT_TRUE(Received(CameraCmd::LIVE_STREAM));  // the live view's parameters again

    // Still mode: the photo tile and the still list.
    {
        std::lock_guard<std::mutex> guard(lock_);
        camera_params_.SetWord(DscParamOffset::kInfo18Current, 0x1);
    }
    RunUntilParamsRead([&] { page_->PostMessage(WM_WIFI_SEL_MODE, 1, CWiFiCtrlWnd::DM_STILL); });
    ASSERT_TRUE(Received(CameraCmd::SEND_APP_STATUS, &packet));
    EXPECT_EQ(packet.Word(0), 0x8u);  // DM_STILL
    EXPECT_EQ(page_->GetOsdStatus(), CWiFiCtrlWnd::OS_PhotoIdle);
    EXPECT_EQ(page_->GetCaptureMode(), CWiFiCtrlWnd::DM_STILL);
    EXPECT_TRUE(page_->GetTile(2).IsVisible());
    EXPECT_FALSE(page_->GetTile(0).IsVisible());
    // A reply of "no answer" is not asked again, which would hold the link for another time-out;
    // the page keeps what it has.
    page_->SendMessage(WM_WIFI_GOT_PARAMS, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(log.Count("parameters not answered\n"), 1u);
    EXPECT_EQ(page_->GetSizeList().GetLBText(0), "7360x3680 27M - Global");
    ASSERT_EQ(page_->GetSizeList().GetCount(), 2);
    EXPECT_EQ(page_->GetSizeList().GetLBText(1), "5520x2760 15M - Global");
    EXPECT_EQ(page_->GetSizeList().GetCurSel(), 0);
    // "5520x2760 15M - Global" goes as info id 10 with bit 15.
    while (camera_.NextPacket(nullptr, 0)) {
    }
    RunUntilParamsRead([&] {
        page_->GetSizeList().SetCurSel(1);
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(CWiFiCtrlWnd::IDC_SIZE_LIST, CBN_SELCHANGE), 0);
    });
    ASSERT_TRUE(Received(CameraCmd::SET_DSC_PARAM, &packet));
    EXPECT_EQ(packet.header.infoId, 10u);
    EXPECT_EQ(packet.Word(DscParamOffset::kInfo10Current - DscParamSlotOf(10).offset), 1u << 15);
    EXPECT_EQ(page_->GetSizeList().GetCurSel(), 1);

    // Front mode hides the view buttons and looks straight up.
    RunUntilParamsRead([&] { page_->PostMessage(WM_WIFI_SEL_LENS_MODE, 2, CameraMode_Front); });
    ASSERT_TRUE(Received(CameraCmd::SET_DSC_PARAM, &packet));
    EXPECT_EQ(packet.header.infoId, 35u);
    EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_UNFOLD).IsWindowVisible());
    EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_VIEW).IsWindowVisible());
    EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_RESET).IsWindowVisible());
    EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_CONTROL_AREA).IsWindowVisible());
    EXPECT_EQ(page_->LastValue(RTM_SET_VIEW_DIR), ViewDir_Up);

    // A refused change clears its reason and keeps the stored parameters.
    set_param_answer_ = SynAck::ACK_FAIL;
    page_->PostMessage(WM_WIFI_SEL_LENS_MODE, 1, CameraMode_Dome);
    ASSERT_TRUE(Received(CameraCmd::SET_DSC_PARAM));
    ASSERT_TRUE(PumpUntil([&] { return page_->GetBusyReasons() == 0; }));
    EXPECT_EQ(page_->GetDscParams().Word(DscParamOffset::kInfo35Current), uint32_t{CameraMode_Front});
    Screenshot(*page_, "page_still_front");
}

TEST_F(WiFiPageTest, OlderGenerationsHaveFixedListsAndShowViewButtonsForSquarePictures) {
    page_->ShowWindow(true);
    const struct {
        bool second;
        uint32_t mode;       // info id 18
        uint64_t movie;      // info id 11 current
        uint32_t still;      // info id 10 current
        int list;            // 0 movie, 1 still
        int count;
        const char* first;
        bool square;
    } cases[] = {
        {false, 0x1, 0, 1u << 10, 1, 3, "3200x3200 10M 1:1", true},
        {false, 0x1, 0, 1u << 5, 1, 3, "3200x3200 10M 1:1", false},
        {false, 0x40, uint64_t{1} << 32, 0, 0, 5, "1920x1080 30fps", true},
        {true, 0x8000, uint64_t{1} << 41, 0, 0, 8, "2880x2880 30fps", true},
        {true, 0x8000, uint64_t{1} << 30, 0, 0, 8, "2880x2880 30fps", false},
        {true, 0x2, 0, 1u << 8, 1, 3, "2880x2880 8M 1:1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        DscParams_t params = MakeDscParams(0);
        params.SetWord(DscParamOffset::kInfo18Current, c.mode);
        params.SetWord64(DscParamOffset::kInfo11Current, c.movie);
        params.SetWord(DscParamOffset::kInfo10Current, c.still);
        const int list = c.second ? page_->updateDscParamsMk2(&params) : page_->updateDscParamsMk1(&params);
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(page_->GetSizeList().GetCount(), c.count);
        EXPECT_EQ(page_->GetSizeList().GetLBText(0), c.first);
        for (int id : {CWiFiCtrlWnd::IDC_UNFOLD, CWiFiCtrlWnd::IDC_VIEW, CWiFiCtrlWnd::IDC_RESET,
                       CWiFiCtrlWnd::IDC_CONTROL_AREA})
            EXPECT_EQ(page_->GetButton(id).IsWindowVisible(), c.square) << id;
        EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_CAMERA_MODE).IsWindowVisible());
        EXPECT_EQ(page_->GetBalloon(2).GetItemCount(), c.square ? 8 : 0);
    }
}

TEST_F(WiFiPageTest, ParameterRecordsMergeBySlot) {
    ShowAndConnect();
    const uint64_t movie_before = page_->GetDscParams().Word64(DscParamOffset::kInfo11Current);
    DscParams_t only10 = MakeDscParams(10);
    only10.SetWord(DscParamOffset::kInfo10Current, 1u << 15);
    only10.SetWord64(DscParamOffset::kInfo11Current, 1);  // outside slot 10: not taken
    page_->updateDscParams(&only10);
    EXPECT_EQ(page_->GetDscParams().Word(DscParamOffset::kInfo10Current), 1u << 15);
    EXPECT_EQ(page_->GetDscParams().Word64(DscParamOffset::kInfo11Current), movie_before);

    DscParams_t all = MakeDscParams(0);
    all.SetWord64(DscParamOffset::kInfo11Current, uint64_t{1} << 32);
    page_->updateDscParams(&all);
    EXPECT_EQ(page_->GetDscParams().Word(DscParamOffset::kInfo10Current), 0u);
    EXPECT_EQ(page_->GetDscParams().Word64(DscParamOffset::kInfo11Current), uint64_t{1} << 32);
    EXPECT_EQ(page_->GetDscParams().infoId, 0u);
    // Nothing supported: an empty list without a selection.
    EXPECT_EQ(page_->GetSizeList().GetCount(), 0);

    DscParams_t other = MakeDscParams(39);
    other.SetWord64(DscParamOffset::kInfo11Current, uint64_t{1} << 40);
    page_->updateDscParams(&other);
    EXPECT_EQ(page_->GetDscParams().Word64(DscParamOffset::kInfo11Current), uint64_t{1} << 32);
}

TEST_F(WiFiPageTest, PhotoWaitsForTheCaptureFinalNotice) {
    ShowAndConnect();
    RunUntilParamsRead([&] { page_->PostMessage(WM_WIFI_SEL_MODE, 1, CWiFiCtrlWnd::DM_STILL); });

    page_->PostMessage(WM_WIFI_TAKE_PHOTO);
    ASSERT_TRUE(Received(CameraCmd::CAPTURE));
    EXPECT_EQ(page_->GetBusyReasons(), CWiFiCtrlWnd::PROC_CAPTURE);
    Pump(20);
    EXPECT_EQ(page_->GetBusyReasons(), CWiFiCtrlWnd::PROC_CAPTURE);  // success alone does not end it
    Notice(NotifyKind::CAP_FINAL);
    ASSERT_TRUE(PumpUntil([&] { return page_->GetBusyReasons() == 0; }));
    EXPECT_EQ(ToastText(), "Captured.");

    const struct {
        uint32_t answer;
        const char* text;
    } refusals[] = {{SynAck::ACK_CAP_DISKFULL, "SD Card Full!"},
                    {SynAck::ACK_CAP_BUSY, "Operation Failed!"},
                    {SynAck::ACK_FLASH_NOT_READY, "No SD Card!"}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.text);
        capture_answer_ = r.answer;
        page_->setOsdStatus(CWiFiCtrlWnd::OS_None);
        page_->PostMessage(WM_WIFI_TAKE_PHOTO);
        ASSERT_TRUE(Received(CameraCmd::CAPTURE));
        ASSERT_TRUE(PumpUntil([&] { return page_->GetBusyReasons() == 0; }));
        EXPECT_EQ(ToastText(), r.text);
        EXPECT_EQ(page_->GetOsdStatus(), CWiFiCtrlWnd::OS_PhotoIdle);
    }
}

// A camera that never sends its final notice must not leave the main window covered: every busy
// reason ends after its time-out, with the controls back and a notice for the user.
TEST_F(WiFiPageTest, MissingFinalNoticeEndsTheBusyIndicatorAfterItsTimeOut) {
    platform::ui::UseManualTimerClock(true);
    ShowAndConnect();
    RunUntilParamsRead([&] { page_->PostMessage(WM_WIFI_SEL_MODE, 1, CWiFiCtrlWnd::DM_STILL); });
    LogCapture log;
    page_->PostMessage(WM_WIFI_TAKE_PHOTO);
    ASSERT_TRUE(Received(CameraCmd::CAPTURE));
    ASSERT_TRUE(PumpUntil([&] { return log.Count("taken:0\n") == 1; }));  // the capture succeeded
    platform::ui::AdvanceManualTimerClock(CWiFiCtrlWnd::kBusyTimeoutMs - 500);
    EXPECT_EQ(page_->GetBusyReasons(), CWiFiCtrlWnd::PROC_CAPTURE);
    ASSERT_NE(page_->GetProcWnd(), nullptr);
    platform::ui::AdvanceManualTimerClock(1000);
    EXPECT_EQ(page_->GetBusyReasons(), 0u);
    EXPECT_EQ(page_->GetProcWnd(), nullptr);
    EXPECT_EQ(ToastText(), "Operation Failed!");
    EXPECT_EQ(page_->GetOsdStatus(), CWiFiCtrlWnd::OS_PhotoIdle);
    EXPECT_EQ(log.Count("busy reason 0x4 timed out\n"), 1u);

    // A recording whose stop is answered but never reported final.
    RunUntilParamsRead([&] { page_->PostMessage(WM_WIFI_SEL_MODE, 0, CWiFiCtrlWnd::DM_MOVIE); });
    page_->PostMessage(WM_WIFI_RECORD, 1);
    ASSERT_TRUE(Received(CameraCmd::MOVIE_RECORD));
    ASSERT_TRUE(PumpUntil([&] { return page_->GetOsdStatus() == CWiFiCtrlWnd::OS_Recording; }));
    page_->PostMessage(WM_WIFI_RECORD, 0);
    ASSERT_TRUE(Received(CameraCmd::MOVIE_RECORD));
    ASSERT_TRUE(PumpUntil([&] { return page_->LastValue(RTM_TL_SHOW) == 0; }));
    EXPECT_EQ(page_->GetBusyReasons(), CWiFiCtrlWnd::PROC_REC_STOP);
    EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_CAPTURE_MODE).IsWindowEnabled());
    platform::ui::AdvanceManualTimerClock(CWiFiCtrlWnd::kBusyTimeoutMs);
    EXPECT_EQ(page_->GetBusyReasons(), 0u);
    EXPECT_EQ(page_->GetOsdStatus(), CWiFiCtrlWnd::OS_MovieIdle);
    EXPECT_TRUE(page_->GetButton(CWiFiCtrlWnd::IDC_CAPTURE_MODE).IsWindowEnabled());
    EXPECT_TRUE(page_->GetSizeList().IsWindowEnabled());
    EXPECT_EQ(ToastText(), "Operation Failed!");
    // A reason cleared in time leaves nothing behind to fire later.
    page_->SendMessage(WM_WIFI_STOPLV_PROGRESS, 0);
    page_->SendMessage(WM_WIFI_STOPLV_PROGRESS, 1);
    page_->GetToast().DestroyWindow();
    platform::ui::AdvanceManualTimerClock(2 * CWiFiCtrlWnd::kBusyTimeoutMs);
    EXPECT_EQ(ToastText(), "");
}

// The tests below talk to a camera written from the packet layout alone (../wire_camera.h),
// found through the same discovery as the simulated one.

// A status request of the test's own through the page's manager, asked until the link takes it,
// and awaited: everything the link was asked before has ended, and every completion it posted
// before is in the page's queue.
bool StatusRoundTrip(CWiFiManager& manager) {
    static EventQueue<int> done;
    const auto callback = [](int code, const DscStatus_t*, void*) { done.Push(code); };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (manager.GetStatus(callback, nullptr)) return done.Pop(nullptr, 60000);
        while (done.Pop(nullptr, 0)) {
        }  // the refusal's own call
        UiApplication::ProcessPendingMessages();
        platform::SleepMs(5);
    }
    return false;
}

// A camera that never answers the live-view parameters: the mode change at connection waits for
// them once, for its time-out, and the page then tells the user instead of asking again (every
// request would hold the link, and refuse the user's requests, for another time-out).
TEST_F(WiFiPageTest, UnansweredLiveViewParametersAreAskedOnceAndTheUserIsTold) {
    platform::ui::UseManualTimerClock(true);
    wire::Camera camera;
    camera.SetBehaviour([](wire::Session& session, const wire::Packet& packet) {
        if (wire::Camera::AnswerHandshake(session, packet, wire::Camera::MovieVrParameters()) ||
            packet.type != wire::SYN_REQUEST)
            return;
        if (packet.command == wire::SEND_APP_STATUS) session.Send(wire::PacketBytes(wire::SEND_APP_STATUS, wire::ACK_SESSION_OK));
        if (packet.command == wire::CAPTURE) session.Send(wire::PacketBytes(wire::CAPTURE, wire::ACK_CAP_READY));
        // LIVE_STREAM goes unanswered.
    });
    responder_.SetReplies({DiscoveryResponder::CameraReply("DVMk3", camera.Port())});
    LogCapture log;
    page_->ShowWindow(true);
    page_->Activate(true);
    script_.Join("ORVIKA_CAM");
    const std::string no_answer = resources::LoadResString(CWiFiCtrlWnd::kNoAnswerTextId);
    ASSERT_FALSE(no_answer.empty());
    ASSERT_TRUE(PumpUntil([&] { return ToastText() == no_answer; }));
    EXPECT_EQ(page_->GetBusyReasons(), 0u);
    EXPECT_EQ(camera.Count(wire::LIVE_STREAM), 1u);  // the mode change's own step
    // Nothing is asked again, however long the user waits: the link is the user's at once.
    platform::ui::AdvanceManualTimerClock(10 * CWiFiCtrlWnd::kBusyTimeoutMs);
    Pump(20);
    page_->PostMessage(WM_WIFI_TAKE_PHOTO);
    ASSERT_TRUE(PumpUntil([&] { return log.Count("taken:0\n") == 1; }));
    EXPECT_EQ(camera.Count(wire::CAPTURE), 1u);
    EXPECT_EQ(log.Count("refused: the camera is busy"), 0u);
    EXPECT_EQ(camera.Count(wire::LIVE_STREAM), 1u);
}

// While a request of the page's own waits for the camera, a request of the user's is refused:
// the page says that the camera is busy, and the mode it shows stays the camera's.
TEST_F(WiFiPageTest, RequestRefusedWhileThePageWaitsTellsTheUser) {
    platform::ui::UseManualTimerClock(true);
    CAckTimeout::SetDelaysForTesting(100, 60000);  // the page's wait outlasts the test's clicks
    wire::Camera camera;
    std::mutex held_lock;
    wire::Session* held = nullptr;  // where the page's parameter request waits for its answer
    int parameter_reads = 0;
    camera.SetBehaviour([&](wire::Session& session, const wire::Packet& packet) {
        if (packet.type == wire::SYN_REQUEST && packet.command == wire::GET_DSC_PARAM && ++parameter_reads > 1) {
            std::lock_guard<std::mutex> guard(held_lock);
            held = &session;
            return;
        }
        if (wire::Camera::AnswerHandshake(session, packet, wire::Camera::MovieVrParameters()) ||
            packet.type != wire::SYN_REQUEST)
            return;
        if (packet.command == wire::SEND_APP_STATUS) session.Send(wire::PacketBytes(wire::SEND_APP_STATUS, wire::ACK_SESSION_OK));
        if (packet.command == wire::LIVE_STREAM)
            session.Send(wire::PacketBytes(wire::LIVE_STREAM, wire::ACK_SUCCESS, 0, {wire::Words({1, 0, 0, 0, 4, 0, 0, 0})}));
        if (packet.command == wire::CAPTURE) session.Send(wire::PacketBytes(wire::CAPTURE, wire::ACK_CAP_READY));
    });
    responder_.SetReplies({DiscoveryResponder::CameraReply("DVMk3", camera.Port())});
    LogCapture log;
    page_->ShowWindow(true);
    page_->Activate(true);
    script_.Join("ORVIKA_CAM");
    ASSERT_TRUE(PumpUntil([&] { return camera.Count(wire::GET_DSC_PARAM) == 2; }));  // the handshake's and the page's
    ASSERT_TRUE(PumpUntil([&] { return page_->GetBusyReasons() == 0 && page_->GetCaptureMode() == CWiFiCtrlWnd::DM_MOVIE; }));
    const std::string busy = resources::LoadResString(CWiFiCtrlWnd::kBusyTextId);
    ASSERT_FALSE(busy.empty());
    page_->PostMessage(WM_WIFI_TAKE_PHOTO);
    ASSERT_TRUE(PumpUntil([&] { return ToastText() == busy; }));
    EXPECT_EQ(page_->GetBusyReasons(), 0u);
    page_->GetToast().DestroyWindow();
    page_->PostMessage(WM_WIFI_SEL_MODE, 1, CWiFiCtrlWnd::DM_STILL);
    ASSERT_TRUE(PumpUntil([&] { return ToastText() == busy; }));
    EXPECT_EQ(page_->GetCaptureMode(), CWiFiCtrlWnd::DM_MOVIE);
    EXPECT_EQ(page_->GetBusyReasons(), 0u);
    EXPECT_EQ(log.Count("refused: the camera is busy"), 2u);
    // The answer comes: the user's request goes through.
    {
        std::lock_guard<std::mutex> guard(held_lock);
        ASSERT_NE(held, nullptr);
        held->Send(wire::PacketBytes(wire::GET_DSC_PARAM, wire::ACK_SUCCESS, 0, wire::Camera::MovieVrParameters()));
    }
    ASSERT_TRUE(PumpUntil([&] { return page_->params_replies > 0; }));
    page_->PostMessage(WM_WIFI_TAKE_PHOTO);
    ASSERT_TRUE(PumpUntil([&] { return camera.Count(wire::CAPTURE) == 1 && log.Count("taken:0\n") == 1; }));
}

// Live view and its sound run only while the page is shown: a reconnection while another page is
// shown neither sets the capture mode nor starts them; coming back to the page does. The
// live-view requests are read off the wire by a web server of the test's own.
TEST_F(WiFiPageTest, ReconnectionWhileHiddenLeavesTheModeAndTheLiveViewToThePage) {
    CWiFiBase::SetReconnectDelayUnitForTesting(5);
    std::mutex targets_lock;
    std::vector<std::string> targets;
    fake_camera::Server web([&](const fake_camera::Request& request, fake_camera::Connection& connection) {
        {
            std::lock_guard<std::mutex> guard(targets_lock);
            targets.push_back(request.target);
        }
        if (request.target.find("type=start") != std::string::npos) {
            connection.Write("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n");
            connection.WaitForClose();
        } else {
            connection.Write(fake_camera::Reply(200, ""));
        }
    });
    fake_camera::AddressRedirect redirect(web.Port());
    const auto starts = [&](size_t from) {
        std::lock_guard<std::mutex> guard(targets_lock);
        std::pair<int, int> count{0, 0};  // video, sound
        for (size_t i = from; i < targets.size(); ++i) {
            count.first += targets[i] == "/?cmd=liveview&type=start" ? 1 : 0;
            count.second += targets[i] == "/?cmd=liveview&type=start_audio" ? 1 : 0;
        }
        return count;
    };
    wire::Camera camera;
    camera.SetBehaviour(&AnswerPageRequests);
    const auto mode_requests = [&](int connection) { return ModeRequests(camera, connection); };
    const auto live_view_requests = [&](int connection) {
        size_t count = 0;
        for (const wire::Packet& packet : camera.Received())
            count += packet.connection == connection && packet.command == wire::LIVE_STREAM && packet.type == wire::SYN_REQUEST;
        return count;
    };
    responder_.SetReplies({DiscoveryResponder::CameraReply("DVMk3", camera.Port())});
    LogCapture log;
    page_->ShowWindow(true);
    page_->Activate(true);
    script_.Join("ORVIKA_CAM");
    ASSERT_TRUE(PumpUntil([&] { return starts(0) == std::make_pair(1, 1); }));
    EXPECT_EQ(mode_requests(1), 1u);

    // Playback is shown: the stream stops.
    page_->ShowWindow(false);
    page_->Activate(false);
    ASSERT_TRUE(PumpUntil([&] { return CStopLVThread::WaitAll(0) && page_->GetBusyReasons() == 0; }));
    size_t hidden_from = 0;
    {
        std::lock_guard<std::mutex> guard(targets_lock);
        hidden_from = targets.size();
    }
    // The camera drops the connection; the link connects again and the page reads the status.
    camera.CloseNewest();
    ASSERT_TRUE(camera.WaitForConnections(2, 60000));
    ASSERT_TRUE(PumpUntil([&] { return log.Count("reconnected(0)\n") == 1; }));
    // The page reads the status and, hidden, leaves the mode to its return; then everything it
    // asked of the link has ended.
    ASSERT_TRUE(PumpUntil([&] { return log.Count("capture mode waits for the page\n") == 1; }));
    ASSERT_TRUE(StatusRoundTrip(*page_->GetManager()));
    Pump();
    EXPECT_EQ(mode_requests(2), 0u);
    EXPECT_EQ(starts(hidden_from), std::make_pair(0, 0));
    EXPECT_EQ(live_view_requests(2), 0u);

    // Back on the page: the mode, then live view and sound, also when the link still waits for
    // the answer to another request then (one the camera leaves unanswered): the page asks again
    // until the link takes its mode.
    ASSERT_TRUE(page_->GetManager()->GetProfile([](int, const Profile_t*, void*) {}, nullptr));
    page_->ShowWindow(true);
    page_->Activate(true);
    ASSERT_TRUE(PumpUntil([&] { return starts(hidden_from) == std::make_pair(1, 1); }));
    EXPECT_EQ(mode_requests(2), 1u);
    EXPECT_GE(log.Count("mode refused: asked again"), 1u);

    page_->ShowWindow(false);
    page_->Activate(false);
    ASSERT_TRUE(PumpUntil([&] { return CStopLVThread::WaitAll(0); }));
}

// A camera that can no longer be reached shows as lost: the warning, no controls, no link; the
// warning's retry looks for the camera again.
TEST_F(WiFiPageTest, RefusedReconnectionShowsTheCameraAsLost) {
    CWiFiBase::SetReconnectDelayUnitForTesting(5);
    ShowAndConnect();
    ASSERT_TRUE(page_->GetManager()->IsConnected());
    const int queries = responder_.QueryCount();
    camera_.StopListening();
    camera_.CloseConnection();
    ASSERT_TRUE(PumpUntil([&] { return page_->GetWarning() != nullptr && !page_->GetManager()->IsConnected(); }));
    EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_CAPTURE_MODE).IsWindowVisible());
    EXPECT_FALSE(page_->GetSizeList().IsWindowVisible());
    EXPECT_EQ(page_->GetOsdStatus(), CWiFiCtrlWnd::OS_None);
    ASSERT_TRUE(PumpUntil([&] { return page_->GetWarning()->GetDlg() != nullptr; }));
    page_->GetWarning()->GetDlg()->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(PumpUntil([&] { return responder_.QueryCount() > queries && page_->GetWarning() != nullptr; }));
}

TEST_F(WiFiPageTest, RecordingRunsFromStartToFinalWithItsTime) {
    ShowAndConnect();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        page_->PostMessage(WM_WIFI_RECORD, 1);
        ASSERT_TRUE(Received(CameraCmd::MOVIE_RECORD));
        // The live view already runs (its start reports FALSE) and info id 17 is 0: recording at once.
        ASSERT_TRUE(PumpUntil([&] { return page_->GetOsdStatus() == CWiFiCtrlWnd::OS_Recording; }));
        EXPECT_EQ(page_->GetBusyReasons(), 0u);
        EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_CAPTURE_MODE).IsWindowEnabled());
        EXPECT_FALSE(page_->GetSizeList().IsWindowEnabled());
        EXPECT_TRUE(page_->GetTile(1).IsVisible());
        EXPECT_EQ(page_->GetRecordingSeconds(), 0);
        EXPECT_EQ(page_->LastValue(RTM_TL_SET_TIME_SOURCE), 0);
        page_->SendMessage(WM_TIMER, CWiFiCtrlWnd::kRecordTimer);
        page_->SendMessage(WM_TIMER, CWiFiCtrlWnd::kRecordTimer);
        EXPECT_EQ(page_->GetRecordingSeconds(), 2);
        EXPECT_EQ(page_->LastValue(RTM_TL_SET_TIME_SOURCE), 2);
        if (round == 0) {
            // The real timer ticks too.
            ASSERT_TRUE(PumpUntil([&] { return page_->GetRecordingSeconds() >= 3; }));
            Screenshot(*page_, "page_recording");
        }

        page_->PostMessage(WM_WIFI_RECORD, 0);
        ASSERT_TRUE(Received(CameraCmd::MOVIE_RECORD));
        EXPECT_FALSE(page_->GetTile(1).IsVisible());
        ASSERT_TRUE(PumpUntil([&] { return page_->LastValue(RTM_TL_SHOW) == 0; }));
        EXPECT_EQ(page_->GetBusyReasons(), CWiFiCtrlWnd::PROC_REC_STOP);
        const int seconds = page_->GetRecordingSeconds();
        Notice(NotifyKind::REC_FINAL);
        ASSERT_TRUE(PumpUntil([&] { return page_->GetOsdStatus() == CWiFiCtrlWnd::OS_MovieIdle; }));
        EXPECT_EQ(page_->GetBusyReasons(), 0u);
        EXPECT_TRUE(page_->GetButton(CWiFiCtrlWnd::IDC_CAPTURE_MODE).IsWindowEnabled());
        EXPECT_TRUE(page_->GetSizeList().IsWindowEnabled());
        Pump(10);
        EXPECT_EQ(page_->GetRecordingSeconds(), seconds);  // the timer stopped
    }
}

TEST_F(WiFiPageTest, RefusedRecordingStartShowsItsText) {
    ShowAndConnect();
    const struct {
        uint32_t answer;
        const char* text;
    } refusals[] = {{SynAck::ACK_REC_DISKFULL, "SD Card Full!"},
                    {SynAck::ACK_REC_BUSY, "Operation Failed!"},
                    {SynAck::ACK_NAND_FULL, "NAND Flash Memory Full!"},
                    {SynAck::ACK_MAX_FOLDER, "Folder has too many subfolders."}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.text);
        rec_answer_ = r.answer;
        page_->PostMessage(WM_WIFI_RECORD, 1);
        ASSERT_TRUE(Received(CameraCmd::MOVIE_RECORD));
        ASSERT_TRUE(PumpUntil([&] { return page_->GetBusyReasons() == 0; }));
        EXPECT_EQ(ToastText(), r.text);
        EXPECT_EQ(page_->GetOsdStatus(), CWiFiCtrlWnd::OS_MovieIdle);
        // The controls stay disabled until the camera reports recording final.
        EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_CAPTURE_MODE).IsWindowEnabled());
    }
    EXPECT_EQ(CWiFiCtrlWnd::resultText(codeOf(SynAck::ACK_REC_DISKFULL), CWiFiCtrlWnd::Request::Capture),
              "Operation Failed!");
    EXPECT_EQ(CWiFiCtrlWnd::resultText(-1, CWiFiCtrlWnd::Request::RecStop), "Operation Failed!");
}

TEST_F(WiFiPageTest, TilesFollowTheOnScreenStatusAndHiddenOnesTakeNoClick) {
    ShowAndConnect();
    page_->SendMessage(WM_WIFI_RENDER_WINDOW, 0);  // the render thread took the surface
    EXPECT_EQ(page_->GetOsdStatus(), CWiFiCtrlWnd::OS_None);
    EXPECT_TRUE(page_->Posted(RTM_TL_CREATE, page_->LastValue(RTM_TL_CREATE)));
    const struct {
        int status;
        bool rec, stop, photo;
    } cases[] = {{CWiFiCtrlWnd::OS_None, false, false, false},
                 {CWiFiCtrlWnd::OS_MovieIdle, true, false, false},
                 {CWiFiCtrlWnd::OS_Recording, false, true, false},
                 {CWiFiCtrlWnd::OS_PhotoIdle, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        page_->setOsdStatus(c.status);
        EXPECT_EQ(page_->GetTile(0).IsVisible() != 0, c.rec);
        EXPECT_EQ(page_->GetTile(1).IsVisible() != 0, c.stop);
        EXPECT_EQ(page_->GetTile(2).IsVisible() != 0, c.photo);
    }
    page_->setOsdStatus(42);  // unknown: unchanged
    EXPECT_TRUE(page_->GetTile(2).IsVisible());

    // All three share the bottom centre of the view; only the visible one takes the click.
    const RECT rect = page_->GetTile(0).GetRect();
    const Rect view = page_->GetLiveView().GetClientRect();
    EXPECT_EQ(rect.bottom, view.bottom - 20);
    const Point centre = page_->ScreenToClient(page_->GetLiveView().ClientToScreen(
        Point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}));
    page_->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(static_cast<uint32_t>(centre.x), static_cast<uint32_t>(centre.y)));
    ASSERT_TRUE(Received(CameraCmd::CAPTURE));  // the photo tile
    Notice(NotifyKind::CAP_FINAL);
    ASSERT_TRUE(PumpUntil([&] { return page_->GetBusyReasons() == 0; }));
    page_->setOsdStatus(CWiFiCtrlWnd::OS_None);
    while (camera_.NextPacket(nullptr, 0)) {
    }
    page_->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(static_cast<uint32_t>(centre.x), static_cast<uint32_t>(centre.y)));
    Pump(20);
    EXPECT_FALSE(camera_.NextPacket(nullptr, 200));
}

TEST_F(WiFiPageTest, ReconnectionReadsTheStatusAndAppliesTheModeAgain) {
    status_element_[88] = 1;  // the camera records
    ShowAndConnect();
    while (camera_.NextPacket(nullptr, 0)) {
    }
    LogCapture log;
    page_->PostMessage(WM_WIFI_LINK_EVENT, 2, 0);
    ASSERT_TRUE(Received(CameraCmd::GET_DSC_STATUS));
    CameraSimulator::Packet mode;
    ASSERT_TRUE(Received(CameraCmd::SEND_APP_STATUS, &mode));
    EXPECT_EQ(mode.Word(0), 0x10u);  // the stored capture mode, DM_MOVIE
    EXPECT_EQ(log.Count("OS_Recording\n"), 1u);
    ASSERT_TRUE(PumpUntil([&] { return page_->GetBusyReasons() == 0; }));
    EXPECT_EQ(page_->GetWarning(), nullptr);
}

TEST_F(WiFiPageTest, ConnectionResultWithoutALinkOnlyFreesTheRecord) {
    LogCapture log;
    page_->ShowWindow(true);
    DscParams_t params = MakeDscParams(0);
    auto* rec = new ServerConnected_t(0, &params, nullptr, nullptr);
    page_->SendMessage(WM_WIFI_SERVER_CONNECTED, 0, reinterpret_cast<LPARAM>(rec));
    EXPECT_EQ(log.Count("err:0\n"), 1u);
    EXPECT_EQ(page_->GetSizeList().GetCount(), 0);
    EXPECT_EQ(page_->GetBusyReasons(), 0u);
    EXPECT_FALSE(page_->GetSizeList().IsWindowVisible());
}

TEST_F(WiFiPageTest, ClosingDropsAQueuedConnectionResult) {
    LogCapture log;
    page_->ShowWindow(true);
    auto* rec = new ServerConnected_t(0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(page_->PostMessage(WM_WIFI_SERVER_CONNECTED, 0, reinterpret_cast<LPARAM>(rec)));
    EXPECT_TRUE(page_->Close());
    EXPECT_EQ(page_->GetCloseCount(), 1);
    EXPECT_EQ(log.Count("err:0\n"), 0u);
    EXPECT_EQ(page_->GetBusyReasons(), 0u);
}

TEST_F(WiFiPageTest, ProjectionAndDirectionFollowTheSelectors) {
    LogCapture log;
    page_->view_dir_set = 1;
    ShowAndConnect();
    EXPECT_EQ(page_->GetBalloon(2).GetItemCount(), 4);  // VR unfold items
    EXPECT_EQ(page_->GetBalloon(3).GetItemCount(), 6);  // direction set 1: the VR six
    // A projection outside the camera mode's list changes no button.
    page_->exp_mode = 99;
    page_->SendMessage(WM_WIFI_SEL_VIEW, 0, 99);
    EXPECT_FALSE(page_->GetButton(CWiFiCtrlWnd::IDC_CONTROL_AREA).IsWindowVisible());
    // Magic Flat with Logo(UP) and the LCD pair: the direction moves to LCD(UP).
    page_->render.clear();
    page_->exp_mode = VRExpMode_MagicFlat;
    page_->view_dir = ViewDir_LogoUp;
    page_->view_dir_set = 2;
    page_->SendMessage(WM_WIFI_SEL_VIEW, 2, VRExpMode_MagicFlat);
    EXPECT_TRUE(page_->Posted(RTM_SET_VR_EXP_MODE, VRExpMode_MagicFlat));
    EXPECT_TRUE(page_->Posted(RTM_SET_VIEW_DIR, ViewDir_LCDUp));
    EXPECT_TRUE(page_->GetButton(CWiFiCtrlWnd::IDC_CONTROL_AREA).IsWindowVisible());
    EXPECT_EQ(page_->GetBalloon(3).GetItemCount(), 2);  // set 2 in VR: the pair
    // A direction choice goes to the renderer, except in Front mode.
    page_->render.clear();
    page_->SendMessage(WM_WIFI_SET_VIEW_DIR, 3, ViewDir_LCDDown);
    EXPECT_TRUE(page_->Posted(RTM_SET_VIEW_DIR, ViewDir_LCDDown));
    EXPECT_EQ(log.Count("index:3\n"), 1u);
    DscParams_t front = MakeDscParams(35);
    front.SetWord(DscParamOffset::kInfo35Current, CameraMode_Front);
    page_->updateDscParams(&front);
    page_->render.clear();
    page_->SendMessage(WM_WIFI_SET_VIEW_DIR, 0, ViewDir_Up);
    EXPECT_FALSE(page_->Posted(RTM_SET_VIEW_DIR, ViewDir_Up));
    // Reset resets the view.
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CWiFiCtrlWnd::IDC_RESET, BN_CLICKED), 0);
    EXPECT_TRUE(page_->Posted(RTM_RESET_VIEW, 0));
}

TEST_F(WiFiPageTest, ControlAreaCalibratesTurnsAndZooms) {
    ShowAndConnect();
    DscParams_t dome = MakeDscParams(35);
    dome.SetWord(DscParamOffset::kInfo35Current, CameraMode_Dome);
    page_->updateDscParams(&dome);
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CWiFiCtrlWnd::IDC_CONTROL_AREA, BN_CLICKED), 0);
    CControlDlg* dialog = page_->GetControlDlg();
    ASSERT_NE(dialog, nullptr);
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CWiFiCtrlWnd::IDC_CONTROL_AREA, BN_CLICKED), 0);
    EXPECT_EQ(page_->GetControlDlg(), dialog);  // one at a time
    Screenshot(*dialog, "control_area");

    // The wheel zooms only while calibrating; calibration keeps the projection to restore.
    page_->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_TRUE(page_->zooms.empty());
    page_->exp_mode = SGExpMode_Panorama;
    page_->SendMessage(WM_WIFI_VIEW_CONTROL, 7, 1);
    EXPECT_EQ(page_->GetSavedProjection(), SGExpMode_Panorama);
    EXPECT_EQ(page_->LastValue(RTM_SET_SG_EXP_MODE), SGExpMode_Adjust);
    page_->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(-120)), 0);
    page_->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(page_->zooms, (std::vector<float>{-0.1f, 0.1f}));
    page_->SendMessage(WM_WIFI_VIEW_CONTROL, 7, 0);
    EXPECT_EQ(page_->GetSavedProjection(), -1);
    EXPECT_EQ(page_->LastValue(RTM_SET_SG_EXP_MODE), SGExpMode_Panorama);

    // Steps, zoom and auto-turn.
    for (int code : {2, 3, 4, 5, 9, 10}) page_->SendMessage(WM_WIFI_VIEW_CONTROL, static_cast<WPARAM>(code), 0);
    EXPECT_EQ(page_->drags, (std::vector<std::pair<float, float>>{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}));
    EXPECT_EQ(page_->zooms.back(), -0.005f);
    page_->SendMessage(WM_WIFI_VIEW_CONTROL, 8, 10);
    EXPECT_EQ(page_->GetAutoTurnSpeed(), 10);
    ASSERT_TRUE(PumpUntil([&] { return page_->drags.size() > 4; }));  // the 33 ms timer turns the view
    EXPECT_EQ(page_->drags.back(), (std::pair<float, float>{2.0f, 0.0f}));
    page_->SendMessage(WM_WIFI_VIEW_CONTROL, 6, 0);
    EXPECT_EQ(page_->GetAutoTurnSpeed(), 0);
    const size_t drags = page_->drags.size();
    Pump(5);
    platform::SleepMs(100);
    Pump(5);
    EXPECT_EQ(page_->drags.size(), drags);  // the timer stopped

    // Cancel resets the view and ends calibration; the dialog is gone.
    page_->SendMessage(WM_WIFI_VIEW_CONTROL, 7, 1);
    page_->render.clear();
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(PumpUntil([&] { return page_->GetControlDlg() == nullptr; }));
    EXPECT_TRUE(page_->Posted(RTM_RESET_VIEW, 0));
    EXPECT_EQ(page_->GetSavedProjection(), -1);
    // Hiding the page closes a dialog without a code.
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(CWiFiCtrlWnd::IDC_CONTROL_AREA, BN_CLICKED), 0);
    ASSERT_NE(page_->GetControlDlg(), nullptr);
    page_->Activate(false);
    EXPECT_EQ(page_->GetControlDlg(), nullptr);
    Pump();
}

TEST_F(WiFiPageTest, DraggingMovesTheViewUnlessItStartsOnATile) {
    ShowAndConnect();
    page_->SendMessage(WM_WIFI_RENDER_WINDOW, 0);
    page_->setOsdStatus(CWiFiCtrlWnd::OS_MovieIdle);
    auto at = [](int x, int y) { return MAKELPARAM(static_cast<uint32_t>(x), static_cast<uint32_t>(y)); };
    page_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(100, 200));
    page_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(105, 197));
    page_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(100, 197));
    page_->SendMessage(WM_LBUTTONUP, 0, at(100, 197));
    page_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(120, 197));  // released: no drag
    EXPECT_EQ(page_->drags, (std::vector<std::pair<float, float>>{{5, -3}, {-5, 0}}));

    const RECT tile = page_->GetTile(0).GetRect();
    const Point on_tile = page_->ScreenToClient(page_->GetLiveView().ClientToScreen(Point{tile.left + 2, tile.top + 2}));
    page_->drags.clear();
    page_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(on_tile.x, on_tile.y));
    page_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(on_tile.x + 30, on_tile.y));
    EXPECT_TRUE(page_->drags.empty());
    ASSERT_TRUE(Received(CameraCmd::MOVIE_RECORD));  // the Rec tile took the click
}

TEST_F(WiFiPageTest, LiveViewParametersSetUpTheRendererSource) {
    LogCapture log;
    ShowAndConnect();
    auto lv = [&](int32_t size, uint32_t version) {
        auto* record = new LVParam_t{};
        record->LVSize = size;
        record->version = version;
        page_->render.clear();
        page_->SendMessage(WM_WIFI_GET_LV_PARAM, 0, reinterpret_cast<LPARAM>(record));
    };
    // A front picture with the third generation's front lens type; the surface fits its aspect.
    lv(3, 2);
    EXPECT_TRUE(page_->Posted(RTM_SET_SOURCE, SourceKind_Front * 100000 + 640));
    EXPECT_EQ(page_->last_source.source.lensType, 4);
    EXPECT_EQ(page_->last_source.source.height, 480);
    EXPECT_EQ(log.Count("]VGA\n"), 1u);

    // Unusable sizes set up nothing.
    lv(13, 2);
    EXPECT_EQ(log.Count("Invalid LV size(13).\n"), 1u);
    EXPECT_FALSE(page_->Posted(RTM_SET_SOURCE, page_->LastValue(RTM_SET_SOURCE)));
    // Two-lens pictures: a two-lens source at movie bit 44, else equirectangular.
    DscParams_t movie = MakeDscParams(11);
    movie.SetWord64(DscParamOffset::kInfo11Current, uint64_t{1} << 44);
    page_->updateDscParams(&movie);
    lv(14, 2);
    EXPECT_TRUE(page_->Posted(RTM_SET_DUAL_SOURCE, 1440));
    movie.SetWord64(DscParamOffset::kInfo11Current, uint64_t{1} << 43);
    page_->updateDscParams(&movie);
    lv(14, 2);
    EXPECT_TRUE(page_->Posted(RTM_SET_SOURCE, SourceKind_Equirectangular * 100000 + 1440));
    EXPECT_EQ(page_->last_source.source.lensType, 5);
    EXPECT_EQ(page_->last_source.expMode, 1);  // the renderer had none: Magic Flat
    // The older form: a square movie size gives the 1024 x 1024 single-global picture.
    DscParams_t square = MakeDscParams(11);
    square.SetWord64(DscParamOffset::kInfo11Current, uint64_t{1} << 40);
    page_->updateDscParams(&square);
    lv(-1, 1);
    EXPECT_TRUE(page_->Posted(RTM_SET_SOURCE, SourceKind_SingleGlobal * 100000 + 1024));
}

TEST_F(WiFiPageTest, LiveViewStreamRunsAndStopsOffTheUiThread) {
    LogCapture log;
    ShowAndConnect();
    EXPECT_EQ(log.Count("CWiFiCtrlWnd::createHttpStream:"), 1u);
    ASSERT_TRUE(live_.WaitForRequests(2));
    bool video = false, audio = false;
    for (const LiveViewServer::Request& request : live_.Requests()) {
        video = video || request.target == "/?cmd=liveview&type=start";
        audio = audio || request.target == "/?cmd=liveview&type=start_audio";
    }
    EXPECT_TRUE(video && audio);

    // A stream error restarts the stream while live view is enabled, and is ignored otherwise.
    auto video_starts = [&] {
        int count = 0;
        for (const LiveViewServer::Request& request : live_.Requests())
            count += request.target == "/?cmd=liveview&type=start" ? 1 : 0;
        return count;
    };
    page_->SendMessage(WM_WIFI_STREAM_ERROR);
    ASSERT_TRUE(PumpUntil([&] { return video_starts() == 2; }));
    page_->SendMessage(WM_WIFI_LV_STATE, 0);
    page_->SendMessage(WM_WIFI_STREAM_ERROR);
    platform::SleepMs(200);
    EXPECT_EQ(video_starts(), 2);

    // Hidden: the stream goes to a stop worker, whose progress shows as a busy reason.
    page_->Activate(false);
    ASSERT_TRUE(PumpUntil([&] {
        return log.Count("start CStopLVThread\n") == 1 && CStopLVThread::WaitAll(0) &&
               page_->GetBusyReasons() == 0;
    }));
    Pump();
    EXPECT_EQ(page_->GetBusyReasons(), 0u);
    EXPECT_EQ(log.Count("show(1) reason:0x80\n"), 1u);
    EXPECT_TRUE(live_.WaitForClientCloses(1));
    // Live-view parameters that reach the hidden page start nothing; coming back to the page makes
    // a new stream.
    auto* record = new LVParam_t{};
    record->LVSize = 4;
    record->version = 2;
    page_->SendMessage(WM_WIFI_GET_LV_PARAM, 0, reinterpret_cast<LPARAM>(record));
    EXPECT_EQ(log.Count("CWiFiCtrlWnd::createHttpStream:"), 1u);
    EXPECT_EQ(log.Count("live view waits for the page\n"), 1u);
    page_->ShowWindow(true);
    page_->Activate(true);
    ASSERT_TRUE(PumpUntil([&] { return log.Count("CWiFiCtrlWnd::createHttpStream:") == 2 && video_starts() == 3; }));
}

// The page is left while the camera sends pictures back to back, and the page shown next has taken
// the render thread: nothing draws the pictures any more, and the one on its way waits for room in
// the render thread's ring. The live view stops all the same: its worker ends, the camera is told,
// and the busy indicator goes.
TEST_F(WiFiPageTest, LeavingThePageWhileNothingDrawsThePicturesStopsTheLiveView) {
    LogCapture log;
    constexpr int kWidth = 64, kHeight = 32;
    const std::string picture = LiveViewServer::SecondFormPart(jpeg_test::QuartersJpeg(kWidth, kHeight));
    live_.SetRoute([&](const LiveViewServer::Request& request) {
        if (request.target == "/?cmd=liveview&type=start") return LiveViewServer::Reply{200, picture, LiveViewServer::End::BackToBack};
        if (request.target == "/?cmd=liveview&type=start_audio") return LiveViewServer::Reply{200, "", LiveViewServer::End::KeepOpen};
        return LiveViewServer::Reply{200, "", LiveViewServer::End::Close};
    });
    const auto stopAsked = [&] {
        for (const LiveViewServer::Request& request : live_.Requests())
            if (request.target == "/?cmd=liveview&type=stop") return true;
        return false;
    };
    {
        render_test::PresentedWindow nextPage(kWidth, kHeight);  // outlives the render thread
        render_test::RunningRenderThread render;
        ASSERT_TRUE(render.Started());
        ShowAndConnect();
        // The pictures reach the render thread (it takes their format) ...
        ASSERT_TRUE(PumpUntil([&] {
            TextureFormatQuery_t format;
            CRenderThread::Send(RTM_GET_TEXTURE_FORMAT, &format);
            return format.kind == FrameKind_RGBA && format.width == kWidth && format.height == kHeight;
        }));
        // ... until the next page takes it and the ring fills.
        CRenderThread::SetWindow(&nextPage, nullptr, nullptr);
        CQivExpander* renderer = GetRenderThread()->GetExpander();
        ASSERT_TRUE(PumpUntil([&] { return renderer->IsQueFull(); }));

        page_->ShowWindow(false);
        page_->Activate(false);
        EXPECT_TRUE(PumpUntil([&] { return CStopLVThread::WaitAll(0) && page_->GetBusyReasons() == 0 && stopAsked(); }));
        EXPECT_TRUE(stopAsked()) << "the camera was not told to stop";
        EXPECT_EQ(log.Count("EndVideoStreaming\n"), 1u);
        EXPECT_EQ(log.Count("worker did not end\n"), 0u);
        EXPECT_EQ(log.Count("enqueue cancelled: the producer stops\n"), 1u);
        EXPECT_EQ(page_->GetBusyReasons(), 0u);
    }
    DeleteRenderThread();  // none, as for the other tests
}

TEST(WiFiPageTables, LiveViewSurfaceFitsTheAspect) {
    // Front 640 x 360 in a client of 800 x 500 under a bar ending at 44: 790 x 444 at (5, 50).
    EXPECT_EQ(CWiFiCtrlWnd::liveViewRect(Rect{0, 0, 800, 500}, 44, 640, 360), (Rect{5, 50, 795, 494}));
    // Taller than wide: full height (even), centred horizontally.
    EXPECT_EQ(CWiFiCtrlWnd::liveViewRect(Rect{0, 0, 800, 500}, 44, 1, 1), (Rect{177, 49, 623, 495}));
    EXPECT_EQ(CWiFiCtrlWnd::liveViewRect(Rect{0, 0, 800, 500}, 44, 2, 1), (Rect{5, 74, 795, 469}));
}

TEST_F(WiFiPageTest, BarControlsNameThemselvesInToolTips) {
    ShowAndConnect();
    // The pointer rests on each visible bar control: the page answers with the control's text.
    const auto rest_on = [&](platform::ui::Window& control) {
        const Rect rect = page_->ScreenToClient(control.GetWindowRect());
        platform::ui::synthetic::RestMouse(*page_, Point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
        return platform::ui::GetToolTipText();
    };
    const std::pair<int, const char*> tips[] = {
        {CWiFiCtrlWnd::IDC_CAPTURE_MODE, "Capture Mode"},
        {CWiFiCtrlWnd::IDC_CAMERA_MODE, "Camera Mode"},
        {CWiFiCtrlWnd::IDC_UNFOLD, "Unfold Mode"},
        {CWiFiCtrlWnd::IDC_VIEW, "View Mode"},
        {CWiFiCtrlWnd::IDC_RESET, ""},
    };
    for (const auto& [id, text] : tips) {
        ASSERT_TRUE(page_->GetButton(id).IsWindowVisible()) << id;
        EXPECT_EQ(rest_on(page_->GetButton(id)), text) << id;
    }
    ASSERT_TRUE(page_->GetSizeList().IsWindowVisible());
    EXPECT_EQ(rest_on(page_->GetSizeList()), "Resolution");
    // The live view is a child without a text; the bar's empty end is the page itself.
    EXPECT_EQ(rest_on(*page_->GetDlgItem(CWiFiCtrlWnd::IDC_LIVE_VIEW)), "");
    platform::ui::synthetic::RestMouse(*page_, Point{990, 5});
    EXPECT_EQ(platform::ui::GetToolTipText(), "");
}

TEST(WiFiPageTables, BarRectsAndSizeLookups) {
    EXPECT_EQ(CWiFiCtrlWnd::getBarItemRect(20, Size{32, 32}), (Rect{20, 9, 52, 41}));
    EXPECT_EQ(CWiFiCtrlWnd::getBarItemRect(5, Size{200, 26}), (Rect{5, 12, 205, 38}));
    EXPECT_EQ(CWiFiCtrlWnd::getBarItemRect(0, Size{10, 35}), (Rect{0, 8, 10, 43}));  // -5 / 2 is -2
    SizeEntry_t row{};
    ASSERT_TRUE(CWiFiCtrlWnd::findStillSize(1u << 27, &row));
    EXPECT_EQ(row.key, 76);  // first in table order, not 80
    ASSERT_TRUE(CWiFiCtrlWnd::findStillSize(1u << 15, &row));
    EXPECT_EQ(row.key, 64);
    ASSERT_TRUE(CWiFiCtrlWnd::findSizeByKey(80, &row));
    EXPECT_EQ(row.isMovie, 0);
    EXPECT_EQ(row.sizeBit, uint64_t{1} << 27);
    ASSERT_TRUE(CWiFiCtrlWnd::findMovieSize(uint64_t{1} << 48, &row));
    EXPECT_EQ(row.key, 48);
    EXPECT_FALSE(CWiFiCtrlWnd::findMovieSize(uint64_t{1} << 49, &row));
    EXPECT_FALSE(CWiFiCtrlWnd::findSizeByKey(81, &row));

    EXPECT_EQ(CWiFiCtrlWnd::toolTipText(CWiFiCtrlWnd::IDC_SIZE_LIST), "Resolution");
    EXPECT_EQ(CWiFiCtrlWnd::toolTipText(CWiFiCtrlWnd::IDC_CONTROL_AREA), "Control Area");
    EXPECT_EQ(CWiFiCtrlWnd::toolTipText(CWiFiCtrlWnd::IDC_RESET), "");
}

}  // namespace

// The camera is found while the warning is up: the warning goes with the connection, while the
// first mode change still waits for the camera's answer (it stood over the connected page for as
// long as that took).
TEST_F(WiFiPageTest, WarningGoesWithTheConnectionNotWithTheFirstModeChange) {
    CAckTimeout::SetDelaysForTesting(100, 60000);  // the mode change waits as long as the test needs
    wire::Camera camera;
    camera.SetBehaviour([](wire::Session& session, const wire::Packet& packet) {
        // Everything of the handshake is answered; the mode change is not.
        wire::Camera::AnswerHandshake(session, packet, wire::Camera::MovieVrParameters());
    });
    responder_.SetReplies({DiscoveryResponder::CameraReply("DVMk3", camera.Port())});
    page_->ShowWindow(true);
    page_->Activate(true);
    Pump();
    ASSERT_NE(page_->GetWarning(), nullptr);
    script_.Join("ORVIKA_CAM");
    ASSERT_TRUE(PumpUntil([&] { return ModeRequests(camera, 0) == 1 && (page_->GetBusyReasons() & CWiFiCtrlWnd::PROC_SET_MODE) != 0; }));
    Pump();
    EXPECT_TRUE(page_->GetManager()->IsConnected());
    EXPECT_EQ(page_->GetWarning(), nullptr);
}

// After a reconnection the page applies its capture mode again; when the link refuses it because
// another request (the Playback page's, say) still waits for the camera, the page asks again once
// the camera has answered that request, instead of saying once that the camera is busy.
TEST_F(WiFiPageTest, ModeRefusedAfterAReconnectionIsAskedAgainOnceTheCameraAnswers) {
    platform::ui::UseManualTimerClock(true);
    CAckTimeout::SetDelaysForTesting(100, 60000);  // the other request waits until the test answers it
    CWiFiBase::SetReconnectDelayUnitForTesting(5);
    std::mutex held_lock;
    wire::Session* held = nullptr;  // where the other request waits for its answer
    wire::Camera camera;
    camera.SetBehaviour([&](wire::Session& session, const wire::Packet& packet) {
        if (packet.type != wire::SYN_REQUEST) return;
        if (packet.command == wire::GET_DSC_STATUS && session.Index() > 1) {
            // After the reconnection the camera says it records.
            std::vector<uint8_t> status(224, 0);
            status[88] = 1;
            session.Send(wire::PacketBytes(wire::GET_DSC_STATUS, wire::ACK_SUCCESS, 0, {wire::Element{0, status}}));
            return;
        }
        if (packet.command == CameraCmd::GET_PRIVATE_PROFILE) {
            std::lock_guard<std::mutex> guard(held_lock);
            held = &session;
            return;
        }
        AnswerPageRequests(session, packet);
    });
    const auto mode_requests = [&](int connection) { return ModeRequests(camera, connection); };
    responder_.SetReplies({DiscoveryResponder::CameraReply("DVMk3", camera.Port())});
    LogCapture log;
    page_->ShowWindow(true);
    page_->Activate(true);
    script_.Join("ORVIKA_CAM");
    // The connection's whole sequence (mode, live-view parameters, parameters) has run: a request
    // of it still queued would take the new connection before the page asks for the status.
    ASSERT_TRUE(PumpUntil([&] { return mode_requests(1) == 1 && page_->params_replies > 0 && page_->GetBusyReasons() == 0; }));

    // The connection drops; when the page hears the status after the reconnection, another
    // requester's request is waiting for the camera.
    bool asked = false;
    page_->on_osd_status = [&](int status) {
        if (status != CWiFiCtrlWnd::OS_Recording || std::exchange(asked, true)) return;
        EXPECT_TRUE(page_->GetManager()->GetProfile([](int, const Profile_t*, void*) {}, nullptr));
    };
    camera.CloseNewest();
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> guard(held_lock);
        return held != nullptr && log.Count("mode after reconnection refused") >= 1;
    }));
    EXPECT_EQ(mode_requests(2), 0u);
    EXPECT_NE(ToastText(), resources::LoadResString(CWiFiCtrlWnd::kBusyTextId));
    // The camera answers the other request: the mode goes through.
    {
        std::lock_guard<std::mutex> guard(held_lock);
        held->Send(wire::PacketBytes(CameraCmd::GET_PRIVATE_PROFILE, wire::ACK_SUCCESS));
    }
    ASSERT_TRUE(PumpUntil([&] {
        platform::ui::AdvanceManualTimerClock(CWiFiCtrlWnd::kPageModeRetryMs);
        return mode_requests(2) == 1;
    }));
    EXPECT_EQ(log.Count("refused: the camera is busy"), 0u);
    ASSERT_TRUE(PumpUntil([&] { return page_->GetBusyReasons() == 0; }));
}

// A camera that answers the page's requests, and answers a mode change with ACK_BUSY while
// `busy` says so of it (its connection and the mode changes answered busy so far).
class BusyModeCamera {
public:
    explicit BusyModeCamera(std::function<bool(int connection, int busy_answers)> busy) : busy_(std::move(busy)) {
        camera.SetBehaviour([this](wire::Session& session, const wire::Packet& packet) {
            const bool mode = packet.type == wire::SYN_REQUEST && packet.command == wire::SEND_APP_STATUS && packet.Word(0) != 2;
            if (mode && busy_(session.Index(), busy_answers.load())) {
                ++busy_answers;
                session.Send(wire::PacketBytes(wire::SEND_APP_STATUS, SynAck::ACK_BUSY));
                return;
            }
            AnswerPageRequests(session, packet);
        });
    }
    std::atomic<int> busy_answers{0};
    wire::Camera camera;

private:
    std::function<bool(int, int)> busy_;
};

// After a reconnection the page applies its capture mode again; a camera that answers it with
// "busy" is asked again, as a refusal of the busy link is, until it takes the mode, and nobody is
// told that the camera did not respond.
TEST_F(WiFiPageTest, ModeAnsweredBusyAfterAReconnectionIsAskedAgain) {
    platform::ui::UseManualTimerClock(true);
    CWiFiBase::SetReconnectDelayUnitForTesting(5);
    constexpr int kBusyAnswers = 3;
    BusyModeCamera busy([](int connection, int answered) { return connection > 1 && answered < kBusyAnswers; });
    ASSERT_NO_FATAL_FAILURE(ShowAndConnectTo(busy.camera));

    busy.camera.CloseNewest();
    ASSERT_TRUE(PumpUntil([&] {
        platform::ui::AdvanceManualTimerClock(CWiFiCtrlWnd::kPageModeRetryMs);
        return ModeRequests(busy.camera, 2) == kBusyAnswers + 1;
    }));
    // The mode taken, the live view is asked for on the new connection.
    ASSERT_TRUE(PumpUntil([&] {
        size_t live = 0;
        for (const wire::Packet& packet : busy.camera.Received())
            live += packet.connection == 2 && packet.command == wire::LIVE_STREAM && packet.type == wire::SYN_REQUEST;
        return live >= 1 && page_->GetBusyReasons() == 0;
    }));
    Pump();
    EXPECT_EQ(busy.busy_answers, kBusyAnswers);
    EXPECT_EQ(ModeRequests(busy.camera, 2), static_cast<size_t>(kBusyAnswers + 1));
    EXPECT_EQ(page_->ToastCount(resources::LoadResString(CWiFiCtrlWnd::kNoAnswerTextId)), 0u);
    EXPECT_EQ(page_->ToastCount(resources::LoadResString(CWiFiCtrlWnd::kBusyTextId)), 0u);
}

// A camera that stays busy is asked kPageModeTries times; then the user reads that it is busy, not
// that it did not respond.
TEST_F(WiFiPageTest, CameraThatStaysBusyIsToldAsBusy) {
    platform::ui::UseManualTimerClock(true);
    std::atomic<bool> stays_busy{false};
    BusyModeCamera busy([&](int, int) { return stays_busy.load(); });
    ASSERT_NO_FATAL_FAILURE(ShowAndConnectTo(busy.camera));
    stays_busy = true;
    page_->Activate(false);
    page_->Activate(true);  // the page applies its mode when it is shown again
    const std::string busy_text = resources::LoadResString(CWiFiCtrlWnd::kBusyTextId);
    ASSERT_TRUE(PumpUntil([&] {
        platform::ui::AdvanceManualTimerClock(CWiFiCtrlWnd::kPageModeRetryMs);
        return page_->ToastCount(busy_text) == 1;
    }));
    Pump();
    EXPECT_EQ(ModeRequests(busy.camera, 1), static_cast<size_t>(1 + CWiFiCtrlWnd::kPageModeTries));
    EXPECT_EQ(page_->ToastCount(resources::LoadResString(CWiFiCtrlWnd::kNoAnswerTextId)), 0u);
    EXPECT_EQ(page_->GetBusyReasons(), 0u);
}

// On the camera's network at start-up, the link connects before the Wi-Fi page is made. The page
// made afterwards shows the camera as a page made first does: its bar from the camera's parameters
// and its capacity from the camera's status, whatever the camera then does with the live view.
class PageMadeAfterTheLinkTest : public WiFiPageTest {
protected:
    // Joins the camera's network with no page, waits for the connection, then makes the page
    // (hidden, as the program makes it at start-up) and shows it.
    void ConnectThenMakePage() {
        CWiFiManager manager;  // the program's other windows keep the camera's manager
        page_.reset();
        std::atomic<int> connected{0};
        const uint64_t handle = manager.RegisterConnectSvrCB(
            [](const ServerConnected_t* rec, void* count) {
                if (rec != nullptr && rec->errCode == 0) ++*static_cast<std::atomic<int>*>(count);
            },
            &connected);
        script_.Join("ORVIKA_CAM");
        ASSERT_TRUE(camera_.Accept());
        ASSERT_TRUE(PumpUntil([&] { return connected.load() == 1; }));
        manager.UnregisterConnectSvrCB(handle);

        page_ = std::make_unique<TestPage>(strip_.get());
        ASSERT_TRUE(page_->CreatePage(strip_.get(), "Wi-Fi Control", CTabWnd::kWiFiCtrlId));
        page_->MoveWindow(Rect{0, 28, 1000, 670});
        Pump();
        page_->ShowWindow(true);
        page_->Activate(true);
    }
    void ExpectTheCameraShown() {
        EXPECT_TRUE(page_->GetButton(CWiFiCtrlWnd::IDC_CAPTURE_MODE).IsWindowVisible());
        EXPECT_TRUE(page_->GetButton(CWiFiCtrlWnd::IDC_CAMERA_MODE).IsWindowVisible());
        EXPECT_TRUE(page_->GetSizeList().IsWindowVisible());
        EXPECT_EQ(page_->GetSizeList().GetCount(), 2);
        EXPECT_EQ(page_->capacityText(), "321 | 01:00:00");
        EXPECT_EQ(page_->GetWarning(), nullptr);
    }
};

TEST_F(PageMadeAfterTheLinkTest, CameraThatNeverAnswersTheLiveView) {
    camera_.SetUnanswered({CameraCmd::LIVE_STREAM});
    ConnectThenMakePage();
    // The mode change waits for the live view in vain and says so.
    ASSERT_TRUE(PumpUntil([&] { return page_->ToastCount(resources::LoadResString(CWiFiCtrlWnd::kNoAnswerTextId)) >= 1; }));
    ASSERT_TRUE(PumpUntil([&] { return page_->GetBusyReasons() == 0; }));
    Pump();
    ExpectTheCameraShown();
    Screenshot(*page_, "page_made_after_the_link_no_live_view");
}

TEST_F(PageMadeAfterTheLinkTest, SoundCamera) {
    CAckTimeout::SetDelaysForTesting(100, 60000);  // every request is answered: none may time out on a busy machine
    ConnectThenMakePage();
    ASSERT_TRUE(PumpUntil([&] { return page_->params_replies > 0 && page_->GetBusyReasons() == 0; }));
    // The live view's stream of the camera's generation runs.
    EXPECT_TRUE(live_.WaitForRequests(1));
    Pump();
    ExpectTheCameraShown();
    EXPECT_EQ(page_->GetOsdStatus(), CWiFiCtrlWnd::OS_MovieIdle);
}

// The warning takes the main window's input, but the program can always be closed: by the window
// manager's close and by the main window's own close box under the veil (neither reached the main
// window; only Playback led out).
TEST_F(WiFiPageTest, WarningLeavesTheProgramClosable) {
    namespace wsi = platform::ui::window_system_input;
    page_->ShowWindow(true);
    page_->Activate(true);
    Pump();
    ASSERT_NE(page_->GetWarning(), nullptr);
    CWiFiWarning& veil = *page_->GetWarning();

    wsi::CloseRequest(*main_);
    Pump();
    EXPECT_EQ(main_->close_requests, 1);

    // A click on the veil elsewhere reaches nothing under it and brings the message to the top.
    const Rect box = main_->ClientToScreen(MainWnd::kCloseBox);
    wsi::Click(veil, Point{box.left - 200, box.top + 300});
    Pump();
    EXPECT_EQ(main_->close_requests, 1);
    ASSERT_EQ(page_->GetWarning(), &veil);
    // A click on the close box, which the veil covers.
    wsi::Click(veil, Point{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    Pump();
    EXPECT_EQ(main_->close_requests, 2);
    // A press there that is released elsewhere is no click.
    wsi::MouseDown(veil, Point{box.left + 2, box.top + 2});
    wsi::MouseUp(veil, Point{box.left - 100, box.top + 2});
    Pump();
    EXPECT_EQ(main_->close_requests, 2);
    EXPECT_EQ(page_->GetWarning(), &veil);
}
