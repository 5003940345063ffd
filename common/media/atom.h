#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "common/base/os_file.h"

// One MP4 box read from a file: its header {uint32 big-endian size, four-character type, and a
// uint64 big-endian size when the 32-bit size is 1}, and on request its payload.
//
// Size 0 means the box runs to the end of the file; any other size below the header's own length
// makes the box invalid, and walks stop there instead of looping.
class CAtom {
public:
    // Reads the header at the file's current position and leaves the file just behind it.
    // The file is borrowed and must outlive the box.
    explicit CAtom(COSFile* file);
    CAtom(const CAtom&) = delete;
    CAtom& operator=(const CAtom&) = delete;
    virtual ~CAtom();

    // Reads the payload (box size less header). False when the box is invalid, reaches past the
    // end of the file, is larger than kMaxPayloadBytes or cannot be read whole.
    bool Load();

    static constexpr uint64_t kMaxPayloadBytes = 64ull << 20;

    bool IsValid() const { return m_valid; }
    uint32_t Type() const { return m_type; }        // big-endian four-character code
    uint32_t Size32() const { return m_size; }      // the 32-bit size field
    uint64_t LargeSize() const { return m_largeSize; }  // the 64-bit size when Size32() is 1, else 0
    int64_t Position() const { return m_position; }     // file position of the first header byte
    int64_t HeaderBytes() const { return m_size == 1 ? 16 : 8; }
    // Whole box size in bytes; a size-0 box counts to the end of the file as it was when read.
    uint64_t BoxBytes() const;
    uint64_t PayloadBytes() const { return BoxBytes() - HeaderBytes(); }
    int64_t End() const { return m_position + static_cast<int64_t>(BoxBytes()); }
    const std::vector<uint8_t>& Payload() const { return m_pPayload; }

    // The boxes walks descend into: clip dinf edts matt mdia minf moov stbl trak.
    static bool IsContainer(uint32_t type);

private:
    COSFile* m_pFile;
    uint32_t m_type = 0;
    uint32_t m_size = 0;
    uint64_t m_largeSize = 0;
    int64_t m_position = 0;
    int64_t m_fileSize = 0;
    bool m_valid = false;
    std::vector<uint8_t> m_pPayload;
};

// A flat walk over a file's boxes in file order: after each header the visitor decides whether to
// continue just behind the header (containers) or behind the whole box.
enum class AtomStep { kDescend, kSkip, kStop };
enum class WalkEnd {
    kEndOfFile,  // the position reached the end of the file
    kStopped,    // the visitor said kStop
    kMalformed,  // a box header was truncated or had an impossible size
};

// Walks from `start` to `fileSize`. The visitor may read the file (Load); the walk seeks on.
WalkEnd WalkAtoms(COSFile& file, int64_t fileSize, const std::function<AtomStep(CAtom&)>& visit, int64_t start = 0);
