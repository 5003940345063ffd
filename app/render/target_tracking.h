#pragma once
#include <memory>

// Follows a subject in the middle of the view with OpenCV's median-flow tracker and turns its
// movement into pan and tilt changes. Pan and tilt are in hundredths of a full turn (0..100 is 360
// degrees). Render thread only. OpenCV stays in the source: includers see none of its types.
class CTargetTracking {
public:
    // The box the tracker follows, in pixels of the start picture.
    struct Box_t {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Box_t&) const = default;
    };

    CTargetTracking();
    virtual ~CTargetTracking();
    CTargetTracking(const CTargetTracking&) = delete;
    CTargetTracking& operator=(const CTargetTracking&) = delete;

    // Converts 32-bit pixels (height rows of width pixels, stride bytes apart; bytes R, G, B, A when
    // rgba is non-zero, else B, G, R, A) to grey into the current picture (current non-zero) or the
    // start picture. The pixels are not kept. Null pixels or a size that does not fit leave the
    // picture empty.
    virtual void SetFrame(int current, int width, int height, int stride, const void* pixels, int rgba);
    // A new tracker on the 20 x 20 box in the middle of the start picture; false when it cannot start.
    virtual bool Init();
    // One step on the current picture. True when the box was found within 40 pixels of where it
    // started on both axes; pan and tilt then move and wrap into [0, 100] (both are angles on a
    // whole turn: tilt -0.25 is 99.75). False leaves both as they are: no tracker, an empty picture, pictures of different sizes, or the subject lost.
    virtual bool Update(float* pan, float* tilt);
    // Releases both pictures; the tracker is kept.
    virtual void Release();
    // Brings *value into [0, 100] by whole turns; a null pointer changes nothing (and returns 0).
    virtual float Wrap(float* value);

    const Box_t& StartBox() const { return m_rcStart; }

protected:
    struct CvState;  // m_matRef, m_matCur and m_tracker: the OpenCV objects
    std::unique_ptr<CvState> m_cv;
    Box_t m_rcStart;
};
