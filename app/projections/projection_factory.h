#pragma once
#include <cstdint>
#include <memory>

#include "app/render/base_expander.h"

// The projection of a source kind and mode (see ExpanderFactory in app/render/expander_factory.h),
// or null where that projection is not part of the program.
std::unique_ptr<CBaseExpander> CreateProjection(int32_t sourceKind, int32_t mode);

// Makes CreateProjection the factory of every renderer created afterwards. Call once at start.
void RegisterProjections();
