#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/base/recursive_mutex.h"

// The recorded viewing sequences of the open movie (AutoMove moves and target-tracking runs), one
// process-wide recorder. Callers hold Mutex() around every operation.
class CSeqRec {
public:
    enum Kind : int32_t { AutoMove = 0, TargetTracking_ = 1 };

    // One recorded sequence of points.
    class PointBase {
    public:
        virtual ~PointBase() = default;
        virtual std::unique_ptr<PointBase> Clone() const = 0;
    };

    // The view of a tracked target: keyframes time -> {pan, tilt} (percent of a turn).
    class TargetTracking : public PointBase {
    public:
        struct Key_t { float pan = 0.0f; float tilt = 0.0f; };
        std::unique_ptr<PointBase> Clone() const override { return std::make_unique<TargetTracking>(*this); }
        // Stores the keyframe and widens [first time, last time] to the time.
        void AddKeyframe(int64_t time, float pan, float tilt);
        int64_t m_nFirstTime = -1;
        int64_t m_nLastTime = -1;
        std::map<int64_t, Key_t> m_keys;
    };

    struct Param {
        int32_t kind = AutoMove;
        int64_t startTime = 0;
        int64_t time[2] = {0, 10000000};     // {value, scale}
        int64_t frames[2] = {0, 1};          // {frame index, frame count}
        std::unique_ptr<PointBase> sequence;
        int32_t bookmarkId = -1;

        Param() = default;
        Param(Param&&) = default;
        Param& operator=(Param&&) = default;
        Param(const Param& other) { *this = other; }
        Param& operator=(const Param& other);
    };

    platform::RecursiveMutex& Mutex() { return m_hMutex; }
    // Deletes every entry and its sequence.
    void ClearAll() { m_entries.clear(); }
    // flag 1: the TargetTracking entry that starts at time; flag 0: a TargetTracking entry other
    // than the one with bookmark excludedId whose span covers time. -1 when none.
    int32_t Find(int32_t flag, int64_t time, int32_t excludedId) const;
    void RemoveAt(int32_t index);
    void Append(Param entry) { m_entries.push_back(std::move(entry)); }
    // Sorts entries first..last (inclusive) by start time.
    void Sort(int32_t first, int32_t last);
    int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }
    const Param& At(int32_t index) const { return m_entries.at(static_cast<size_t>(index)); }

    // The recorder of the process.
    static CSeqRec& Global();

private:
    platform::RecursiveMutex m_hMutex;
    std::vector<Param> m_entries;
};

// Holds the recorder's mutex for a scope.
class CSeqRecLock {
public:
    explicit CSeqRecLock(CSeqRec& recorder);
    ~CSeqRecLock();
    CSeqRecLock(const CSeqRecLock&) = delete;
    CSeqRecLock& operator=(const CSeqRecLock&) = delete;

private:
    CSeqRec& m_recorder;
};
