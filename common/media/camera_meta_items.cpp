/*
 * Replaces the first udta box of an MP4 file with the caller's items. The walk collects containers
 * until it meets that box, and those enclosing it become the parents to resize. If the box and its
 * parents all end with the file, the box may change length and the parents follow; otherwise the
 * new box must fit the old space. Size checks come before the first write on both paths.
 */
#include "common/media/camera_meta_items.h"

#include <optional>
#include <vector>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "common/media/atom.h"
#include "common/media/box_range.h"
#include "common/media/byte_order.h"

using qivutil::FourCC;

namespace {

bool WriteAt(COSFile& file, int64_t position, const void* data, int64_t bytes) {
    return file.Seek(position, 0) == position && file.Write(data, bytes) == bytes;
}

bool WriteUdta(COSFile& file, int64_t position, const uint8_t* items, size_t length) {
    uint8_t header[8];
    qivutil::WriteBe32(header, static_cast<uint32_t>(length + 8));
    qivutil::WriteBe32(header + 4, FourCC("udta"));
    return WriteAt(file, position, header, 8) && file.Write(items, static_cast<int64_t>(length)) ==
                                                     static_cast<int64_t>(length);
}

}  // namespace

bool InsertCameraMetaItems(const char* utf8Path, const uint8_t* items, size_t length) {
    // The cap keeps length + 8, the size of the new box, within the 32-bit size field.
    if (items == nullptr || length == 0 || length > 0xFFFFFFF0u) return false;
    COSFile file;
    if (!file.Open(utf8Path, COSFile::kReadWrite)) return false;
    const int64_t fileSize = file.GetSize();

    std::vector<BoxRange_t> containers;
    std::optional<BoxRange_t> udta;
    const WalkEnd end = WalkAtoms(file, fileSize, [&](CAtom& atom) {
        if (atom.Type() == FourCC("udta")) {
            udta = BoxRange_t::Of(atom);
            return AtomStep::kStop;
        }
        if (!CAtom::IsContainer(atom.Type())) return AtomStep::kSkip;
        containers.push_back(BoxRange_t::Of(atom));
        return AtomStep::kDescend;
    });
    if (!udta || end == WalkEnd::kMalformed || udta->end > fileSize) {
        LogPrint(1, QIV_HERE, "no usable udta box in %s\n", utf8Path);
        return false;
    }

    const int64_t newBytes = static_cast<int64_t>(length) + 8;
    const std::vector<BoxRange_t> parents = EnclosingBoxes(containers, *udta);
    bool final = udta->end == fileSize;
    // A parent encloses the box, so it ends at the file's end or claims bytes beyond it. The
    // second case is sent down the in-place path, which leaves parent sizes alone.
    for (const BoxRange_t& p : parents) final = final && p.end == fileSize;

    if (final) {
        const int64_t delta = newBytes - static_cast<int64_t>(udta->Bytes());
        // Every parent is checked before anything is written, so a size field that cannot take the
        // change leaves the file as it was.
        for (const BoxRange_t& p : parents) {
            if (!CanResizeBox(p, delta)) return false;
        }
        if (!WriteUdta(file, udta->position, items, length)) return false;
        for (const BoxRange_t& p : parents) {
            if (!WriteResizedBox(file, p.position, p, delta)) return false;
        }
        // A shorter box must not leave the old tail behind the file's last box.
        return file.SetSize(udta->position + newBytes) == 0;
    }

    // Not the file's last box: only an in-place rewrite that leaves a whole "free" box behind.
    const int64_t rest = static_cast<int64_t>(udta->Bytes()) - newBytes;
    // The remainder must be 0 or at least 8 bytes, since a free box needs a whole header. An old
    // box of 100 bytes takes exactly 92 bytes of items, or up to 84 with a free box behind them;
    // 85 to 91 are refused.
    if (rest < 0 || (rest > 0 && rest < 8) || rest > INT64_C(0xFFFFFFFF)) {
        LogPrint(1, QIV_HERE, "udta box in %s is not the last box and the items do not fit\n", utf8Path);
        return false;
    }
    if (!WriteUdta(file, udta->position, items, length)) return false;
    if (rest > 0) {
        uint8_t free[8];
        qivutil::WriteBe32(free, static_cast<uint32_t>(rest));
        qivutil::WriteBe32(free + 4, FourCC("free"));
        if (file.Write(free, 8) != 8) return false;
    }
    return true;
}

bool InsertCameraMetaItems(const char16_t* path, const uint8_t* items, size_t length) {
    return path != nullptr && InsertCameraMetaItems(WideToUtf8(path).c_str(), items, length);
}
