#pragma once
#include <cstdint>
#include <functional>
#include <memory>

// The main program's end of the engine's shared-memory "Decode" queue, as the render thread and the
// frame producers use it. The queue itself lives in common/ipc (CDecodeMBQ); the program installs a
// factory that opens it (SetDecodeQueueFactory), so the renderer does not depend on the transport
// and tests may hand in their own queue.
//
// Threads: producers dequeue on their own threads; the render thread flushes and re-lays the queue.
// A dequeue holds the queue's dequeue lock from BeginDeque to EndDeque, and Flush waits for it.
class IDecodeQueue {
public:
    virtual ~IDecodeQueue() = default;
    // The oldest item (a FrmHdr_t followed by the planes and the sound), or null when there is none.
    // itemSize receives the item size. EndDeque must follow whatever the result.
    virtual uint8_t* BeginDeque(uint32_t* itemSize) = 0;
    virtual void EndDeque() = 0;
    // Empties the queue; waits until the current producer and consumer have ended.
    virtual void Flush() = 0;
    // Re-lays the queue for large (or normal) items; the queue's own result.
    virtual int Restructure(bool large) = 0;
};

// Opens the queue of the owner (the main program's process identifier); null when it cannot.
using DecodeQueueFactory = std::function<std::unique_ptr<IDecodeQueue>(uint32_t ownerId)>;

// The factory that GetRenderThread uses when it builds the render thread. Without one the render
// thread has no Decode queue: dequeues find nothing, flushes do nothing. Call before the first
// GetRenderThread.
void SetDecodeQueueFactory(DecodeQueueFactory factory);
const DecodeQueueFactory& GetDecodeQueueFactory();
