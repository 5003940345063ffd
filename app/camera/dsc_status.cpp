/*
 * Copies the status element field by field at equal offsets, so both layouts must stay in step.
 * The older conversion runs the common one first, then overwrites three words.
 */
#include "app/camera/dsc_status.h"

#include <cstring>
#include <initializer_list>

namespace {

void CopyBytes(const DscStatusElement_t& element, DscStatus_t* status, size_t offset, size_t size) {
    std::memcpy(reinterpret_cast<uint8_t*>(status) + offset, element.bytes + offset, size);
}

}  // namespace

void CopyDscStatus(const DscStatusElement_t& element, DscStatus_t* status) {
    if (status == nullptr) return;
    CopyBytes(element, status, 0, 16);
    // Offsets 52 and 60 are left out, so those words keep what the caller put there.
    for (size_t offset : {16, 20, 24, 28, 32, 36, 40, 44, 48, 56}) CopyBytes(element, status, offset, 4);
    CopyBytes(element, status, 64, 8);
    for (size_t offset : {72, 76, 80, 88, 92, 96, 100, 104, 108, 112}) CopyBytes(element, status, offset, 4);
}

void CopyOldDscStatus(const DscStatusElement_t& element, DscStatus_t* status) {
    if (status == nullptr) return;
    CopyDscStatus(element, status);
    // Must follow the copy, which writes these same three words.
    status->word72 = 0xFFFFFFFFu;
    status->word76 = 0;
    status->word80 = 0xFFFFFFFFu;
}
