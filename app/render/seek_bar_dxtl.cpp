/*
 * Turns presses and drags on the seek bar into a position and two marks, kept here as percentages,
 * and posts the changes to the render thread, which draws them. PlaceInBar must come first: it
 * sets the drawn rectangle and fetches the hit rectangle that the mouse code measures against. A
 * press then sets m_dragMode, TrackMouse reads it to decide what the pointer moves, and button-up
 * or hiding the bar clears it.
 */
#include "app/render/seek_bar_dxtl.h"

#include <algorithm>

#include "app/render/render_thread.h"
#include "common/base/qiv_exception.h"

using platform::ui::Point;

namespace {

// which is 1 for the start mark and 0 for the end mark; value is a percentage, hence the total of
// 100.
void postMark(int which, int value) {
    holderutil::PostNew(RTM_PB_SET_MARK, ProgressMarkMsg_t{which, ProgressPos_t{value, 100}});
}

// The pixels are released as uint8_t arrays, so whatever fills images[].pixels must allocate them
// that way.
void deleteBarImages(uintptr_t p) {
    auto* images = reinterpret_cast<ProgressBarImages_t*>(p);
    for (OverlayImage_t& image : images->images) delete[] static_cast<uint8_t*>(image.pixels);
    delete images;
}

}  // namespace

// A failure is thrown only to be logged here; the caller sees FALSE and leaves the digit slot
// unfilled.
BOOL CSeekBarDXTL::createNumberResource(CHolderOwner* owner, HolderPicture_t* strip) {
    try {
        if (!owner || !owner->BuildDigitStrip(strip) || strip->width < 11 || strip->height < 1)
            throw SetException("CSeekBarDXTL::createNumberResource", __LINE__, 0);
    } catch (const CQivException& e) {
        LogException(e);
        return FALSE;
    }
    return TRUE;
}

BOOL CSeekBarDXTL::CreateInBar(CHolderOwner* owner, const RECT* bar) {
    if (!owner) return FALSE;
    // Knob, start mark, end mark, digit strip, point bookmark, range bookmark, second-style range.
    static const int kIds[7] = {537, 559, 558, 0, 620, 621, 622};
    auto* record = new ProgressBarImages_t;
    record->layout = m_layout;
    for (int i = 0; i < 7; ++i) {
        HolderPicture_t picture;
        const bool made = i == CDxProgressBar::Digits ? createNumberResource(owner, &picture) != FALSE
                                                      : owner->LoadPicture(kIds[i], &picture);
        // A picture that cannot be made is skipped; the rest are still sent and the bar is still
        // created.
        if (!made) continue;
        record->images[i].pixels = holderutil::CopyOut(picture);
        record->images[i].width = picture.width;
        record->images[i].height = picture.height;
    }
    // Posted before PlaceInBar, so the render thread has the bar's pictures before it is told to
    // move it.
    holderutil::Post(RTM_PB_CREATE, reinterpret_cast<uintptr_t>(record), &deleteBarImages);
    m_pOwner = owner;
    if (bar) PlaceInBar(bar);
    return TRUE;
}

BOOL CSeekBarDXTL::PlaceInBar(const RECT* bar) {
    if (!bar) return FALSE;
    // A strip 3 pixels high just above the bar and 30 wider on both sides: a bar from x 100 to 900
    // with top 500 gives {70, 492, 930, 495}.
    m_rect = RECT{bar->left - 30, bar->top - 8, bar->right + 30, bar->top - 5};
    holderutil::PostNew(RTM_PB_MOVE, m_rect);
    // Answered after the move above: the render thread handles its messages in order.
    CRenderThread::Send(RTM_PB_GET_HIT_RECT, &m_hitRect);
    return TRUE;
}

BOOL CSeekBarDXTL::SetVisibleEx(int show, int interactive) {
    holderutil::Post(RTM_PB_SHOW, show ? 1 : 0, nullptr);
    // A bar that is not on screen takes no click (a photo's hidden bar must not start a seek),
    // and a drag of it ends with it.
    m_bInteractive = show ? interactive : 0;
    if (!m_bInteractive) m_dragMode = 0;
    return TRUE;
}

BOOL CSeekBarDXTL::OnLButtonUp(const Point*) {
    if (!m_bVisible) return FALSE;
    m_dragMode = 0;
    return TRUE;
}

// Multiplies before dividing to keep precision: 100 pixels into a width of 202 is 10100 / 202 =
// bucket 50. The result is not clamped, so a pointer outside the rectangle can give a value below
// 0 or above 100.
bool CSeekBarDXTL::bucketAt(int clientX, int* bucket) const {
    const int width = m_hitRect.right - m_hitRect.left;
    if (width <= 0) return false;
    *bucket = (clientX - m_hitRect.left) * 101 / width;
    return true;
}

// pt is compared with client rectangles shifted by the owner's origin. The marks are tried first,
// and only on their exact bucket; any other press near the bar becomes a seek through Notify.
BOOL CSeekBarDXTL::OnLButtonDown(const Point* pt, PlayCtrlClickCB cb, void* context) {
    if (!m_bVisible || !m_bInteractive || !GetOwner() || !pt) return FALSE;
    const Point origin = m_pOwner->ClientOrigin();
    const RECT hit = holderutil::Offset(m_hitRect, origin.x, origin.y);
    int bucket = 0;
    if (holderutil::Contains(hit, *pt) && bucketAt(pt->x - origin.x, &bucket)) {
        if (bucket == m_start) {
            m_dragMode = 1;
            return TRUE;
        }
        if (bucket == m_end) {
            m_dragMode = 2;
            return TRUE;
        }
    }
    // Not placed yet: no bar to press on.
    if (m_rect.right - m_rect.left <= 0) return FALSE;
    // The 3-pixel strip is too thin to hit, so the press area grows to 28 pixels high (20 above, 5
    // below).
    const RECT widened = holderutil::Offset(RECT{m_rect.left - 5, m_rect.top - 20, m_rect.right + 5, m_rect.bottom + 5},
                                            origin.x, origin.y);
    if (!holderutil::Contains(widened, *pt)) return FALSE;
    const Point relative{pt->x - widened.left, pt->y - widened.top};
    Notify(&relative, cb, context);
    return TRUE;
}

BOOL CSeekBarDXTL::Notify(const Point* relative, PlayCtrlClickCB cb, void* context) {
    const int width = m_rect.right - m_rect.left;
    if (!relative || width <= 0) return FALSE;
    auto* record = new PlaySeekClick_t{relative->x, width};
    // Mode 3 lets later moves in TrackMouse shift the position without touching a mark.
    m_dragMode = 3;
    m_pos = relative->x * 100 / width;
    const ProgressPos_t pair{relative->x, width};
    CRenderThread::SetProgressPos(&pair, m_total * m_pos / 100);
    // A callback takes over the record and has to free it; without one it is freed here.
    if (cb)
        cb(10, record, context);
    else
        delete record;
    return TRUE;
}

BOOL CSeekBarDXTL::TrackMouse(const Point* pt, SeekDragCB cb, void* context) {
    if (!GetOwner() || !pt) return 0;
    const Point origin = m_pOwner->ClientOrigin();
    if (m_dragMode == 0) {
        // A bar that takes no click shows no hover either (a hidden bar leaves one it had).
        const bool inside =
            m_bInteractive && holderutil::Contains(holderutil::Offset(m_rect, origin.x, origin.y), *pt);
        // Only a change of hover is passed on, so moves that stay inside or outside send nothing.
        if (inside == (m_bHover != 0)) return 0;
        m_bHover = inside ? 1 : 0;
        CRenderThread::SetTileState(m_tile, inside ? 1 : 0);
        return m_bInteractive ? m_bVisible : 0;
    }
    int b = 0;
    if (!bucketAt(pt->x - origin.x, &b)) return 0;  // no hit rectangle yet: nothing to drag along
    const int d = std::max(b, 0);
    int event = 0;
    if (m_dragMode == 1) {
        // The start mark stays at least one step below the end mark: with the end at 40, bucket 55
        // gives 39.
        const int start = b > m_end - 1 ? m_end - 1 : d;
        if (start != m_start) {
            m_start = start;
            postMark(1, m_start);
        }
        event = 1;
    } else if (m_dragMode == 2) {
        // The mirror case: with the start at 40, bucket 30 gives 41, and nothing goes past 100.
        const int end = b > 100 ? 100 : std::max(b, m_start + 1);
        if (end != m_end) {
            m_end = end;
            postMark(0, m_end);
        }
        event = 2;
    }
    const int position = std::min(d, 100);
    // A move within the same percent skips both the position message and the callback.
    if (position == m_pos) return m_bVisible;
    m_pos = position;
    holderutil::PostNew(RTM_PB_SET_POS, ProgressPosMsg_t{ProgressPos_t{position, 100}, position * m_total / 100});
    if (cb) {
        // The array lives only for this call, so the callback must copy what it keeps. event is 1
        // for the start mark, 2 for the end mark and 0 for a plain seek.
        const int fraction[2] = {position, 100};
        cb(fraction, event, context);
    }
    return m_bVisible;
}

void CSeekBarDXTL::GetMarks(ProgressPos_t* start, ProgressPos_t* end) const {
    if (start) *start = ProgressPos_t{m_start, 100};
    if (end) *end = ProgressPos_t{m_end, 100};
}

void CSeekBarDXTL::ResetMarks() {
    m_start = 0;
    postMark(1, 0);
    m_end = 100;
    postMark(0, 100);
}

// All three pointers are required. The time is taken from the raw pair, not the rounded
// percentage: {1, 3} of 400 seconds stores 33 percent but shows 133 seconds, where 33 percent
// would give 132.
void CSeekBarDXTL::SetPositions(const ProgressPos_t* pos, const ProgressPos_t* start, const ProgressPos_t* end) {
    m_pos = pos->position * 100 / pos->total;
    CRenderThread::SetProgressPos(pos, pos->position * m_total / pos->total);
    m_start = start->position * 100 / start->total;
    postMark(1, m_start);
    m_end = end->position * 100 / end->total;
    postMark(0, m_end);
}
