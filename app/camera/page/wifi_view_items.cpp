/*
 * Holds the choices offered by the page's unfold and direction balloons. A row's first three
 * pictures are for the enabled button and the fourth for the disabled one, and an empty row must
 * end each list. The page picks a list by camera mode and by the direction set the renderer
 * reports. Its handlers act on a row's value and at most log its index, so they do not depend on
 * the row order.
 */
#include "app/camera/page/wifi_view_items.h"

#include "app/render/source_desc.h"

namespace WiFiViewItems {
const CBalloon::Item_t kVRUnfold[] = {
    {{459, 461, 461, 458}, VRExpMode_EqRect, 1079},
    {{467, 469, 469, 466}, VRExpMode_LittlePlanet, 1080},
    {{471, 473, 473, 470}, VRExpMode_MagicFlat, 1094},
    {{463, 465, 465, 462}, VRExpMode_FishEye, 1081},
    {},
};
const CBalloon::Item_t kSingleGlobalUnfold[] = {
    {{391, 393, 393, 390}, SGExpMode_None, 1082},     {{399, 401, 401, 398}, SGExpMode_Panorama, 1089},
    {{395, 397, 397, 394}, SGExpMode_MagicFlat, 1094}, {{411, 413, 413, 410}, SGExpMode_Seg, 1087},
    {{407, 409, 409, 406}, SGExpMode_Ring, 1092},     {{459, 461, 461, 458}, SGExpMode_SGEqRect, 1079},
    {{403, 405, 405, 402}, SGExpMode_Quad, 1088},     {{375, 377, 377, 374}, SGExpMode_Dome, 1093},
    {},
};
const CBalloon::Item_t kVRSixDirections[] = {
    {{491, 493, 493, 490}, ViewDir_LCDUp, 1102},   {{479, 481, 481, 478}, ViewDir_Down, 1104},
    {{572, 574, 574, 571}, ViewDir_LogoUp, 1290},  {{487, 489, 489, 486}, ViewDir_LCDDown, 1103},
    {{475, 477, 477, 474}, ViewDir_Up, 1105},      {{568, 570, 570, 567}, ViewDir_LogoDown, 1291},
    {},
};
// Offered in VR when the direction set is not 1.
const CBalloon::Item_t kVRDirectionPair[] = {
    {{491, 493, 493, 490}, ViewDir_LCDUp, 1102},
    {{487, 489, 489, 486}, ViewDir_LCDDown, 1103},
    {},
};
const CBalloon::Item_t kSixDirections[] = {
    {{423, 425, 425, 422}, ViewDir_Up, 1100},      {{431, 433, 433, 430}, ViewDir_LCDUp, 1102},
    {{572, 574, 574, 571}, ViewDir_LogoUp, 1290},  {{419, 421, 421, 418}, ViewDir_Down, 1101},
    {{427, 429, 429, 426}, ViewDir_LCDDown, 1103}, {{568, 570, 570, 567}, ViewDir_LogoDown, 1291},
    {},
};
// For direction set 2 in Dome mode; OnSelView moves other directions into this pair.
const CBalloon::Item_t kLCDPair[] = {
    {{431, 433, 433, 430}, ViewDir_LCDUp, 1102},
    {{427, 429, 429, 426}, ViewDir_LCDDown, 1103},
    {},
};
// The same for direction set 3.
const CBalloon::Item_t kFrontLensPair[] = {
    {{423, 425, 425, 422}, ViewDir_Up, 1104},
    {{419, 421, 421, 418}, ViewDir_Down, 1105},
    {},
};
}  // namespace WiFiViewItems
