/*
 * Compares, copies and resets the records of a stitch project and hands out its lens calibration.
 * ProjectFileData_t passes Assign and Differs on to its parts, down to plain fields, TextDiffers
 * for optional texts and the fraction types' own Differs. A field added to a record has to be
 * added to its Differs by hand, while the Assign methods built on operator= pick it up by
 * themselves.
 */
#include "app/stitch/project_file_data.h"

bool TextDiffers(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a && !b) return false;
    if (!a || !b) return true;
    // Both hold a text here, so dereferencing is valid; a missing text against an empty one has
    // already returned true.
    return *a != *b;
}

bool RATIONAL_t::Differs(const RATIONAL_t& other) const {
    return numerator != other.numerator || denominator != other.denominator;
}

bool SRATIONAL_t::Differs(const SRATIONAL_t& other) const {
    return numerator != other.numerator || denominator != other.denominator;
}

void SetRational(RATIONAL_t& rational, const int64_t value[2]) {
    rational.numerator = static_cast<uint32_t>(value[0]);
    rational.denominator = static_cast<uint32_t>(value[1]);
}

void SetRational(SRATIONAL_t& rational, const int64_t value[2]) {
    // Going through uint32_t keeps the low 32 bits and then reads them as signed: -1800 becomes
    // 0xFFFFF8F8 and comes back as -1800.
    rational.numerator = static_cast<int32_t>(static_cast<uint32_t>(value[0]));
    rational.denominator = static_cast<int32_t>(static_cast<uint32_t>(value[1]));
}

void OutputFileData_t::Assign(const OutputFileData_t& other) { *this = other; }

bool OutputFileData_t::Differs(const OutputFileData_t& other) const {
    return TextDiffers(outputFileName, other.outputFileName) || sizeIndex != other.sizeIndex ||
           audioTrack != other.audioTrack || uploadFlag != other.uploadFlag || rangeStart.Differs(other.rangeStart) ||
           rangeEnd.Differs(other.rangeEnd);
}

bool Effect_t::Differs(const Effect_t& other) const {
    // Both arrays must list the settings in the same order, because the loop pairs them by index;
    // a further setting needs an entry in each and a higher loop bound.
    const EffectSetting_t* mine[] = {&sharpness, &contrast, &brightness, &saturation};
    const EffectSetting_t* theirs[] = {&other.sharpness, &other.contrast, &other.brightness, &other.saturation};
    for (int i = 0; i < 4; ++i)
        if (mine[i]->on != theirs[i]->on || mine[i]->level != theirs[i]->level) return true;
    return effectFlag != other.effectFlag || savedFlag != other.savedFlag || viewDirection != other.viewDirection ||
           rotationFlag != other.rotationFlag || stitchPosition.Differs(other.stitchPosition);
}

void SnsUploadData_t::Assign(const SnsUploadData_t& other) { *this = other; }

bool SnsUploadData_t::Differs(const SnsUploadData_t& other) const {
    return privacyKind != other.privacyKind || TextDiffers(title, other.title) ||
           TextDiffers(description, other.description);
}

void InputFileData_t::Assign(const InputFileData_t& other) { *this = other; }

bool InputFileData_t::Differs(const InputFileData_t& other) const {
    return TextDiffers(path, other.path) || startOffset.Differs(other.startOffset) || length.Differs(other.length) ||
           radiusCoefficient.Differs(other.radiusCoefficient) || centerOffsetX.Differs(other.centerOffsetX) ||
           centerOffsetY.Differs(other.centerOffsetY) || rollAngle.Differs(other.rollAngle);
}

// Copies version and sub-version too, although Differs ignores them. The effect is copied with =
// because Effect_t has no Assign.
void ProjectFileData_t::Assign(const ProjectFileData_t& other) {
    byteOrder = other.byteOrder;
    reserved = other.reserved;
    version = other.version;
    subVersion = other.subVersion;
    output.Assign(other.output);
    effect = other.effect;
    upload.Assign(other.upload);
    for (int i = 0; i < 2; ++i) input[i].Assign(other.input[i]);
}

bool ProjectFileData_t::Differs(const ProjectFileData_t& other) const {
    if (byteOrder != other.byteOrder || reserved != other.reserved) return true;
    if (output.Differs(other.output) || effect.Differs(other.effect) || upload.Differs(other.upload)) return true;
    return input[0].Differs(other.input[0]) || input[1].Differs(other.input[1]);
}

// Each pair holds the numerator at 0 and the denominator at 1. Denominators are passed on as they
// stand, zero included; the calibration dialog's constructor replaces a zero before dividing.
void ProjectFileData_t::GetLensCalibration(StchLensCalib_t calib[2]) const {
    for (int i = 0; i < 2; ++i) {
        const InputFileData_t& in = input[i];
        calib[i].roll[0] = in.rollAngle.numerator;
        calib[i].roll[1] = in.rollAngle.denominator;
        calib[i].centerX[0] = in.centerOffsetX.numerator;
        calib[i].centerX[1] = in.centerOffsetX.denominator;
        calib[i].centerY[0] = in.centerOffsetY.numerator;
        calib[i].centerY[1] = in.centerOffsetY.denominator;
        calib[i].radius[0] = in.radiusCoefficient.numerator;
        calib[i].radius[1] = in.radiusCoefficient.denominator;
    }
}

// The first four values repeat the member initialisers in the header and have to change with them.
// The records are replaced by fresh ones, so their defaults come from the header alone.
void ResetProject(ProjectFileData_t& project) {
    project.byteOrder = 0;
    project.reserved = 2;
    project.version = 1;
    project.subVersion = 2;
    project.output = OutputFileData_t{};
    project.effect = Effect_t{};
    project.upload = SnsUploadData_t{};
    for (InputFileData_t& in : project.input) in = InputFileData_t{};
}
