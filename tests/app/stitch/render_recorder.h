/*
 * While a recorder exists, a test hook diverts render messages into its list, where a test queries
 * them by number and lens. The hook turns each message into one flat record, so no pointer from
 * the message has to be followed later. Posted records are freed on arrival, while records of sent
 * messages stay with the sender.
 */
#pragma once
// Catches what the stitch tool's windows post to the render thread, copying the records the tests
// look at and freeing them as the render thread would.
#include <cstdint>
#include <vector>

#include "app/render/qiv_expander.h"
#include "app/render/render_messages.h"
#include "app/stitch/stitch_render.h"

namespace stitch_test {

struct RenderMsg {
    uint32_t message = 0;
    bool sent = false;
    uintptr_t wParam = 0;  // plain values
    int lens = -1;
    // Index 0 is the numerator and 1 the denominator; a render size uses them as width and height.
    int64_t a[2] = {0, 0};  // rotation, radius, centre x
    int64_t b[2] = {0, 0};  // centre y
    float value = 0.0f;     // heap floats
    bool hasRecord = false;
    SubViewDesc_t views{};
};

// The hook holds this object's address, so a recorder must stay in place while registered.
// Destroying any recorder clears the hook.
class RenderRecorder {
public:
    RenderRecorder() { stitch_render::SetPostHookForTesting(&RenderRecorder::Hook, this); }
    ~RenderRecorder() { stitch_render::SetPostHookForTesting(nullptr, nullptr); }

    std::vector<RenderMsg> msgs;

    std::vector<RenderMsg> Of(uint32_t message) const {
        std::vector<RenderMsg> out;
        for (const RenderMsg& m : msgs)
            if (m.message == message) out.push_back(m);
        return out;
    }
    // Searches from the newest back; a negative lens matches any. The pointer goes stale once
    // another message is recorded.
    const RenderMsg* Last(uint32_t message, int lens = -1) const {
        for (auto it = msgs.rbegin(); it != msgs.rend(); ++it)
            if (it->message == message && (lens < 0 || it->lens == lens)) return &*it;
        return nullptr;
    }
    int Count(uint32_t message) const { return static_cast<int>(Of(message).size()); }

private:
    static bool Hook(uint32_t message, uintptr_t wParam, void* context) {
        auto* self = static_cast<RenderRecorder*>(context);
        RenderMsg m;
        // The top bit marks a sent message: 0x80000005 is message 5, sent.
        m.sent = (message & 0x80000000u) != 0;
        m.message = message & 0x7FFFFFFFu;
        // For posted records this is an address that is freed below, so tests must use the copied
        // fields.
        m.wParam = wParam;
        switch (m.message) {
        case RTM_SET_LENS_ROTATION:
        case RTM_SET_LENS_RADIUS: {
            auto* r = reinterpret_cast<LensFractionMsg_t*>(wParam);
            m.lens = r->lens;
            m.a[0] = r->numerator;
            m.a[1] = r->denominator;
            delete r;
            break;
        }
        case RTM_SET_LENS_CENTER: {
            auto* r = reinterpret_cast<LensCenterMsg_t*>(wParam);
            m.lens = r->lens;
            m.a[0] = r->xNumerator;
            m.a[1] = r->xDenominator;
            m.b[0] = r->yNumerator;
            m.b[1] = r->yDenominator;
            delete r;
            break;
        }
        case RTM_SET_SHARPNESS:
        case RTM_SET_BLUR:
        case RTM_SET_CONTRAST:
        case RTM_SET_BRIGHTNESS:
        case RTM_SET_SATURATION:
        case RTM_SET_STITCH_ANGLE:
            m.value = *reinterpret_cast<float*>(wParam);
            delete reinterpret_cast<float*>(wParam);
            break;
        case RTM_INIT_CALIB_VIEWS:
        case RTM_INIT_SUB_VIEWS:
            // A null argument is valid and leaves hasRecord false.
            if (wParam) {
                m.hasRecord = true;
                m.views = *reinterpret_cast<SubViewDesc_t*>(wParam);
                if (!m.sent) delete reinterpret_cast<SubViewDesc_t*>(wParam);
            }
            break;
        case RTM_SET_RENDER_SIZE:
            if (wParam && !m.sent) {
                auto* r = reinterpret_cast<RenderSizeMsg_t*>(wParam);
                m.a[0] = r->width;
                m.a[1] = r->height;
                delete r;
            }
            break;
        default: break;
        }
        self->msgs.push_back(m);
        return true;
    }
};

}  // namespace stitch_test
