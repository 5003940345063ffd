#pragma once
// Seam alignment of the two lens pictures of a two-lens stitching by dense optical flow, and its
// building blocks. Pictures are equirectangular, 8-bit three-channel (CV_8UC3), W columns by H rows:
// row 0 is latitude +90 degrees, the columns cover 360 degrees and wrap from the last to the first.
// Render thread; alignSeamBand keeps its working images for the next call on the same thread, the
// others allocate and free their own (the flow spreads over the render thread's helpers). OpenCV
// reports its own errors (different picture sizes, wrong types) by cv::Exception.
#include <opencv2/core.hpp>

// Joins lens0 (above the seam band) and lens1 (below it) into result. The band runs from row
// (int)(H x angle1 / 180) over (int)((angle2 - angle1) x H / 180) rows; inside it both pictures are
// warped towards each other along the Farneback flow from lens 0 to lens 1 and cross-faded over
// +-halfTransition degrees around the seam row H x angle3 / 180. All angles in degrees from the top.
// result is (re)allocated to lens0's size and type when it has another. A band reaching outside
// the picture is cut to it; a band of no rows copies lens 0 above and lens 1 from the band start.
void alignStitchSeam(const cv::Mat& lens0, const cv::Mat& lens1, cv::Mat& result, float angle1, float angle2,
                     float angle3, float halfTransition);

// Dense Farneback flow (CV_32FC2, in pixels of the bands) from grey0 to grey1 (CV_8UC1 of one size):
// that of cv::calcOpticalFlowFarneback with pyramid scale 0.5, 3 levels, window 50, 3 iterations,
// polynomial neighbourhood 5, sigma 1.2 over the whole band, each step's rows spread over the
// cores (runs: how many runs of rows; 0: one for each of SoftwareRenderThreads()).
void bandFlow(const cv::Mat& grey0, const cv::Mat& grey1, cv::Mat& flow, unsigned runs = 0);
// The rows of the seam band: from (int)(H x angle1 / 180) over (int)((angle2 - angle1) x H / 180)
// rows, cut to the picture.
struct SeamBand {
    int y0 = 0;
    int h = 0;
};
SeamBand seamBandRows(int H, float angle1, float angle2);
// The band part of alignStitchSeam: lens0 and lens1 are the band's rows of each picture (h rows,
// the band starting at row y0 of pictures of H rows); result (h rows, W columns) gets the joined
// band. result is (re)allocated when it has another size or type.
void alignSeamBand(const cv::Mat& lens0, const cv::Mat& lens1, cv::Mat& result, int H, int y0, float angle3,
                   float halfTransition);
// out = CV_32FC2 of rows x cols, element (row i, column j) = (j, i).
void makeIdentityMap(int cols, int rows, cv::Mat& out);
// Writes, in every column and channel of the float image m, i / |to - from| into the row at distance
// i from row `from`, for all rows between from and to (both included); other rows stay. A ramp over
// one row (from == to) writes 0.5 there: it is half way from either side.
void fillVerticalRamp(int from, int to, cv::Mat& m);
// The same over columns, every row alike.
void fillHorizontalRamp(int from, int to, cv::Mat& m);
// dst = rows y0 .. y0 + h - 1 of src, W + 2m columns wide: columns m .. m + W - 1 the picture,
// columns 0 .. m - 1 its last m columns, columns W + m .. W + 2m - 1 its first m columns.
// Requires 0 <= m <= W, W = src.cols and the rows inside src.
void extractSeamBand(const cv::Mat& src, cv::Mat& dst, int W, int m, int y0, int h);
// Makes the flow (CV_32FC2, bandWidth = W + 2m columns) continuous across the wrap: for
// k = 0 .. 2c - 1 the columns m - c + k and W + m - c + k (the same picture column) both become
// left x k / (2c - 1) + right x (1 - k / (2c - 1)). Nothing for c < 1; requires c <= m.
void blendFlowAcrossWrap(cv::Mat& flow, int bandWidth, int m, int c);
