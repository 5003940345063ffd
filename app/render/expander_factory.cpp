/*
 * Keeps one process-wide factory in a function-local static, built empty on first use, so
 * registration works even during static initialisation.
 */
#include "app/render/expander_factory.h"

#include "app/render/base_expander.h"

namespace {

ExpanderFactory& DefaultFactory() {
    static ExpanderFactory factory;
    return factory;
}

}  // namespace

void SetDefaultExpanderFactory(ExpanderFactory factory) { DefaultFactory() = std::move(factory); }

const ExpanderFactory& GetDefaultExpanderFactory() { return DefaultFactory(); }
