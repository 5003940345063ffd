#pragma once
#include <cstdint>
#include <vector>

#include "app/playback/seq_rec.h"

// The recorder's entry operations that the viewer, the tracker and the sequence editor share:
// adding with replacement, removal, clearing and copying. Each takes the recorder's mutex.
class CSeqRecTable {
public:
    static constexpr int32_t kMaxEntries = 0x7FFFFFFE;

    // Adds the entry in time order; an entry of the same time is replaced and its play-bar mark
    // removed (RTM_PB_REMOVE_BOOKMARK, posted after the mutex is released). False when the
    // recorder is full. replacedBookmark (may be null) receives the removed mark's id, or -1.
    static bool Add(CSeqRec& recorder, CSeqRec::Param entry, int32_t* replacedBookmark = nullptr);
    // Removes the entry whose time is t; false when there is none.
    static bool Remove(CSeqRec& recorder, int64_t t);
    // Deletes every entry.
    static void Clear(CSeqRec& recorder) { recorder.Clear(); }
    // A copy of every entry (points copied too, so the copy stays valid whatever the recorder does).
    static std::vector<CSeqRec::Param> Copy(CSeqRec& recorder);
};
