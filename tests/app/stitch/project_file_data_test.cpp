/*
 * Checks the project record: its defaults, comparison, copying and the lens values taken from it.
 * Most tests start from one filled project and set it against a fresh or altered one. Differs
 * looks at stored fields, not at their meaning, so equal fractions written differently count as a
 * change. It leaves out the format version, which is why the tests for reset and copy read version
 * and subVersion directly. The last two tests cover the change between 64-bit values and the
 * 32-bit fractions of the record.
 */
#include "app/stitch/project_file_data.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A project with every field away from its default.
ProjectFileData_t FilledProject() {
    ProjectFileData_t p;
    p.byteOrder = 'I';
    p.reserved = 7;
    p.version = 1;
    p.subVersion = 1;
    p.output.outputFileName = "/home/u/Videos/out.mp4";
    p.output.sizeIndex = 5;
    p.output.audioTrack = -1;
    p.output.uploadFlag = 1;
    p.output.rangeStart = {10, 100};
    p.output.rangeEnd = {90, 100};
    p.effect.sharpness = {1, 2};
    p.effect.contrast = {0, 4};
    p.effect.brightness = {1, -2};
    p.effect.saturation = {0, 5};
    p.effect.effectFlag = 0;
    p.effect.savedFlag = 0;
    p.effect.viewDirection = 1;
    p.effect.rotationFlag = 1;
    p.effect.stitchPosition = {-3, 40};
    p.upload.privacyKind = 2;
    p.upload.title = "Title";
    // Empty but present, which Differs keeps apart from a missing string; a case below relies on
    // it.
    p.upload.description = "";
    for (int i = 0; i < 2; ++i) {
        InputFileData_t& in = p.input[i];
        in.path = i == 0 ? "/a/lens1.mp4" : "/a/lens2.mp4";
        in.startOffset = {static_cast<uint32_t>(12 + i), 900};
        in.length = {90000, 30000};
        in.radiusCoefficient = {1010, 1000};
        in.centerOffsetX = {-5, 1000};
        in.centerOffsetY = {7, 1000};
        in.rollAngle = {-15, 10};
    }
    return p;
}

}  // namespace

TEST(ProjectFileData, ResetGivesTheDefaultsOfANewProject) {
    const ProjectFileData_t fresh;
    ProjectFileData_t project = FilledProject();
    // Without this difference the comparison after the reset would prove nothing.
    ASSERT_TRUE(project.Differs(fresh));
    ResetProject(project);
    EXPECT_FALSE(project.Differs(fresh));
    EXPECT_FALSE(fresh.Differs(project));
    // Differs skips these two, so the check above says nothing about them.
    EXPECT_EQ(project.version, 1);
    EXPECT_EQ(project.subVersion, 2);
    EXPECT_EQ(project.reserved, 2);
    EXPECT_EQ(project.byteOrder, 0);
    EXPECT_FALSE(project.output.outputFileName.has_value());
    EXPECT_FALSE(project.upload.title.has_value());
    EXPECT_FALSE(project.input[1].path.has_value());
    EXPECT_EQ(project.effect.sharpness.on, 0);
    EXPECT_EQ(project.effect.sharpness.level, -1);
    EXPECT_EQ(project.effect.saturation.on, 1);
    EXPECT_EQ(project.effect.saturation.level, 3);
    EXPECT_EQ(project.effect.effectFlag, 1);
    EXPECT_EQ(project.effect.savedFlag, 1);
    // An unset fraction has the denominator 1, never 0, so it can be divided; the radius starts at
    // 1/1, a factor of one.
    EXPECT_EQ(project.input[0].radiusCoefficient.numerator, 1u);
    EXPECT_EQ(project.input[0].radiusCoefficient.denominator, 1u);
    EXPECT_EQ(project.input[0].startOffset.denominator, 1u);
}

TEST(ProjectFileData, EveryComparedFieldMakesADifference) {
    // Each case changes one part of a filled project, so a field that Differs forgets shows up
    // under its own name. Some changes keep the value on purpose: 12/900 becomes 24/1800 and -3/40
    // becomes -6/80, and both still have to count as different.
    struct Case {
        const char* name;
        std::function<void(ProjectFileData_t&)> change;
    } cases[] = {
        {"byte order", [](ProjectFileData_t& p) { p.byteOrder = 0; }},
        {"reserved byte", [](ProjectFileData_t& p) { p.reserved = 2; }},
        {"output name changed", [](ProjectFileData_t& p) { p.output.outputFileName = "/x.mp4"; }},
        {"output name missing", [](ProjectFileData_t& p) { p.output.outputFileName.reset(); }},
        {"size index", [](ProjectFileData_t& p) { p.output.sizeIndex = 6; }},
        {"audio track", [](ProjectFileData_t& p) { p.output.audioTrack = 0; }},
        {"upload flag", [](ProjectFileData_t& p) { p.output.uploadFlag = 0; }},
        {"range start", [](ProjectFileData_t& p) { p.output.rangeStart = {1, 10}; }},
        {"range end denominator", [](ProjectFileData_t& p) { p.output.rangeEnd.denominator = 101; }},
        {"sharpness on", [](ProjectFileData_t& p) { p.effect.sharpness.on = 0; }},
        {"contrast level", [](ProjectFileData_t& p) { p.effect.contrast.level = 3; }},
        {"brightness level", [](ProjectFileData_t& p) { p.effect.brightness.level = 2; }},
        {"saturation on", [](ProjectFileData_t& p) { p.effect.saturation.on = 1; }},
        {"effect flag", [](ProjectFileData_t& p) { p.effect.effectFlag = 1; }},
        {"saved flag", [](ProjectFileData_t& p) { p.effect.savedFlag = 1; }},
        {"view direction", [](ProjectFileData_t& p) { p.effect.viewDirection = 0; }},
        {"rotation flag", [](ProjectFileData_t& p) { p.effect.rotationFlag = 0; }},
        {"stitch position", [](ProjectFileData_t& p) { p.effect.stitchPosition = {-6, 80}; }},
        {"privacy kind", [](ProjectFileData_t& p) { p.upload.privacyKind = 0; }},
        {"title", [](ProjectFileData_t& p) { p.upload.title = "Other"; }},
        {"empty description now missing", [](ProjectFileData_t& p) { p.upload.description.reset(); }},
        {"source A path", [](ProjectFileData_t& p) { p.input[0].path = "/a/other.mp4"; }},
        {"source A start 0/900 -> 0/1 style change", [](ProjectFileData_t& p) { p.input[0].startOffset = {24, 1800}; }},
        {"source B length", [](ProjectFileData_t& p) { p.input[1].length = {90001, 30000}; }},
        {"source B radius", [](ProjectFileData_t& p) { p.input[1].radiusCoefficient = {1, 1}; }},
        {"source B centre x", [](ProjectFileData_t& p) { p.input[1].centerOffsetX = {5, 1000}; }},
        {"source B centre y", [](ProjectFileData_t& p) { p.input[1].centerOffsetY = {7, 999}; }},
        {"source B roll", [](ProjectFileData_t& p) { p.input[1].rollAngle = {15, 10}; }},
    };
    const ProjectFileData_t base = FilledProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFileData_t changed = FilledProject();
        // Two filled projects are equal to begin with, so what is found afterwards comes from the
        // one change. It is then looked for from both sides.
        ASSERT_FALSE(changed.Differs(base));
        c.change(changed);
        EXPECT_TRUE(changed.Differs(base));
        EXPECT_TRUE(base.Differs(changed));
    }
}

TEST(ProjectFileData, FractionsAreNotReducedAndFormatVersionIsNotCompared) {
    ProjectFileData_t a, b;
    // The default is 0/1. Both are zero, yet the denominators differ.
    b.input[0].startOffset = {0, 900};
    EXPECT_TRUE(a.Differs(b));

    ProjectFileData_t c;
    c.version = 9;
    c.subVersion = 1;
    EXPECT_FALSE(a.Differs(c));

    // Two missing strings are equal; missing and empty are not.
    ProjectFileData_t d, e;
    EXPECT_FALSE(d.Differs(e));
    d.upload.title = "";
    EXPECT_TRUE(d.Differs(e));
    e.upload.title = "";
    EXPECT_FALSE(d.Differs(e));
}

TEST(ProjectFileData, AssignCopiesEveryFieldIncludingTheFormat) {
    const ProjectFileData_t source = FilledProject();
    ProjectFileData_t copy;
    copy.Assign(source);
    EXPECT_FALSE(copy.Differs(source));
    // Differs would not notice a lost format version, so both numbers are compared here.
    EXPECT_EQ(copy.version, source.version);
    EXPECT_EQ(copy.subVersion, source.subVersion);
    EXPECT_EQ(*copy.input[1].path, "/a/lens2.mp4");
    // The copy has its own strings: adding to its title must leave the source as it was.
    copy.upload.title->append("!");
    EXPECT_EQ(*source.upload.title, "Title");
}

TEST(ProjectFileData, SetRationalKeepsTheLow32Bits) {
    RATIONAL_t r;
    // 2^32 + 5 has 5 in its low 32 bits, so the upper part is dropped without an error. The result
    // stays 5/10 and is not reduced to 1/2.
    const int64_t big[2] = {(int64_t{1} << 32) + 5, 10};
    SetRational(r, big);
    EXPECT_EQ(r.numerator, 5u);
    EXPECT_EQ(r.denominator, 10u);

    SRATIONAL_t s;
    // The low 32 bits of -15 read as a signed number are -15 again, so the sign survives, while
    // 2^33 + 10 is cut to 10.
    const int64_t negative[2] = {-15, (int64_t{1} << 33) + 10};
    SetRational(s, negative);
    EXPECT_EQ(s.numerator, -15);
    EXPECT_EQ(s.denominator, 10);
}

TEST(ProjectFileData, LensCalibrationSignExtendsAngleAndCentresButNotTheRadius) {
    ProjectFileData_t project;
    // GetLensCalibration fills one entry for each of the two inputs, so the array needs room for
    // both.
    StchLensCalib_t calib[2];
    project.GetLensCalibration(calib);
    for (const StchLensCalib_t& c : calib) EXPECT_EQ(c, StchLensCalib_t{});  // roll 0/1, centres 0/1, radius 1/1

    project.input[0].rollAngle = {-15, 10};
    project.input[0].centerOffsetX = {-2, 100};
    project.input[1].centerOffsetY = {3, -100};
    // Both numbers have the top bit set. Widened as signed they would become -2147483647 and -1;
    // the radius is unsigned and has to arrive as 2147483649 and 4294967295.
    project.input[1].radiusCoefficient = {0x80000001u, 0xFFFFFFFFu};
    project.GetLensCalibration(calib);
    EXPECT_EQ(calib[0].roll[0], -15);
    EXPECT_EQ(calib[0].roll[1], 10);
    EXPECT_EQ(calib[0].centerX[0], -2);
    EXPECT_EQ(calib[1].centerY[1], -100);
    EXPECT_EQ(calib[1].radius[0], int64_t{0x80000001});
    EXPECT_EQ(calib[1].radius[1], int64_t{0xFFFFFFFF});
    // The angle was set for the first lens only and must not reach the second.
    EXPECT_EQ(calib[1].roll[0], 0);
}
