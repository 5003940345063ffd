#pragma once
#include <cstdint>

// The camera mode of parameter info id 35 as the Wi-Fi page reads it.
enum CameraMode : int32_t { CameraMode_VR = 1, CameraMode_Front = 2, CameraMode_Dome = 4 };
