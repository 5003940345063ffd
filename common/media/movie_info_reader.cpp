// The movie path of the media-information reader: one flat walk over the MP4 boxes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/media/atom.h"
#include "common/media/byte_order.h"
#include "common/media/image_info.h"
#include "common/media/pose_track.h"
#include "common/media/udta_items.h"

namespace qivutil {
namespace {

// What the walk collects for one trak box. Fields whose box is absent or too short stay zero.
struct TrackRecord_t {
    uint32_t code = 0;  // first sample entry's format
    int64_t timeScale = 0;
    int64_t duration = 0;
    int32_t width = 0, height = 0;
    uint64_t sampleCount = 0;
    uint64_t sampleDelta = 0;
    int32_t channels = 0, bits = 0;
    uint32_t rate16_16 = 0;
};

bool IsVideoCode(uint32_t code) {
    return code == FourCC("avc1") || code == FourCC("hvc1") || code == FourCC("mp4v");
}

int32_t CodecKindOf(uint32_t code) {
    switch (code) {
    case FourCC("avc1"): return 2;
    case FourCC("hvc1"): return 3;
    case FourCC("mp4v"): return 1;
    default: return -1;
    }
}

// Collects values box by box and turns them into picture information at the end. Visit is called
// for each box in file order, then Summarise once. The ImageInfo_t is held by reference and must
// outlive the walk.
class CMovieWalk {
public:
    CMovieWalk(ImageInfo_t& info, bool wantPoses) : info_(info), wantPoses_(wantPoses) {}

    // The walk is flat, so a box does not know its parent. A trak box opens a new record, and the
    // track boxes that follow fill the newest one until the next trak. Containers are entered;
    // other boxes are read here if known and then skipped.
    AtomStep Visit(CAtom& atom) {
        const uint32_t type = atom.Type();
        if (CAtom::IsContainer(type)) {
            if (type == FourCC("trak")) tracks_.emplace_back();
            return AtomStep::kDescend;
        }
        switch (type) {
        case FourCC("mvhd"): ReadMovieHeader(atom); break;
        case FourCC("mdhd"): ReadMediaHeader(atom); break;
        case FourCC("stsd"): ReadSampleDescription(atom); break;
        case FourCC("stsz"): ReadSampleSizes(atom); break;
        case FourCC("stts"): ReadSampleTimes(atom); break;
        case FourCC("udta"):
            if (atom.Load()) {
                const auto& p = atom.Payload();
                ReadCameraItems(p.data(), p.size(), atom.BoxBytes(), wantPoses_, info_, values_, tables_);
            }
            break;
        default: break;
        }
        return AtomStep::kSkip;
    }

    // Runs after the walk because the results combine boxes that may come in any order, such as
    // udta before or after the tracks. With several video tracks the last one sets the size,
    // timing and codec; the same holds for mp4a tracks and the audio fields.
    void Summarise() {
        uint32_t videoCode = 0;
        for (const TrackRecord_t& t : tracks_) {
            if (IsVideoCode(t.code)) {
                videoCode = t.code;
                info_.width = t.width;
                info_.height = t.height;
                info_.frameCount = t.sampleCount;
                info_.duration = t.duration;
                info_.timeScale = t.timeScale;
                info_.sampleDelta = t.sampleDelta;
                // A track without a non-zero sample duration has no frame rate.
                info_.frameRate = t.sampleDelta != 0 ? static_cast<float>(t.timeScale) / static_cast<float>(t.sampleDelta) : 0.0f;
            } else if (t.code == FourCC("mp4a")) {
                info_.audioChannels = t.channels;
                info_.audioBits = t.bits;
                // The sample entry stores the rate as 16.16 fixed point; info keeps it as a
                // fraction over 10000. 44100 Hz arrives as 44100 * 65536 and becomes 441000000 /
                // 10000.
                info_.audioRateNum = static_cast<int64_t>(t.rate16_16 / 65536.0 * 10000);
                info_.audioRateDen = 10000;
            }
        }
        // The product has to be known before the orientation and the pose track, which depend on
        // it.
        info_.product = GetProductKind(info_.model);
        info_.modelKnown = info_.product != -1 ? 1 : 0;
        ResolveViewKind(info_, values_.viewMode, values_.vrType);
        if (values_.gravitySeen) info_.orientation = GetOrientation(info_.gravity, info_.product);
        // Without a video track the code is still 0, which gives -1.
        info_.codecKind = CodecKindOf(videoCode);
        // Comes last, since it is handed the info filled in above. Poses are built only on
        // request, for a known model and when the camera items held pose tables.
        if (wantPoses_ && tables_.seen && info_.modelKnown) BuildMoviePoseTrack(info_, tables_);
    }

private:
    // Null when a track box turns up before any trak. The pointer is good only until the next trak
    // box, since adding a record may move the vector.
    TrackRecord_t* LastTrack() { return tracks_.empty() ? nullptr : &tracks_.back(); }

    void ReadMovieHeader(CAtom& atom) {
        if (!atom.Load()) return;
        const auto& p = atom.Payload();
        uint64_t seconds = 0;
        // Version 1 stores the creation time in 64 bits, version 0 in 32; both start after the 4
        // bytes of version and flags.
        if (p.size() >= 12 && p[0] == 1) seconds = ReadBe64(&p[4]);
        else if (p.size() >= 8) seconds = ReadBe32(&p[4]);
        // A time of 0 means the writer set none (FFmpeg's muxer without creation_time): no date.
        if (seconds != 0) Mp4TimeToDate(info_, seconds);
    }

    void ReadMediaHeader(CAtom& atom) {
        TrackRecord_t* track = LastTrack();
        if (track == nullptr || !atom.Load()) return;
        const auto& p = atom.Payload();
        // The two times ahead of the time scale take 8 bytes each in version 1 and 4 each in
        // version 0. The time scale is therefore at 4 + 16 = 20 or at 4 + 8 = 12, with the
        // duration right after it.
        if (p.size() >= 32 && p[0] == 1) {
            track->timeScale = ReadBe32(&p[20]);
            track->duration = static_cast<int64_t>(ReadBe64(&p[24]));
        } else if (p.size() >= 20) {
            track->timeScale = ReadBe32(&p[12]);
            track->duration = ReadBe32(&p[16]);
        }
    }

    void ReadSampleDescription(CAtom& atom) {
        TrackRecord_t* track = LastTrack();
        if (track == nullptr || !atom.Load()) return;
        const auto& p = atom.Payload();
        if (p.size() < 16) return;
        // Version and flags, entry count and entry size take 4 bytes each, so the first entry's
        // format is at 12. Later entries are not looked at.
        track->code = ReadBe32(&p[12]);
        // A shorter box still gives the code, leaving the size or audio fields at zero.
        if (p.size() < 44) return;
        if (IsVideoCode(track->code)) {
            // The entry starts at 8; its 16-byte common part and 16 more bytes put the width at
            // 40. In an audio entry the channel count follows 8 bytes after the common part, at
            // 32.
            track->width = ReadBe16(&p[40]);
            track->height = ReadBe16(&p[42]);
        } else if (track->code == FourCC("mp4a")) {
            track->channels = ReadBe16(&p[32]);
            track->bits = ReadBe16(&p[34]);
            track->rate16_16 = ReadBe32(&p[40]);
        }
    }

    // Needs the track's code, so stsd has to precede stsz for the count to be taken. Sound tracks
    // are left at 0 without loading their tables.
    void ReadSampleSizes(CAtom& atom) {
        TrackRecord_t* track = LastTrack();
        if (track == nullptr || !IsVideoCode(track->code) || !atom.Load()) return;
        const auto& p = atom.Payload();
        if (p.size() >= 12) track->sampleCount = ReadBe32(&p[8]);
    }

    // Takes the first non-zero sample duration as the track's, so a leading zero entry does not
    // spoil the frame rate. With a time scale of 30000 and a delta of 1001, Summarise gets about
    // 29.97 frames per second.
    void ReadSampleTimes(CAtom& atom) {
        TrackRecord_t* track = LastTrack();
        if (track == nullptr || !atom.Load()) return;
        const auto& p = atom.Payload();
        if (p.size() < 8) return;
        const int32_t entries = static_cast<int32_t>(ReadBe32(&p[4]));
        if (entries <= 0) return;
        // The declared count is bounded by what the box holds.
        const size_t present = (p.size() - 8) / 8;
        const size_t count = std::min<size_t>(static_cast<size_t>(entries), present);
        for (size_t i = 0; i < count; ++i) {
            // Each entry is a sample count and a delta of 4 bytes each; the first delta is at 8 +
            // 4.
            const uint32_t delta = ReadBe32(&p[12 + 8 * i]);
            if (delta != 0) {
                track->sampleDelta = delta;
                return;
            }
        }
    }

    ImageInfo_t& info_;
    const bool wantPoses_;
    std::vector<TrackRecord_t> tracks_;
    CameraItemValues_t values_;
    PoseTables_t tables_;
};

}  // namespace

bool _getMovieInfo(const char* utf8Path, ImageInfo_t* info, bool wantPoses) {
    COSFile file;
    if (info == nullptr || !file.Open(utf8Path, COSFile::kRead)) return false;
    const int64_t fileSize = file.GetSize();
    CMovieWalk walk(*info, wantPoses);
    // A file without a single box that fits in it is no movie (a text file named .mp4); a bad box
    // further on keeps what was found before it.
    bool sawBox = false;
    const WalkEnd end = WalkAtoms(file, fileSize, [&](CAtom& atom) {
        // One fitting box is enough for good; later boxes that overrun the file do not undo it.
        sawBox = sawBox || atom.End() <= fileSize;
        return walk.Visit(atom);
    });
    // Only logged: the summary still runs on what was collected, and the result depends on sawBox
    // alone.
    if (end == WalkEnd::kMalformed) LogPrint(1, QIV_HERE, "malformed box in %s\n", utf8Path);
    walk.Summarise();
    return sawBox;
}

}  // namespace qivutil
