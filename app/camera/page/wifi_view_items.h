#pragma once
// The items of the Wi-Fi page's projection and direction selectors; each list ends with an empty
// record.
#include "ui/balloon.h"

namespace WiFiViewItems {
extern const CBalloon::Item_t kVRUnfold[];
extern const CBalloon::Item_t kSingleGlobalUnfold[];
extern const CBalloon::Item_t kVRSixDirections[];
extern const CBalloon::Item_t kVRDirectionPair[];
extern const CBalloon::Item_t kSixDirections[];
extern const CBalloon::Item_t kLCDPair[];
extern const CBalloon::Item_t kFrontLensPair[];
}  // namespace WiFiViewItems
