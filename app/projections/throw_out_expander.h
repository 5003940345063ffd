#pragma once
#include "app/projections/seg_expander.h"

// The throw-out view: draws exactly what the segment view draws. It also keeps the base's panorama
// band in a second buffer and carries renderSegments, a variant that nothing draws with.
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

private:
    VertexBufferPtr m_pSecondVB;
};
