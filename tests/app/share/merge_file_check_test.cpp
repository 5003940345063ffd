/*
 * Checks CheckMergeFiles, which picks a reference row, gives the rows a status against it and
 * decides whether OK is enabled, both for joining videos and for creating a video from photos.
 * Movie and Photo build rows that pass as they are; the tests then spoil chosen fields and pass
 * the rows through Check, whose first argument selects joining. The last test maps statuses to the
 * text identifiers shown for them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/share/merge_file_check.h"

namespace {

// Product and modelKnown are derived from the name, so an unrecognised name gives product -1 and
// modelKnown 0. The 1920 by 960 size is 2:1, which keeps EIS out of the comparison unless a test
// changes the size.
qivutil::ImageInfo_t Movie(const char* model = "ORVIKA QV330XR") {
    qivutil::ImageInfo_t info;
    std::strncpy(info.model, model, sizeof(info.model) - 1);
    info.product = qivutil::GetProductKind(model);
    info.modelKnown = info.product != -1 ? 1 : 0;
    info.codecKind = 2;
    info.viewKind = qivutil::kViewEquirect;
    info.width = 1920;
    info.height = 960;
    info.frameRate = 29.97f;
    info.audioChannels = 2;
    return info;
}

// Differs from Movie only in codec, frame rate and audio, so the size, model and view kind of two
// photos still match.
qivutil::ImageInfo_t Photo(const char* model = "ORVIKA QV330XR") {
    qivutil::ImageInfo_t info = Movie(model);
    info.codecKind = 0;
    info.frameRate = 0;
    info.audioChannels = 0;
    return info;
}

// The pointers refer to the elements of rows, which stay in place for the whole call.
MergeCheckResult_t Check(bool join, const std::vector<qivutil::ImageInfo_t>& rows) {
    std::vector<const qivutil::ImageInfo_t*> pointers;
    for (const auto& row : rows) pointers.push_back(&row);
    return CheckMergeFiles(join, pointers);
}

}  // namespace

// Each case: the second row differs from a usable reference in one way; the first failing
// comparison decides its status.
TEST(MergeFileCheckTest, SecondRowComparedWithTheReference) {
    struct Case {
        const char* name;
        bool join;
        void (*change)(qivutil::ImageInfo_t&);
        int status;
    };
    // The strcpy cases change only the name and leave product and modelKnown alone, so the row
    // still passes the basic test and fails at the model comparison. Cases that spoil two fields
    // fix the order: a join with another model and width 1 reports the model, not the resolution.
    const Case cases[] = {
        {"join match", true, [](qivutil::ImageInfo_t&) {}, kMergeUsable},
        {"join unknown model", true, [](qivutil::ImageInfo_t& i) { i.modelKnown = 0; i.product = -1; }, kMergeUnreadable},
        {"join frame rate 0", true, [](qivutil::ImageInfo_t& i) { i.frameRate = 0; }, kMergeUnreadable},
        {"join other model", true, [](qivutil::ImageInfo_t& i) { std::strcpy(i.model, "VANTO ORVIKA QV110"); }, kMergeOtherModel},
        {"join width", true, [](qivutil::ImageInfo_t& i) { i.width = 3840; }, kMergeResolution},
        {"join fps", true, [](qivutil::ImageInfo_t& i) { i.frameRate = 30.0f; }, kMergeFrameRate},
        {"join audio", true, [](qivutil::ImageInfo_t& i) { i.audioChannels = 1; }, kMergeAudio},
        {"join view kind ignored", true, [](qivutil::ImageInfo_t& i) { i.viewKind = qivutil::kViewFlat; }, kMergeUsable},
        {"join model before size", true, [](qivutil::ImageInfo_t& i) { std::strcpy(i.model, "VANTO ORVIKA QV110"); i.width = 1; }, kMergeOtherModel},
        {"join size before fps", true, [](qivutil::ImageInfo_t& i) { i.height = 1; i.frameRate = 1; }, kMergeResolution},
        {"create match", false, [](qivutil::ImageInfo_t&) {}, kMergeUsable},
        {"create movie", false, [](qivutil::ImageInfo_t& i) { i.codecKind = 2; }, kMergeUnreadable},
        {"create other model", false, [](qivutil::ImageInfo_t& i) { std::strcpy(i.model, "VANTO ORVIKA QV110"); }, kMergeOtherModel},
        {"create height", false, [](qivutil::ImageInfo_t& i) { i.height = 1080; }, kMergeResolution},
        {"create view kind", false, [](qivutil::ImageInfo_t& i) { i.viewKind = qivutil::kViewFlat; }, kMergeViewKind},
        {"create audio ignored", false, [](qivutil::ImageInfo_t& i) { i.audioChannels = 2; }, kMergeUsable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first row stays unchanged and becomes the reference; only the second one is altered.
        std::vector<qivutil::ImageInfo_t> rows{c.join ? Movie() : Photo(), c.join ? Movie() : Photo()};
        c.change(rows[1]);
        const MergeCheckResult_t result = Check(c.join, rows);
        EXPECT_EQ(result.reference, 0);
        EXPECT_EQ(result.status, (std::vector<int>{kMergeUsable, c.status}));
        EXPECT_EQ(result.okEnabled, c.status == kMergeUsable);
    }
}

TEST(MergeFileCheckTest, EisCountsOnlyForSquarePictures) {
    for (bool join : {true, false}) {
        SCOPED_TRACE(join ? "join" : "create");
        std::vector<qivutil::ImageInfo_t> rows{join ? Movie() : Photo(), join ? Movie() : Photo()};
        rows[0].eis[0] = 1;
        EXPECT_EQ(Check(join, rows).status[1], kMergeUsable);  // 2:1: EIS not compared
        // Both rows get the same square size, so the resolution still matches and the check gets
        // as far as EIS.
        for (auto& row : rows) row.width = row.height = 1920;
        EXPECT_EQ(Check(join, rows).status[1], kMergeEis);
        rows[1].eis[0] = 1;
        // Both values count: {1, 0} against {1, 7} is still a mismatch, and only {1, 0} on both
        // sides passes.
        rows[1].eis[1] = 7;
        EXPECT_EQ(Check(join, rows).status[1], kMergeEis);
        rows[1].eis[1] = 0;
        EXPECT_EQ(Check(join, rows).status[1], kMergeUsable);
    }
}

TEST(MergeFileCheckTest, ReferenceIsTheFirstUsableRowAndOkCountsRows) {
    qivutil::ImageInfo_t unreadable;  // reset information, as a failed read leaves it
    // Unreadable first row, two matching videos: the second row is the reference.
    MergeCheckResult_t result = Check(true, {unreadable, Movie(), Movie()});
    // The reference is an index into the rows as passed in, with unusable ones counted. An
    // unusable row before it does not keep OK off.
    EXPECT_EQ(result.reference, 1);
    EXPECT_EQ(result.status, (std::vector<int>{kMergeUnreadable, kMergeUsable, kMergeUsable}));
    EXPECT_TRUE(result.okEnabled);

    // A single usable video is no join, even behind an unusable row.
    result = Check(true, {unreadable, Movie()});
    EXPECT_EQ(result.reference, 1);
    EXPECT_FALSE(result.okEnabled);
    // A single usable photo after an unusable row still makes a video.
    EXPECT_TRUE(Check(false, {Movie(), Photo()}).okEnabled);
    // Two rows with one usable photo enable OK above, while one photo alone does not: for photos
    // the unusable row still adds to the number.
    EXPECT_FALSE(Check(false, {Photo()}).okEnabled);

    // Nothing passes the basic test.
    result = Check(true, {unreadable, Photo()});
    // A photo has frame rate 0, which a join treats as unreadable, so no row can serve as the
    // reference and the index is -1.
    EXPECT_EQ(result.reference, -1);
    EXPECT_EQ(result.status, (std::vector<int>{kMergeUnreadable, kMergeUnreadable}));
    EXPECT_FALSE(result.okEnabled);

    // One mismatch anywhere after the reference keeps OK off.
    qivutil::ImageInfo_t mono = Movie();
    mono.audioChannels = 1;
    // The mismatch sits between two good rows, so a matching last row must not switch OK back on.
    EXPECT_FALSE(Check(true, {Movie(), mono, Movie()}).okEnabled);
    EXPECT_FALSE(Check(true, {}).okEnabled);
    // The same unreadable row that was harmless ahead of the reference blocks OK when it comes
    // after it.
    EXPECT_FALSE(Check(true, {Movie(), Movie(), unreadable}).okEnabled);
}

TEST(MergeFileCheckTest, StatusTexts) {
    // An identifier of 0 means there is no text to show.
    EXPECT_EQ(MergeStatusTextId(true, kMergeUsable), 0u);
    EXPECT_EQ(MergeStatusTextId(true, kMergeUnexamined), 0u);
    EXPECT_EQ(MergeStatusTextId(true, kMergeOtherModel), 1231u);
    // One status can have two texts: another model gives 1231 for a join and 1237 for creating a
    // video.
    EXPECT_EQ(MergeStatusTextId(false, kMergeOtherModel), 1237u);
    EXPECT_EQ(MergeStatusTextId(true, kMergeAudio), 1234u);
    EXPECT_EQ(MergeStatusTextId(false, kMergeViewKind), 1278u);
}
