/*
 * Checks edits made to MP4 files in place: one call replaces the item list in a movie's udta box,
 * another adds a spherical uuid box to its video track. A typical test records the box tree with
 * Boxes, runs the edit, walks the file again and compares sizes and positions, because a child
 * that grows must grow its parents by the same amount. GetImageInfo, ffmpeg or ffprobe then read
 * the result. A refused edit is judged by comparing the file's bytes with those from before the
 * call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "common/base/os_file.h"
#include "common/media/atom.h"
#include "common/media/byte_order.h"
#include "common/media/camera_meta_items.h"
#include "common/media/image_info.h"
#include "common/media/spherical_v1.h"
#include "common/media/udta_item_writer.h"
#include "fixture_writers.h"

using namespace qivutil;
using fixture::Bytes;
namespace fs = std::filesystem;

namespace {

// The position is the file offset of the size field and bytes includes the header, so position +
// bytes is the offset just behind the box.
struct BoxAt {
    uint32_t type;
    int64_t position;
    uint64_t bytes;
};

// Every box of a file in walk order (containers descended).
std::vector<BoxAt> Boxes(const std::string& path) {
    COSFile file;
    EXPECT_TRUE(file.Open(path.c_str(), COSFile::kRead));
    std::vector<BoxAt> out;
    WalkAtoms(file, file.GetSize(), [&](CAtom& a) {
        out.push_back({a.Type(), a.Position(), a.BoxBytes()});
        return CAtom::IsContainer(a.Type()) ? AtomStep::kDescend : AtomStep::kSkip;
    });
    return out;
}

// Returns the nth box of a type, counted from 0 in walk order, or null when there are too few. nth
// goes down only on a matching type: with nth = 1 the first trak lowers it to 0 and the second is
// returned. The pointer refers into the vector, which has to outlive it.
const BoxAt* Find(const std::vector<BoxAt>& boxes, const char (&type)[5], int nth = 0) {
    for (const BoxAt& b : boxes)
        if (b.type == FourCC(type) && nth-- == 0) return &b;
    return nullptr;
}

bool Decodes(const std::string& path) {
    int status = -1;
    // With -v error and stderr merged into stdout, the captured text is empty unless ffmpeg
    // reports a problem. It is checked beside the exit status because ffmpeg can report damaged
    // frames and still exit with 0.
    const std::string errors = fixture::Run("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &status);
    EXPECT_EQ(errors, "") << path;
    return status == 0;
}

// No temporary file may stay next to an output.
size_t FilesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// The lens values differ from field to field, so two swapped items would show. The -3/4 also needs
// its sign to survive.
ImageInfo_t SourceInfo() {
    ImageInfo_t s;
    std::snprintf(s.model, sizeof s.model, "%s", "VANTO ORVIKA QV110");
    std::snprintf(s.fmtText, sizeof s.fmtText, "%s", "3840x1920");
    s.gravity = {{1, 2}, {-3, 4}, {5, 6}};
    s.lensPitch = {1, 10};
    s.lensYaw = {2, 10};
    s.lensRoll = {3, 10};
    s.lensCenterX = {4, 1};
    s.lensCenterY = {5, 1};
    s.lensRadius = {1000, 1};
    return s;
}

}  // namespace

TEST(CameraMetaItems, ItemListLayout) {
    ImageInfo_t empty;
    const Bytes bare = MakeCameraMetaItems(empty, 2, 0, {});
    EXPECT_EQ(bare.size(), 187u + std::string("ORVIKA Panoscope(Win) v0.0.0.0").size());
    EXPECT_EQ(ReadBe32(bare.data()), 9u);  // empty text + NUL
    // The literal is split because f is a hex digit: in one piece, the escape would run on and
    // swallow it. In the inf literal further down, the i ends the escape by itself.
    EXPECT_EQ(ReadBe32(bare.data() + 4), FourCC("\xa9" "fmt"));

    ImageInfo_t seven;
    std::snprintf(seven.model, sizeof seven.model, "%s", "QV-1234");
    const Bytes items = MakeCameraMetaItems(seven, 1, 1, {1, 8, 1, 2});
    EXPECT_EQ(ReadBe32(items.data() + 9), 16u);  // 8 + 7 + NUL
    EXPECT_EQ(ReadBe32(items.data() + 9 + 4), FourCC("\xa9inf"));
    const std::string tail(items.end() - 31, items.end());
    EXPECT_EQ(tail, std::string("ORVIKA Panoscope(Win) v1.8.1.2") + '\0');

    // Texts of 63 characters keep the list within 376 bytes.
    ImageInfo_t full;
    std::memset(full.model, 'm', 63);
    std::memset(full.fmtText, 'f', 63);
    EXPECT_LE(MakeCameraMetaItems(full, 0, 0, {99, 99, 9999, 9999}).size(), 376u);
}

// Round trip on an encoded movie: the job type goes into the item list, and GetImageInfo has to
// turn it back into the expected view kind. Job type 5 shares the flat view with 0, which covers a
// number outside 0 to 2.
TEST(CameraMetaItems, InsertedItemsReadBackPerJobType) {
    const std::string dir = fixture::ScratchDir("insert-items");
    struct {
        int32_t jobType;
        int32_t viewKind;
    } cases[] = {{1, kViewFisheye}, {2, kViewEquirect}, {0, kViewFlat}, {5, kViewFlat}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jobType);
        const std::string path = fixture::CopyTo(fixture::TestMp4("libx264"), dir + "/out.mp4");
        const auto before = Boxes(path);
        const uint64_t oldUdta = Find(before, "udta")->bytes;
        const uint64_t oldMoov = Find(before, "moov")->bytes;
        const uint64_t oldSize = fs::file_size(path);

        const Bytes items = MakeCameraMetaItems(SourceInfo(), c.jobType, 1, {1, 8, 1, 2});
        ASSERT_TRUE(InsertCameraMetaItems(path.c_str(), items.data(), items.size()));

        const auto after = Boxes(path);
        // The new box is the items plus its own 8-byte header. The difference is signed because it
        // is negative when the old udta was larger; unsigned sizes would wrap around.
        const int64_t delta = static_cast<int64_t>(items.size() + 8) - static_cast<int64_t>(oldUdta);
        EXPECT_EQ(Find(after, "udta")->bytes, items.size() + 8);
        EXPECT_EQ(static_cast<int64_t>(Find(after, "moov")->bytes), static_cast<int64_t>(oldMoov) + delta);
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(path)), static_cast<int64_t>(oldSize) + delta);

        ImageInfo_t info;
        ASSERT_TRUE(GetImageInfo(path.c_str(), &info));
        EXPECT_STREQ(info.model, "VANTO ORVIKA QV110");
        EXPECT_STREQ(info.fmtText, "3840x1920");
        EXPECT_EQ(info.viewKind, c.viewKind);
        EXPECT_EQ(info.gravity, SourceInfo().gravity);
        EXPECT_EQ(info.lensRadius, (Rational_t{1000, 1}));
        EXPECT_EQ(info.lensCenterY, (Rational_t{5, 1}));
        EXPECT_EQ(info.iadj, 1);
        EXPECT_EQ(info.frameCount, 30u);
        EXPECT_TRUE(Decodes(path));
    }
}

TEST(CameraMetaItems, GrowsAndShrinksTheLastBox) {
    const std::string dir = fixture::ScratchDir("insert-resize");
    // A 30-byte "udta" replaced by 300 bytes of items: file and "moov" grow by 278.
    CUdtaItemWriter old;
    // 8 bytes of item header and 14 of payload make 22, and the header of udta brings the box to
    // 30.
    old.AddRaw("abcd", Bytes(14, 7).data(), 14);
    fixture::MovieLayout layout;
    layout.udtaItems = old.Bytes();
    const std::string path = dir + "/grow.mp4";
    fixture::WriteFile(path, fixture::BuildMovie(layout));
    ASSERT_EQ(Find(Boxes(path), "udta")->bytes, 30u);
    const uint64_t moov = Find(Boxes(path), "moov")->bytes;
    const uint64_t size = fs::file_size(path);
    CUdtaItemWriter exact;
    exact.AddRaw("pad ", Bytes(276, 1).data(), 276);
    // The raw item takes 8 + 276 = 284 bytes and the rational one 8 + 8 = 16, together 300. With
    // its header the new udta has 308 bytes, 278 more than the old 30.
    exact.AddRational("rads", {77, 1});
    ASSERT_EQ(exact.Bytes().size(), 300u);
    ASSERT_TRUE(InsertCameraMetaItems(path.c_str(), exact.Bytes().data(), 300));
    EXPECT_EQ(fs::file_size(path), size + 278);
    EXPECT_EQ(Find(Boxes(path), "moov")->bytes, moov + 278);
    ImageInfo_t info;
    ASSERT_TRUE(GetImageInfo(path.c_str(), &info));
    EXPECT_EQ(info.lensRadius, (Rational_t{77, 1}));

    // Shrinking leaves nothing behind the last box.
    CUdtaItemWriter small;
    small.AddRational("ptch", {3, 1});
    ASSERT_TRUE(InsertCameraMetaItems(path.c_str(), small.Bytes().data(), small.Bytes().size()));
    const auto boxes = Boxes(path);
    const BoxAt* m = Find(boxes, "moov");
    EXPECT_EQ(static_cast<uint64_t>(m->position) + m->bytes, fs::file_size(path));
    // size was measured with the 30-byte udta in place, so the expectation goes from 30 to 24 and
    // not from 308.
    EXPECT_EQ(fs::file_size(path), size - 30 + 24);
    ASSERT_TRUE(GetImageInfo(path.c_str(), &info));
    EXPECT_EQ(info.lensPitch, (Rational_t{3, 1}));
    // The new list replaces the old one as a whole, so the 77/1 is gone. info still held it from
    // the previous read, which means GetImageInfo has to reset the fields it does not find.
    EXPECT_EQ(info.lensRadius, Rational_t{});

    // The same on a real movie, which must still decode.
    const std::string real = fixture::CopyTo(fixture::TestMp4("libx264"), dir + "/real.mp4");
    const Bytes items = MakeCameraMetaItems(SourceInfo(), 2, 0, {});
    ASSERT_TRUE(InsertCameraMetaItems(real.c_str(), items.data(), items.size()));
    ASSERT_TRUE(InsertCameraMetaItems(real.c_str(), small.Bytes().data(), small.Bytes().size()));
    const auto realBoxes = Boxes(real);
    const BoxAt* rm = Find(realBoxes, "moov");
    EXPECT_EQ(static_cast<uint64_t>(rm->position) + rm->bytes, fs::file_size(real));
    EXPECT_TRUE(Decodes(real));
}

TEST(CameraMetaItems, UdtaThatIsNotLast) {
    const std::string dir = fixture::ScratchDir("insert-middle");
    // "udta" first inside "moov", the tracks behind it.
    CUdtaItemWriter old;
    old.AddRaw("abcd", Bytes(40, 7).data(), 40);
    const Bytes trak = fixture::Box("trak", fixture::Box("mdia", fixture::Box("minf", fixture::Box("stbl",
                                        fixture::Box("stsd", fixture::VisualStsdPayload("avc1", 640, 320))))));
    const Bytes movie = fixture::Concat({fixture::Box("mdat", Bytes(16, 0)),
                                         fixture::Box("moov", fixture::Concat({fixture::Box("udta", old.Bytes()), trak}))});
    const std::string path = dir + "/middle.mp4";

    // The old list has 48 bytes. With boxes behind it, udta must keep the space it has: 48 fits
    // exactly, and 24 leaves 24 bytes for a free box. 44 would leave 4 bytes, less than the 8 of a
    // box header, and 64 does not fit.
    struct {
        const char* name;
        size_t itemBytes;
        bool result;
    } cases[] = {
        {"exactly the old size", 48, true},
        {"leaves room for a free box", 24, true},
        {"leaves less than a box header", 44, false},
        {"larger than the old box", 64, false},
    };
    for (const auto& c : cases) {
        fixture::WriteFile(path, movie);
        CUdtaItemWriter w;
        w.AddRational("ptch", {9, 1});
        // 24 is the 16-byte ptch item plus the 8-byte header of this one. The payload makes up the
        // rest and is empty in the 24-byte case.
        w.AddRaw("fill", Bytes(c.itemBytes - 24, 0).data(), c.itemBytes - 24);
        ASSERT_EQ(w.Bytes().size(), c.itemBytes);
        EXPECT_EQ(InsertCameraMetaItems(path.c_str(), w.Bytes().data(), w.Bytes().size()), c.result) << c.name;
        const Bytes now = fixture::ReadFile(path);
        ASSERT_EQ(now.size(), movie.size()) << c.name;
        ImageInfo_t info;
        ASSERT_TRUE(GetImageInfo(path.c_str(), &info));
        EXPECT_EQ(info.width, 640) << c.name;  // the track behind is intact
        if (c.result) {
            EXPECT_EQ(info.lensPitch, (Rational_t{9, 1})) << c.name;
        } else {
            EXPECT_EQ(now, movie) << c.name;
        }
    }

    // An index before the media data: large items are refused, the file unchanged.
    const std::string first = fixture::CopyTo(fixture::TestMp4("libx264", true), dir + "/first.mp4");
    const Bytes original = fixture::ReadFile(first);
    // Growing moov here would push the media data back, and the absolute chunk offsets in the
    // index would then point to the wrong bytes.
    const Bytes items = MakeCameraMetaItems(SourceInfo(), 2, 0, {});
    EXPECT_FALSE(InsertCameraMetaItems(first.c_str(), items.data(), items.size()));
    EXPECT_EQ(fixture::ReadFile(first), original);
}

TEST(CameraMetaItems, Refusals) {
    const std::string dir = fixture::ScratchDir("insert-refuse");
    const Bytes noUdta = fixture::Concat({fixture::Box("mdat", Bytes(8, 0)), fixture::Box("moov", fixture::Box("mvhd", fixture::MvhdPayload(0)))});
    // ftyp and free take 12 bytes each, so free starts at offset 12 and udta at 24. Index 12 + 3
    // is the lowest byte of the big-endian size of free.
    Bytes endless = fixture::Concat({fixture::Box("ftyp", Bytes(4, 0)), fixture::Box("free", Bytes(4, 0)), fixture::Box("udta", Bytes(8, 0))});
    endless[12 + 3] = 0;  // "free" of size 0 swallows the rest
    Bytes tiny = endless;
    // A size of 3 is smaller than the 8-byte header itself, so it gives no valid position for the
    // next box.
    tiny[12 + 3] = 3;
    Bytes text;
    fixture::Append(text, "plain text, no boxes here\n");
    const Bytes items = MakeCameraMetaItems(SourceInfo(), 2, 0, {});
    struct {
        const char* name;
        Bytes bytes;
    } cases[] = {{"no udta", noUdta}, {"size 0 box before it", endless}, {"size 3 box", tiny}, {"text", text}, {"empty", {}}};
    for (const auto& c : cases) {
        const std::string path = dir + "/r.mp4";
        fixture::WriteFile(path, c.bytes);
        EXPECT_FALSE(InsertCameraMetaItems(path.c_str(), items.data(), items.size())) << c.name;
        EXPECT_EQ(fixture::ReadFile(path), c.bytes) << c.name;
    }
    const std::string path = fixture::CopyTo(fixture::TestMp4("libx264"), dir + "/ok.mp4");
    EXPECT_FALSE(InsertCameraMetaItems(path.c_str(), items.data(), 0));
    EXPECT_FALSE(InsertCameraMetaItems(path.c_str(), nullptr, 10));
    EXPECT_FALSE(InsertCameraMetaItems((dir + "/missing.mp4").c_str(), items.data(), items.size()));
    // The same movie still takes the items after the refused calls, here through the UTF-16
    // overload. Widening char by char is enough for an ASCII path.
    EXPECT_TRUE(InsertCameraMetaItems(std::u16string(path.begin(), path.end()).c_str(), items.data(), items.size()));
}

TEST(SphericalV1, BoxLayout) {
    const uint8_t* box = SphericalV1Box();
    // 441 is 8 bytes of size and type, 16 bytes of uuid and 417 bytes of XML. Indexes 8 and 23
    // below are the first and last byte of the uuid.
    EXPECT_EQ(ReadBe32(box), 441u);
    EXPECT_EQ(ReadBe32(box + 4), FourCC("uuid"));
    EXPECT_EQ(box[8], 0xFF);
    EXPECT_EQ(box[23], 0xDD);
    const std::string xml(reinterpret_cast<const char*>(box + 24), 417);
    EXPECT_EQ(xml.rfind("<rdf:SphericalVideo ", 0), 0u);
    EXPECT_NE(xml.find("  <GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>"), std::string::npos);
    EXPECT_EQ(xml.substr(xml.size() - 21), "</rdf:SphericalVideo>");
}

TEST(SphericalV1, FfprobeSeesEquirectangularVideo) {
    const std::string dir = fixture::ScratchDir("spherical");
    for (const char* encoder : {"libx264", "mpeg4"}) {
        SCOPED_TRACE(encoder);
        const std::string path = fixture::CopyTo(fixture::TestMp4(encoder), dir + "/" + encoder + ".mp4");
        const auto before = Boxes(path);
        const uint64_t size = fs::file_size(path);
        ASSERT_TRUE(InjectSphericalV1(path.c_str()));
        EXPECT_EQ(fs::file_size(path), size + 441);

        const auto after = Boxes(path);
        const BoxAt* trak = Find(after, "trak");
        // The box goes inside the first trak, so trak, moov and the file grow by 441 each, and the
        // second trak starts 441 bytes later.
        EXPECT_EQ(trak->bytes, Find(before, "trak")->bytes + 441);
        EXPECT_EQ(Find(after, "moov")->bytes, Find(before, "moov")->bytes + 441);
        const BoxAt* uuid = Find(after, "uuid");
        ASSERT_NE(uuid, nullptr);
        EXPECT_EQ(uuid->position + 441, trak->position + static_cast<int64_t>(trak->bytes));  // last child
        EXPECT_EQ(Find(after, "trak", 1)->position, Find(before, "trak", 1)->position + 441);

        int status = -1;
        const std::string json = fixture::Run(
            "ffprobe -v error -select_streams v:0 -show_streams -of json '" + path + "' 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(json.find("\"side_data_type\": \"Spherical Mapping\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"projection\": \"equirectangular\""), std::string::npos) << json;
        EXPECT_TRUE(Decodes(path));
        // Both outputs go into one folder and the first stays there, so the second round expects
        // two files. One more would be a leftover.
        EXPECT_EQ(FilesIn(dir), 1u + (std::string(encoder) == "mpeg4" ? 1u : 0u));
    }
}

// A copy of `movie` whose n-th box of that type claims `change` more bytes than it holds.
Bytes WithBoxSizeChanged(const Bytes& movie, const char (&type)[5], int nth, int32_t change) {
    const std::string dir = fixture::ScratchDir("spherical-resize");
    fixture::WriteFile(dir + "/movie.mp4", movie);
    const std::vector<BoxAt> boxes = Boxes(dir + "/movie.mp4");
    const BoxAt* box = Find(boxes, type, nth);
    Bytes changed = movie;
    if (box == nullptr) {
        ADD_FAILURE() << "no " << type;
        return changed;
    }
    // A negative change is converted to a huge unsigned 64-bit number, and the sum wraps round to
    // the right result: 100 with -4 gives 96. Only the size field is written, so the file keeps
    // its length.
    WriteBe32(&changed[static_cast<size_t>(box->position)], static_cast<uint32_t>(box->bytes + change));
    return changed;
}

TEST(SphericalV1, RefusalsLeaveTheFileUnchanged) {
    const std::string dir = fixture::ScratchDir("spherical-refuse");
    const Bytes movie = fixture::BuildMovie({});
    Bytes text;
    fixture::Append(text, "not a movie\n");
    // mdat comes first and has 8 + 8 = 16 bytes, so index 3 holds the only non-zero byte of its
    // size.
    Bytes sizeZero = fixture::Concat({fixture::Box("mdat", Bytes(8, 0)), fixture::Box("moov", Bytes(8, 0))});
    sizeZero[3] = 0;  // the media data runs to the end of the file
    Bytes tiny = sizeZero;
    tiny[3] = 5;
    struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"index first", fixture::ReadFile(fixture::TestMp4("libx264", true))},
        {"HEVC video", fixture::ReadFile(fixture::TestMp4("libx265"))},
        {"no video track", fixture::BuildMovie([] {
             fixture::MovieLayout s;
             s.code = "jpeg";
             return s;
         }())},
        {"text", text},
        {"size 0 media data", sizeZero},
        {"size 5 box", tiny},
        {"empty", {}},
        // A child that overruns its parent: resizing the parents would leave it outside them.
        {"last box of the movie box overruns it", WithBoxSizeChanged(movie, "moov", 0, -4)},
        {"box of the video track overruns it", WithBoxSizeChanged(movie, "trak", 0, -4)},
        {"movie box overruns the file", WithBoxSizeChanged(movie, "moov", 0, 8)},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/r.mp4";
        fixture::WriteFile(path, c.bytes);
        EXPECT_FALSE(InjectSphericalV1(path.c_str())) << c.name;
        // Comparing with == first makes a failure print a bool instead of the bytes of a whole
        // movie.
        EXPECT_EQ(fixture::ReadFile(path) == c.bytes, true) << c.name;
        EXPECT_EQ(FilesIn(dir), 1u) << c.name;
    }
    EXPECT_FALSE(InjectSphericalV1((dir + "/missing.mp4").c_str()));
    // The cast picks the char overload; a bare nullptr would fit the char16_t one equally well.
    EXPECT_FALSE(InjectSphericalV1(static_cast<const char*>(nullptr)));
}

TEST(SphericalV1, ConcurrentOutputsInOneFolder) {
    const std::string dir = fixture::ScratchDir("spherical-threads");
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) paths.push_back(fixture::CopyTo(fixture::TestMp4("libx264"), dir + "/o" + std::to_string(i) + ".mp4"));
    const uint64_t size = fs::file_size(paths[0]);
    bool results[4] = {};
    std::vector<std::thread> threads;
    // i is captured by value because the loop changes it, perhaps before the thread has read it.
    // The rest is captured by reference: paths is complete by now, and each thread writes only its
    // own element of results, so no lock is needed.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { results[i] = InjectSphericalV1(std::u16string(paths[i].begin(), paths[i].end()).c_str()); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(results[i]);
        EXPECT_EQ(fs::file_size(paths[i]), size + 441);
        EXPECT_NE(Find(Boxes(paths[i]), "uuid"), nullptr);
    }
    EXPECT_EQ(FilesIn(dir), 4u);
}
