#pragma once
#include "app/projections/seg_expander.h"

// The throw-out view: draws exactly what the segment view draws. It also keeps the base's panorama
// band in a second buffer and carries its own arrangement of the two segments, renderSegments, in
// which they meet: its outline on the source (renderPreviewLine) and its overview on the band
// (renderPreview) follow that arrangement. Nothing draws with these three.
class CThrowOutExpander : public CSegExpander {
public:
    CThrowOutExpander() = default;
    ~CThrowOutExpander() override = default;

    // The two segments in the opposite order (segment 0 in the lower half), segment i moved by
    // i x 2 / S + pan + (1 - 1 / S).
    virtual HRESULT renderSegments(RenderContext_t& context, int32_t pass);

    const VertexBufferPtr& SecondVertexBuffer() const { return m_pSecondVB; }

protected:
    HRESULT initialize(Device* device) override;
    // The stretch of the strip that renderSegments shows, on the lens.
    bool renderPreviewLine(Device* device, Effect* effect) override;
    // One turn of the second buffer's band drawn into `size`, what renderSegments shows bright and
    // the rest dimmed.
    bool renderPreview(Device* device, Effect* effect, int32_t pass, const Size_t& size) override;
    // How far renderSegments moves segment i: i x 2 / S + pan + (1 - 1 / S).
    float segmentShift(int i);

private:
    VertexBufferPtr m_pSecondVB;
};
