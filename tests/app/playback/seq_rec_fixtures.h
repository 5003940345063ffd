/*
 * Builds complete recorder entries by value, each owning its sequence object, so tests can pass
 * them on without filling fields themselves.
 */
#pragma once
// Entries of the viewing-sequence recorder for tests: AutoMove points and tracked runs.
#include <initializer_list>
#include <memory>
#include <tuple>

#include "app/playback/seq_rec.h"

namespace seq_test {

inline constexpr int64_t kSecond = 10000000;  // 100 ns units

inline CSeqRec::Param Move(int64_t t, float pan, float tilt, float zoom) {
    CSeqRec::Param entry;
    entry.kind = CSeqRec::AutoMove_;
    entry.startTime = t;
    // The pair is a fraction of a second: t = 150000000 over kSecond is 15 s.
    entry.time[0] = t;
    entry.time[1] = kSecond;
    auto point = std::make_unique<CSeqRec::AutoMove>();
    point->pan = pan;
    point->tilt = tilt;
    point->zoom = zoom;
    entry.sequence = std::move(point);
    return entry;
}

inline CSeqRec::Param Track(int64_t t, int32_t bookmark, std::initializer_list<std::tuple<int64_t, float, float>> keys) {
    CSeqRec::Param entry;
    entry.kind = CSeqRec::TargetTracking_;
    entry.startTime = t;
    entry.time[0] = t;
    entry.time[1] = kSecond;
    entry.bookmarkId = bookmark;
    auto track = std::make_unique<CSeqRec::TargetTracking>();
    // An empty key list leaves a run without keyframes, which the tests use as the entry that
    // covers no time.
    for (const auto& [time, pan, tilt] : keys) track->AddKeyframe(time, pan, tilt);
    entry.sequence = std::move(track);
    return entry;
}

}  // namespace seq_test
