#pragma once
#include <cstdint>
#include <vector>

#include "app/playback/seq_rec.h"

// The recorder's entry operations that the viewer, the tracker and the sequence editor share:
// the binary search over the time-sorted entries, adding with replacement and removal. Find and
// IsInTrackRange expect the caller to hold the recorder's mutex; Add, Remove and Copy take it.
class CSeqRecTable {
public:
    static constexpr int32_t kMaxEntries = 0x7FFFFFFE;

    // Mode 1: the entry whose time is t. Mode 0: a TargetTracking entry with a bookmark other than
    // id whose tracked span covers t, looked for only at the bounds of the shrinking search range.
    // -1 when none.
    static int32_t Find(const CSeqRec& recorder, int32_t mode, int64_t t, int32_t id);
    // False when the entry's bookmark is id or it is not a TargetTracking entry with keyframes;
    // otherwise whether first time <= t <= last time.
    static bool IsInTrackRange(const CSeqRec::Param& entry, int64_t t, int32_t id);

    // Adds the entry in time order; an entry of the same time is replaced and its play-bar mark
    // removed (RTM_PB_REMOVE_BOOKMARK, posted after the mutex is released). False when the
    // recorder is full. replacedBookmark (may be null) receives the removed mark's id, or -1.
    static bool Add(CSeqRec& recorder, CSeqRec::Param entry, int32_t* replacedBookmark = nullptr);
    // Removes the entry whose time is t; false when there is none.
    static bool Remove(CSeqRec& recorder, int64_t t);
    // Deletes every entry.
    static void Clear(CSeqRec& recorder);
    // A copy of every entry (points copied too, so the copy stays valid whatever the recorder does).
    static std::vector<CSeqRec::Param> Copy(CSeqRec& recorder);
};
