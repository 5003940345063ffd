/*
 * Reuses the parameter request and fills in the camera mode afterwards from values in the record.
 * The mode comes out as 2 or 4 and replaces whatever that word held.
 */
#include "app/camera/get_old_parameters.h"

CGetOldParameters::CGetOldParameters(CSocketWrapper* socket, WiFiCmdRecCB_t<DscParams_t> fn, void* user)
    : CGetParameters(socket, fn, user, "GetOldParameters") {}

void CGetOldParameters::DeriveCameraMode(DscParams_t* record) {
    const uint32_t still_or_movie = record->Word(DscParamOffset::kInfo18Current);
    const bool movie = still_or_movie == 0x40 || still_or_movie == 0x2000 || still_or_movie == 0x8000 ||
                       still_or_movie == 0x10000;
    uint32_t mode = 2;
    if (movie) {
        // For movies the 64-bit info id 11 decides: 0x40 in info id 18 with size 0x80000000 gives
        // 4, with an unlisted size 2.
        const uint64_t size = record->Word64(DscParamOffset::kInfo11Current);
        if (size == 0x80000000ull || size == 0x100000000ull || size == 0x8000000000ull || size == 0x10000000000ull ||
            size == 0x20000000000ull || size == 0x40000000000ull) {
            mode = 4;
        }
    } else {
        const uint32_t size = record->Word(DscParamOffset::kInfo10Current);
        if (size == 0x100 || size == 0x400) mode = 4;
    }
    record->SetWord(DscParamOffset::kInfo35Current, mode);
}
