/*
 * Writes and reads the stitch project file: a table of entries in a header, followed by a blob for
 * the values that do not fit an entry's four bytes. Writing fills the table and the blob together,
 * since the setters store the offsets their data got, and only then puts both into a replacement
 * file that is committed at the end. Reading loads the whole file, checks the magic, the version
 * and the offsets, and then copies the fields out. data_ differs between the two: it holds just
 * the blob while writing, but the file from its first byte while reading.
 */
#include "app/stitch/project_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/base/debug_log.h"
#include "common/base/os_file.h"
#include "common/base/qiv_exception.h"
#include "common/media/replacement_file.h"

namespace {

struct EntryLayout {
    uint16_t tag;
    uint16_t type;
};

// Tags and types of the 38 entries written (sub-version 2).
constexpr EntryLayout kLayout[38] = {
    {0x0001, kEntryNumber},    {0x0002, kEntryNumber},    {0x1000, kEntryString},    {0x1001, kEntryNumber},
    {0x1002, kEntryNumber},    {0x1003, kEntryNumber},    {0x1004, kEntryRational},  {0x1005, kEntryRational},
    {0x1006, kEntryNumber},    {0x1007, kEntryNumber},    {0x1008, kEntryNumber},    {0x1009, kEntryNumber},
    {0x100A, kEntryNumber},    {0x100B, kEntryNumber},    {0x100C, kEntryNumber},    {0x100D, kEntryNumber},
    {0x100E, kEntryString},    {0x100F, kEntryString},    {0x1010, kEntryNumber},    {0x1011, kEntrySRational},
    // input group A
    {0x0001, kEntryNumber},    {0x0002, kEntryNumber},    {0x2000, kEntryString},    {0x3000, kEntryRational},
    {0x3001, kEntryRational},  {0x4000, kEntryRational},  {0x4001, kEntrySRational}, {0x4002, kEntrySRational},
    {0x4003, kEntrySRational},
    // input group B
    {0x0001, kEntryNumber},    {0x0002, kEntryNumber},    {0x2000, kEntryString},    {0x3000, kEntryRational},
    {0x3001, kEntryRational},  {0x4000, kEntryRational},  {0x4001, kEntrySRational}, {0x4002, kEntrySRational},
    {0x4003, kEntrySRational},
};

// Project entries by tag 0x1000 + k, at index 2 + k in every sub-version.
enum ProjectEntry {
    // The numbers are indexes into header.entries and follow kLayout, so a name moved here without
    // its layout row would write a value under another tag.
    kOutputName = 2, kSizeIndex, kAudioTrack, kUploadFlag, kRangeStart, kRangeEnd, kSharpness, kContrast,
    kBrightness, kSaturation, kEffectFlag, kSavedFlag, kViewDirection, kPrivacyKind, kTitle, kDescription,
};
// Offsets inside an input group.
enum GroupEntry { kPath = 2, kStartOffset, kLength, kRadius, kCenterX, kCenterY, kRoll, kGroupEntries };

uint32_t ValueWord(const ProjectFileEntry_t& entry) {
    uint32_t value;
    std::memcpy(&value, entry.value, 4);
    return value;
}

void SetValueWord(ProjectFileEntry_t& entry, uint32_t value) { std::memcpy(entry.value, &value, 4); }

uint32_t PackSetting(const EffectSetting_t& setting) {
    // The switch takes the low half and the level the high half: on = 1 and level = -5 give
    // 0xFFFB0001. Without the cast to uint16_t a negative on would set the bits of the level as
    // well.
    return static_cast<uint16_t>(setting.on) | static_cast<uint32_t>(static_cast<uint16_t>(setting.level)) << 16;
}

}  // namespace

// Fills in what the setters do not: tags, types, the group sizes and the reserved field carried
// over from the project. The count of 1 is a default that SetString replaces.
ProjectFileHeader_t CProjectFile::NewHeader(const ProjectFileData_t& project) {
    ProjectFileHeader_t header{};
    std::memcpy(header.magic, kMagic, sizeof header.magic);
    header.version = kVersion;
    header.subVersion = kSubVersion;
    header.byteOrder = 'I';
    header.reserved = project.reserved;
    for (int i = 0; i < 38; ++i) {
        header.entries[i].tag = kLayout[i].tag;
        header.entries[i].type = kLayout[i].type;
        header.entries[i].count = 1;
    }
    // Entry 1 keeps the project group's entry count of sub-versions 0 and 1.
    SetValueWord(header.entries[1], 16);
    for (int group : kInputGroup) {
        SetValueWord(header.entries[group], 1);
        // The first two entries of a group describe the group itself, so 9 - 2 = 7 remain, path to
        // roll angle.
        SetValueWord(header.entries[group + 1], kGroupEntries - 2);
    }
    return header;
}

// Adds bytes to the blob and returns their offset from the start of the file, not of the blob: the
// first block gets kHeaderBytes, and a block of n bytes moves the next one on by n. The header
// must therefore be written as exactly kHeaderBytes in front of data_.
uint32_t CProjectFile::AppendData(const void* bytes, uint32_t n) {
    const uint64_t offset = uint64_t{kHeaderBytes} + data_.size();
    // The sum is made in 64 bits, so it cannot wrap before the comparison. failed_ stays set and
    // later calls return 0 as well; Write looks at it once, after the last setter.
    if (failed_ || offset + n > std::numeric_limits<uint32_t>::max()) {
        failed_ = true;
        return 0;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    data_.insert(data_.end(), p, p + n);
    return static_cast<uint32_t>(offset);
}

// The count includes the closing zero: no text gives 0, "" gives 1, "abc" gives 4 and stays inside
// the entry, "abcd" gives 5 and goes to the blob.
void CProjectFile::SetString(ProjectFileEntry_t& entry, const std::optional<std::string>& text) {
    const uint64_t n = text ? text->size() + 1 : 0;
    if (n > std::numeric_limits<uint32_t>::max()) {
        failed_ = true;
        return;
    }
    entry.count = static_cast<uint32_t>(n);
    SetValueWord(entry, 0);
    if (n == 0) return;
    if (n <= 4) {
        std::memcpy(entry.value, text->c_str(), n);
    } else {
        SetValueWord(entry, AppendData(text->c_str(), static_cast<uint32_t>(n)));
    }
}

// Takes the parts of signed fractions too; the casts keep the bits, so -1 is stored as 0xFFFFFFFF
// and comes back as -1 in Read. Two 32-bit words do not fit an entry, so the entry gets their
// offset.
void CProjectFile::SetFraction(ProjectFileEntry_t& entry, uint32_t numerator, uint32_t denominator) {
    ProjectFileFraction_t block{};
    block.numerator = numerator;
    block.denominator = denominator;
    SetValueWord(entry, AppendData(&block, sizeof block));
}

void CProjectFile::SetProjectEntries(ProjectFileHeader_t& header, const ProjectFileData_t& project) {
    ProjectFileEntry_t* e = header.entries;
    const OutputFileData_t& out = project.output;
    const Effect_t& effect = project.effect;
    SetString(e[kOutputName], out.outputFileName);
    SetValueWord(e[kSizeIndex], static_cast<uint32_t>(out.sizeIndex));
    SetValueWord(e[kAudioTrack], static_cast<uint32_t>(out.audioTrack));
    SetValueWord(e[kUploadFlag], static_cast<uint32_t>(out.uploadFlag));
    SetFraction(e[kRangeStart], out.rangeStart.numerator, out.rangeStart.denominator);
    SetFraction(e[kRangeEnd], out.rangeEnd.numerator, out.rangeEnd.denominator);
    SetValueWord(e[kSharpness], PackSetting(effect.sharpness));
    SetValueWord(e[kContrast], PackSetting(effect.contrast));
    SetValueWord(e[kBrightness], PackSetting(effect.brightness));
    SetValueWord(e[kSaturation], PackSetting(effect.saturation));
    SetValueWord(e[kEffectFlag], static_cast<uint32_t>(effect.effectFlag));
    SetValueWord(e[kSavedFlag], static_cast<uint32_t>(effect.savedFlag));
    SetValueWord(e[kViewDirection], static_cast<uint32_t>(effect.viewDirection));
    // Read takes this entry and the next one only from sub-version 2; older files get fixed values
    // there.
    SetValueWord(e[kRotationEntry], static_cast<uint32_t>(effect.rotationFlag));
    SetFraction(e[kStitchPositionEntry], static_cast<uint32_t>(effect.stitchPosition.numerator),
                static_cast<uint32_t>(effect.stitchPosition.denominator));
    SetValueWord(e[kPrivacyKind], static_cast<uint32_t>(project.upload.privacyKind));
    SetString(e[kTitle], project.upload.title);
    SetString(e[kDescription], project.upload.description);
}

// group counts from 1, the arrays from 0; another number changes nothing.
void CProjectFile::SetInputEntries(ProjectFileHeader_t& header, const ProjectFileData_t& project, int group) {
    if (group != 1 && group != 2) return;
    const InputFileData_t& in = project.input[group - 1];
    ProjectFileEntry_t* e = header.entries + kInputGroup[group - 1];
    SetString(e[kPath], in.path);
    SetFraction(e[kStartOffset], in.startOffset.numerator, in.startOffset.denominator);
    SetFraction(e[kLength], in.length.numerator, in.length.denominator);
    SetFraction(e[kRadius], in.radiusCoefficient.numerator, in.radiusCoefficient.denominator);
    const SRATIONAL_t* signedOnes[] = {&in.centerOffsetX, &in.centerOffsetY, &in.rollAngle};
    for (int i = 0; i < 3; ++i) {
        SetFraction(e[kCenterX + i], static_cast<uint32_t>(signedOnes[i]->numerator),
                    static_cast<uint32_t>(signedOnes[i]->denominator));
    }
}

// Create comes first, so a target that cannot be created is reported as kCannotCreate before any
// other work; each later failure is kSaveFailed. The header is complete only after the three
// setter calls, because they put blob offsets into it, so it cannot be written earlier.
CProjectFile::WriteResult CProjectFile::Write(const std::string& path, const ProjectFileData_t& project) {
    CReplacementFile target(path);
    if (!target.Create()) return WriteResult::kCannotCreate;
    CProjectFile file;
    ProjectFileHeader_t header = NewHeader(project);
    file.SetProjectEntries(header, project);
    file.SetInputEntries(header, project, 1);
    file.SetInputEntries(header, project, 2);
    if (file.failed_ || file.data_.empty()) {
        LogPrint(1, QIV_HERE, "project blob could not be built\n");
        return WriteResult::kSaveFailed;
    }
    COSFile& out = target.File();
    if (out.Write(&header, sizeof header) != static_cast<int64_t>(sizeof header) ||
        out.Write(file.data_.data(), static_cast<int64_t>(file.data_.size())) != static_cast<int64_t>(file.data_.size())) {
        LogPrint(1, QIV_HERE, "cannot write %s\n", path.c_str());
        return WriteResult::kSaveFailed;
    }
    // SetSize flushes first: a full disk shows here, not in the close after which nobody looks.
    if (out.SetSize(static_cast<int64_t>(sizeof header + file.data_.size())) != 0 || !target.Commit()) {
        LogPrint(1, QIV_HERE, "cannot write %s\n", path.c_str());
        return WriteResult::kSaveFailed;
    }
    return WriteResult::kWritten;
}

// True when an entry is inline, or when the data it refers to lies between the header and the end
// of the file. data_ must hold the whole file, as in Read. In a file of L bytes a text of 10
// passes at offset L - 10 and fails at L - 9.
bool CProjectFile::EntryInFile(const ProjectFileEntry_t& entry, bool asFraction) const {
    uint64_t bytes = 0;
    if (asFraction || entry.type == kEntryRational || entry.type == kEntrySRational) {
        bytes = sizeof(ProjectFileFraction_t);
    } else if ((entry.type == kEntryString || entry.type == kEntryBytes) && entry.count > 4) {
        bytes = entry.count;
    } else {
        return true;  // inline
    }
    const uint64_t offset = ValueWord(entry);
    return offset >= kHeaderBytes && offset + bytes <= data_.size();
}

// Runs before Read copies any entry, so that a damaged offset cannot leave the project half
// replaced. Entries 2 to 17 sit at the same index in each sub-version; the input groups do not, so
// the sub-version picks their table.
bool CProjectFile::CheckEntries(const ProjectFileHeader_t& header, bool subVersion2) const {
    const ProjectFileEntry_t* e = header.entries;
    for (int i = kOutputName; i <= kDescription; ++i) {
        // Sub-versions 0 and 1 get their range read as fractions whatever type the entry states,
        // so the check has to look for a fraction there as well.
        const bool rangeFraction = !subVersion2 && (i == kRangeStart || i == kRangeEnd);
        if (!EntryInFile(e[i], rangeFraction)) return false;
    }
    if (subVersion2 && !EntryInFile(e[kStitchPositionEntry], false)) return false;
    for (int group : subVersion2 ? kInputGroup : kOldInputGroup)
        for (int i = kPath; i < kGroupEntries; ++i)
            if (!EntryInFile(e[group + i], false)) return false;
    return true;
}

// Copies an entry's value according to the type it states and returns the number of bytes copied,
// the smaller of value and destination. Unknown types, bad offsets and an empty destination give 0
// and leave the destination untouched, which is how ReadInt and ReadFraction keep their current
// value.
size_t CProjectFile::GetEntryValue(const ProjectFileEntry_t& entry, std::span<uint8_t> destination) const {
    const uint8_t* source = nullptr;
    size_t bytes = 0;
    switch (entry.type) {
    case kEntryByte: source = entry.value; bytes = 1; break;
    case kEntryShort: source = entry.value; bytes = 2; break;
    case kEntryNumber:
    case kEntrySigned: source = entry.value; bytes = 4; break;
    case kEntryString:
    case kEntryBytes:
        bytes = entry.count;
        if (entry.count <= 4) {
            source = entry.value;
        } else if (EntryInFile(entry, false)) {
            source = data_.data() + ValueWord(entry);
        }
        break;
    case kEntryRational:
    case kEntrySRational:
        // Eight bytes from the numerator on cover both words, so denominator has to stay right
        // behind it in the struct.
        if (EntryInFile(entry, true)) source = data_.data() + ValueWord(entry) + offsetof(ProjectFileFraction_t, numerator);
        bytes = 8;
        break;
    default: break;
    }
    if (source == nullptr || destination.empty()) return 0;
    bytes = std::min(bytes, destination.size());
    std::memcpy(destination.data(), source, bytes);
    return bytes;
}

std::vector<uint8_t> CProjectFile::GetEntryValue(const ProjectFileEntry_t& entry) const {
    // Only strings and bytes may be longer than a fraction; a count of millions on a number entry
    // is not worth a buffer.
    const size_t size = (entry.type == kEntryString || entry.type == kEntryBytes) ? entry.count : std::min<size_t>(entry.count, 8);
    // Zero-filled, so a value that cannot be read gives zeros, which ReadString turns into an
    // empty text. The size comes from the file; CheckEntries has by then tied a long count to the
    // file's length.
    std::vector<uint8_t> buffer(size, 0);
    GetEntryValue(entry, buffer);
    return buffer;
}

std::optional<std::string> CProjectFile::ReadString(const ProjectFileEntry_t& entry) const {
    const std::vector<uint8_t> bytes = GetEntryValue(entry);
    // Cuts at the first zero byte, or takes all bytes when there is none. The result always holds
    // a string: a text saved as absent comes back as "".
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return std::string(bytes.begin(), end);
}

// current serves as the default: it is laid into the buffer first, so an entry that yields nothing
// gives it back unchanged.
int32_t CProjectFile::ReadInt(const ProjectFileEntry_t& entry, int32_t current) const {
    uint8_t value[4];
    std::memcpy(value, &current, 4);
    GetEntryValue(entry, value);
    std::memcpy(&current, value, 4);
    return current;
}

void CProjectFile::ReadFraction(const ProjectFileEntry_t& entry, uint32_t& numerator, uint32_t& denominator,
                                bool whateverType) const {
    uint32_t value[2] = {numerator, denominator};
    ProjectFileEntry_t source = entry;
    // Changes the type in a copy only, so that an old range entry is followed as an offset to a
    // fraction.
    if (whateverType) source.type = kEntryRational;
    GetEntryValue(source, std::span(reinterpret_cast<uint8_t*>(value), sizeof value));
    numerator = value[0];
    denominator = value[1];
}

void CProjectFile::ReadEffect(const ProjectFileEntry_t& entry, EffectSetting_t& setting) const {
    const uint32_t packed = static_cast<uint32_t>(ReadInt(entry, static_cast<int32_t>(PackSetting(setting))));
    setting.on = static_cast<int16_t>(packed & 0xFFFF);
    setting.level = static_cast<int16_t>(packed >> 16);
}

// Returns 0, or -1 with the reason in error_ when the file is refused. Until CheckEntries has
// passed, only the byte order, reserved, version and sub-version fields of project change, so a
// refused file leaves the others as they were.
int CProjectFile::Read(COSFile& file, ProjectFileData_t& project) {
    error_.clear();
    data_.clear();
    try {
        const int64_t length = file.GetSize();
        // Offsets in entries have 32 bits, so a longer file could not be reached in full.
        if (length < 0 || length > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
            error_ = "file length beyond 32 bits";
            throw SetException(QIV_HERE, length);
        }
        if (length < static_cast<int64_t>(kHeaderBytes)) {
            error_ = "file shorter than the project header";
            throw SetException(QIV_HERE, length);
        }
        file.SeekToBegin();
        // Loading from byte 0, header included, lets the stored offsets index data_ directly.
        data_.resize(static_cast<size_t>(length));
        if (file.Read(data_.data(), length) != length) {
            error_ = "short read";
            throw SetException(QIV_HERE, length);
        }
        ProjectFileHeader_t header;
        std::memcpy(&header, data_.data(), sizeof header);
        if (std::memcmp(header.magic, kMagic, sizeof header.magic) != 0) {
            error_ = "not a stitch project file";
            throw SetException(QIV_HERE, 0);
        }
        project.byteOrder = header.byteOrder;
        project.reserved = header.reserved;
        project.version = header.version;
        project.subVersion = header.subVersion;
        if (header.version != kVersion || header.subVersion > kSubVersion) {
            error_ = "unknown project file version";
            throw SetException(QIV_HERE, header.version << 8 | header.subVersion);
        }
        const bool subVersion2 = header.subVersion == 2;
        if (!CheckEntries(header, subVersion2)) {
            error_ = "damaged project file: an entry points outside the file";
            throw SetException(QIV_HERE, 0);
        }

        const ProjectFileEntry_t* e = header.entries;
        OutputFileData_t& out = project.output;
        Effect_t& effect = project.effect;
        out.outputFileName = ReadString(e[kOutputName]);
        out.sizeIndex = ReadInt(e[kSizeIndex], out.sizeIndex);
        out.audioTrack = ReadInt(e[kAudioTrack], out.audioTrack);
        out.uploadFlag = ReadInt(e[kUploadFlag], out.uploadFlag);
        ReadFraction(e[kRangeStart], out.rangeStart.numerator, out.rangeStart.denominator, !subVersion2);
        ReadFraction(e[kRangeEnd], out.rangeEnd.numerator, out.rangeEnd.denominator, !subVersion2);
        ReadEffect(e[kSharpness], effect.sharpness);
        ReadEffect(e[kContrast], effect.contrast);
        ReadEffect(e[kBrightness], effect.brightness);
        ReadEffect(e[kSaturation], effect.saturation);
        effect.effectFlag = ReadInt(e[kEffectFlag], effect.effectFlag);
        effect.savedFlag = ReadInt(e[kSavedFlag], effect.savedFlag);
        effect.viewDirection = ReadInt(e[kViewDirection], effect.viewDirection);
        project.upload.privacyKind = ReadInt(e[kPrivacyKind], project.upload.privacyKind);
        project.upload.title = ReadString(e[kTitle]);
        project.upload.description = ReadString(e[kDescription]);
        if (subVersion2) {
            effect.rotationFlag = ReadInt(e[kRotationEntry], effect.rotationFlag);
            uint32_t position[2] = {static_cast<uint32_t>(effect.stitchPosition.numerator),
                                    static_cast<uint32_t>(effect.stitchPosition.denominator)};
            ReadFraction(e[kStitchPositionEntry], position[0], position[1], false);
            effect.stitchPosition = SRATIONAL_t(static_cast<int32_t>(position[0]), static_cast<int32_t>(position[1]));
        } else {
            // Older files hold neither value, so both are set outright; otherwise a project object
            // used before would keep those of the last file.
            effect.rotationFlag = 0;
            effect.stitchPosition = SRATIONAL_t(0, 1);
        }
        for (int i = 0; i < 2; ++i) {
            const ProjectFileEntry_t* g = e + (subVersion2 ? kInputGroup[i] : kOldInputGroup[i]);
            InputFileData_t& in = project.input[i];
            in.path = ReadString(g[kPath]);
            ReadFraction(g[kStartOffset], in.startOffset.numerator, in.startOffset.denominator, false);
            ReadFraction(g[kLength], in.length.numerator, in.length.denominator, false);
            ReadFraction(g[kRadius], in.radiusCoefficient.numerator, in.radiusCoefficient.denominator, false);
            SRATIONAL_t* signedOnes[] = {&in.centerOffsetX, &in.centerOffsetY, &in.rollAngle};
            for (int k = 0; k < 3; ++k) {
                uint32_t v[2] = {static_cast<uint32_t>(signedOnes[k]->numerator),
                                 static_cast<uint32_t>(signedOnes[k]->denominator)};
                ReadFraction(g[kCenterX + k], v[0], v[1], false);
                *signedOnes[k] = SRATIONAL_t(static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]));
            }
        }
        return 0;
    } catch (const CQivException& record) {
        LogException(record);
        LogPrint(1, QIV_HERE, "project file %s refused: %s\n", file.Path().c_str(), error_.c_str());
        data_.clear();
        return -1;
    }
}
