/*
 * Reads MP4 box headers and walks a file's boxes in file order. WalkAtoms builds a CAtom at each
 * position, which parses the header and judges its size, then the visitor chooses to enter the
 * box, pass it or stop. The walk seeks before each header, so a visitor may move the file
 * position.
 */
#include "common/media/atom.h"

#include "common/media/byte_order.h"

using qivutil::FourCC;

CAtom::CAtom(COSFile* file) : m_pFile(file) {
    m_position = file->Tell();
    m_fileSize = file->GetSize();
    uint8_t header[8];
    if (m_position < 0 || file->Read(header, 8) != 8) return;
    m_size = qivutil::ReadBe32(header);
    m_type = qivutil::ReadBe32(header + 4);
    if (m_size == 1) {
        uint8_t large[8];
        if (file->Read(large, 8) != 8) return;
        m_largeSize = qivutil::ReadBe64(large);
        // A 64-bit size must cover its own 16-byte header, and position plus size must fit in
        // int64_t so that End() cannot overflow.
        m_valid = m_largeSize >= 16 && m_largeSize <= static_cast<uint64_t>(INT64_MAX - m_position);
    } else {
        m_valid = m_size == 0 || m_size >= 8;
    }
}

CAtom::~CAtom() = default;

uint64_t CAtom::BoxBytes() const {
    if (!m_valid) return static_cast<uint64_t>(HeaderBytes());
    if (m_size == 1) return m_largeSize;
    if (m_size == 0) {
        const int64_t rest = m_fileSize - m_position;
        // The minimum of 8 keeps PayloadBytes() from wrapping below zero. At position 100 of a
        // 150-byte file the box has 50 bytes, 42 of them payload.
        return rest > 8 ? static_cast<uint64_t>(rest) : 8;
    }
    return m_size;
}

bool CAtom::Load() {
    m_pPayload.clear();
    if (!m_valid) return false;
    const uint64_t bytes = PayloadBytes();
    const int64_t start = m_position + HeaderBytes();
    if (bytes > kMaxPayloadBytes || start + static_cast<int64_t>(bytes) > m_fileSize) return false;
    if (m_pFile->Seek(start, 0) != start) return false;
    m_pPayload.resize(bytes);
    if (m_pFile->Read(m_pPayload.data(), static_cast<int64_t>(bytes)) != static_cast<int64_t>(bytes)) {
        m_pPayload.clear();
        return false;
    }
    return true;
}

bool CAtom::IsContainer(uint32_t type) {
    switch (type) {
    case FourCC("clip"):
    case FourCC("dinf"):
    case FourCC("edts"):
    case FourCC("matt"):
    case FourCC("mdia"):
    case FourCC("minf"):
    case FourCC("moov"):
    case FourCC("stbl"):
    case FourCC("trak"):
        return true;
    default:
        return false;
    }
}

WalkEnd WalkAtoms(COSFile& file, int64_t fileSize, const std::function<AtomStep(CAtom&)>& visit, int64_t start) {
    int64_t position = start;
    while (position < fileSize) {
        // Fewer than 8 bytes cannot hold a header, so stray bytes at the end make the file
        // malformed.
        if (fileSize - position < 8 || file.Seek(position, 0) != position) return WalkEnd::kMalformed;
        CAtom atom(&file);
        if (!atom.IsValid()) return WalkEnd::kMalformed;
        const AtomStep step = visit(atom);
        if (step == AtomStep::kStop) return WalkEnd::kStopped;
        // Both steps move forward by at least 8 bytes, so every walk ends.
        position = step == AtomStep::kDescend ? position + atom.HeaderBytes() : atom.End();
    }
    // A skipped box that overruns the file also ends the walk here, so visitors that care must
    // compare End() themselves.
    return WalkEnd::kEndOfFile;
}
