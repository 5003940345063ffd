#pragma once
#include <cstdint>
#include <vector>

#include "engine/decode/ffmpeg_handles.h"

// First-in first-out list of decoded FFmpeg frames, owned while inside; room starts at 130
// and grows by 128. Not locked: one thread at a time.
class CAVFrameQueue {
public:
    CAVFrameQueue();
    virtual ~CAVFrameQueue();
    CAVFrameQueue(const CAVFrameQueue&) = delete;
    CAVFrameQueue& operator=(const CAVFrameQueue&) = delete;

    // Takes the frame; false (frame freed) when it is null or the room cannot grow.
    virtual bool Push(FramePtr frame);
    // Newest / oldest frame out of the queue; false and `out` untouched when empty.
    virtual bool PopBack(FramePtr& out);
    virtual bool PopFront(FramePtr& out);
    virtual void Clear();
    // Newest / oldest frame, still owned by the queue; null when empty.
    virtual AVFrame* Back();
    virtual AVFrame* Front();
    virtual uint32_t GetCount() const;

    uint32_t Capacity() const { return m_capacity; }

private:
    uint32_t m_capacity = 130;
    uint32_t m_growthStep = 128;
    std::vector<FramePtr> m_frames;  // oldest first
};
