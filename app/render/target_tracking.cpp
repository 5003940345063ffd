#include "app/render/target_tracking.h"

#include <cmath>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>
#include <opencv2/tracking/tracking_legacy.hpp>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

struct CTargetTracking::CvState {
    cv::Mat m_matRef;  // grey picture on which tracking starts
    cv::Mat m_matCur;  // grey picture of the latest frame
    cv::Ptr<cv::legacy::TrackerMedianFlow> m_tracker;  // empty until the first start
};

namespace {

cv::Rect2d ToCv(const CTargetTracking::Box_t& box) { return {box.x, box.y, box.width, box.height}; }

}  // namespace

CTargetTracking::CTargetTracking() : m_cv(std::make_unique<CvState>()) {}

CTargetTracking::~CTargetTracking() = default;

void CTargetTracking::SetFrame(int current, int width, int height, int stride, const void* pixels, int rgba) {
    cv::Mat& target = current ? m_cv->m_matCur : m_cv->m_matRef;
    target.release();
    if (!pixels || width < 1 || height < 1 || stride < width * 4) {
        LogPrint(1, QIV_HERE, "bad picture (%dx%d stride %d)\n", width, height, stride);
        return;
    }
    const cv::Mat wrapped(height, width, CV_8UC4, const_cast<void*>(pixels), static_cast<size_t>(stride));
    cv::cvtColor(wrapped, target, rgba ? cv::COLOR_RGBA2GRAY : cv::COLOR_BGRA2GRAY);
}

bool CTargetTracking::Init() {
    m_cv->m_tracker = cv::legacy::TrackerMedianFlow::create();
    const cv::Mat& start = m_cv->m_matRef;
    m_rcStart = Box_t{static_cast<double>(start.cols / 2 - 10), static_cast<double>(start.rows / 2 - 10), 20, 20};
    if (m_cv->m_matRef.empty()) return false;
    try {
        return m_cv->m_tracker->init(m_cv->m_matRef, ToCv(m_rcStart));
    } catch (const cv::Exception& e) {
        LogPrint(1, QIV_HERE, "tracker start failed: %s\n", e.what());
        return false;
    }
}

bool CTargetTracking::Update(float* pan, float* tilt) {
    if (m_cv->m_matCur.rows != m_cv->m_matRef.rows || m_cv->m_matCur.cols != m_cv->m_matRef.cols) {
        // Logged rather than shown: a modal box would stall the render thread.
        LogPrint(1, QIV_HERE, "CalcTracking error! (%dx%d against %dx%d)\n", m_cv->m_matCur.cols, m_cv->m_matCur.rows,
                 m_cv->m_matRef.cols, m_cv->m_matRef.rows);
        return false;
    }
    if (!m_cv->m_tracker || m_cv->m_matCur.empty() || m_cv->m_matRef.empty()) return false;
    cv::Rect2d box(0, 0, 1, 1);
    bool ok = false;
    try {
        ok = m_cv->m_tracker->update(m_cv->m_matCur, box);
    } catch (const cv::Exception& e) {
        LogPrint(1, QIV_HERE, "tracker step failed: %s\n", e.what());
        return false;
    }
    const double dx = (box.x + box.width * 0.5) - (m_rcStart.x + m_rcStart.width * 0.5);
    const double dy = (box.y + box.height * 0.5) - (m_rcStart.y + m_rcStart.height * 0.5);
    if (!ok || std::abs(dx) > 40.0 || std::abs(dy) > 40.0) return false;
    const double rows = m_cv->m_matRef.rows;
    const double turn_per_step = static_cast<double>(3.6f);
    if (pan) {
        *pan += static_cast<float>(dx * 80.0 / rows / turn_per_step);
        Wrap(pan);
    }
    // The sphere views keep tilt on a whole turn as well (0 and 100 are both level), so a step below
    // level from tilt 0 is just under 100.
    if (tilt) {
        *tilt += static_cast<float>(dy * 80.0 / rows / turn_per_step);
        Wrap(tilt);
    }
    return true;
}

void CTargetTracking::Release() {
    m_cv->m_matRef.release();
    m_cv->m_matCur.release();
}

float CTargetTracking::Wrap(float* value) {
    if (!value) return 0.0f;
    if (!std::isfinite(*value)) return *value;
    // Far outside the range a step of 100 no longer changes a float; take the remainder first.
    if (std::abs(*value) > 1.0e4f) *value = std::fmod(*value, 100.0f);
    while (*value > 100.0f) *value -= 100.0f;
    while (*value < 0.0f) *value += 100.0f;
    return *value;
}
