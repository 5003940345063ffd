/*
 * Holds the installed factory in a function-local static, which exists from the first call of
 * setter or getter.
 */
#include "app/render/decode_queue.h"

namespace {
DecodeQueueFactory& Factory() {
    static DecodeQueueFactory factory;
    return factory;
}
}  // namespace

void SetDecodeQueueFactory(DecodeQueueFactory factory) { Factory() = std::move(factory); }

const DecodeQueueFactory& GetDecodeQueueFactory() { return Factory(); }
