#pragma once
#include <cstddef>
#include <cstdint>

// Copies of whole pictures (a 5.7K frame is 25 MB) shared between the calling thread and a few
// pooled helper threads. One thread copies about as fast as the memory allows once the pages are
// mapped, but the first touch of pages (the shared-memory items of the frame queues, a fresh
// buffer) costs a fault per page, and faults on several cores proceed side by side.
//
// Threads: any thread may call. One copy at a time uses the helpers; a copy that finds them busy,
// or one too small to be worth splitting, is done by the caller alone. Either way the copy is
// complete when the call returns.

// Copies `rows` rows of `rowBytes` bytes from `source` (rows `sourcePitch` apart) to `destination`
// (rows `destinationPitch` apart). The ranges must not overlap.
void ParallelCopyRows(uint8_t* destination, size_t destinationPitch, const uint8_t* source, size_t sourcePitch,
                      size_t rowBytes, size_t rows);

// Copies `bytes` bytes; the ranges must not overlap.
void ParallelCopy(void* destination, const void* source, size_t bytes);
