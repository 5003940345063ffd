#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/render/quaternion.h"
#include "platform/base/recursive_mutex.h"

// The recorded viewing sequences of the open movie (AutoMove points and target-tracking runs),
// sorted by time, one process-wide recorder. Callers hold Mutex() around every operation but
// Clear, which takes it itself.
class CSeqRec {
public:
    enum Kind : int32_t { AutoMove_ = 0, TargetTracking_ = 1 };

    // The payload of one entry.
    class PointBase {
    public:
        virtual ~PointBase() = default;
        virtual std::unique_ptr<PointBase> Clone() const = 0;
    };

    // The view of one AutoMove point: the view the user fixed at a moment of the movie. Angles in
    // percent of a turn, zoom in percent of the projection's zoom range; -1 until filled. The
    // viewer fills it from the render thread; the look-ups read only pan, tilt and zoom.
    class AutoMove : public PointBase {
    public:
        std::unique_ptr<PointBase> Clone() const override { return std::make_unique<AutoMove>(*this); }

        qivexputil::CQuaternion orientation{1.0f, 0.0f, 0.0f, 0.0f};
        float pan = -1.0f;
        float tilt = -1.0f;
        float zoom = -1.0f;
        int32_t viewKind = -1;
        int32_t expMode = -1;  // the render thread's projection, for the projections that keep it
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

    // One entry; a copy owns a copy of the point, so it stays valid whatever the recorder does.
    struct Param {
        int32_t kind = AutoMove_;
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

    virtual ~CSeqRec() = default;

    platform::RecursiveMutex& Mutex() { return m_hMutex; }
    // Deletes every entry and its point; takes the mutex itself.
    bool Clear();
    // Sorts the entries low..high (inclusive) by time; nothing on an empty array or a bad range.
    virtual bool QuickSort(int32_t low, int32_t high);
    // False when the entry's bookmark is id or it is not a TargetTracking entry with keyframes;
    // otherwise whether its first time <= t <= its last time.
    virtual bool IsInTrackRange(const Param& entry, int64_t t, int32_t id) const;
    // Binary search over the sorted entries. Mode 1: the entry of any kind whose time is t.
    // Mode 0: a TargetTracking entry with a bookmark other than id whose tracked span covers t,
    // looked for at the bounds of the shrinking search range and at an entry of time t. -1 when
    // none.
    virtual int32_t Find(int32_t mode, int64_t t, int32_t id) const;
    void RemoveAt(int32_t index);
    void Append(Param entry) { m_entries.push_back(std::move(entry)); }
    int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }
    const Param& At(int32_t index) const { return m_entries.at(static_cast<size_t>(index)); }
    Param& At(int32_t index) { return m_entries.at(static_cast<size_t>(index)); }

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
