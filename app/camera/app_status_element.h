#pragma once
#include <cstddef>
#include <cstdint>

// The application-status element of SEND_APP_STATUS (48 bytes): status bits, ten zero words, action.
struct AppStatusElement_t {
    uint32_t statusBits;
    uint32_t zero[10];
    uint32_t action;
};
static_assert(sizeof(AppStatusElement_t) == 48);
static_assert(offsetof(AppStatusElement_t, action) == 44);

inline AppStatusElement_t MakeAppStatus(uint32_t status_bits, uint32_t action) {
    AppStatusElement_t element{};
    element.statusBits = status_bits;
    element.action = action;
    return element;
}
