#pragma once
#include <cstdint>
#include <functional>
#include <memory>

class CBaseExpander;

// Makes the projection of a source kind and mode; the renderer asks it whenever it needs a new
// projection. The projection classes live above the renderer, so they come in through this hook:
// the projections library registers its factory at start (RegisterProjections) and tests may hand
// in their own.
//
// sourceKind: SourceKind. mode: the SGExpMode for single-lens sources, the VRExpMode for two-lens
// and equirectangular ones, ignored for the front source. Returns null when no projection of that
// kind and mode exists; the renderer then refuses the mode.
using ExpanderFactory = std::function<std::unique_ptr<CBaseExpander>(int32_t sourceKind, int32_t mode)>;

// The process-wide factory that new renderers start with. Render thread, or before it starts.
void SetDefaultExpanderFactory(ExpanderFactory factory);
const ExpanderFactory& GetDefaultExpanderFactory();
