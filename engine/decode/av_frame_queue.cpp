/*
 * Keeps owned frames in a vector that fills at the back and can be emptied from either end: the
 * front gives the order of arrival, the back the reverse.
 */
#include "engine/decode/av_frame_queue.h"

#include <new>

CAVFrameQueue::CAVFrameQueue() { m_frames.reserve(m_capacity); }

CAVFrameQueue::~CAVFrameQueue() = default;

bool CAVFrameQueue::Push(FramePtr frame) {
    if (!frame) return false;
    try {
        if (m_frames.size() >= m_capacity) {
            m_frames.reserve(static_cast<size_t>(m_capacity) + m_growthStep);
            // Follows reserve, so that a failed growth leaves the figure as it was; the first
            // growth takes it from 130 to 258.
            m_capacity += m_growthStep;
        }
        m_frames.push_back(std::move(frame));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CAVFrameQueue::PopBack(FramePtr& out) {
    if (m_frames.empty()) return false;
    out = std::move(m_frames.back());
    m_frames.pop_back();
    return true;
}

bool CAVFrameQueue::PopFront(FramePtr& out) {
    if (m_frames.empty()) return false;
    out = std::move(m_frames.front());
    // Moves every later pointer down one place; the picture data itself stays where it is.
    m_frames.erase(m_frames.begin());
    return true;
}

void CAVFrameQueue::Clear() { m_frames.clear(); }

AVFrame* CAVFrameQueue::Back() { return m_frames.empty() ? nullptr : m_frames.back().get(); }
AVFrame* CAVFrameQueue::Front() { return m_frames.empty() ? nullptr : m_frames.front().get(); }
uint32_t CAVFrameQueue::GetCount() const { return static_cast<uint32_t>(m_frames.size()); }
