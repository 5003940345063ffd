#include "engine/filmstrip/film_strip_thread.h"

#include <gtest/gtest.h>

#include "tests/engine/filmstrip/film_strip_test_support.h"

using namespace filmstriptest;

namespace {

// The row's chain holds `count` thumbnails with the keys first, first + 1, ... and each shows
// its key's frame as the ffmpeg tool scales it, with growing stamps.
void ExpectRow(CCacheManager* cache, int row, int64_t first, int count,
               const std::vector<std::vector<uint8_t>>& references) {
    ASSERT_NE(cache, nullptr);
    int64_t previous_value = INT64_MIN;
    for (int n = 0; n < count; ++n) {
        SCOPED_TRACE("row " + std::to_string(row) + " entry " + std::to_string(n));
        const CacheSlot_t* entry = cache->GetEntry(row, n);
        ASSERT_NE(entry, nullptr);
        const int64_t key = entry->key;
        ASSERT_EQ(key, first + n);
        ASSERT_LT(key, static_cast<int64_t>(references.size()));
        const uint8_t* pixels = cache->EntryPixels(entry);
        ASSERT_NE(pixels, nullptr);
        EXPECT_LT(MeanDifference(pixels, references[key].data(), kCacheSlotBytes), 3.0);
        EXPECT_EQ(ClosestFrame(pixels, references), key);
        EXPECT_GT(entry->value, previous_value);
        previous_value = entry->value;
    }
    EXPECT_EQ(cache->GetEntry(row, count), nullptr);
}

// Progress notices 0, 1, ... count - 1 and then one finished notice with the given end flag.
void ExpectChunkNotices(const std::vector<PipeMsg_t>& records, int row, int count, int end_of_file) {
    const std::vector<FsFrameNotify_t> notices = Notices(records, row);
    ASSERT_EQ(notices.size(), static_cast<size_t>(count + 1));
    for (int n = 0; n < count; ++n) {
        EXPECT_EQ(notices[n].finished, 0);
        EXPECT_EQ(notices[n].endOfFile, 0);
        EXPECT_EQ(notices[n].count, n);
    }
    EXPECT_EQ(notices[count].finished, 1);
    EXPECT_EQ(notices[count].endOfFile, end_of_file);
    EXPECT_EQ(notices[count].count, 0);
}

class FilmStripThreadTest : public ::testing::Test {
protected:
    // Row 0: 101 frames at 25 fps (chunks of 25); row 1: 60 frames at 30 fps (chunks of 30).
    void OpenPair() {
        path0_ = test_media::H264Stereo();
        path1_ = test_media::H264Stereo30();
        references0_ = ReferenceThumbnails(path0_);
        references1_ = ReferenceThumbnails(path1_);
        ASSERT_EQ(references0_.size(), 101u);
        ASSERT_EQ(references1_.size(), 60u);
        ASSERT_TRUE(session_.SetInputs(path0_, path1_, 7));
        session_.WaitFinished(0, 1);
        session_.WaitFinished(1, 1);
    }

    Session session_;
    std::string path0_, path1_;
    std::vector<std::vector<uint8_t>> references0_, references1_;
};

TEST_F(FilmStripThreadTest, InputFilesAreAnsweredAndBothRowsGetTheirFirstChunk) {
    OpenPair();
    const std::vector<PipeMsg_t> records = session_.sink().Records();
    const std::vector<PipeMsg_t> answers = WithId(records, FS_SET_INPUT_FILES);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].seq, 7);
    EXPECT_EQ(answers[0].status, 1);
    EXPECT_EQ(BodyOf<FsFrameNotify_t>(answers[0]).finished, 0);  // zero body
    EXPECT_EQ(records.front().id, FS_SET_INPUT_FILES);  // before any notice

    ExpectChunkNotices(records, 0, 25, 0);
    ExpectChunkNotices(records, 1, 30, 0);
    ExpectRow(session_.reader(), 0, 0, 25, references0_);
    // Row 0 finished five thumbnails before row 1: row 1's last five still show their own frames.
    ExpectRow(session_.reader(), 1, 0, 30, references1_);
}

TEST_F(FilmStripThreadTest, NextChunkAtTheRowsPositionContinuesWithTheRightFrames) {
    OpenPair();
    session_.sink().Clear();
    // Both rows finished a chunk (and flushed their codecs); asking for the frame each row stands
    // on goes on from there.
    ASSERT_TRUE(session_.Chunk(FS_NEXT_CHUNK, 0, 25));
    ASSERT_TRUE(session_.Chunk(FS_NEXT_CHUNK, 1, 30));
    const std::vector<PipeMsg_t> records = session_.WaitFinished(0, 1);
    session_.WaitFinished(1, 1);
    EXPECT_TRUE(WithId(records, FS_NEXT_CHUNK).empty());  // no direct answer
    ExpectChunkNotices(session_.sink().Records(), 0, 25, 0);
    ExpectRow(session_.reader(), 0, 25, 25, references0_);
    ExpectRow(session_.reader(), 1, 30, 30, references1_);

    // Row 1's chunk ended on its last frame (59): going on meets the end of the file.
    session_.sink().Clear();
    ASSERT_TRUE(session_.Chunk(FS_NEXT_CHUNK, 1, 60));
    ExpectChunkNotices(session_.WaitFinished(1, 1), 1, 0, 1);
    EXPECT_EQ(session_.reader()->GetEntry(1, 0), nullptr);
}

TEST_F(FilmStripThreadTest, NextChunkElsewhereSeeksAndStartsAfterTheFrame) {
    OpenPair();
    session_.sink().Clear();
    ASSERT_TRUE(session_.Chunk(FS_NEXT_CHUNK, 0, 40));
    ExpectChunkNotices(session_.WaitFinished(0, 1), 0, 25, 0);
    ExpectRow(session_.reader(), 0, 41, 25, references0_);
    // Row 1 kept its chunk.
    ExpectRow(session_.reader(), 1, 0, 30, references1_);

    // Near the end: frames 91 to 100, then the end of the file.
    session_.sink().Clear();
    ASSERT_TRUE(session_.Chunk(FS_NEXT_CHUNK, 0, 90));
    ExpectChunkNotices(session_.WaitFinished(0, 1), 0, 10, 1);
    ExpectRow(session_.reader(), 0, 91, 10, references0_);
}

TEST_F(FilmStripThreadTest, SeekTimeAnswersTheChunksFirstFrame) {
    OpenPair();
    struct Case {
        int32_t row;
        int64_t num, den;
        int64_t start;
        int thumbnails;
        int end_of_file;
    };
    const Case cases[] = {
        {0, 1, 2, 50, 25, 0},   // (101 - 1) x 1/2
        {1, 1, 2, 29, 30, 0},   // (60 - 1) x 1/2, truncated
        {1, 1, 3, 19, 30, 0},
        {0, -1, 4, 0, 25, 0},   // before the start: frame 0
        {1, 5, 0, 0, 30, 0},    // no denominator: frame 0
        {0, 3, 2, 100, 1, 1},   // past the end: the last frame, then the end of the file
    };
    int32_t seq = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " at " + std::to_string(c.num) + "/" + std::to_string(c.den));
        session_.sink().Clear();
        ASSERT_TRUE(session_.SeekTime(c.row, c.num, c.den, ++seq));
        const std::vector<PipeMsg_t> records = session_.WaitFinished(c.row, 1);
        const std::vector<PipeMsg_t> answers = WithId(records, FS_SEEK_TIME);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].seq, seq);
        EXPECT_EQ(answers[0].status, 1);
        const auto answer = BodyOf<FsSeekTimeResult_t>(answers[0]);
        EXPECT_EQ(answer.row, c.row);
        EXPECT_EQ(answer.startFrame, c.start);
        ExpectChunkNotices(records, c.row, c.thumbnails, c.end_of_file);
        ExpectRow(session_.reader(), c.row, c.start, c.thumbnails, c.row == 0 ? references0_ : references1_);
    }

    // A row other than 0 and 1 is refused without an answer.
    session_.sink().Clear();
    ASSERT_TRUE(session_.SeekTime(2, 1, 2, 99));
    EXPECT_TRUE(session_.sink().Records().empty());
}

TEST_F(FilmStripThreadTest, PrevChunkDecodesUpToTheFrameAskedFor) {
    OpenPair();
    struct Case {
        int64_t index;
        int64_t first;
        int thumbnails;
    };
    for (const Case& c : {Case{10, 0, 10}, Case{50, 20, 30}, Case{1, 0, 1}}) {
        SCOPED_TRACE("before frame " + std::to_string(c.index));
        session_.sink().Clear();
        ASSERT_TRUE(session_.Chunk(FS_PREV_CHUNK, 0, c.index));
        ExpectChunkNotices(session_.WaitFinished(0, 1), 0, c.thumbnails, 0);
        ExpectRow(session_.reader(), 0, c.first, c.thumbnails, references0_);
    }

    // Nothing lies before frame 0: a finished notice with the end flag at once, the row empty.
    session_.sink().Clear();
    ASSERT_TRUE(session_.Chunk(FS_PREV_CHUNK, 1, 0));
    const std::vector<PipeMsg_t> records = session_.sink().Records();
    ASSERT_EQ(records.size(), 1u);
    ExpectChunkNotices(records, 1, 0, 1);
    EXPECT_EQ(session_.reader()->GetEntry(1, 0), nullptr);
    // The row goes on normally afterwards.
    session_.sink().Clear();
    ASSERT_TRUE(session_.Chunk(FS_NEXT_CHUNK, 1, 5));
    ExpectChunkNotices(session_.WaitFinished(1, 1), 1, 30, 0);
    ExpectRow(session_.reader(), 1, 6, 30, references1_);
}

TEST_F(FilmStripThreadTest, CleanEmptiesBothRowsAndLaterRequestsAreIgnored) {
    OpenPair();
    session_.sink().Clear();
    ASSERT_TRUE(session_.Send(STITCH_CLEAN, 3));
    EXPECT_EQ(session_.reader()->GetEntry(0, 0), nullptr);
    EXPECT_EQ(session_.reader()->GetEntry(1, 0), nullptr);
    ASSERT_TRUE(session_.SeekTime(0, 1, 2, 4));
    ASSERT_TRUE(session_.Chunk(FS_NEXT_CHUNK, 1, 3));
    ASSERT_TRUE(session_.Chunk(FS_PREV_CHUNK, 0, 3));
    EXPECT_TRUE(session_.sink().Records().empty());
}

// Chunks last about one second: the frame rate rounded down, at least one thumbnail.
TEST(FilmStripChunkLength, FollowsTheFrameRate) {
    struct Case {
        std::string path;
        int thumbnails;
    };
    const Case cases[] = {{test_media::H264Ntsc(), 29}, {test_media::H264OneFps(), 1}, {test_media::H264Stereo(), 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Session session;
        ASSERT_TRUE(session.SetInputs(c.path, c.path));
        session.WaitFinished(0, 1);
        const std::vector<PipeMsg_t> records = session.WaitFinished(1, 1);
        ExpectChunkNotices(records, 0, c.thumbnails, 0);
        ExpectChunkNotices(records, 1, c.thumbnails, 0);
    }
}

// A chunk longer than a cache row: the row keeps its first 60 thumbnails, the notices and the
// keys go on.
TEST(FilmStripChunkLength, AChunkLongerThanARowStillAnnouncesEveryThumbnail) {
    const std::string path = test_media::H264Fast();
    const std::vector<std::vector<uint8_t>> references = ReferenceThumbnails(path);
    ASSERT_EQ(references.size(), 180u);
    Session session;
    ASSERT_TRUE(session.SetInputs(path, path));
    session.WaitFinished(0, 1);
    ExpectChunkNotices(session.WaitFinished(1, 1), 0, 120, 0);
    ExpectRow(session.reader(), 0, 0, kCacheSlotsPerRow, references);
    // The next chunk continues with frame 120 and meets the end of the file after frame 179.
    session.sink().Clear();
    ASSERT_TRUE(session.Chunk(FS_NEXT_CHUNK, 0, 120));
    ExpectChunkNotices(session.WaitFinished(0, 1), 0, 60, 1);
    ExpectRow(session.reader(), 0, 120, kCacheSlotsPerRow, references);
}

TEST(FilmStripInputs, StillsAreNotOpenedAndLaterRequestsAreIgnored) {
    const std::string still = test_media::StillJpeg("film_strip_still.jpg", "testsrc2=s=160x120");
    Session session;
    ASSERT_TRUE(session.SetInputs(still, still));
    ASSERT_TRUE(session.SeekTime(0, 1, 2, 2));
    ASSERT_TRUE(session.Chunk(FS_NEXT_CHUNK, 0, 3));
    ASSERT_TRUE(session.Chunk(FS_PREV_CHUNK, 1, 3));
    EXPECT_TRUE(session.sink().Records().empty());

    // Movies again: the thread takes requests once more (upper-case extension too).
    const std::string upper = test_media::Dir() + "/film_strip_upper.MP4";
    std::filesystem::copy_file(test_media::H264OneFps(), upper, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(session.SetInputs(upper, test_media::H264OneFps(), 5));
    session.WaitFinished(0, 1);
    session.WaitFinished(1, 1);
    EXPECT_EQ(WithId(session.sink().Records(), FS_SET_INPUT_FILES).size(), 1u);
}

TEST(FilmStripInputs, AFileThatCannotBeOpenedIsStillAnsweredButGivesNoThumbnails) {
    Session session;
    const std::string missing = test_media::Dir() + "/no_such_lens.mp4";
    ASSERT_TRUE(session.SetInputs(test_media::H264OneFps(), missing, 9));
    const std::vector<PipeMsg_t> records = session.sink().Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, FS_SET_INPUT_FILES);
    EXPECT_EQ(records[0].seq, 9);
    // Neither row is open, the readable one included.
    ASSERT_TRUE(session.SeekTime(0, 1, 2, 10));
    ASSERT_TRUE(session.Chunk(FS_NEXT_CHUNK, 0, 2));
    EXPECT_EQ(session.sink().Records().size(), 1u);
    EXPECT_EQ(session.reader()->GetEntry(0, 0), nullptr);
}

}  // namespace
