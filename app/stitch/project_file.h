#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/stitch/project_file_data.h"

class COSFile;

// The stitch project file (".vrpj"): a 492-byte tagged header and a data blob. Entries hold small
// values themselves and point into the blob (by file offset) for longer strings and every
// fraction. All values little-endian.
static_assert(std::endian::native == std::endian::little, "project file fields are stored as in memory");

struct ProjectFileEntry_t {
    uint16_t tag;
    uint16_t type;
    uint32_t count;    // 1 for numbers and fractions; bytes (with the NUL) for strings and bytes
    uint8_t value[4];  // the value, up to 4 bytes inline, or the file offset of the data
};
static_assert(sizeof(ProjectFileEntry_t) == 12);
static_assert(offsetof(ProjectFileEntry_t, type) == 2);
static_assert(offsetof(ProjectFileEntry_t, count) == 4);
static_assert(offsetof(ProjectFileEntry_t, value) == 8);

struct ProjectFileHeader_t {
    char magic[32];  // "ORVIKA STITCH TOOL PROJECT FILE" and a NUL
    uint8_t version;
    uint8_t subVersion;
    uint8_t byteOrder;  // 'I'
    uint8_t reserved;
    ProjectFileEntry_t entries[38];
};
static_assert(sizeof(ProjectFileHeader_t) == 492);
static_assert(offsetof(ProjectFileHeader_t, version) == 32);
static_assert(offsetof(ProjectFileHeader_t, subVersion) == 33);
static_assert(offsetof(ProjectFileHeader_t, byteOrder) == 34);
static_assert(offsetof(ProjectFileHeader_t, reserved) == 35);
static_assert(offsetof(ProjectFileHeader_t, entries) == 36);

// A fraction in the blob: 8 reserved bytes (zero), numerator, denominator.
struct ProjectFileFraction_t {
    uint8_t reserved[8];
    uint32_t numerator;  // int32 for signed fractions
    uint32_t denominator;
};
static_assert(sizeof(ProjectFileFraction_t) == 16);
static_assert(offsetof(ProjectFileFraction_t, numerator) == 8);

enum ProjectEntryType : uint16_t {
    kEntryByte = 0,
    kEntryString = 1,
    kEntryShort = 2,
    kEntryNumber = 3,
    kEntryRational = 4,
    kEntryBytes = 5,
    kEntrySigned = 6,
    kEntrySRational = 7,
};

class CProjectFile {
public:
    static constexpr uint32_t kHeaderBytes = 492;
    static constexpr char kMagic[32] = "ORVIKA STITCH TOOL PROJECT FILE";
    static constexpr uint8_t kVersion = 1;
    static constexpr uint8_t kSubVersion = 2;  // written; 0, 1 and 2 are read

    // Entry indexes of the layouts. Entries 2 to 17 (0x1000 to 0x100F) are the same in all.
    static constexpr int kRotationEntry = 18;           // 0x1010, sub-version 2
    static constexpr int kStitchPositionEntry = 19;     // 0x1011, sub-version 2
    static constexpr int kInputGroup[2] = {20, 29};     // sub-version 2
    static constexpr int kOldInputGroup[2] = {18, 27};  // sub-versions 0 and 1

    enum class WriteResult {
        kWritten,
        kCannotCreate,  // the file (or its temporary sibling) could not be created: its folder refuses it
        kSaveFailed,    // the blob could not be built or the bytes not written: "Save Failed!"
    };

    CProjectFile() = default;
    CProjectFile(const CProjectFile&) = delete;
    CProjectFile& operator=(const CProjectFile&) = delete;
    virtual ~CProjectFile() = default;

    // The header of a new file: magic, version 1, sub-version 2, 'I', the project's reserved byte,
    // every entry's tag and type with count 1 and value 0, and the fixed group values.
    static ProjectFileHeader_t NewHeader(const ProjectFileData_t& project);

    // Appends n bytes to the blob; the file offset they will have (492 + the blob length before).
    // When the blob would pass the 32-bit file offsets nothing is appended, the file counts as
    // failed (Failed()) and 0 is returned.
    uint32_t AppendData(const void* bytes, uint32_t n);
    bool Failed() const { return failed_; }

    // Fill entries 2 to 19, and the path and six fractions of input group 1 (A) or 2 (B).
    void SetProjectEntries(ProjectFileHeader_t& header, const ProjectFileData_t& project);
    void SetInputEntries(ProjectFileHeader_t& header, const ProjectFileData_t& project, int group);

    // The blob when writing; the whole file when reading.
    const std::vector<uint8_t>& Data() const { return data_; }

    // Writes header and blob for `project` (as it is: the caller sets the saved and rotation
    // flags) through a temporary file in the same folder that replaces `path` only when complete,
    // so a failed save leaves any earlier file untouched.
    static WriteResult Write(const std::string& path, const ProjectFileData_t& project);

    // Decodes one entry of the file held (after Read loaded it) into `destination`, by type:
    // 0 one byte, 1 and 5 count bytes (inline when count <= 4), 2 two bytes, 3 and 6 four bytes,
    // 4 and 7 numerator and denominator (8 bytes) from the block at the value offset; other types
    // copy nothing. Never writes more than destination.size() bytes nor reads outside the file.
    // Returns the bytes copied.
    size_t GetEntryValue(const ProjectFileEntry_t& entry, std::span<uint8_t> destination) const;
    // The same into a new buffer of count bytes (strings and bytes).
    std::vector<uint8_t> GetEntryValue(const ProjectFileEntry_t& entry) const;

    // Reads the file into `project`: 0 on success, -1 for a file longer than 32 bits, a short
    // read, a file shorter than the header, a wrong magic, version other than 1, sub-version above
    // 2, or an entry that is decoded and points outside the file. Every failure comes before the
    // first entry is decoded: only the four format fields may have changed then. The reason is in
    // LastError().
    int Read(COSFile& file, ProjectFileData_t& project);
    const std::string& LastError() const { return error_; }

private:
    bool EntryInFile(const ProjectFileEntry_t& entry, bool asFraction) const;
    bool CheckEntries(const ProjectFileHeader_t& header, bool subVersion2) const;
    std::optional<std::string> ReadString(const ProjectFileEntry_t& entry) const;
    int32_t ReadInt(const ProjectFileEntry_t& entry, int32_t current) const;
    void ReadFraction(const ProjectFileEntry_t& entry, uint32_t& numerator, uint32_t& denominator, bool whateverType) const;
    void ReadEffect(const ProjectFileEntry_t& entry, EffectSetting_t& setting) const;
    void SetString(ProjectFileEntry_t& entry, const std::optional<std::string>& text);
    void SetFraction(ProjectFileEntry_t& entry, uint32_t numerator, uint32_t denominator);

    std::vector<uint8_t> data_;
    bool failed_ = false;
    std::string error_;
};
