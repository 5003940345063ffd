#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The view operations recorded while a movie plays, so that a re-recording can repeat them. The
// presentation thread appends; the viewer sorts the list by time and the re-recording reads it,
// only while nothing appends (the list has no lock).
class COpeRec {
public:
    // One view operation; an unset record has time -1, x, y and scale -1.0 and mode -1.
    struct Param_t {
        int64_t time = -1;    // presentation time of the frame on screen, 100 ns units
        float x = -1.0f;      // pan, percent of a turn
        float y = -1.0f;      // tilt, percent of a turn
        float scale = -1.0f;  // zoom, percent of the projection's range
        int32_t imgType = -1; // view kind of the source
        int32_t mode = -1;    // expansion mode, -1 when none was asked
    };

    virtual ~COpeRec() = default;

    void Add(const Param_t& record) { m_array.push_back(record); }
    // Frees the storage: size and capacity 0.
    void Clear() { std::vector<Param_t>().swap(m_array); }
    // Sorts elements first..last (inclusive) by time, ascending; the order of equal times is not
    // kept. False for bounds outside the list or first > last.
    bool Sort(int32_t first, int32_t last);

    int32_t GetSize() const { return static_cast<int32_t>(m_array.size()); }
    const Param_t& GetAt(int32_t index) const { return m_array.at(static_cast<size_t>(index)); }
    const std::vector<Param_t>& Items() const { return m_array; }

private:
    std::vector<Param_t> m_array;
};
