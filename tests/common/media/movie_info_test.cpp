/*
 * Checks how an MP4 becomes an image record, mostly with movies put together box by box. Camera
 * items are written with CUdtaItemWriter, placed in a MovieLayout, turned into bytes by
 * BuildMovie, saved by WriteMovie and read back through Read. Movies encoded by ffmpeg confirm
 * that the reader also agrees with a real muxer. The last tests damage box sizes and table counts
 * at computed offsets, so they depend on the exact layout the fixtures write. File names are
 * reused within a test, and a movie is read before the next one replaces it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/media/image_info.h"
#include "common/media/udta_item_writer.h"
#include "fixture_writers.h"

using namespace qivutil;
using fixture::Bytes;

namespace {

std::string WriteMovie(const std::string& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir + "/" + name;
    fixture::WriteFile(path, bytes);
    return path;
}

// Returns the record even when the read fails, so a test can look at what was left in it. The
// result is dropped unless ok is passed, and poses are off unless asked for.
ImageInfo_t Read(const std::string& path, bool wantPoses = false, bool* ok = nullptr) {
    ImageInfo_t info;
    const bool result = GetImageInfo(path.c_str(), &info, wantPoses);
    if (ok) *ok = result;
    return info;
}

// Gives a 16-byte item: 4 bytes of size, 4 of tag and 8 of value. The tests below patch its size
// in byte 3, which is the low byte of a big-endian number.
Bytes RationalItem(const char* tag, int32_t num, int32_t den) {
    CUdtaItemWriter w;
    w.AddRational(tag, {num, den});
    return w.Bytes();
}

}  // namespace

// Writes one item of each main kind with differing values, then checks the whole record, including
// the track and audio fields that come from the layout's defaults.
TEST(MovieInfo, EveryCameraItemComesBack) {
    const std::string dir = fixture::ScratchDir("movie-items");
    CUdtaItemWriter w;
    // The literal is split because f is a hex digit and would be taken into the \xa9 escape. In
    // "\xa9inf" the i ends the escape, so no split is needed there.
    w.AddText("\xa9" "fmt", "FMT-A");
    w.AddText("\xa9inf", "VANTO ORVIKA QV110 4K");
    // The version texts are stored as exactly 10 bytes without a NUL, so the reader has to add the
    // terminator that the string comparisons below depend on.
    w.AddRaw("tkvr", "TK12345678", 10);
    w.AddRaw("fwvr", "FW87654321", 10);
    w.AddRational("ptch", {-15, 10});
    w.AddRational("_yaw", {25, 10});
    w.AddRational("roll", {-35, 10});
    w.AddRational("_cx_", {12, 1});
    w.AddRational("_cy_", {-7, 1});
    w.AddRational("rads", {960, 1});
    w.AddGravity("Lvlm", {{1, 1}, {0, 1}, {0, 1}});
    w.AddI32("iadj", 1);
    // Read as two big-endian 16-bit numbers, 0x0102 and 0x0304.
    const uint8_t eis[4] = {0x01, 0x02, 0x03, 0x04};
    w.AddRaw("EIS ", eis, 4);
    const uint8_t eis2[4] = {0x00, 0x05, 0x00, 0x06};
    w.AddRaw("EIS2", eis2, 4);
    // Mode 0 passes the decision to "m vr", whose 1 means equirect. The movie is also 1920x960,
    // but since the mode is explicit the aspect rule does not run and the gravity written above
    // survives.
    w.AddU16("m cm", 0);
    w.AddU16("m vr", 1);
    // An unknown tag must be skipped without upsetting the items around it.
    w.AddRaw("zzzz", "ignored", 7);

    fixture::MovieLayout layout;
    layout.creationTime = 3061152000u + 86400 + 3600 * 13 + 60 * 14 + 15;  // 2001-01-02 13:14:15
    layout.udtaItems = w.Bytes();
    const ImageInfo_t info = Read(WriteMovie(dir, "items.mp4", fixture::BuildMovie(layout)));

    EXPECT_STREQ(info.fmtText, "FMT-A");
    EXPECT_STREQ(info.model, "VANTO ORVIKA QV110 4K");
    EXPECT_EQ(info.product, kProductQV110_4K);
    EXPECT_EQ(info.modelKnown, 1);
    EXPECT_STREQ(info.tkvr, "TK12345678");
    EXPECT_STREQ(info.fwvr, "FW87654321");
    EXPECT_EQ(info.lensPitch, (Rational_t{-15, 10}));
    EXPECT_EQ(info.lensYaw, (Rational_t{25, 10}));
    EXPECT_EQ(info.lensRoll, (Rational_t{-35, 10}));
    EXPECT_EQ(info.lensCenterX, (Rational_t{12, 1}));
    EXPECT_EQ(info.lensCenterY, (Rational_t{-7, 1}));
    EXPECT_EQ(info.lensRadius, (Rational_t{960, 1}));
    EXPECT_EQ(info.gravity, (Gravity_t{{1, 1}, {0, 1}, {0, 1}}));
    EXPECT_EQ(info.orientation, 0);
    EXPECT_EQ(info.iadj, 1);
    EXPECT_EQ(info.eis[0], 0x0102);
    EXPECT_EQ(info.eis[1], 0x0304);
    EXPECT_EQ(info.eis2[0], 5);
    EXPECT_EQ(info.eis2[1], 6);
    EXPECT_EQ(info.viewKind, kViewEquirect);
    EXPECT_EQ(info.year, 2001);
    EXPECT_EQ(info.month, 1);
    EXPECT_EQ(info.day, 2);
    EXPECT_EQ(info.hour, 13);
    EXPECT_EQ(info.minute, 14);
    EXPECT_EQ(info.second, 15);
    EXPECT_EQ(info.codecKind, 2);
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.height, 960);
    EXPECT_EQ(info.frameCount, 300u);
    EXPECT_EQ(info.timeScale, 30000);
    // 300 frames of 1001 units each make 300300, and 30000 units a second over 1001 units a frame
    // is about 29.97 frames a second.
    EXPECT_EQ(info.duration, 300300);
    EXPECT_EQ(info.sampleDelta, 1001u);
    EXPECT_FLOAT_EQ(info.frameRate, 30000.0f / 1001.0f);
    EXPECT_EQ(info.audioChannels, 2);
    EXPECT_EQ(info.audioBits, 16);
    // The sample rate is kept as a fraction: 480000000 / 10000 is 48000 Hz.
    EXPECT_EQ(info.audioRateNum, 480000000);
    EXPECT_EQ(info.audioRateDen, 10000);
    EXPECT_EQ(info.pose.count, 0u);  // no poses asked for
}

// Covers alternative tags, length limits and broken item sizes. An item with the wrong length is
// passed over and leaves its field at the default; an item with an impossible size stops the scan.
TEST(MovieInfo, ItemVariantsAndLimits) {
    const std::string dir = fixture::ScratchDir("movie-variants");
    // Every call writes the same v.mp4, which works because the record is returned by value and no
    // longer needs the file.
    auto withItems = [&](const Bytes& items) {
        fixture::MovieLayout layout;
        layout.udtaItems = items;
        return Read(WriteMovie(dir, "v.mp4", fixture::BuildMovie(layout)));
    };
    // The other spellings of the gravity and EIS items.
    for (const char* tag : {"EIS1", "_EIS"}) {
        CUdtaItemWriter w;
        w.AddGravity("lvlm", {{0, 1}, {0, 1}, {-1, 1}});
        const uint8_t v[4] = {0, 9, 0, 10};
        w.AddRaw(tag, v, 4);
        const ImageInfo_t info = withItems(w.Bytes());
        EXPECT_EQ(info.gravity.z, (Rational_t{-1, 1})) << tag;
        EXPECT_EQ(info.eis[0], 9) << tag;
        EXPECT_EQ(info.eis[1], 10) << tag;
        EXPECT_EQ(info.orientation, 2);  // gravity seen, product unknown
    }
    {  // Texts of 64 bytes, versions of the wrong length and short items are ignored.
        CUdtaItemWriter w;
        w.AddText("\xa9inf", std::string(63, 'M'));  // 63 + NUL = 64 data bytes
        w.AddRaw("tkvr", "TOO-LONG-ID", 11);
        w.AddRaw("fwvr", "SHORT", 5);
        // Lengths are given explicitly because the data begins with zero bytes. A rational needs 8
        // bytes and gets 4, gravity needs three rationals and gets one, "iadj" gets 2 bytes of 4
        // and "m cm" 1 of 2.
        w.AddRaw("ptch", "\0\0\0\1", 4);
        w.AddRaw("Lvlm", "\0\0\0\1\0\0\0\1", 8);
        w.AddRaw("iadj", "\0\0", 2);
        w.AddRaw("m cm", "\0", 1);
        const ImageInfo_t info = withItems(w.Bytes());
        EXPECT_STREQ(info.model, "");
        EXPECT_STREQ(info.tkvr, "");
        EXPECT_STREQ(info.fwvr, "");
        EXPECT_EQ(info.lensPitch, Rational_t{});
        EXPECT_EQ(info.gravity, Gravity_t{});
        EXPECT_EQ(info.orientation, -1);
        EXPECT_EQ(info.iadj, -1);
    }
    {  // iadj values other than 0 and 1 read as -1; the text of 62 characters is taken.
        CUdtaItemWriter w;
        // 62 characters and a NUL are 63 bytes, the longest text that is taken; the 64 bytes in
        // the block above are refused.
        w.AddText("\xa9inf", std::string(62, 'M'));
        w.AddI32("iadj", 7);
        const ImageInfo_t info = withItems(w.Bytes());
        EXPECT_EQ(std::string(info.model), std::string(62, 'M'));
        EXPECT_EQ(info.iadj, -1);
    }
    {  // An item claiming the whole box or more ends the scan; so does a size below 8.
        // A good item is put in front of the broken one each time. It must survive, while the
        // "roll" item behind the broken one must not be reached.
        Bytes items = RationalItem("ptch", 1, 2);
        Bytes tail = RationalItem("_yaw", 3, 4);
        // The size goes from 16 to 0xF0, or 240, while the three items together have only 48
        // bytes.
        tail[3] = 0xF0;  // claims far more than the box holds
        const ImageInfo_t a = withItems(fixture::Concat({items, tail, RationalItem("roll", 5, 6)}));
        EXPECT_EQ(a.lensPitch, (Rational_t{1, 2}));
        EXPECT_EQ(a.lensYaw, Rational_t{});
        EXPECT_EQ(a.lensRoll, Rational_t{});
        Bytes small = RationalItem("_yaw", 3, 4);
        // A size of 4 cannot even cover the 8-byte item header, and stepping on by it would land
        // in the middle of the item.
        small[3] = 4;
        const ImageInfo_t b = withItems(fixture::Concat({items, small, RationalItem("roll", 5, 6)}));
        EXPECT_EQ(b.lensPitch, (Rational_t{1, 2}));
        EXPECT_EQ(b.lensRoll, Rational_t{});
        Bytes truncated = RationalItem("_yaw", 3, 4);
        truncated.resize(12);  // the item's header says 16
        const ImageInfo_t c = withItems(fixture::Concat({items, truncated}));
        EXPECT_EQ(c.lensYaw, Rational_t{});
    }
}

// Camera items are accepted both inside a track and directly in the movie box, and both feed the
// same record. The boxes are taken in file order, so the 2/1 that follows the track replaces the
// 1/1 within it.
TEST(MovieInfo, LaterUdtaBoxesOverwriteEarlierOnes) {
    const std::string dir = fixture::ScratchDir("movie-two-udta");
    const Bytes trak = fixture::Box(
        "trak", fixture::Concat({fixture::Box("udta", RationalItem("ptch", 1, 1)),
                                 fixture::Box("mdia", fixture::Box("minf", fixture::Box("stbl", fixture::Box(
                                                      "stsd", fixture::VisualStsdPayload("avc1", 64, 32)))))}));
    const Bytes moov = fixture::Box("moov", fixture::Concat({trak, fixture::Box("udta", RationalItem("ptch", 2, 1))}));
    // The movie opens with an empty "mdat" and has no "ftyp", which must not stop it from being
    // recognised.
    const ImageInfo_t info = Read(WriteMovie(dir, "two.mp4", fixture::Concat({fixture::Box("mdat", {}), moov})));
    EXPECT_EQ(info.lensPitch, (Rational_t{2, 1}));
    EXPECT_EQ(info.width, 64);
}

// An unsupported sample entry leaves the codec at -1 and the size and frame count at 0, yet the
// audio track is still read. "hvc1" is accepted but "hev1" is not.
TEST(MovieInfo, CodecKindsAndHeaders) {
    const std::string dir = fixture::ScratchDir("movie-codecs");
    struct {
        const char* code;
        int32_t codecKind;
        int32_t width;
    } cases[] = {{"avc1", 2, 1920}, {"hvc1", 3, 1920}, {"mp4v", 1, 1920}, {"hev1", -1, 0}, {"jpeg", -1, 0}};
    for (const auto& c : cases) {
        fixture::MovieLayout layout;
        layout.code = c.code;
        const ImageInfo_t info = Read(WriteMovie(dir, "c.mp4", fixture::BuildMovie(layout)));
        EXPECT_EQ(info.codecKind, c.codecKind) << c.code;
        EXPECT_EQ(info.width, c.width) << c.code;
        EXPECT_EQ(info.frameCount, c.codecKind == -1 ? 0u : 300u) << c.code;
        EXPECT_EQ(info.audioChannels, 2) << c.code;
    }
    fixture::MovieLayout epoch;
    epoch.creationTime = 0;
    // A header time of 0 is no date (not 1904-01-01).
    const ImageInfo_t info = Read(WriteMovie(dir, "epoch.mp4", fixture::BuildMovie(epoch)));
    EXPECT_EQ(info.year, 0);
    EXPECT_EQ(info.month, 0);
    EXPECT_EQ(info.day, 0);
    fixture::MovieLayout firstSecond;
    // One second past the epoch is a real date, so only a stored time of exactly 0 means undated.
    firstSecond.creationTime = 1;
    const ImageInfo_t second = Read(WriteMovie(dir, "second.mp4", fixture::BuildMovie(firstSecond)));
    EXPECT_EQ(second.year, 1904);
    EXPECT_EQ(second.second, 1);
}

// Compares the reader with files from a real muxer, one for each supported codec.
TEST(MovieInfo, FfmpegMovies) {
    struct {
        const char* encoder;
        int32_t codecKind;
    } cases[] = {{"libx264", 2}, {"libx265", 3}, {"mpeg4", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoder);
        bool ok = false;
        const ImageInfo_t info = Read(fixture::TestMp4(c.encoder), false, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(info.codecKind, c.codecKind);
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 160);
        EXPECT_EQ(info.frameCount, 30u);
        EXPECT_NEAR(info.frameRate, 30.0f, 1e-3f);
        EXPECT_GT(info.timeScale, 0);
        // True here because the test clip has a constant frame rate, so one sample duration stands
        // for all frames.
        EXPECT_EQ(static_cast<uint64_t>(info.duration), info.frameCount * info.sampleDelta);
        // The muxer writes the ISO template values (2 channels, 16 bits) into "mp4a" whatever the
        // stream holds; the reader reports the box as it stands.
        EXPECT_EQ(info.audioChannels, 2);
        EXPECT_EQ(info.audioBits, 16);
        // 441000000 / 10000 is 44100 Hz.
        EXPECT_EQ(info.audioRateNum, 441000000);
        EXPECT_EQ(info.audioRateDen, 10000);
        EXPECT_EQ(info.modelKnown, 0);
        // The clip is 320x160, exactly 2:1, but without a known model the aspect rule is not
        // applied.
        EXPECT_EQ(info.viewKind, -1);
        EXPECT_EQ(info.year, 2020);  // creation_time 2020-05-06T07:08:09Z
        EXPECT_EQ(info.month, 5);
        EXPECT_EQ(info.day, 6);
        EXPECT_EQ(info.hour, 7);
        EXPECT_EQ(info.minute, 8);
        EXPECT_EQ(info.second, 9);
    }
    bool ok = false;
    const ImageInfo_t first = Read(fixture::TestMp4("libx264", true), false, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(first.frameCount, 30u);

    // Made without a creation time, the movie has none for ffprobe and no date for us.
    const std::string undated =
        fixture::GeneratedMedia("testsrc2-undated.mp4", "-f lavfi -i testsrc2=s=64x32:r=30:d=0.2 -c:v libx264 -pix_fmt yuv420p");
    const ImageInfo_t plain = Read(undated, false, &ok);
    ASSERT_TRUE(ok);
    // Starts at a failing value. An ffprobe that did not run would also print no tags, so the
    // status check is needed to make the blank output mean something.
    int status = -1;
    const std::string tags =
        fixture::Run("ffprobe -v error -show_entries format_tags=creation_time -of csv=p=0 '" + undated + "'", &status);
    EXPECT_EQ(tags.find_first_not_of("\r\n "), std::string::npos) << tags;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(plain.year, 0);
}

namespace {

// Builds two sample lists, type 0 with the rates and type 1 with the accelerations, and an offset
// item of three triples: type, lc, rs. 0xFFFF and 0xFFFE are -1 and -2 as signed 16-bit numbers,
// and type 9 matches no axis.
Bytes PoseItems(uint32_t samples, uint32_t num, uint32_t den) {
    std::vector<Vec3_t> rates(samples, Vec3_t{0, 10, 0});
    std::vector<Vec3_t> accels(samples, Vec3_t{0, -1, 0});
    CUdtaItemWriter w;
    w.AddText("\xa9inf", "VANTO ORVIKA QV110");
    const Bytes pose = fixture::PoseItemData({{0, num, den, rates}, {1, num, den, accels}});
    w.AddRaw("pose", pose.data(), pose.size());
    Bytes pofs;
    for (uint16_t v : {0, 3, 2, 1, 0xFFFF, 0xFFFE, 9, 1, 1}) fixture::PutBe16(pofs, v);
    w.AddRaw("pofs", pofs.data(), pofs.size());
    return w.Bytes();
}

}  // namespace

// Poses cost a pass over all samples, so they are built only when the caller asks; the same file
// is read both ways to show the difference.
TEST(MovieInfo, PoseTrackOnlyWhenAsked) {
    const std::string dir = fixture::ScratchDir("movie-pose");
    fixture::MovieLayout layout;
    // 30 units a second and 1 unit a frame give 30 frames a second. With 300 samples at 1/1 there
    // is one sample for every frame, and so 300 matrices.
    layout.timeScale = 30;
    layout.sampleDelta = 1;
    layout.udtaItems = PoseItems(300, 1, 1);
    const std::string path = WriteMovie(dir, "pose.mp4", fixture::BuildMovie(layout));

    const ImageInfo_t with = Read(path, true);
    ASSERT_EQ(with.pose.count, 300u);
    ASSERT_EQ(with.pose.matrices.size(), 300u);
    EXPECT_EQ(with.pose.axes[0].lc, 3);
    EXPECT_EQ(with.pose.axes[0].rs, 2);
    EXPECT_EQ(with.pose.axes[1].lc, -1);
    EXPECT_EQ(with.pose.axes[1].rs, -2);
    EXPECT_EQ(with.pose.axes[2].lc, 0);  // type 9 is ignored
    EXPECT_EQ(with.pose.axes[0].count, 300u);
    EXPECT_EQ(with.pose.axes[1].perFrameNum, 1);
    // With rs = 2, slot 297 takes sample 299, the last one. Slot 298 would need sample 300, which
    // does not exist, so it reads as 0.
    EXPECT_EQ(with.pose.axes[0].samples[297].y, 10.0f);
    EXPECT_EQ(with.pose.axes[0].samples[298].y, 0.0f);  // shifted by rs = 2
    EXPECT_EQ(with.pose.matrices[299].m[3][0], 0.0f);

    const ImageInfo_t without = Read(path, false);
    EXPECT_EQ(without.pose.count, 0u);
    // The offsets are left out as well, not just the matrices, although the "pofs" item is in the
    // file.
    EXPECT_EQ(without.pose.axes[0].rs, 0);
    EXPECT_EQ(without.pose.axes[0].count, 0u);

    // A movie whose video track has no sample duration has no frame rate and so no pose track.
    fixture::MovieLayout noDelta = layout;
    noDelta.sampleDelta = 0;
    // Poses are asked for here, so their absence comes from the frame rate of 0. The rate must
    // stay 0 and not become 30 divided by 0.
    const ImageInfo_t still = Read(WriteMovie(dir, "nodelta.mp4", fixture::BuildMovie(noDelta)), true);
    EXPECT_EQ(still.frameRate, 0.0f);
    EXPECT_EQ(still.sampleDelta, 0u);
    EXPECT_EQ(still.pose.count, 0u);
}

// A file whose first box makes no sense is refused. Once a first box has been accepted the read
// succeeds, and later damage only ends the scan, so the record keeps what was found up to there.
TEST(MovieInfo, HostileFiles) {
    const std::string dir = fixture::ScratchDir("movie-hostile");
    CUdtaItemWriter w;
    w.AddText("\xa9inf", "VANTO ORVIKA QV110");
    w.AddRational("ptch", {1, 2});
    fixture::MovieLayout layout;
    layout.udtaItems = w.Bytes();
    const Bytes good = fixture::BuildMovie(layout);
    const Bytes ftyp = fixture::Box("ftyp", {'i', 's', 'o', 'm'});
    Bytes text;
    fixture::Append(text, "just some text that is not a movie at all\n");

    Bytes largeMoov;  // every box of the index with a 64-bit size
    {
        // 10 samples of 100 units each fill the declared duration of 1000, so the track is
        // consistent apart from its unusual size fields.
        const Bytes stbl = fixture::LargeBox("stbl", fixture::Concat({fixture::LargeBox("stsd", fixture::VisualStsdPayload("avc1", 640, 320)),
                                                                      fixture::LargeBox("stts", fixture::SttsPayload({{10, 100}})),
                                                                      fixture::LargeBox("stsz", fixture::StszPayload(10))}));
        const Bytes trak = fixture::LargeBox("trak", fixture::LargeBox("mdia", fixture::Concat({fixture::LargeBox("mdhd", fixture::MdhdPayload(1000, 1000)), fixture::LargeBox("minf", stbl)})));
        largeMoov = fixture::Concat({fixture::LargeBox("mdat", Bytes(100, 1)),
                                     fixture::LargeBox("moov", fixture::Concat({trak, fixture::LargeBox("udta", w.Bytes())}))});
    }
    Bytes sizeZeroMdat = fixture::Concat({ftyp, fixture::Box("moov", fixture::Box("udta", w.Bytes())), fixture::Box("mdat", Bytes(50, 0))});
    // The last box has an 8-byte header and 50 bytes of data, so its size field starts 58 bytes
    // before the end. The movie box comes first and must still supply the model.
    sizeZeroMdat[sizeZeroMdat.size() - 58] = 0;  // mdat size 0: runs to the end of the file
    sizeZeroMdat[sizeZeroMdat.size() - 57] = 0;
    sizeZeroMdat[sizeZeroMdat.size() - 56] = 0;
    sizeZeroMdat[sizeZeroMdat.size() - 55] = 0;
    Bytes sizeZeroFirst = fixture::Concat({fixture::Box("free", Bytes(20, 0)), good});
    // The box is 28 bytes long, so only the lowest size byte is set and clearing it makes the size
    // 0. The box then swallows the good movie behind it, which is why the width stays 0.
    sizeZeroFirst[3] = 0;
    Bytes tinyBox = fixture::Concat({ftyp, fixture::Box("free", {}), good});
    // With a size of 4 there is no telling where the next box begins, so the movie after it is not
    // reached.
    tinyBox[ftyp.size() + 3] = 4;
    Bytes smallLarge = fixture::Concat({ftyp, fixture::LargeBox("free", {}), good});
    // The 64-bit size fills bytes 8 to 15 of the box, and its lowest byte drops from 16 to 8.
    smallLarge[ftyp.size() + 15] = 8;  // a 64-bit size below its own header
    Bytes hugeLarge = fixture::Concat({ftyp, fixture::LargeBox("mdat", Bytes(8, 0))});
    // Fills the seven high bytes and leaves the low one at 24, giving 0x7F7F7F7F7F7F7F18. Position
    // plus size must be compared with the file length without wrapping round.
    for (int i = 0; i < 7; ++i) hugeLarge[ftyp.size() + 8 + i] = 0x7F;
    Bytes manyDeltas;  // "stts" declaring a million entries, holding one
    {
        fixture::MovieLayout s = layout;
        manyDeltas = fixture::BuildMovie(s);
        const Bytes stts = fixture::Box("stts", fixture::SttsPayload({{300, 1001}}));
        const auto at = std::search(manyDeltas.begin(), manyDeltas.end(), stts.begin(), stts.end());
        // The patch below needs the table's exact position. If BuildMovie ever writes the table
        // differently, the test stops here instead of changing some other byte.
        ASSERT_NE(at, manyDeltas.end());
        *(at + 13) = 0x0F;  // entry count 0x000F0001
    }
    Bytes zeroDeltas = good;
    {
        // The single entry holds its sample count at bytes 16 to 19 and its delta at 20 to 23.
        // 1001 is 0x03E9, so clearing bytes 22 and 23 makes the delta 0.
        const Bytes stts = fixture::Box("stts", fixture::SttsPayload({{300, 1001}}));
        const auto at = std::search(zeroDeltas.begin(), zeroDeltas.end(), stts.begin(), stts.end());
        ASSERT_NE(at, zeroDeltas.end());
        *(at + 22) = 0;
        *(at + 23) = 0;
    }

    // The width shows whether the video track was reached, and the model whether the camera items
    // were; a file can give one without the other.
    struct {
        const char* name;
        Bytes bytes;
        bool result;
        int32_t width;
        const char* model;
    } cases[] = {
        {"text file named .mp4", text, false, 0, ""},
        {"empty file", {}, false, 0, ""},
        {"first box of size 4", Bytes{0, 0, 0, 4, 'f', 't', 'y', 'p', 0, 0, 0, 0}, false, 0, ""},
        {"first box of size 0 runs to the end", sizeZeroFirst, true, 0, ""},
        {"size below 8 after a good box", tinyBox, true, 0, ""},
        {"64-bit size below 16", smallLarge, true, 0, ""},
        {"64-bit size far past the end", hugeLarge, true, 0, ""},
        {"mdat of size 0 at the end", sizeZeroMdat, true, 0, "VANTO ORVIKA QV110"},
        {"64-bit sizes throughout", largeMoov, true, 640, "VANTO ORVIKA QV110"},
        {"stts count past its box", manyDeltas, true, 1920, "VANTO ORVIKA QV110"},
        {"stts without a non-zero delta", zeroDeltas, true, 1920, "VANTO ORVIKA QV110"},
        {"intact", good, true, 1920, "VANTO ORVIKA QV110"},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected result, so it must really be written for the next
        // check to pass.
        bool ok = !c.result;
        const ImageInfo_t info = Read(WriteMovie(dir, "h.mp4", c.bytes), true, &ok);
        EXPECT_EQ(ok, c.result) << c.name;
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_STREQ(info.model, c.model) << c.name;
        // Guards the division by the sample delta, which the row without a non-zero delta would
        // otherwise turn into infinity.
        EXPECT_TRUE(std::isfinite(info.frameRate)) << c.name;
    }

    // Every truncation of a movie reads without harm; what lies wholly before the cut is kept.
    for (size_t n = 0; n < good.size(); ++n) {
        const ImageInfo_t info = Read(WriteMovie(dir, "cut.mp4", Bytes(good.begin(), good.begin() + n)), true);
        ASSERT_TRUE(std::isfinite(info.frameRate)) << n;
        // The width is either not read at all or read in full; a cut through the sample entry must
        // not give a number made from half its bytes.
        ASSERT_TRUE(info.width == 0 || info.width == 1920) << n;
    }
}
