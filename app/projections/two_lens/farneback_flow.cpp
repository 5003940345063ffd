#include "app/projections/two_lens/farneback_flow.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/render/render_workers.h"

namespace {

// Runs work(first, end) over `runs` runs of the rows [0, rows), side by side on the caller and the
// render thread's helpers.
template <class Work>
void ForRowRuns(int rows, unsigned runs, const Work& work) {
    if (rows <= 0) return;
    runs = std::max(1u, runs);
    const size_t runRows = (static_cast<size_t>(rows) + runs - 1) / runs;
    ForEachRun(runs > 1 ? &RenderWorkers() : nullptr, static_cast<size_t>(rows), runRows,
               [&](size_t first, size_t end) { work(static_cast<int>(first), static_cast<int>(end)); });
}

// The polynomial expansion's separable Gaussian applicability (g, and g weighted by x and by x²,
// normalised) and the entries of the inverse of its moment matrix that the expansion needs.
struct PolyKernel {
    int n = 0;
    std::vector<float> weights;  // g, xg, xxg for x in -n..n, each 2n + 1 long
    const float* g = nullptr;    // g[x] for x in -n..n
    const float* xg = nullptr;
    const float* xxg = nullptr;
    double ig11 = 0, ig03 = 0, ig33 = 0, ig55 = 0;
};

PolyKernel MakePolyKernel(int n, double sigma) {
    if (sigma < FLT_EPSILON) sigma = n * 0.3;
    PolyKernel k;
    k.n = n;
    k.weights.resize(3 * (2 * n + 1));
    float* g = k.weights.data() + n;
    float* xg = g + 2 * n + 1;
    float* xxg = xg + 2 * n + 1;
    double sum = 0;
    for (int x = -n; x <= n; ++x) {
        g[x] = static_cast<float>(std::exp(-x * x / (2 * sigma * sigma)));
        sum += g[x];
    }
    for (int x = -n; x <= n; ++x) {
        g[x] = static_cast<float>(g[x] / sum);
        xg[x] = static_cast<float>(x * g[x]);
        xxg[x] = static_cast<float>(x * x * g[x]);
    }
    // The moments of the basis 1, x, y, x², y², xy under the applicability; by symmetry only these
    // differ and the others are copies of them.
    cv::Mat_<double> moments = cv::Mat_<double>::zeros(6, 6);
    for (int y = -n; y <= n; ++y)
        for (int x = -n; x <= n; ++x) {
            const float gg = g[y] * g[x];
            moments(0, 0) += gg;
            moments(1, 1) += gg * x * x;
            moments(3, 3) += gg * x * x * x * x;
            moments(5, 5) += gg * x * x * y * y;
        }
    moments(2, 2) = moments(0, 3) = moments(0, 4) = moments(3, 0) = moments(4, 0) = moments(1, 1);
    moments(4, 4) = moments(3, 3);
    moments(3, 4) = moments(4, 3) = moments(5, 5);
    const cv::Mat_<double> inverse = moments.inv(cv::DECOMP_CHOLESKY);
    k.ig11 = inverse(1, 1);
    k.ig03 = inverse(0, 3);
    k.ig33 = inverse(3, 3);
    k.ig55 = inverse(5, 5);
    k.g = g;
    k.xg = xg;
    k.xxg = xxg;
    return k;
}

// The rows [first, end) of the expansion of picture (CV_32FC1) into expansion (CV_32FC(5), made):
// per texel the coefficients of x, y (the linear term b) and x², y², xy (the quadratic A), stored
// b_y, b_x, A_yy, A_xx, A_xy. Rows and columns beyond the edges repeat the edge.
void ExpandRows(const cv::Mat& picture, cv::Mat& expansion, const PolyKernel& k, int first, int end) {
    const int n = k.n;
    const int width = picture.cols;
    const int height = picture.rows;
    std::vector<float> buffer(static_cast<size_t>(width + 2 * n) * 3);
    float* sums = buffer.data() + n * 3;  // per column: g, xg (along y) and xxg sums of the column
    for (int y = first; y < end; ++y) {
        // Along the column: the three weighted sums.
        const float* centre = picture.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            sums[x * 3] = centre[x] * k.g[0];
            sums[x * 3 + 1] = sums[x * 3 + 2] = 0.f;
        }
        for (int d = 1; d <= n; ++d) {
            const float* above = picture.ptr<float>(std::max(y - d, 0));
            const float* below = picture.ptr<float>(std::min(y + d, height - 1));
            const float g = k.g[d], xg = k.xg[d], xxg = k.xxg[d];
            for (int x = 0; x < width; ++x) {
                const float pair = above[x] + below[x];
                sums[x * 3] = sums[x * 3] + g * pair;
                sums[x * 3 + 1] = sums[x * 3 + 1] + xg * (below[x] - above[x]);
                sums[x * 3 + 2] = sums[x * 3 + 2] + xxg * pair;
            }
        }
        for (int i = 0; i < n * 3; ++i) {
            sums[-1 - i] = sums[2 - i];
            sums[width * 3 + i] = sums[width * 3 + i - 3];
        }
        // Along the row.
        float* out = expansion.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            const float g0 = k.g[0];
            double b1 = sums[x * 3] * g0, b2 = 0, b3 = sums[x * 3 + 1] * g0, b4 = 0, b5 = sums[x * 3 + 2] * g0, b6 = 0;
            for (int d = 1; d <= n; ++d) {
                const float* right = sums + (x + d) * 3;
                const float* left = sums + (x - d) * 3;
                const double pair = right[0] + left[0];
                b1 += pair * k.g[d];
                b4 += pair * k.xxg[d];
                b2 += (right[0] - left[0]) * k.xg[d];
                b3 += (right[1] + left[1]) * k.g[d];
                b6 += (right[1] - left[1]) * k.xg[d];
                b5 += (right[2] + left[2]) * k.g[d];
            }
            out[x * 5] = static_cast<float>(b3 * k.ig11);
            out[x * 5 + 1] = static_cast<float>(b2 * k.ig11);
            out[x * 5 + 2] = static_cast<float>(b1 * k.ig03 + b5 * k.ig33);
            out[x * 5 + 3] = static_cast<float>(b1 * k.ig03 + b4 * k.ig33);
            out[x * 5 + 4] = static_cast<float>(b6 * k.ig55);
        }
    }
}

// The rows [first, end) of the flow's equations (CV_32FC(5): G11, G12, G22, h1, h2 per texel) for
// the current flow: the first picture's expansion against the second's where the flow points
// (bilinear), texels within five of an edge weighted down.
void EquationRows(const cv::Mat& expansion0, const cv::Mat& expansion1, const cv::Mat& flow, cv::Mat& equations, int first,
                  int end) {
    constexpr int kEdge = 5;
    static constexpr float kEdgeWeight[kEdge] = {0.14f, 0.14f, 0.4472f, 0.4472f, 0.4472f};
    const int width = flow.cols;
    const int height = flow.rows;
    const float* second = expansion1.ptr<float>();
    const size_t stride = expansion1.step / sizeof(float);
    for (int y = first; y < end; ++y) {
        const float* motion = flow.ptr<float>(y);
        const float* own = expansion0.ptr<float>(y);
        float* out = equations.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            const float dx = motion[x * 2], dy = motion[x * 2 + 1];
            float fx = static_cast<float>(x) + dx, fy = static_cast<float>(y) + dy;
            const int x1 = cvFloor(fx), y1 = cvFloor(fy);
            fx -= static_cast<float>(x1);
            fy -= static_cast<float>(y1);
            float r2, r3, r4, r5, r6;
            if (static_cast<unsigned>(x1) < static_cast<unsigned>(width - 1) &&
                static_cast<unsigned>(y1) < static_cast<unsigned>(height - 1)) {
                const float* at = second + static_cast<size_t>(y1) * stride + static_cast<size_t>(x1) * 5;
                const float a00 = (1.f - fx) * (1.f - fy), a01 = fx * (1.f - fy), a10 = (1.f - fx) * fy, a11 = fx * fy;
                const auto sample = [&](int c) { return a00 * at[c] + a01 * at[5 + c] + a10 * at[stride + c] + a11 * at[stride + 5 + c]; };
                r2 = sample(0);
                r3 = sample(1);
                r4 = (own[x * 5 + 2] + sample(2)) * 0.5f;
                r5 = (own[x * 5 + 3] + sample(3)) * 0.5f;
                r6 = (own[x * 5 + 4] + sample(4)) * 0.25f;
            } else {
                r2 = r3 = 0.f;
                r4 = own[x * 5 + 2];
                r5 = own[x * 5 + 3];
                r6 = own[x * 5 + 4] * 0.5f;
            }
            r2 = (own[x * 5] - r2) * 0.5f;
            r3 = (own[x * 5 + 1] - r3) * 0.5f;
            r2 += r4 * dy + r6 * dx;
            r3 += r6 * dy + r5 * dx;
            if (static_cast<unsigned>(x - kEdge) >= static_cast<unsigned>(width - kEdge * 2) ||
                static_cast<unsigned>(y - kEdge) >= static_cast<unsigned>(height - kEdge * 2)) {
                const float weight = (x < kEdge ? kEdgeWeight[x] : 1.f) * (x >= width - kEdge ? kEdgeWeight[width - x - 1] : 1.f) *
                                     (y < kEdge ? kEdgeWeight[y] : 1.f) * (y >= height - kEdge ? kEdgeWeight[height - y - 1] : 1.f);
                r2 *= weight;
                r3 *= weight;
                r4 *= weight;
                r5 *= weight;
                r6 *= weight;
            }
            out[x * 5] = r4 * r4 + r6 * r6;
            out[x * 5 + 1] = (r4 + r5) * r6;
            out[x * 5 + 2] = r5 * r5 + r6 * r6;
            out[x * 5 + 3] = r4 * r2 + r6 * r3;
            out[x * 5 + 4] = r6 * r2 + r5 * r3;
        }
    }
}

// The rows [first, end) of the flow that solves the equations summed over the window around each
// texel (edges repeated; the sums are divided by window², as the box of a window of that size).
void SolveRows(const cv::Mat& equations, cv::Mat& flow, int window, int first, int end) {
    const int width = flow.cols;
    const int height = flow.rows;
    const int m = window / 2;
    const double scale = 1. / (static_cast<double>(window) * window);
    std::vector<double> buffer(static_cast<size_t>(width + 2 * (m + 1)) * 5);
    double* columns = buffer.data() + (m + 1) * 5;  // per texel of the row: its column's sums
    const size_t values = static_cast<size_t>(width) * 5;
    std::fill(columns, columns + values, 0.0);
    for (int r = first - m; r <= first + m; ++r) {
        const float* row = equations.ptr<float>(std::clamp(r, 0, height - 1));
        for (size_t i = 0; i < values; ++i) columns[i] += row[i];
    }
    for (int y = first; y < end; ++y) {
        if (y > first) {
            const float* entering = equations.ptr<float>(std::min(y + m, height - 1));
            const float* leaving = equations.ptr<float>(std::max(y - m - 1, 0));
            for (size_t i = 0; i < values; ++i) columns[i] += entering[i] - leaving[i];
        }
        for (int i = 0; i < (m + 1) * 5; ++i) {
            columns[-1 - i] = columns[4 - i];
            columns[values + i] = columns[values + i - 5];
        }
        double sum[5];
        for (int c = 0; c < 5; ++c) sum[c] = columns[c] * (m + 2);
        for (int x = 1; x < m; ++x)
            for (int c = 0; c < 5; ++c) sum[c] += columns[x * 5 + c];
        float* motion = flow.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 5; ++c) sum[c] += columns[(x + m) * 5 + c] - columns[(x - m - 1) * 5 + c];
            const double g11 = sum[0] * scale, g12 = sum[1] * scale, g22 = sum[2] * scale;
            const double h1 = sum[3] * scale, h2 = sum[4] * scale;
            const double inverseDeterminant = 1. / (g11 * g22 - g12 * g12 + 1e-3);
            motion[x * 2] = static_cast<float>((g11 * h2 - g12 * h1) * inverseDeterminant);
            motion[x * 2 + 1] = static_cast<float>((g22 * h1 - g12 * h2) * inverseDeterminant);
        }
    }
}

// The levels below the full size that the pyramid has: it stops halving where a side would fall
// under 32 texels.
int PyramidLevels(const FarnebackParameters& p, int cols, int rows) {
    int levels = 0;
    for (double scale = p.pyramidScale; levels < p.levels; ++levels, scale *= p.pyramidScale)
        if (cols * scale < 32 || rows * scale < 32) break;
    return levels;
}

}  // namespace

void farnebackFlowOnCores(const cv::Mat& grey0, const cv::Mat& grey1, cv::Mat& flow, const FarnebackParameters& p,
                          unsigned runs) {
    CV_Assert(grey0.type() == CV_8UC1 && grey1.type() == CV_8UC1 && grey0.size() == grey1.size() && p.pyramidScale < 1);
    if (runs == 0) runs = std::max(1u, SoftwareRenderThreads());
    const PolyKernel kernel = MakePolyKernel(p.polyN, p.polySigma);
    const cv::Mat* pictures[2] = {&grey0, &grey1};
    const int levels = PyramidLevels(p, grey0.cols, grey0.rows);
    // The working pictures, kept on the thread between calls: a seam's band is the same size frame
    // after frame, and fresh pictures of its size cost more in page faults than a step's work on
    // them. Each level has its own, of its size; every step writes all of what it makes.
    struct Level {
        cv::Mat picture, expansion[2], equations, flow;
    };
    thread_local cv::Mat fineScratch, blurredScratch;
    thread_local std::vector<Level> scratch;
    if (scratch.size() < static_cast<size_t>(levels) + 1) scratch.resize(static_cast<size_t>(levels) + 1);
    // References, which the helpers' work takes: they would each find their own thread's otherwise.
    cv::Mat& fine = fineScratch;
    cv::Mat& blurred = blurredScratch;
    cv::Mat previous;
    for (int k = levels; k >= 0; --k) {
        cv::Mat& level = scratch[static_cast<size_t>(k)].picture;
        cv::Mat(&expansion)[2] = scratch[static_cast<size_t>(k)].expansion;
        cv::Mat& equations = scratch[static_cast<size_t>(k)].equations;
        double scale = 1;
        for (int i = 0; i < k; ++i) scale *= p.pyramidScale;
        // Each level is the picture smoothed by a Gaussian against aliasing and then resized.
        const double sigma = (1. / scale - 1) * 0.5;
        const int smoothing = std::max(cvRound(sigma * 5) | 1, 3);
        const cv::Size size(cvRound(grey0.cols * scale), cvRound(grey0.rows * scale));
        cv::Mat& levelFlow = scratch[static_cast<size_t>(k)].flow;
        if (previous.empty()) {
            levelFlow.create(size, CV_32FC2);
            levelFlow.setTo(cv::Scalar::all(0));
        } else {
            cv::resize(previous, levelFlow, size, 0, 0, cv::INTER_LINEAR);
            levelFlow *= 1. / p.pyramidScale;
        }
        for (int i = 0; i < 2; ++i) {
            pictures[i]->convertTo(fine, CV_32F);
            blurred.create(fine.size(), CV_32F);
            // The blur of a run of rows reads the rows beyond it from the whole picture.
            ForRowRuns(fine.rows, runs, [&](int first, int end) {
                cv::Mat to = blurred.rowRange(first, end);
                cv::GaussianBlur(fine.rowRange(first, end), to, cv::Size(smoothing, smoothing), sigma, sigma);
            });
            cv::resize(blurred, level, size, 0, 0, cv::INTER_LINEAR);
            expansion[i].create(size, CV_32FC(5));
            ForRowRuns(size.height, runs, [&](int first, int end) { ExpandRows(level, expansion[i], kernel, first, end); });
        }
        equations.create(size, CV_32FC(5));
        ForRowRuns(size.height, runs,
                   [&](int first, int end) { EquationRows(expansion[0], expansion[1], levelFlow, equations, first, end); });
        for (int i = 0; i < p.iterations; ++i) {
            ForRowRuns(size.height, runs, [&](int first, int end) { SolveRows(equations, levelFlow, p.window, first, end); });
            if (i < p.iterations - 1)
                ForRowRuns(size.height, runs,
                           [&](int first, int end) { EquationRows(expansion[0], expansion[1], levelFlow, equations, first, end); });
        }
        previous = levelFlow;
    }
    previous.copyTo(flow);
}
