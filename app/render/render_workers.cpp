/*
 * Sizes the CPU rendering pool from an environment variable or the core count, then shares it.
 */
#include "app/render/render_workers.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

unsigned SoftwareRenderThreads() {
    if (const char* text = std::getenv("LP_NUM_THREADS"); text && *text) {
        const long value = std::strtol(text, nullptr, 10);
        return static_cast<unsigned>(std::clamp(value, 1L, 16L));
    }
    // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into 1.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
}

WorkerPool& RenderWorkers() {
    static WorkerPool pool(SoftwareRenderThreads() - 1);
    return pool;
}
