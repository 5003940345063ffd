/*
 * Runs the network observer against a scripted Wi-Fi state in place of the system's. The fixture
 * installs a factory that opens the script, and the observer's callback puts its reports into a
 * queue that the tests pop. A test changes the script, then waits either for a report or for the
 * script's query count to rise; the count proves that a check took place before the test claims
 * that nothing was reported. The factory has to be set before the observer starts, and the
 * observer stopped before the fixture goes.
 */
#include "app/camera/network_observer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera_test_util.h"
#include "platform/base/clock.h"
#include "platform/net/testing/network_observer_script.h"

namespace {

// has_ssid tells a null name from an empty one, which the string alone could not.
struct StateReport {
    int connected = 0;
    bool has_ssid = false;
    std::string ssid;
};

class CNetworkObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetNetworkObserverFactoryForTesting([this] { return script_.Open(); });
    }
    void TearDown() override {
        // Stopping comes first: reports_ is declared last and so destroyed first, and a running
        // observer thread could still push into it.
        observer_.Stop();
        platform::SetNetworkObserverFactoryForTesting(nullptr);
    }

    void StartObserver() {
        auto* param = new NetworkObserverParam_t{&OnState, this};
        ASSERT_TRUE(observer_.Start(param));
        ASSERT_TRUE(observer_.PostMsg(NO_CHECK, 0));
    }

    // Waits until the observer has read the Wi-Fi state `count` times in all (bounded at a minute).
    bool WaitForQueries(int count) {
        for (int i = 0; i < 6000 && script_.QueryCount() < count; ++i) platform::SleepMs(10);
        // Asks once more, so a query made during the last sleep still counts.
        return script_.QueryCount() >= count;
    }

    static void OnState(int connected, const char* ssid, void* user) {
        // The name is copied into a string during the callback, so the report does not depend on
        // the pointer afterwards.
        static_cast<CNetworkObserverTest*>(user)->reports_.Push(
            StateReport{connected, ssid != nullptr, ssid != nullptr ? ssid : ""});
    }

    platform::NetworkObserverScript script_;
    CNetworkObserver observer_;
    EventQueue<StateReport> reports_;
};

TEST_F(CNetworkObserverTest, JoiningAndLeavingACameraNetworkAreReportedOnce) {
    StartObserver();
    ASSERT_TRUE(WaitForQueries(1));  // the first check finds no network
    EXPECT_FALSE(reports_.Pop(nullptr, 0));

    LogCapture log;
    script_.Join("ORVIKA_QV110_0001");
    StateReport report;
    ASSERT_TRUE(reports_.Pop(&report));
    EXPECT_EQ(report.connected, 1);
    EXPECT_EQ(report.ssid, "ORVIKA_QV110_0001");
    EXPECT_EQ(log.Count("SSID:ORVIKA_QV110_0001\n"), 1u);

    // An address change that leaves the camera network joined: checked, not reported.
    const int checks = script_.QueryCount();
    script_.SignalAddressChange();
    ASSERT_TRUE(WaitForQueries(checks + 1));
    // The count rises when the state is read, before any report could follow, so the queue is
    // given another 100 ms.
    EXPECT_FALSE(reports_.Pop(nullptr, 100));

    // The brand word in lower case is not a camera network: that is leaving, reported once.
    script_.Join("orvika_qv110_0001");
    ASSERT_TRUE(reports_.Pop(&report));
    EXPECT_EQ(report.connected, 0);
    EXPECT_FALSE(report.has_ssid);
    // Read before Leave: a count taken afterwards might already include the check that Leave
    // causes, and the wait would be for one more.
    const int before_leaving = script_.QueryCount();
    script_.Leave();
    ASSERT_TRUE(WaitForQueries(before_leaving + 1));
    EXPECT_FALSE(reports_.Pop(nullptr, 100));
}

// With several interfaces the last associated one wins even if an earlier one is a camera:
// ORVIKA_1 followed by Home is not connected. A name is cut at 31 characters, which leaves a place
// for the closing zero, or at a zero byte inside it.
TEST_F(CNetworkObserverTest, TheConnectedInterfacesDecideAndTheSsidIsCut) {
    using State = platform::WifiInterfaceState;
    const std::string long_ssid = "ORVIKA" + std::string(26, 'x');  // 32 bytes, as long as 802.11 allows
    const struct {
        const char* name;
        std::vector<State> interfaces;
        bool available;
        bool connected;
        std::string ssid;
    } cases[] = {
        {"word inside", {{"wlan0", true, "MyORVIKAcam"}}, true, true, "MyORVIKAcam"},
        {"lower case", {{"wlan0", true, "orvika_1"}}, true, false, ""},
        {"not associated", {{"wlan0", false, "ORVIKA_1"}}, true, false, ""},
        {"32-byte SSID", {{"wlan0", true, long_ssid}}, true, true, long_ssid.substr(0, 31)},
        {"SSID with a zero byte", {{"wlan0", true, std::string("ORVIKA\0hidden", 13)}}, true, true, "ORVIKA"},
        {"last connected one decides", {{"wlan0", true, "ORVIKA_1"}, {"wlan1", true, "Home"}}, true, false, ""},
        {"last connected one decides, camera", {{"wlan0", true, "Home"}, {"wlan1", true, "ORVIKA_2"}}, true, true,
         "ORVIKA_2"},
        {"no Wi-Fi service", {{"wlan0", true, "ORVIKA_1"}}, false, false, ""},
    };
    // No message is posted here, since the cases call isDVConnected directly from the test thread.
    ASSERT_TRUE(observer_.Start(new NetworkObserverParam_t{&OnState, this}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_.SetInterfaces(c.interfaces);
        script_.SetAvailable(c.available);
        char ssid[CNetworkObserver::kSsidBufferSize];
        // Filled with a visible character, so a missing closing zero or a name left from the case
        // before would show in the comparison.
        std::memset(ssid, '#', sizeof(ssid));
        EXPECT_EQ(observer_.isDVConnected(ssid), c.connected);
        if (c.connected) {
            EXPECT_EQ(std::string(ssid), c.ssid);
        }
    }
}

TEST_F(CNetworkObserverTest, StopEndsAPendingWait) {
    // Ten minutes, set before the start, so a Stop that waited for the address wait to run out
    // could not go unnoticed.
    CNetworkObserver::SetAddressWaitForTesting(600000);
    StartObserver();
    ASSERT_TRUE(WaitForQueries(1));
    // The thread now waits for an address change; stopping must not wait that out.
    EXPECT_TRUE(observer_.Stop());
    CNetworkObserver::SetAddressWaitForTesting(0);
}

}  // namespace
