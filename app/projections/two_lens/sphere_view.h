#pragma once
// View arithmetic shared by the sphere views of two-lens and equirectangular sources: pan and tilt
// are degrees kept within 0..360, zoom a factor or focal value within each class's range.
#include "app/render/base_expander.h"
#include "app/render/matrix.h"
#include "app/render/quaternion.h"
#include "app/render/source_desc.h"

namespace two_lens {

// pan -= dx / render width / zoom x scale, tilt likewise with dy and the height; a result of 360 or
// more loses 360, one of 0 or less gains 360. False (nothing changed) without a render size or zoom.
bool DragSphereView(float& pan, float& tilt, float zoom, float dx, float dy, const Size_t& render, float scale);

// Stores each of panPercent and tiltPercent that lies in 0..100 as degrees (times 3.6); false when
// neither did.
bool SetSphereViewAngle(float& pan, float& tilt, float panPercent, float tiltPercent);
// pan / 3.6 and tilt / 3.6, each only where its pointer is given.
void GetSphereViewAngle(float pan, float tilt, float* panPercent, float* tiltPercent);
// The quaternion of the view matrix; false for a null out or a matrix that is no rotation.
bool SphereViewRotation(const qivexputil::CMatrix& view, qivexputil::CQuaternion* out);
// The rotation R of SlerpView: the slerp of the record's quaternions x correction.
qivexputil::CMatrix SlerpRotation(const SlerpView_t& record, const qivexputil::CMatrix& correction);

// The perspective projection of the dome views: vertical field of view 65 degrees, near 0.01, far
// 10, for the aspect width / height.
qivexputil::CMatrix DomeProjection(float aspect);

// k = (zoom - 0.5)^2.5 / 1.5^2.5 + 1, the divisor of the fish-eye and little-planet fields of view;
// zoom below 0.5 counts as 0.5.
float FieldDivisor(float zoom);

}  // namespace two_lens
