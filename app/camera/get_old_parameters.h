#pragma once
#include "app/camera/get_parameters.h"

// Reads every parameter of a first- or second-generation camera, which does not report the camera
// mode (info id 35): it is derived from info ids 18, 11 and 10.
class CGetOldParameters : public CGetParameters {
public:
    CGetOldParameters(CSocketWrapper* socket, WiFiCmdRecCB_t<DscParams_t> fn, void* user);

    // Sets the current value of info id 35 (4 or 2) from the record's other words.
    static void DeriveCameraMode(DscParams_t* record);

protected:
    void completeRecord(DscParams_t* record) override { DeriveCameraMode(record); }
};
