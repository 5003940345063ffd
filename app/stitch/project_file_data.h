#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/stitch/stch_lens_calib.h"

// The records of a stitch project: everything the stitch page needs to reopen a piece of work.
// Strings are UTF-8 and absent (std::nullopt) when missing; an empty string is not a missing one.
// Fractions are never reduced: 1/2 differs from 2/4.

// Optional texts compare as the project does: two missing are equal, one missing is a difference,
// otherwise byte-wise.
bool TextDiffers(const std::optional<std::string>& a, const std::optional<std::string>& b);

struct RATIONAL_t {
    uint32_t numerator = 0;
    uint32_t denominator = 1;
    virtual ~RATIONAL_t() = default;
    RATIONAL_t() = default;
    RATIONAL_t(uint32_t num, uint32_t den) : numerator(num), denominator(den) {}
    RATIONAL_t(const RATIONAL_t&) = default;
    RATIONAL_t& operator=(const RATIONAL_t&) = default;
    virtual bool Differs(const RATIONAL_t& other) const;
};

struct SRATIONAL_t {
    int32_t numerator = 0;
    int32_t denominator = 1;
    virtual ~SRATIONAL_t() = default;
    SRATIONAL_t() = default;
    SRATIONAL_t(int32_t num, int32_t den) : numerator(num), denominator(den) {}
    SRATIONAL_t(const SRATIONAL_t&) = default;
    SRATIONAL_t& operator=(const SRATIONAL_t&) = default;
    virtual bool Differs(const SRATIONAL_t& other) const;
};

// Stores the low 32 bits of a 64-bit {numerator, denominator} into a project fraction
// ({2^32 + 5, 10} becomes 5/10): the stitch page's SetRational.
void SetRational(RATIONAL_t& rational, const int64_t value[2]);
void SetRational(SRATIONAL_t& rational, const int64_t value[2]);

// Export settings of the last export.
struct OutputFileData_t {
    std::optional<std::string> outputFileName;
    int32_t sizeIndex = 0;     // 0 3840 x 1920 ... 5 7680 x 3840, 6 5760 x 2880
    int32_t audioTrack = 0;    // -1 none, 0 source A, 1 source B
    int32_t uploadFlag = 0;    // 1 when the last video export went to the uploader
    RATIONAL_t rangeStart;     // preview seek bar's in marker {position, maximum}
    RATIONAL_t rangeEnd;       // out marker

    virtual ~OutputFileData_t() = default;
    virtual void Assign(const OutputFileData_t& other);
    virtual bool Differs(const OutputFileData_t& other) const;
};

// One picture-effect setting.
struct EffectSetting_t {
    int16_t on = 0;
    int16_t level = 0;
};

struct Effect_t {
    EffectSetting_t sharpness{0, -1};
    EffectSetting_t contrast{1, 3};
    EffectSetting_t brightness{1, 3};
    EffectSetting_t saturation{1, 3};
    int32_t effectFlag = 1;     // set whenever the effect dialog returns settings
    int32_t savedFlag = 1;      // set by every write of the file
    int32_t viewDirection = 0;  // 0 Front-Back, 1 Up-Down
    int32_t rotationFlag = 0;
    SRATIONAL_t stitchPosition; // stitch angle offset, numerator / denominator

    virtual ~Effect_t() = default;
    virtual bool Differs(const Effect_t& other) const;
};

struct SnsUploadData_t {
    int32_t privacyKind = 0;  // 2 when a non-zero privacy index was chosen for the last upload
    std::optional<std::string> title;
    std::optional<std::string> description;

    virtual ~SnsUploadData_t() = default;
    virtual void Assign(const SnsUploadData_t& other);
    virtual bool Differs(const SnsUploadData_t& other) const;
};

// One source and its lens calibration (the last four fractions).
struct InputFileData_t {
    std::optional<std::string> path;
    RATIONAL_t startOffset;         // {start frame, frame count}
    RATIONAL_t length;              // {duration in track units, track time scale}
    RATIONAL_t radiusCoefficient{1, 1};
    SRATIONAL_t centerOffsetX;
    SRATIONAL_t centerOffsetY;
    SRATIONAL_t rollAngle;          // degrees

    virtual ~InputFileData_t() = default;
    virtual void Assign(const InputFileData_t& other);
    virtual bool Differs(const InputFileData_t& other) const;
};

struct ProjectFileData_t {
    int32_t byteOrder = 0;      // byte 34 of a file that was read
    uint8_t reserved = 2;       // byte 35
    uint8_t version = 1;        // byte 32
    uint8_t subVersion = 2;     // byte 33
    OutputFileData_t output;
    Effect_t effect;
    SnsUploadData_t upload;
    InputFileData_t input[2];   // A, then B

    virtual ~ProjectFileData_t() = default;
    virtual void Assign(const ProjectFileData_t& other);
    // TRUE at the first difference in: byte order, reserved byte, output, effect, upload, source A,
    // source B. Version and sub-version are not compared.
    virtual bool Differs(const ProjectFileData_t& other) const;
    // Per source (A then B): roll, centre x, centre y, radius; the signed fractions sign-extended,
    // the radius zero-extended.
    void GetLensCalibration(StchLensCalib_t calib[2]) const;
};

// Every field back to its default (strings missing).
void ResetProject(ProjectFileData_t& project);
