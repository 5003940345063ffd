#pragma once
#include "app/projections/throw_out_expander.h"

namespace projection_test {

// The throw-out view with its own arrangement of the two segments (renderSegments) as its frame.
class ThrowOutSegments : public CThrowOutExpander {
protected:
    using CThrowOutExpander::renderMain;
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override { return renderSegments(context, pass); }
};

}  // namespace projection_test
