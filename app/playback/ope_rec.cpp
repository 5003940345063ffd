/*
 * Sorts an inclusive index range by time; an empty list has no valid range and yields false.
 */
#include "app/playback/ope_rec.h"

#include <algorithm>

bool COpeRec::Sort(int32_t first, int32_t last) {
    if (first < 0 || last < first || last >= GetSize()) return false;
    std::sort(m_array.begin() + first, m_array.begin() + last + 1,
              [](const Param_t& a, const Param_t& b) { return a.time < b.time; });
    return true;
}
