#pragma once
#include <cstdint>

namespace platform {

// Thread message queues, as worker threads use them: any thread may post a message to a thread
// that owns a queue; the owner takes its messages in order, blocking while there is none.
using ThreadId = uint32_t;

struct ThreadMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    uintptr_t lParam = 0;
};

// Identifier of the calling thread (the kernel's thread id; never 0).
ThreadId CurrentThreadId();

// Creates the calling thread's queue when it has none yet. A queue lives until its thread ends;
// messages still in it then are dropped (their records are not freed).
void EnsureMessageQueue();

// Removes the calling thread's queue at once, as the thread's end would: posts to it fail from
// now on and messages still in it are dropped. A later call that needs a queue creates a new one.
void CloseMessageQueue();

// Appends a message to the queue of thread `target`. False when that thread has no queue (it never
// made one, or it ended): nothing was delivered and wParam's record is still the caller's.
bool PostThreadMessage(ThreadId target, uint32_t message, uintptr_t wParam, uintptr_t lParam);

// Takes the next message of the calling thread's queue (creating the queue when needed), waiting
// for one without limit. WM_QUIT arrives as an ordinary message (0x0012). Returns true.
bool GetMessage(ThreadMessage& out);

// Like GetMessage but waits at most timeout_ms; false when none arrived in time.
bool GetMessageTimeout(ThreadMessage& out, uint32_t timeout_ms);

// Looks at the next message without waiting (creating the queue when needed); false when the
// queue is empty. With remove the message is taken out of the queue.
bool PeekMessage(ThreadMessage& out, bool remove);

}  // namespace platform
