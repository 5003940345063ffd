#include "common/base/parallel_copy.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "common/base/worker_pool.h"

namespace {

// Below this a copy is not split: waking the helpers costs more than it saves.
constexpr size_t kSplitBytes = size_t{2} << 20;
constexpr unsigned kMostHelpers = 3;

WorkerPool& Pool() {
    static WorkerPool pool(std::min(kMostHelpers, std::max(1u, std::thread::hardware_concurrency()) - 1));
    return pool;
}

void CopyRowRange(uint8_t* destination, size_t destinationPitch, const uint8_t* source, size_t sourcePitch,
                  size_t rowBytes, size_t first, size_t end) {
    if (destinationPitch == rowBytes && sourcePitch == rowBytes) {
        std::memcpy(destination + first * rowBytes, source + first * rowBytes, (end - first) * rowBytes);
        return;
    }
    for (size_t row = first; row < end; ++row)
        std::memcpy(destination + row * destinationPitch, source + row * sourcePitch, rowBytes);
}

}  // namespace

void ParallelCopyRows(uint8_t* destination, size_t destinationPitch, const uint8_t* source, size_t sourcePitch,
                      size_t rowBytes, size_t rows) {
    if (rows == 0 || rowBytes == 0) return;
    if (rowBytes * rows >= kSplitBytes && rows >= 4) {
        WorkerPool& pool = Pool();
        const size_t parts = pool.Helpers() + 1;
        const auto part = [&](unsigned index) {
            const size_t first = rows * index / parts;
            const size_t end = rows * (index + 1) / parts;
            CopyRowRange(destination, destinationPitch, source, sourcePitch, rowBytes, first, end);
        };
        if (pool.TryRun(part)) return;
    }
    CopyRowRange(destination, destinationPitch, source, sourcePitch, rowBytes, 0, rows);
}

void ParallelCopy(void* destination, const void* source, size_t bytes) {
    // Split as rows of 64 KB, the last one holding the remainder.
    constexpr size_t kRow = size_t{64} << 10;
    const size_t rows = bytes / kRow;
    auto* to = static_cast<uint8_t*>(destination);
    const auto* from = static_cast<const uint8_t*>(source);
    ParallelCopyRows(to, kRow, from, kRow, kRow, rows);
    // Nothing may be handed to memcpy for no bytes: the pointers may then be null.
    if (const size_t rest = bytes - rows * kRow; rest > 0) std::memcpy(to + rows * kRow, from + rows * kRow, rest);
}
