#pragma once
// Farneback's dense optical flow (two-frame motion estimation by polynomial expansion) with the
// arithmetic of OpenCV's cv::calcOpticalFlowFarneback (box-filtered, no initial flow), its every
// step spread by rows over the render thread's helpers. OpenCV's own call runs on one core; cutting
// the picture into pieces for the cores changes the flow near the cuts, since each level's window
// and iterations carry every texel's flow far along the picture. Here nothing is cut: each step
// over the whole picture reads the previous step's whole result, and only the rows each core
// writes are split.
#include <opencv2/core.hpp>

struct FarnebackParameters {
    double pyramidScale = 0.5;  // each level's size against the next finer one's (below 1)
    int levels = 3;             // levels below the full size, fewer where a side would fall under 32
    int window = 50;            // the box over which the flow's equations are averaged
    int iterations = 3;         // per level
    int polyN = 5;              // the polynomial expansion's neighbourhood, each side
    double polySigma = 1.2;     // its Gaussian's sigma
};

// The flow (CV_32FC2, (re)allocated) from grey0 to grey1 (CV_8UC1 of one size), within a few
// thousandths of a pixel of cv::calcOpticalFlowFarneback with the same parameters (sums over the
// window restart where the rows split, which rounds differently). runs: how many runs of rows each
// step is split into (0: one for each of SoftwareRenderThreads()); the calling thread works too.
void farnebackFlowOnCores(const cv::Mat& grey0, const cv::Mat& grey1, cv::Mat& flow, const FarnebackParameters& parameters,
                          unsigned runs = 0);
