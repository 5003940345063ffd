/*
 * Exercises the helpers that set effect variables by name, on an effect made by a real platform
 * device. Three outcomes are kept apart: true when the value was written, false when the effect is
 * null or the variable is missing or of another kind, and a thrown CQivException when the variable
 * refuses the value. The written values are read back through Values, and SetMatWVP is compared
 * with a product computed in the test.
 */
#include <gtest/gtest.h>

#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"
#include "platform/gfx/device.h"

namespace qivexputil {
namespace {

class EffectSettersTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use the effect
    // without checking it.
    void SetUp() override {
        device = platform::gfx::Device::Create();
        ASSERT_TRUE(device);
        ASSERT_EQ(device->CreateEffect(&effect), S_OK);
    }
    // Integers and booleans read back as floats too, so 2 is compared with 2.0f and true with
    // 1.0f.
    const std::vector<float>& Values(const char* name) { return effect->GetVariableByName(name)->values(); }

    std::unique_ptr<platform::gfx::Device> device;
    std::shared_ptr<platform::gfx::Effect> effect;
};

TEST_F(EffectSettersTest, SettersWriteKnownVariables) {
    EXPECT_TRUE(SetEffectInt(effect.get(), "projType", 2));
    EXPECT_EQ(Values("projType")[0], 2.0f);
    EXPECT_TRUE(SetEffectFloat(effect.get(), "edgeAlpha", 1.0f));
    EXPECT_TRUE(SetEffectBool(effect.get(), "inversed", true));
    EXPECT_EQ(Values("inversed")[0], 1.0f);
    EXPECT_TRUE(SetEffectFloatVector4(effect.get(), "wbCoef", 1, 2, 3, 4));
    EXPECT_EQ(Values("wbCoef")[3], 4.0f);
    // Nine values of a 3 x 3 kernel; index 4 is the centre, the only entry of -4, so a shifted
    // copy would show.
    const float kernel[9] = {0, 1, 0, 1, -4, 1, 0, 1, 0};
    EXPECT_TRUE(SetEffectFilter(effect.get(), kernel));
    EXPECT_EQ(Values("filter")[4], -4.0f);
    EXPECT_TRUE(SetEffectColor(effect.get(), "colorCoeff", 0.5f, 0.6f, 0.7f));
    EXPECT_EQ(Values("colorCoeff")[2], 0.7f);
    // A null resource is a valid value for a texture variable and is reported as written.
    EXPECT_TRUE(SetEffectResource(effect.get(), "tex1", nullptr));
}

TEST_F(EffectSettersTest, MissingOrOtherKindIsFalseWithoutError) {
    EXPECT_FALSE(SetEffectInt(effect.get(), "noSuchName", 1));
    EXPECT_FALSE(SetEffectFloat(nullptr, "alpha", 1.0f));
    EXPECT_FALSE(SetEffectFloat(effect.get(), "matWVP", 1.0f));        // a matrix
    EXPECT_FALSE(SetEffectFloatVector4(effect.get(), "alpha", 1, 1, 1, 1));  // a scalar
    EXPECT_FALSE(SetEffectResource(effect.get(), "alpha", nullptr));
}

TEST_F(EffectSettersTest, RejectedValueThrowsTheRecordByValue) {
    // "texWidth" is a single int: three colour values do not fit.
    try {
        SetEffectColor(effect.get(), "texWidth", 1, 2, 3);
        // Reached only when the setter returns normally; without it a missing exception would pass
        // unnoticed.
        FAIL() << "no throw";
    } catch (const CQivException& e) {
        EXPECT_STREQ(e.function, "qivexputil::SetEffectColor");
        EXPECT_EQ(e.value, E_INVALIDARG);
        // Only checked to be set, because the exact number moves with edits to the setter's
        // source.
        EXPECT_GT(e.line, 0);
    }
}

TEST_F(EffectSettersTest, MatWvpMultipliesWorldViewProjectionSkippingNulls) {
    EXPECT_TRUE(SetEffectFloat(effect.get(), "alpha", 1.0f));
    CMatrix scrambled;
    // Spoils the matrix first, so the identity found afterwards must have been written by
    // SetMatWVP and is not a leftover.
    scrambled.m[0][1] = 9;
    effect->GetVariableByName("matWVP")->SetMatrix(&scrambled.m[0][0]);
    // Null matrices are left out of the product; with all three null the identity remains.
    EXPECT_TRUE(SetMatWVP(effect.get(), nullptr, nullptr, nullptr));
    const CMatrix identity;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Values("matWVP")[i], (&identity.m[0][0])[i]);

    CMatrix world, view, projection;
    world.m[3][0] = 1;  // move along x
    // The rotation about x does not commute with the projection's move along z, so swapping view
    // and projection would give another matrix and fail the comparison.
    view.SetRotationX(0.5f);
    projection.m[2][2] = -0.05f;
    projection.m[3][2] = 0.5f;
    EXPECT_TRUE(SetMatWVP(effect.get(), &world, &view, &projection));
    const CMatrix expected = world.Multiply(view).Multiply(projection);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(Values("matWVP")[i], (&expected.m[0][0])[i]);
    EXPECT_FALSE(SetMatWVP(nullptr, &world, nullptr, nullptr));
}

}  // namespace
}  // namespace qivexputil
