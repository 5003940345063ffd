#pragma once
#include <cstdint>

#include "common/base/thread_base.h"

// kind 0: the camera is still processing (1000 ms without answer); kind 1: timed out (5000 ms).
// `connection`: the serial of the connection the packet went out on (CSocketWrapper). Called on
// the acknowledgement thread.
using AckTimerCB_t = void (*)(int kind, int command, uint32_t connection, void* owner);

// One acknowledgement wait, armed by the socket for every packet that opens an exchange.
struct AckWait_t {
    uint32_t active;  // 1 armed, 0 once an answer of its command came on its connection
    uint32_t command;
    AckTimerCB_t callback;
    void* owner;
    uint32_t connection;  // serial of the connection the packet was sent on
};

// A command together with its connection's serial, as ACKTO_RECEIVED carries it.
constexpr uint64_t AckKey(uint32_t connection, uint32_t command) {
    return (static_cast<uint64_t>(connection) << 32) | command;
}
static_assert(sizeof(uintptr_t) >= sizeof(uint64_t), "ACKTO_RECEIVED carries a 64-bit key");

inline constexpr uint32_t ACKTO_ARM = 0x8003;               // wParam: AckWait_t* (the thread's from then on)
inline constexpr uint32_t ACKTO_RECEIVED = 0x8004;          // wParam: AckKey of the received packet
inline constexpr uint32_t ACKTO_CHECK_PROCESSING = 0x8005;  // wParam: AckWait_t*
inline constexpr uint32_t ACKTO_CHECK_TIMEOUT = 0x8006;     // wParam: AckWait_t*

// The process-wide acknowledgement thread ("AckTimeout"): keeps the waits by connection and
// command and reports the ones that no packet of the same command on the same connection ended in
// time. At most one exists; the first camera link creates it and the destruction of a link's
// socket ends it.
class CAckTimeout : public CThreadBase {
public:
    CAckTimeout();
    ~CAckTimeout() override;

    // Creates and starts the process-wide instance when there is none.
    static void CreateInstance();
    // Stops and deletes the instance and empties the process-wide pointer (nothing when none).
    static void DestroyInstance();
    static bool Exists();

    // Posts to the instance; false (nothing posted) when there is none or the post failed. Posts
    // and DestroyInstance are serialised, so no post ever reaches a deleted thread.
    static bool PostToInstance(uint32_t message, uintptr_t wParam);

    // Arms a wait: posts ACKTO_ARM with a new record. False when nothing was armed.
    static bool Arm(uint32_t connection, uint32_t command, AckTimerCB_t callback, void* owner);
    // A packet of `command` arrived on that connection: posts ACKTO_RECEIVED.
    static bool Received(uint32_t connection, uint32_t command);

    // One-shot timer callbacks (timer thread): post the checks while the instance exists.
    static void _processingDueCBR(uint32_t key, void* param);
    static void _timeoutDueCBR(uint32_t key, void* param);

    // Test hook: the processing and the further time-out delays (1000 and 4000 ms); 0 restores.
    static void SetDelaysForTesting(uint32_t processing_ms, uint32_t timeout_ms);

protected:
    uint32_t threadProc(void* parameter) override;
};
