#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/render/enque_stop.h"
#include "app/render/frame_info.h"
#include "app/render/lens_stats.h"
#include "app/render/source_desc.h"
#include "platform/base/event.h"
#include "platform/base/recursive_mutex.h"
#include "platform/gfx/device.h"

// Render information of one queued frame: handed to the producer to fill, copied out to the consumer.
struct TexItemInfo_t {
    qivexputil::FrameInfo_t frame;
    LensStats_t lensStats;  // two-lens sources; all zero otherwise
};

// The ring of source textures between the threads that produce frames and the render thread that
// draws them (five items by default). A producer reserves the next free item (BeginEnque), writes
// the picture into its dynamic textures (Map/Unmap, any thread) and its info, and ends (EndEnque);
// the render thread takes the oldest item (BeginDeque), copies its textures with the device and
// ends (EndDeque). Several producers are served one at a time; one consumer.
//
// Item textures by FrameKind: 0 one R8G8B8A8 texture of the size; 1 and 2 (4:2:0) an R8 Y plane
// and R8 U and V planes of half width and half height; 3 (4:2:2) chroma of half width and full
// height (halves rounded down). Other kinds have no textures.
//
// Threads and locks: Begin and End of one enqueue (or dequeue) run on one thread. Locks are taken
// in one order (enqueue or dequeue mutex, then state mutex). Waits have no time-out and log
// "Waiting:0x%08X" at level 1 every 5000 ms. A producer whose reservation fills the ring (or meets
// the item being read) stalls until a dequeue ends; a consumer that takes the item still being
// written waits until its enqueue ends, and only then copies its info. Initialize, SetQueSize and
// the destructor cancel a producer stalled in BeginEnque: it returns false with null outputs (and
// must still call EndEnque), so the render thread can re-create the ring while a producer waits.
// So do the producer's own stop (a CEnqueStop given to BeginEnque) and CancelEnqueWaits, for a
// ring that nothing will empty any more.
class CTextureQue {
public:
    using TexturePtr = std::shared_ptr<platform::gfx::Texture2D>;

    CTextureQue();
    // Cancels a stalled producer and waits until no enqueue or dequeue is in progress. No thread may
    // call into the ring once the destructor has started, other than to finish (EndEnque/EndDeque).
    virtual ~CTextureQue();
    CTextureQue(const CTextureQue&) = delete;
    CTextureQue& operator=(const CTextureQue&) = delete;

    // (Re)creates every item's textures for the kind and size and empties the ring. S_OK, or the
    // first creation failure (recorded as "CTextureQue::Initialize"), with all textures released.
    virtual HRESULT Initialize(int32_t frameKind, const Size_t& size);
    virtual void SetDevice(platform::gfx::Device* device);  // not owned; render thread
    // Empties the ring (read index and count 0). Not used by the renderer.
    virtual void Flush();

    // Reserves the next free item and hands out its textures and a pointer to its info (each only
    // when its pointer is given). True when an item is reserved; false (outputs null) when the wait
    // for room was cancelled: the ring re-created or torn down, CancelEnqueWaits, or a stop
    // requested of `stop` (may be null). Textures are null when the ring has none. EndEnque must
    // follow on the same thread whatever the result.
    virtual bool BeginEnque(TexturePtr* y, TexturePtr* u, TexturePtr* v, TexItemInfo_t** info,
                            CEnqueStop* stop = nullptr);
    virtual bool BeginEnque(TexturePtr* rgba, TexItemInfo_t** info, CEnqueStop* stop = nullptr);
    virtual void EndEnque();
    // Takes the oldest item: hands out its textures and copies its info into infoOut. False (outputs
    // untouched) when the ring is empty or a dequeue is in progress. EndDeque must follow on the same
    // thread whatever the result; the textures stay the item's until then.
    virtual bool BeginDeque(TexturePtr* y, TexturePtr* u, TexturePtr* v, TexItemInfo_t* infoOut);
    virtual bool BeginDeque(TexturePtr* rgba, TexItemInfo_t* infoOut);
    virtual void EndDeque();

    // From now on no producer waits for room: one waiting now, and any later one that finds the
    // ring full, gives its item back and reports none. For good; for an owner whose consumer takes
    // no more items. Any thread.
    void CancelEnqueWaits();

    virtual bool IsQueFull();
    virtual int32_t GetQueSize();
    // Resizes the ring, dropping what was queued; true when the length changed. Lengths below 1
    // are refused (false).
    virtual bool SetQueSize(int32_t length);
    virtual int32_t GetItemNum();

    int32_t GetFrameKind();
    Size_t GetTextureSize();
    // Length of one wait slice before "Waiting" is logged (5000 ms; for tests).
    void SetWaitSliceForTesting(uint32_t slice_ms) { m_waitSliceMs = slice_ms; }

protected:
    struct TexQueItem_t {
        TexturePtr textures[3];
        TexItemInfo_t info;
    };

    virtual void releaseTextures();
    // Waits for the object without a time-out, logging every slice; WAIT_OBJECT_0 once it is had.
    virtual uint32_t Wait(platform::Waitable* handle, const char* function, int line);

private:
    friend class CEnqueStop;

    bool beginEnque(TexturePtr* out[3], TexItemInfo_t** info, CEnqueStop* stop);
    bool beginDeque(TexturePtr* out[3], TexItemInfo_t* infoOut);
    HRESULT initializeLocked(int32_t frameKind, const Size_t& size);
    void releaseTexturesLocked();
    // Start and end of a re-creation: while it lasts, a producer stalled for room (or about to
    // stall) gives up its reservation, so the enqueue mutex comes free.
    void beginReset();
    void endReset();
    // Wakes a producer waiting for room, to look again whether its wait is over.
    void wakeProducer() { m_hDequeued.Set(); }

    platform::Event m_hEnqueued{platform::Event::Reset::Auto, false};
    platform::Event m_hDequeued{platform::Event::Reset::Auto, false};
    platform::RecursiveMutex m_hStateMutex;
    platform::RecursiveMutex m_hEnqueMutex;
    platform::RecursiveMutex m_hDequeMutex;
    Size_t m_szTexture;
    int32_t m_nFrameKind = -1;
    platform::gfx::Device* m_pDevice = nullptr;
    int32_t m_nLength = 5;
    int32_t m_nReadIndex = 0;
    int32_t m_nCount = 0;
    int32_t m_nEnqueSlot = -1;
    int32_t m_nDequeSlot = -1;
    std::vector<TexQueItem_t> m_items;
    // Ended enqueues and dequeues, counted under the state mutex: the waits test these, so that a
    // signal given before a waiter starts waiting is not lost.
    uint32_t m_nEnqueEnds = 0;
    uint32_t m_nDequeEnds = 0;
    // > 0 while the ring is re-created or torn down, and for good after CancelEnqueWaits
    std::atomic<int32_t> m_nResetting{0};
    std::atomic<bool> m_bWaitsCancelled{false};  // CancelEnqueWaits was called
    std::atomic<uint32_t> m_waitSliceMs{5000};
};
