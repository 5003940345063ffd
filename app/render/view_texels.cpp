#include "app/render/view_texels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#include "common/base/worker_pool.h"

namespace {

struct Node {
    float x, y;        // texel coordinates of the position (texel centres at whole numbers)
    float d[3];        // its direction on the unit sphere
    bool shown;
};

// Marks texels first .. last (inclusive, limited to the picture) of rows top .. bottom. Many cells
// mark the same blocks, from several threads: a block is stored to only while unmarked, so that
// the threads mostly read the rows they share rather than take their cache lines from each other.
void MarkRect(TexelBlocks_t& texels, int32_t top, int32_t bottom, int32_t first, int32_t last) {
    top = std::max(top, 0);
    bottom = std::min(bottom, texels.height - 1);
    first = std::max(first, 0) / TexelBlocks_t::kBlock;
    last = std::min(last, texels.width - 1) / TexelBlocks_t::kBlock;
    const int32_t blocks = texels.Blocks();
    for (int32_t row = top; row <= bottom; ++row) {
        uint8_t* marks = texels.marks.data() + static_cast<size_t>(row) * blocks;
        for (int32_t b = first; b <= last; ++b) {
            std::atomic_ref<uint8_t> mark(marks[b]);
            if (!mark.load(std::memory_order_relaxed)) mark.store(1, std::memory_order_relaxed);
        }
    }
}

}  // namespace

bool MarkViewTexels(const ViewMapDesc_t& view, Size_t picture, int32_t around, TexelBlocks_t* out,
                    WorkerPool* helpers) {
    if (!out || view.width < 1 || view.height < 1 || picture.width < 1 || picture.height < 1) return false;
    *out = TexelBlocks_t(picture.width, picture.height);
    const auto nodes = [](int32_t size) { return (size - 1 + kViewTexelStep - 1) / kViewTexelStep + 1; };
    const auto nodePixel = [](int32_t i, int32_t size) { return std::min(i * kViewTexelStep, size - 1); };
    const int32_t across = nodes(view.width), down = nodes(view.height);
    if (across < 2 || down < 2) {
        // A view of a pixel or two across or down: too small to save anything.
        out->MarkAll();
        return true;
    }
    const CViewMap map(view);
    const float width = static_cast<float>(picture.width), height = static_cast<float>(picture.height);
    constexpr float kPi = std::numbers::pi_v<float>;
    std::vector<Node> grid(static_cast<size_t>(across) * down);
    ForEachRun(helpers, static_cast<size_t>(down), 1, [&](size_t j, size_t) {
        thread_local std::vector<float> row;
        row.resize(static_cast<size_t>(view.width) * 4);
        map.Row(nodePixel(static_cast<int32_t>(j), view.height), row.data());
        for (int32_t i = 0; i < across; ++i) {
            const float* p = row.data() + static_cast<size_t>(nodePixel(i, view.width)) * 4;
            Node& n = grid[j * across + i];
            n.shown = p[2] > 0.5f && p[3] > 0.0f && std::isfinite(p[0]) && std::isfinite(p[1]);
            // As the lookup places its taps (cpu_remap.cpp): texel centres at (u W - 0.5, v H - 0.5).
            n.x = p[0] * width - 0.5f;
            n.y = p[1] * height - 0.5f;
            const float longitude = 2.0f * kPi * p[0], latitude = kPi * (0.5f - p[1]);
            n.d[0] = std::cos(latitude) * std::sin(longitude);
            n.d[1] = std::sin(latitude);
            n.d[2] = std::cos(latitude) * std::cos(longitude);
        }
    });
    // Texels a radian of the sphere spans at most (along the equator or a meridian).
    const float texelsPerRadian = std::max(width / (2.0f * kPi), height / kPi);
    std::atomic<bool> partial{false};
    ForEachRun(helpers, static_cast<size_t>(down - 1), 1, [&](size_t j, size_t) {
        for (int32_t i = 0; i + 1 < across && !partial.load(std::memory_order_relaxed); ++i) {
            const Node* corners[4] = {&grid[j * across + i], &grid[j * across + i + 1], &grid[(j + 1) * across + i],
                                      &grid[(j + 1) * across + i + 1]};
            int shown = 0;
            for (const Node* c : corners) shown += c->shown;
            if (shown == 0) continue;
            if (shown != 4) {
                partial = true;
                return;
            }
            const auto chord = [](const Node* a, const Node* b) {
                const float x = a->d[0] - b->d[0], y = a->d[1] - b->d[1], z = a->d[2] - b->d[2];
                return std::sqrt(x * x + y * y + z * z);
            };
            const float reach = std::max({chord(corners[0], corners[1]), chord(corners[2], corners[3]),
                                          chord(corners[0], corners[2]), chord(corners[1], corners[3])});
            // The lookup reads a texel and the next across and down.
            const float pad = 0.5f * reach * texelsPerRadian + 1.0f + static_cast<float>(around);
            float top = corners[0]->y, bottom = top, least = corners[0]->x, most = least;
            for (const Node* c : corners) {
                top = std::min(top, c->y), bottom = std::max(bottom, c->y);
                least = std::min(least, c->x), most = std::max(most, c->x);
            }
            const auto rowTop = static_cast<int32_t>(std::floor(top - pad));
            const auto rowBottom = static_cast<int32_t>(std::floor(bottom + pad)) + 1;
            const auto mark = [&](float first, float last) {
                MarkRect(*out, rowTop, rowBottom, static_cast<int32_t>(std::floor(first - pad)),
                         static_cast<int32_t>(std::floor(last + pad)) + 1);
            };
            if (most - least <= 0.5f * width) {
                mark(least, most);
                continue;
            }
            // Across the picture's wrap the corners lie near both ends: taken a turn further, the
            // ones near its start lie close to the others. Otherwise the cell holds a pole.
            float wrappedLeast = 2.0f * width, wrappedMost = -width, nearEnd = width, nearStart = -1.0f;
            for (const Node* c : corners) {
                const bool start = c->x < 0.5f * width;
                const float x = start ? c->x + width : c->x;
                wrappedLeast = std::min(wrappedLeast, x), wrappedMost = std::max(wrappedMost, x);
                if (start) nearStart = std::max(nearStart, c->x);
                else nearEnd = std::min(nearEnd, c->x);
            }
            if (wrappedMost - wrappedLeast <= 0.5f * width) {
                mark(-1.0f, nearStart);
                mark(nearEnd, width);
            } else {
                mark(-1.0f, width);
            }
        }
    });
    return !partial;
}
