/*
 * Inserts a metadata box into an MP4 file at the end of its video track. One walk over the box
 * tree gathers the containers met and the track being visited, until a sample description shows a
 * wanted codec. The end of that track becomes the insertion point. The source is then copied into
 * a replacement file in two ranges with the box between them, and the size fields of the track and
 * its enclosing boxes are rewritten there. The commit comes last, after every write has succeeded.
 */
#include "common/media/spherical_v1.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "common/media/atom.h"
#include "common/media/box_range.h"
#include "common/media/byte_order.h"
#include "common/media/replacement_file.h"

using qivutil::FourCC;

namespace {

constexpr std::string_view kSphericalXml =
    "<rdf:SphericalVideo xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
    "xmlns:GSpherical=\"http://ns.google.com/videos/1.0/spherical/\">"
    "  <GSpherical:Spherical>TRUE</GSpherical:Spherical>"
    "  <GSpherical:Stitched>TRUE</GSpherical:Stitched>"
    "  <GSpherical:StitchingSoftware>Spherical Metadata Tool</GSpherical:StitchingSoftware>"
    "  <GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>"
    "</rdf:SphericalVideo>";
// 417 is the 441-byte box less its 8-byte header and 16-byte identifier. Any other length would
// overrun the array in MakeBox or leave zero bytes behind the text.
static_assert(kSphericalXml.size() == 417);

constexpr uint8_t kSphericalUuid[16] = {0xFF, 0xCC, 0x82, 0x63, 0xF8, 0x55, 0x4A, 0x93,
                                        0x88, 0x14, 0x58, 0x7A, 0x02, 0x52, 0x1F, 0xDD};

constexpr int64_t kCopyBlockBytes = 102400;

std::array<uint8_t, qivutil::kSphericalV1BoxBytes> MakeBox() {
    std::array<uint8_t, qivutil::kSphericalV1BoxBytes> box{};
    qivutil::WriteBe32(box.data(), qivutil::kSphericalV1BoxBytes);
    qivutil::WriteBe32(box.data() + 4, FourCC("uuid"));
    std::memcpy(box.data() + 8, kSphericalUuid, 16);
    std::memcpy(box.data() + 24, kSphericalXml.data(), kSphericalXml.size());
    return box;
}

// Copies the half-open range [start, end). Only the source is positioned; the target is written
// wherever it stands, so successive calls append. An empty range succeeds, and a short read or
// write counts as failure.
bool CopyRange(COSFile& from, COSFile& to, int64_t start, int64_t end) {
    if (from.Seek(start, 0) != start) return false;
    std::vector<uint8_t> block(kCopyBlockBytes);
    for (int64_t at = start; at < end;) {
        // The last block is cut to what remains: 250000 bytes go as 102400, 102400 and 45200.
        const int64_t bytes = std::min(kCopyBlockBytes, end - at);
        if (from.Read(block.data(), bytes) != bytes || to.Write(block.data(), bytes) != bytes) return false;
        at += bytes;
    }
    return true;
}

struct VideoTrackSearch_t {
    std::vector<BoxRange_t> containers;
    std::optional<BoxRange_t> track;   // current "trak"
    std::optional<BoxRange_t> video;   // the video "trak", once known
    bool mediaSeen = false;
    bool indexFirst = false;
};

}  // namespace

namespace qivutil {

const uint8_t* SphericalV1Box() {
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // pointer and must not free it.
    static const auto box = MakeBox();
    return box.data();
}

}  // namespace qivutil

bool InjectSphericalV1(const char* utf8Path) {
    COSFile source;
    if (utf8Path == nullptr || !source.Open(utf8Path, COSFile::kRead)) return false;
    const int64_t fileSize = source.GetSize();
    // The whole tree is checked up front because the walk below stops at the video track and would
    // not see damage behind it.
    if (!BoxTreeIsWellFormed(source, fileSize)) {
        LogPrint(1, QIV_HERE, "malformed box tree in %s\n", utf8Path);
        return false;
    }

    VideoTrackSearch_t s;
    const WalkEnd end = WalkAtoms(source, fileSize, [&s](CAtom& atom) {
        const uint32_t type = atom.Type();
        if (type == FourCC("mdat")) {
            s.mediaSeen = true;
            return AtomStep::kSkip;
        }
        // A file without any "mdat" ends here too, since nothing has set mediaSeen.
        if (type == FourCC("moov") && !s.mediaSeen) {
            s.indexFirst = true;
            return AtomStep::kStop;
        }
        // Remembered on the way down, so that the "stsd" found deeper inside can be tied to its
        // track.
        if (type == FourCC("trak")) s.track = BoxRange_t::Of(atom);
        if (type == FourCC("stsd")) {
            uint32_t format = 0;
            // The payload starts with version and flags (4 bytes), the entry count (4) and the
            // first entry's size (4), so its format code lies at 12 to 15. A box that fails to
            // load or is shorter leaves 0, which matches no codec.
            if (atom.Load() && atom.Payload().size() >= 16) format = qivutil::ReadBe32(&atom.Payload()[12]);
            if ((format == FourCC("avc1") || format == FourCC("mp4v")) && s.track) {
                s.video = s.track;
                return AtomStep::kStop;
            }
            // Another kind of track: forgotten, so that a later "stsd" cannot be credited to it.
            s.track.reset();
            return AtomStep::kSkip;
        }
        if (!CAtom::IsContainer(type)) return AtomStep::kSkip;
        s.containers.push_back(BoxRange_t::Of(atom));
        return AtomStep::kDescend;
    });
    if (s.indexFirst) {
        LogPrint(1, QIV_HERE, "index before media data in %s\n", utf8Path);
        return false;
    }
    if (!s.video || end == WalkEnd::kMalformed || s.video->end > fileSize) {
        LogPrint(1, QIV_HERE, "no H.264 or MPEG-4 Visual track in %s\n", utf8Path);
        return false;
    }

    // The track and every box around it grow by the box's size.
    std::vector<BoxRange_t> resized = EnclosingBoxes(s.containers, *s.video);
    resized.push_back(*s.video);
    const int64_t delta = static_cast<int64_t>(qivutil::kSphericalV1BoxBytes);
    // Every box is checked before the replacement file is created, so a refusal costs no copying.
    for (const BoxRange_t& box : resized) {
        if (!CanResizeBox(box, delta)) return false;
    }

    CReplacementFile replacement(utf8Path);
    if (!replacement.Create()) return false;
    COSFile& out = replacement.File();
    const int64_t insertAt = s.video->end;
    // The three writes must follow each other in this order. With a track ending at 9000, the new
    // box fills 9000 to 9440 and source byte 9000 lands at 9441.
    if (!CopyRange(source, out, 0, insertAt) ||
        out.Write(qivutil::SphericalV1Box(), delta) != delta ||
        !CopyRange(source, out, insertAt, fileSize)) {
        LogPrint(1, QIV_HERE, "cannot write the spherical box into %s\n", utf8Path);
        return false;
    }
    // These boxes all start before the insertion point, so their source positions still hold in
    // the new file.
    for (const BoxRange_t& box : resized) {
        if (!WriteResizedBox(out, box.position, box, delta)) return false;
    }
    // The source is the file about to be replaced, and Windows can refuse to replace a file that
    // is still open.
    source.Close();
    // The file rewritten may be a job's part file that its owner removed meanwhile (a run given up
    // on): it must not come back.
    return replacement.CommitOverExisting();
}

bool InjectSphericalV1(const char16_t* path) {
    return path != nullptr && InjectSphericalV1(WideToUtf8(path).c_str());
}
