#include "app/projections/two_lens/seam_alignment.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "app/projections/two_lens/farneback_flow.h"
#include "app/render/render_workers.h"

void makeIdentityMap(int cols, int rows, cv::Mat& out) {
    out.create(rows, cols, CV_32FC2);
    for (int i = 0; i < rows; ++i) {
        auto* row = out.ptr<cv::Vec2f>(i);
        for (int j = 0; j < cols; ++j) row[j] = cv::Vec2f(static_cast<float>(j), static_cast<float>(i));
    }
}

namespace {

// The ramp value of the element at distance i from `from` over a span of d.
float RampValue(int i, int d) { return d == 0 ? 0.5f : static_cast<float>(i) / static_cast<float>(d); }

void SetElement(cv::Mat& m, int row, int col, float value) {
    float* p = m.ptr<float>(row) + static_cast<size_t>(col) * m.channels();
    for (int ch = 0; ch < m.channels(); ++ch) p[ch] = value;
}

}  // namespace

void fillVerticalRamp(int from, int to, cv::Mat& m) {
    CV_Assert(m.depth() == CV_32F);
    const int d = std::abs(to - from);
    const int step = to >= from ? 1 : -1;
    for (int i = 0; i <= d; ++i) {
        const int row = from + i * step;
        if (row < 0 || row >= m.rows) continue;
        for (int col = 0; col < m.cols; ++col) SetElement(m, row, col, RampValue(i, d));
    }
}

void fillHorizontalRamp(int from, int to, cv::Mat& m) {
    CV_Assert(m.depth() == CV_32F);
    const int d = std::abs(to - from);
    const int step = to >= from ? 1 : -1;
    for (int i = 0; i <= d; ++i) {
        const int col = from + i * step;
        if (col < 0 || col >= m.cols) continue;
        for (int row = 0; row < m.rows; ++row) SetElement(m, row, col, RampValue(i, d));
    }
}

void extractSeamBand(const cv::Mat& src, cv::Mat& dst, int W, int m, int y0, int h) {
    CV_Assert(W == src.cols && m >= 0 && m <= W && y0 >= 0 && h >= 0 && y0 + h <= src.rows);
    dst.create(h, W + 2 * m, src.type());
    if (h == 0) return;
    const cv::Mat band = src.rowRange(y0, y0 + h);
    band.copyTo(dst.colRange(m, m + W));
    if (m > 0) {
        band.colRange(W - m, W).copyTo(dst.colRange(0, m));
        band.colRange(0, m).copyTo(dst.colRange(W + m, W + 2 * m));
    }
}

void blendFlowAcrossWrap(cv::Mat& flow, int bandWidth, int m, int c) {
    CV_Assert(flow.type() == CV_32FC2 && flow.cols == bandWidth && c <= m);
    if (c < 1) return;
    const int W = bandWidth - 2 * m;
    const float span = static_cast<float>(2 * c - 1);
    for (int i = 0; i < flow.rows; ++i) {
        auto* row = flow.ptr<cv::Vec2f>(i);
        for (int k = 0; k < 2 * c; ++k) {
            const float w = span > 0.0f ? static_cast<float>(k) / span : 0.5f;
            const cv::Vec2f left = row[m - c + k];
            const cv::Vec2f right = row[W + m - c + k];
            const cv::Vec2f value = left * w + right * (1.0f - w);
            row[m - c + k] = value;
            row[W + m - c + k] = value;
        }
    }
}

// The seam's Farneback parameters: pyramid scale, levels, window, iterations, polynomial
// neighbourhood and sigma.
constexpr FarnebackParameters kSeamFlow{0.5, 3, 50, 3, 5, 1.2};

void bandFlow(const cv::Mat& grey0, const cv::Mat& grey1, cv::Mat& flow, unsigned runs) {
    CV_Assert(grey0.type() == CV_8UC1 && grey1.type() == CV_8UC1 && grey0.size() == grey1.size());
    farnebackFlowOnCores(grey0, grey1, flow, kSeamFlow, runs);
}

SeamBand seamBandRows(int H, float angle1, float angle2) {
    // Angles outside 0..180 (a stitch offset run far) would put the band outside the picture.
    SeamBand band;
    band.y0 = std::clamp(static_cast<int>(H * angle1 / 180.0f), 0, H);
    band.h = std::clamp(static_cast<int>((angle2 - angle1) * H / 180.0f), 0, H - band.y0);
    return band;
}

namespace {

// The working images of alignSeamBand, kept between calls on the thread: the band is the same size
// frame after frame, and fresh images of its size cost more in page faults than the work on them.
struct SeamScratch {
    cv::Mat band0, band1, grey0, grey1, flow, map0, map1, warped0, warped1;
};

}  // namespace

void alignSeamBand(const cv::Mat& lens0, const cv::Mat& lens1, cv::Mat& result, int H, int y0, float angle3,
                   float halfTransition) {
    CV_Assert(lens0.type() == CV_8UC3 && lens1.type() == CV_8UC3 && lens0.size() == lens1.size());
    const int W = lens0.cols;
    const int h = lens0.rows;
    if (result.size() != lens0.size() || result.type() != lens0.type()) result.create(lens0.size(), lens0.type());
    if (W == 0 || h == 0) return;
    const int m = static_cast<int>(W * 0.05 + 0.5);
    const int c = std::min(static_cast<int>(W * 0.02 + 0.5), m);

    thread_local SeamScratch scratch;
    SeamScratch& s = scratch;
    extractSeamBand(lens0, s.band0, W, m, 0, h);
    extractSeamBand(lens1, s.band1, W, m, 0, h);
    // The pictures hold a texture's first three bytes, which this graphics layer orders blue,
    // green, red: the grey conversion must read them in that order.
    cv::cvtColor(s.band0, s.grey0, cv::COLOR_BGR2GRAY);
    cv::cvtColor(s.band1, s.grey1, cv::COLOR_BGR2GRAY);

    bandFlow(s.grey0, s.grey1, s.flow);
    const int bandWidth = W + 2 * m;
    blendFlowAcrossWrap(s.flow, bandWidth, m, c);

    // Lens 1 moves along the flow, fully at the band's top and not at all at its foot; lens 0
    // against it the other way round: map1 = identity + flow x (h - 1 - y) / (h - 1), map0 =
    // identity - flow x y / (h - 1) (the ramps of fillVerticalRamp, with its arithmetic).
    s.map0.create(h, bandWidth, CV_32FC2);
    s.map1.create(h, bandWidth, CV_32FC2);
    s.warped0.create(s.band0.size(), s.band0.type());
    s.warped1.create(s.band1.size(), s.band1.type());
    // Each output row depends on its own rows of the maps only: runs of rows are made and warped
    // side by side on the cores, each warp one cv::remap of its rows.
    constexpr size_t kRowsPerRun = 8;
    ForEachRun(&RenderWorkers(), static_cast<size_t>(h), kRowsPerRun, [&](size_t from, size_t to) {
        const int first = static_cast<int>(from), end = static_cast<int>(to);
        for (int y = first; y < end; ++y) {
            const float down = RampValue(h - 1 - y, h - 1);
            const float up = RampValue(y, h - 1);
            const auto* flow = s.flow.ptr<cv::Vec2f>(y);
            auto* to0 = s.map0.ptr<cv::Vec2f>(y);
            auto* to1 = s.map1.ptr<cv::Vec2f>(y);
            const float row = static_cast<float>(y);
            for (int x = 0; x < bandWidth; ++x) {
                const float column = static_cast<float>(x);
                to1[x] = cv::Vec2f(column + flow[x][0] * down, row + flow[x][1] * down);
                to0[x] = cv::Vec2f(column - flow[x][0] * up, row - flow[x][1] * up);
            }
        }
        cv::Mat rows0 = s.warped0.rowRange(first, end), rows1 = s.warped1.rowRange(first, end);
        cv::remap(s.band0, rows0, s.map0.rowRange(first, end), cv::noArray(), cv::INTER_CUBIC, cv::BORDER_CONSTANT,
                  cv::Scalar::all(0));
        cv::remap(s.band1, rows1, s.map1.rowRange(first, end), cv::noArray(), cv::INTER_CUBIC, cv::BORDER_CONSTANT,
                  cv::Scalar::all(0));
    });

    const float g = static_cast<float>(H) * angle3 / 180.0f - static_cast<float>(y0);
    const float t = static_cast<float>(H) * halfTransition / 180.0f;
    const int s0 = std::clamp(static_cast<int>(g - t), 0, h - 1);
    const int s1 = std::clamp(static_cast<int>(g + t), 0, h - 1);

    if (s0 > 0) s.warped0(cv::Range(0, s0), cv::Range(m, m + W)).copyTo(result.rowRange(0, s0));
    if (s1 < h) s.warped1(cv::Range(s1, h), cv::Range(m, m + W)).copyTo(result.rowRange(s1, h));

    // The cross-fade over the transition: lens 0 from 1 down to 0, lens 1 from 0 up to 1, in
    // floats and rounded as a conversion to 8 bits rounds.
    const int n = s1 - s0;
    for (int i = 0; i < n; ++i) {
        const float fade0 = RampValue(n - 1 - i, n - 1);
        const float fade1 = RampValue(i, n - 1);
        const uint8_t* from0 = s.warped0.ptr<uint8_t>(s0 + i) + static_cast<size_t>(m) * 3;
        const uint8_t* from1 = s.warped1.ptr<uint8_t>(s0 + i) + static_cast<size_t>(m) * 3;
        uint8_t* to = result.ptr<uint8_t>(s0 + i);
        for (int k = 0; k < W * 3; ++k)
            to[k] = cv::saturate_cast<uint8_t>(static_cast<float>(from0[k]) * fade0 + static_cast<float>(from1[k]) * fade1);
    }
}

void alignStitchSeam(const cv::Mat& lens0, const cv::Mat& lens1, cv::Mat& result, float angle1, float angle2,
                     float angle3, float halfTransition) {
    CV_Assert(lens0.type() == CV_8UC3 && lens1.type() == CV_8UC3 && lens0.size() == lens1.size());
    const int W = lens0.cols;
    const int H = lens0.rows;
    if (result.size() != lens0.size() || result.type() != lens0.type()) result.create(lens0.size(), lens0.type());
    if (W == 0 || H == 0) return;
    const auto [y0, h] = seamBandRows(H, angle1, angle2);
    // Empty ranges are skipped: OpenCV refuses to copy into an empty fixed-size header.
    if (y0 > 0) lens0.rowRange(0, y0).copyTo(result.rowRange(0, y0));
    if (y0 + h < H) lens1.rowRange(y0 + h, H).copyTo(result.rowRange(y0 + h, H));
    if (h == 0) return;
    cv::Mat band = result.rowRange(y0, y0 + h);
    alignSeamBand(lens0.rowRange(y0, y0 + h), lens1.rowRange(y0, y0 + h), band, H, y0, angle3, halfTransition);
}
