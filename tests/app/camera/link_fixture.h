#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/camera/ack_timeout.h"
#include "app/camera/camera_protocol.h"
#include "app/camera/heart_beat_thread.h"
#include "app/camera/packet_rx.h"
#include "app/camera/socket_wrapper.h"
#include "app/camera/wifi_base.h"
#include "app/camera/wifi_mk1.h"
#include "app/camera/wifi_mk3.h"
#include "camera_test_util.h"
#include "platform/base/clock.h"
#include "platform/net/testing/tcp_listener.h"
#include "tools/camera_sim/camera_simulator.h"

// What the link told its owner and the requesters, with copies of the records.
struct LinkNotice {
    int code = 0;
    int kind = 0;
    bool has_status = false;
    DscStatus_t status{};
};
struct ParamsNotice {
    int code = 0;
    DscParams_t params{};
};
struct ConnectResult {
    int result = 0;
    DscParams_t params{};
    DscStatus_t status{};
    std::string key;
};
template <typename Record>
struct Completion {
    int code = 0;
    bool has_record = false;
    Record record{};
};
struct PlainCompletion {
    int code = 0;
};

// A link of one camera generation connected to a simulated camera on 127.0.0.1. The processing
// check of an acknowledgement comes after 100 ms and its time-out 1900 ms later: the simulated
// camera answers on threads of its own, which a busy machine may hold up for a while, and an
// answer that comes late must not meet a time-out. A test that waits for a camera's silence
// shortens them (ShortTimeOuts). Heartbeat ticks are 1000 ms unless a test changes them.
class LinkTest : public ::testing::Test {
protected:
    static constexpr uint32_t kProcessingCheckMs = 100;
    static constexpr uint32_t kAnsweredTimeOutMs = 1900;

    void SetUp() override {
        CAckTimeout::SetDelaysForTesting(kProcessingCheckMs, kAnsweredTimeOutMs);
        CPacketRX::SetSelectTimeoutForTesting(100);
        CSocketWrapper::SetRetryPauseForTesting(1);
        status_element_.assign(224, 0);
        for (size_t i = 0; i < 224; ++i) status_element_[i] = static_cast<uint8_t>(i);
        parameter_elements_ = {CameraSimulator::Bytes(32, 0x10, 10), CameraSimulator::Bytes(4, 0x28, 28)};
    }
    void TearDown() override {
        link_.reset();
        CAckTimeout::SetDelaysForTesting(0, 0);
        CPacketRX::SetSelectTimeoutForTesting(0);
        CSocketWrapper::SetRetryPauseForTesting(0);
        CSocketWrapper::SetSendTimeoutForTesting(0);
        CHeartBeatThread::SetTickForTesting(0);
        CWiFiBase::SetReconnectDelayUnitForTesting(0);
        CWiFiBase::SetClockForTesting(nullptr);
    }

    // Time-outs of 100 + 300 ms, for a test that waits for one: only requests the camera leaves
    // unanswered may be sent while they apply.
    static void ShortTimeOuts() { CAckTimeout::SetDelaysForTesting(100, 300); }

    template <typename Link>
    void CreateLink() {
        link_ = std::make_unique<Link>(&OnNotify, &OnParamsChanged, this);
    }

    // Connects with a camera that answers the handshake; waits for its result.
    ConnectResult ConnectWithHandshake(const std::string& key = "KEY-0123456789-ABCDEFGH") {
        camera_.SetResponder(CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, key));
        EXPECT_EQ(link_->ConnectToServer(camera_.Port(), "127.0.0.1", &OnConnect, this), 0);
        EXPECT_TRUE(camera_.Accept());
        ConnectResult result;
        EXPECT_TRUE(connects_.Pop(&result));
        camera_.SetResponder(nullptr);
        return result;
    }

    // Starts over with a fresh link of the third (else first) generation and connects it to
    // `camera`, which answers through `responder`; the handshake's result.
    ConnectResult ConnectFresh(bool third, CameraSimulator& camera, CameraSimulator::Responder responder) {
        TearDown();
        SetUp();
        if (third) {
            CreateLink<CWiFiMk3>();
        } else {
            CreateLink<CWiFiMk1>();
        }
        camera.SetResponder(std::move(responder));
        EXPECT_EQ(link_->ConnectToServer(camera.Port(), "127.0.0.1", &OnConnect, this), 0);
        EXPECT_TRUE(camera.Accept());
        ConnectResult result;
        result.result = 0x7FFFFFFF;  // none came
        EXPECT_TRUE(connects_.Pop(&result));
        return result;
    }

    // Drops what the camera has received so far.
    void DrainCamera() {
        while (camera_.NextPacket(nullptr, 0)) {
        }
    }

    // The next notice of that kind, skipping others.
    bool NextNotice(int kind, LinkNotice* notice, int timeout_ms = 5000) {
        LinkNotice next;
        while (notices_.Pop(&next, timeout_ms)) {
            if (next.kind == kind) {
                if (notice != nullptr) *notice = next;
                return true;
            }
        }
        return false;
    }

    static void OnNotify(int code, int kind, const DscStatus_t* status, void* owner) {
        LinkNotice notice{code, kind, status != nullptr, status != nullptr ? *status : DscStatus_t{}};
        static_cast<LinkTest*>(owner)->notices_.Push(notice);
    }
    static void OnParamsChanged(int code, const DscParams_t* params, void* owner) {
        static_cast<LinkTest*>(owner)->param_changes_.Push(ParamsNotice{code, *params});
    }
    static void OnConnect(int result, const DscParams_t* params, const DscStatus_t* status, const char* key,
                          void* user) {
        static_cast<LinkTest*>(user)->connects_.Push(ConnectResult{result, *params, *status, key});
    }
    static void OnPlain(int code, void* user) { static_cast<LinkTest*>(user)->plain_.Push(PlainCompletion{code}); }
    template <typename Record>
    static void OnRecord(int code, const Record* record, void* user);

    CameraSimulator camera_;
    std::unique_ptr<CWiFiBase> link_;
    std::vector<uint8_t> status_element_;
    std::vector<CameraSimulator::Element> parameter_elements_;
    EventQueue<LinkNotice> notices_;
    EventQueue<ParamsNotice> param_changes_;
    EventQueue<ConnectResult> connects_;
    EventQueue<PlainCompletion> plain_;
    EventQueue<Completion<DscParams_t>> params_done_;
    EventQueue<Completion<DscStatus_t>> status_done_;
    EventQueue<Completion<Profile_t>> profile_done_;
    EventQueue<Completion<LVParam_t>> lv_done_;
    EventQueue<Completion<DscKey_t>> key_done_;
};

template <typename Record>
void LinkTest::OnRecord(int code, const Record* record, void* user) {
    auto* test = static_cast<LinkTest*>(user);
    Completion<Record> done{code, record != nullptr, record != nullptr ? *record : Record{}};
    if constexpr (std::is_same_v<Record, DscParams_t>) test->params_done_.Push(done);
    if constexpr (std::is_same_v<Record, DscStatus_t>) test->status_done_.Push(done);
    if constexpr (std::is_same_v<Record, Profile_t>) test->profile_done_.Push(done);
    if constexpr (std::is_same_v<Record, LVParam_t>) test->lv_done_.Push(done);
    if constexpr (std::is_same_v<Record, DscKey_t>) test->key_done_.Push(done);
}
