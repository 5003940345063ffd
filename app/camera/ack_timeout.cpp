#include "app/camera/ack_timeout.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "app/camera/camera_protocol.h"
#include "app/camera/one_shot_timer.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {

constexpr uint32_t kProcessingDelayMs = 1000;
constexpr uint32_t kTimeoutDelayMs = 4000;

std::atomic<uint32_t> g_processing_delay_ms{kProcessingDelayMs};
std::atomic<uint32_t> g_timeout_delay_ms{kTimeoutDelayMs};

std::mutex g_instance_lock;  // guards g_instance and every post through it
CAckTimeout* g_instance = nullptr;

uint32_t AddressValue(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

}  // namespace

CAckTimeout::CAckTimeout() : CThreadBase("AckTimeout") {}

CAckTimeout::~CAckTimeout() { Stop(); }

void CAckTimeout::CreateInstance() {
    std::lock_guard<std::mutex> guard(g_instance_lock);
    if (g_instance != nullptr) return;
    auto created = std::make_unique<CAckTimeout>();
    if (!created->Start(nullptr)) return;
    g_instance = created.release();
}

void CAckTimeout::DestroyInstance() {
    CAckTimeout* instance = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_instance_lock);
        instance = g_instance;
        g_instance = nullptr;
    }
    if (instance == nullptr) return;
    instance->Stop();
    delete instance;
}

bool CAckTimeout::Exists() {
    std::lock_guard<std::mutex> guard(g_instance_lock);
    return g_instance != nullptr;
}

bool CAckTimeout::PostToInstance(uint32_t message, uintptr_t wParam) {
    std::lock_guard<std::mutex> guard(g_instance_lock);
    return g_instance != nullptr && g_instance->PostMsg(message, wParam);
}

bool CAckTimeout::Arm(uint32_t connection, uint32_t command, AckTimerCB_t callback, void* owner) {
    auto wait = std::make_unique<AckWait_t>(AckWait_t{1, command, callback, owner, connection});
    if (!PostToInstance(ACKTO_ARM, reinterpret_cast<uintptr_t>(wait.get()))) return false;
    wait.release();  // the acknowledgement thread's now
    return true;
}

bool CAckTimeout::Received(uint32_t connection, uint32_t command) {
    return PostToInstance(ACKTO_RECEIVED, static_cast<uintptr_t>(AckKey(connection, command)));
}

void CAckTimeout::_processingDueCBR(uint32_t key, void* param) {
    PostToInstance(ACKTO_CHECK_PROCESSING, reinterpret_cast<uintptr_t>(param));
}

void CAckTimeout::_timeoutDueCBR(uint32_t key, void* param) {
    PostToInstance(ACKTO_CHECK_TIMEOUT, reinterpret_cast<uintptr_t>(param));
}

void CAckTimeout::SetDelaysForTesting(uint32_t processing_ms, uint32_t timeout_ms) {
    g_processing_delay_ms.store(processing_ms != 0 ? processing_ms : kProcessingDelayMs);
    g_timeout_delay_ms.store(timeout_ms != 0 ? timeout_ms : kTimeoutDelayMs);
}

uint32_t CAckTimeout::threadProc(void* parameter) {
    // By connection and command: an answer on a new connection does not end a wait of an earlier
    // one, whose own time-out then still tells its owner which connection it belonged to.
    std::map<uint64_t, AckWait_t*> waits;
    // Every record armed on this thread, also those replaced in `waits`, until its last check.
    // A check carrying a record that is not here (one of an earlier instance, which the timer
    // still held) is ignored.
    std::unordered_map<AckWait_t*, std::unique_ptr<AckWait_t>> owned;

    const auto release = [&](AckWait_t* wait) {
        // Only the record's own entry goes: a newer wait of the same command stays armed, so that
        // its answer still ends it.
        const auto found = waits.find(AckKey(wait->connection, wait->command));
        if (found != waits.end() && found->second == wait) waits.erase(found);
        owned.erase(wait);
    };

    ServeMessages([&](uint32_t message, uintptr_t wParam) {
        auto* wait = reinterpret_cast<AckWait_t*>(wParam);
        switch (message) {
            case ACKTO_ARM:
                if (wait == nullptr) break;
                owned[wait] = std::unique_ptr<AckWait_t>(wait);
                waits[AckKey(wait->connection, wait->command)] = wait;
                TimerSchedule(g_processing_delay_ms.load(), &CAckTimeout::_processingDueCBR, wait);
                break;
            case ACKTO_RECEIVED: {
                const auto key = static_cast<uint64_t>(wParam);
                if (static_cast<uint32_t>(key) == 0) break;
                const auto found = waits.find(key);
                if (found != waits.end()) found->second->active = 0;
                break;
            }
            case ACKTO_CHECK_PROCESSING:
                if (owned.count(wait) == 0) break;
                if (wait->active != 0) {
                    if (wait->callback != nullptr) {
                        LogPrint(1, QIV_HERE, "[%X]Processing(%s)\n", AddressValue(wait),
                                 commandName(wait->command).c_str());
                        wait->callback(0, static_cast<int>(wait->command), wait->connection, wait->owner);
                    }
                    TimerSchedule(g_timeout_delay_ms.load(), &CAckTimeout::_timeoutDueCBR, wait);
                } else {
                    release(wait);
                }
                break;
            case ACKTO_CHECK_TIMEOUT:
                if (owned.count(wait) == 0) break;
                if (wait->active != 0 && wait->callback != nullptr) {
                    LogPrint(1, QIV_HERE, "[%X]Timeout(%s)\n", AddressValue(wait), commandName(wait->command).c_str());
                    wait->callback(1, static_cast<int>(wait->command), wait->connection, wait->owner);
                }
                release(wait);
                break;
            default:
                break;
        }
        return AfterMessage::kGoOn;
    });
    return 0;
}
