/*
 * Gives each connection result its own deep copies of the records and the key text, so it does not
 * depend on the lifetime of its source. The constructor and Assign share the same two helpers,
 * which turn a null source into a null copy.
 */
#include "app/camera/server_connected.h"

#include <cstring>

namespace {

std::unique_ptr<char[]> CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t size = std::strlen(text) + 1;
    auto copy = std::make_unique<char[]>(size);
    std::memcpy(copy.get(), text, size);
    return copy;
}

template <typename Record>
std::unique_ptr<Record> CopyRecord(const Record* record) {
    return record != nullptr ? std::make_unique<Record>(*record) : nullptr;
}

}  // namespace

ServerConnected_t::ServerConnected_t(int32_t errCode, const DscParams_t* params, const DscStatus_t* status,
                                     const char* key)
    : errCode(errCode), params(CopyRecord(params)), status(CopyRecord(status)), dscKey(CopyText(key)) {}

ServerConnected_t& ServerConnected_t::Assign(const ServerConnected_t& source) {
    if (&source == this) return *this;
    errCode = source.errCode;
    product = source.product;
    // Each new copy is built before the old block is released, and a null source leaves null here.
    params = CopyRecord(source.params.get());
    status = CopyRecord(source.status.get());
    dscKey = CopyText(source.dscKey.get());
    return *this;
}
