/*
 * Adds, removes and copies recorder entries, each under the recorder's mutex. Add keeps the times
 * unique and sorted, which the binary search in Find depends on.
 */
#include "app/playback/seq_rec_table.h"

#include "app/playback/render_calls.h"
#include "app/render/render_messages.h"

bool CSeqRecTable::Add(CSeqRec& recorder, CSeqRec::Param entry, int32_t* replacedBookmark) {
    int32_t replaced = -1;
    bool found = false;
    {
        CSeqRecLock lock(recorder);
        if (recorder.GetCount() > kMaxEntries) {
            if (replacedBookmark) *replacedBookmark = -1;
            return false;
        }
        const int32_t index = recorder.Find(1, entry.startTime, -1);
        if (index >= 0) {
            found = true;
            replaced = recorder.At(index).bookmarkId;
            // The old entry goes before the new one is appended, so two entries never share a
            // time.
            recorder.RemoveAt(index);
        }
        recorder.Append(std::move(entry));
        recorder.QuickSort(0, recorder.GetCount() - 1);
    }
    // Posted after the scope above has released the mutex. The cast through uint32_t passes an id
    // of -1 as 0xFFFFFFFF, without sign extension to 64 bits.
    if (found) playback::PostRender(RTM_PB_REMOVE_BOOKMARK, static_cast<uintptr_t>(static_cast<uint32_t>(replaced)));
    if (replacedBookmark) *replacedBookmark = replaced;
    return true;
}

bool CSeqRecTable::Remove(CSeqRec& recorder, int64_t t) {
    CSeqRecLock lock(recorder);
    const int32_t index = recorder.Find(1, t, -1);
    if (index < 0) return false;
    // Erasing keeps the order, so no sort is needed.
    recorder.RemoveAt(index);
    return true;
}

std::vector<CSeqRec::Param> CSeqRecTable::Copy(CSeqRec& recorder) {
    CSeqRecLock lock(recorder);
    std::vector<CSeqRec::Param> entries;
    entries.reserve(static_cast<size_t>(recorder.GetCount()));
    for (int32_t i = 0; i < recorder.GetCount(); ++i) entries.push_back(recorder.At(i));
    return entries;
}
