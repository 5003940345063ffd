#include "engine/jobs/file_combine_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "common/base/debug_log.h"
#include "common/media/camera_meta_items.h"
#include "common/media/image_info.h"
#include "common/media/udta_item_writer.h"
#include "engine/jobs/camera_item_list.h"
#include "tests/engine/jobs/job_test_support.h"

using namespace jobtest;

namespace {

const std::string kSphericalUuid("\xff\xcc\x82\x63\xf8\x55\x4a\x93\x88\x14\x58\x7a\x02\x52\x1f\xdd", 16);

FcmbParam_t Param(int32_t mode, const std::string& path, int32_t is360 = 0) {
    FcmbParam_t param{};
    param.mode = mode;
    CopyToWideField(path, param.path, kPipePathChars);
    param.is360 = is360;
    return param;
}

bool IsFinal(const PipeMsg_t& record) {
    return record.id == FCMB_NOTIFY && BodyOf<FcmbNotify_t>(record).finished == 1;
}

// Sends the inputs and the output as the merge dialog does and waits for the final notice.
std::vector<PipeMsg_t> RunJoin(CFileCombineThread& join, FakePipeWrite& sink, const std::vector<std::string>& inputs,
                               const std::string& output, int32_t is360 = 0) {
    const auto finals = [](const std::vector<PipeMsg_t>& records) {
        return std::count_if(records.begin(), records.end(), IsFinal);
    };
    const auto before = finals(sink.Records());
    int32_t seq = 1;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const FcmbParam_t param = Param(i == 0 ? 0 : 1, inputs[i]);
        EXPECT_TRUE(SendRequest(join, NewRequest(FCMB_START, seq++, &param, sizeof param)));
    }
    const FcmbParam_t param = Param(2, output, is360);
    EXPECT_TRUE(SendRequest(join, NewRequest(FCMB_START, seq++, &param, sizeof param)));
    return sink.WaitUntil([&](const std::vector<PipeMsg_t>& records) { return finals(records) > before; });
}

// A copy of `clip` with camera items and a pose item of `rate` rate and `accel` acceleration samples,
// every sample holding `mark`.
std::string WithCameraItems(const Folder& folder, const std::string& name, const std::string& clip, uint32_t rate,
                            uint32_t accel, uint32_t mark) {
    const std::string path = folder / name;
    std::filesystem::copy_file(clip, path);
    qivutil::ImageInfo_t info;
    std::snprintf(info.model, sizeof info.model, "ORVIKA QV330XR");
    std::snprintf(info.fmtText, sizeof info.fmtText, "%s", name.c_str());
    std::vector<uint8_t> items = qivutil::MakeCameraMetaItems(info, 1, 0, qivutil::FileVersion_t{1, 0, 0, 0});
    std::vector<uint8_t> data;
    jobitems::AppendBe32(data, 1);
    const uint32_t counts[2] = {rate, accel};
    for (uint32_t type = 0; type < 2; ++type) {
        for (uint32_t value : {type, 1u, 1u, counts[type]}) jobitems::AppendBe32(data, value);
        for (uint32_t k = 0; k < counts[type] * 6; ++k) jobitems::AppendBe32(data, mark);
    }
    jobitems::AppendItem(items, "pose", data.data(), data.size());
    EXPECT_TRUE(InsertCameraMetaItems(path.c_str(), items.data(), items.size()));
    return path;
}

std::vector<int64_t> SortedPts(const std::vector<ProbedPacket>& packets) {
    std::vector<int64_t> pts;
    for (const ProbedPacket& p : packets) pts.push_back(p.pts);
    std::sort(pts.begin(), pts.end());
    return pts;
}

}  // namespace

TEST(FileCombineThread, JoinsThreeClipsContinuouslyWithSoundItemsAndNoticeLast) {
    Folder folder;
    const std::vector<std::string> inputs = {
        WithCameraItems(folder, "a.mp4", test_media::H264Stereo(), 404, 101, 7),
        WithCameraItems(folder, "b.mp4", test_media::H264StereoShort(), 200, 50, 8),
        WithCameraItems(folder, "c.mp4", test_media::H264Stereo(), 404, 101, 9)};
    const std::string output = folder / "joined.mp4";

    FakePipeWrite sink;
    // At the final notice the output must already be complete under its name.
    std::atomic<bool> completeAtFinal{false};
    sink.SetHook([&](const PipeMsg_t& record) {
        if (IsFinal(record)) {
            completeAtFinal = std::filesystem::exists(output) && FileHasBytes(output, kSphericalUuid) &&
                              FileHasBytes(output, "ORVIKA Panoscope(Win)");
        }
    });
    CFileCombineThread join(&sink);
    ASSERT_TRUE(join.Start(nullptr));
    const std::vector<PipeMsg_t> records = RunJoin(join, sink, inputs, output, 1);

    // Every FCMB_START is answered 0 with its own sequence number.
    const std::vector<PipeMsg_t> replies = WithId(records, FCMB_START);
    ASSERT_EQ(replies.size(), 4u);
    for (size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i].seq, static_cast<int32_t>(i + 1));
        EXPECT_EQ(replies[i].status, 1);
        EXPECT_EQ(BodyOf<int32_t>(replies[i]), 0);
    }
    const std::vector<PipeMsg_t> notices = WithId(records, FCMB_NOTIFY);
    ASSERT_GE(notices.size(), 2u);
    int32_t previous = 0;
    for (size_t i = 0; i + 1 < notices.size(); ++i) {
        const FcmbNotify_t n = BodyOf<FcmbNotify_t>(notices[i]);
        EXPECT_EQ(n.finished, 0);
        EXPECT_GT(n.progress, previous);
        EXPECT_LE(n.progress, 1000);
        previous = n.progress;
    }
    const FcmbNotify_t last = BodyOf<FcmbNotify_t>(notices.back());
    EXPECT_EQ(last.finished, 1);
    EXPECT_EQ(last.result, 0);
    EXPECT_EQ(last.progress, 1000);
    EXPECT_TRUE(completeAtFinal);

    // Pictures follow each other one frame (512 ticks) apart across both joins; so does the sound.
    const std::vector<ProbedPacket> packets = ProbePackets(output);
    const std::vector<int64_t> video = SortedPts(OfStream(packets, 0));
    ASSERT_EQ(video.size(), 101u + 50u + 101u);
    for (size_t i = 1; i < video.size(); ++i) ASSERT_EQ(video[i] - video[i - 1], 512) << "at frame " << i;
    // The sound is the inputs' own packets in order, less what the later inputs hide (the
    // encoder's priming), and each input's sound starts with its first picture.
    const std::vector<ProbedPacket> sound = OfStream(packets, 1);
    std::vector<std::string> expected;
    std::vector<int64_t> starts;  // of each input's first shown sound packet, in the join
    int64_t picturesBefore = 0;
    for (size_t n = 0; n < inputs.size(); ++n) {
        bool first = true;
        for (const ProbedPacket& p : OfStream(ProbePackets(inputs[n]), 1)) {
            if (n > 0 && p.discard) continue;
            expected.push_back(p.hash);
            if (!p.discard && first) {
                starts.push_back(picturesBefore * 512 * 48000 / 12800 + p.pts);
                first = false;
            }
        }
        picturesBefore += static_cast<int64_t>(OfStream(ProbePackets(inputs[n]), 0).size());
    }
    std::vector<std::string> joined;
    for (const ProbedPacket& p : sound) joined.push_back(p.hash);
    EXPECT_EQ(joined, expected);
    for (const int64_t start : starts) {
        EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [&](const ProbedPacket& p) { return p.pts == start; }))
            << "no sound packet at " << start;
    }
    for (size_t i = 1; i < sound.size(); ++i) ASSERT_GT(sound[i].dts, sound[i - 1].dts) << "at packet " << i;
    // Sound and pictures stay together: each ends within a frame of the other.
    const double videoEnd = (video.back() + 512) / 12800.0, soundEnd = (sound.back().pts + 1024) / 48000.0;
    EXPECT_NEAR(videoEnd, soundEnd, 0.1);

    // The first input's items, a new "sver" and one pose item holding every input's samples in order.
    qivutil::ImageInfo_t info;
    ASSERT_TRUE(qivutil::GetImageInfo(output.c_str(), &info));
    EXPECT_STREQ(info.fmtText, "a.mp4");
    EXPECT_NE(Probe(output, "format_tags=creation_time")["TAG:creation_time"].rfind("2021", 0), 0u);
    std::vector<uint8_t> payload;
    ASSERT_TRUE(jobitems::ReadUdtaPayload(output, &payload));
    int poses = 0;
    jobitems::ForEachItem(payload, [&](std::string_view tag, const uint8_t* item, size_t bytes) {
        if (tag != "pose") return;
        ++poses;
        jobitems::PoseTables_t tables;
        ASSERT_TRUE(jobitems::ParsePoseItem(item + 8, bytes - 8, &tables));
        EXPECT_EQ(tables.table[0].count, 404u + 200u + 404u);
        EXPECT_EQ(tables.table[1].count, 101u + 50u + 101u);
        EXPECT_EQ(bytes, 44u + 24u * (1008u + 252u));
        const std::vector<uint8_t>& rate = tables.table[0].samples;
        EXPECT_EQ(rate[3], 7);
        EXPECT_EQ(rate[404 * 24 + 3], 8);
        EXPECT_EQ(rate[rate.size() - 1], 9);
    });
    EXPECT_EQ(poses, 1);
    EXPECT_EQ(folder.FileCount(), 4u);  // the inputs and the output, no temporary file
}

// Inputs that do not match the first, that cannot be read to their end or whose time stamps leave
// the range of a stamp (a damaged or crafted file), fail the join with -1: the final notice names
// the input (its number and what is wrong with it), the log names it with the reason, and a file
// that was already under the output's name stays as it was.
TEST(FileCombineThread, MismatchedOrDamagedInputsFailWithoutOutput) {
    Folder media;
    const std::string cut = test_media::H264StereoCutShort();
    const std::string silent = test_media::H264SilentForFragments();
    // Stamps near the end of the 64-bit range, and stamps each in range that add up beyond it.
    const std::string farOff = test_media::H264StampsJumpingBy(int64_t{0x7FF0000000000000});
    const std::string adding = test_media::H264StampsJumpingBy((int64_t{1} << 62) - (int64_t{1} << 40));
    // Inputs that show none of a stream, each of the kind of H264Sixty: every packet of the stream is
    // hidden by an edit list, or the picture track holds no sample at all.
    const std::string sixty = test_media::H264Sixty();
    const std::string noPicture = test_media::H264NoPictureShown(), noSound = test_media::H264NoSoundShown();
    const std::string soundFromItsEnd = test_media::H264SoundEditFromItsEnd(0);
    const std::string noPictureStored = test_media::WithEmptyTrack(sixty, 0, "h264_60fps_no_picture_stored.mp4");
    ASSERT_TRUE(OfStream(ProbePackets(noPictureStored), 0).empty());
    ASSERT_FALSE(OfStream(ProbePackets(noPictureStored), 1).empty());
    for (const auto& [file, stream] : {std::pair{noPicture, 0}, std::pair{noSound, 1}}) {
        const std::vector<ProbedPacket> hidden = OfStream(ProbePackets(file), stream);
        ASSERT_FALSE(hidden.empty()) << file;
        ASSERT_TRUE(std::all_of(hidden.begin(), hidden.end(), [](const ProbedPacket& p) { return p.discard; })) << file;
    }
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        std::string logged;  // in the log of the join
        int32_t input;       // named in the final notice
        int32_t problem;
    };
    const Case cases[] = {
        {"other video codec", {test_media::H264Stereo(), test_media::Mpeg4Mono()}, "does not match", 2,
         kFcmbInputMismatch},
        {"other frame rate", {test_media::H264Stereo(), test_media::H264Stereo30()}, "does not match", 2,
         kFcmbInputMismatch},
        {"no sound after sound", {test_media::H264Stereo(), test_media::H264Silent()}, "does not match", 2,
         kFcmbInputMismatch},
        {"sound after no sound", {test_media::H264Silent(), test_media::H264Stereo()}, "does not match", 2,
         kFcmbInputMismatch},
        {"missing input", {test_media::H264Stereo(), "/no/such/input.mp4"}, "cannot open /no/such/input.mp4", 2,
         kFcmbInputUnreadable},
        {"no video", {test_media::H264Stereo(), test_media::Clip("sound_only.mp4", "-f lavfi -i sine=d=1 -c:a aac")},
         "has no pictures", 2, kFcmbInputMismatch},
        {"cut short inside its media", {test_media::H264Stereo(), cut}, "cannot read " + cut + ": partial file", 2,
         kFcmbInputUnreadable},
        {"cut short, first", {cut, test_media::H264Stereo()},
         "cannot read " + cut + ": partial file", 1, kFcmbInputUnreadable},
        {"stamps near the end of their range", {silent, farOff}, "cannot join " + farOff + ": its time stamps are out",
         2, kFcmbInputUnreadable},
        {"stamps near the end of their range, first", {farOff, silent}, "cannot join " + farOff, 1,
         kFcmbInputUnreadable},
        {"stamps that add up beyond their range", {adding, adding, adding, silent},
         "cannot join " + adding + ": its time stamps are out", 3, kFcmbInputUnreadable},
        // Refused as the first input or a later one, whether the join would copy the pictures or
        // encode them again (behind an input that hides some of its own).
        {"no picture shown", {sixty, noPicture}, "cannot join " + noPicture + ": its edit list hides all of its pictures",
         2, kFcmbInputUnreadable},
        {"no picture shown, first", {noPicture, sixty}, "cannot join " + noPicture, 1, kFcmbInputUnreadable},
        {"all sound hidden", {sixty, noSound}, "cannot join " + noSound + ": its edit list hides all of its sound", 2,
         kFcmbInputUnreadable},
        {"all sound hidden, pictures encoded again", {sixty, test_media::H264EditListed(), noSound},
         "cannot join " + noSound, 3, kFcmbInputUnreadable},
        {"all sound hidden, first", {noSound, sixty}, "cannot join " + noSound, 1, kFcmbInputUnreadable},
        // FFmpeg's index leaves the last sample of such sound unmarked.
        {"sound edit list from the end of the stored sound", {sixty, soundFromItsEnd},
         "cannot join " + soundFromItsEnd + ": its edit list hides all of its sound", 2, kFcmbInputUnreadable},
        {"sound edit list from the end of the stored sound, first", {soundFromItsEnd, sixty},
         "cannot join " + soundFromItsEnd, 1, kFcmbInputUnreadable},
        {"a picture track without pictures", {sixty, noPictureStored}, "cannot join " + noPictureStored +
         ": it shows no picture", 2, kFcmbInputUnreadable},
        {"a picture track without pictures, first", {noPictureStored, sixty}, "cannot join " + noPictureStored, 1,
         kFcmbInputUnreadable},
    };
    FakePipeWrite sink;
    CFileCombineThread join(&sink);
    ASSERT_TRUE(join.Start(nullptr));
    size_t finals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string output = folder / "out.mp4";
        std::ofstream(output) << "an earlier movie";
        const std::string log_path = media / "log.txt";
        ASSERT_TRUE(OpenLogStream(log_path.c_str()));
        const std::vector<PipeMsg_t> records = RunJoin(join, sink, c.inputs, output);
        CloseLogStream();
        const std::vector<PipeMsg_t> notices = WithId(records, FCMB_NOTIFY);
        std::vector<FcmbNotify_t> ends;
        for (const PipeMsg_t& n : notices) {
            if (BodyOf<FcmbNotify_t>(n).finished == 1) ends.push_back(BodyOf<FcmbNotify_t>(n));
        }
        ASSERT_EQ(ends.size(), ++finals);
        EXPECT_EQ(ends.back().result, -1);
        EXPECT_EQ(ends.back().progress, 1000);
        EXPECT_EQ(ends.back().input, c.input);
        EXPECT_EQ(ends.back().inputProblem, c.problem);
        EXPECT_EQ(folder.FileCount(), 1u);
        EXPECT_EQ(FileBytes(output), "an earlier movie");
        const std::string log = FileBytes(log_path);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        std::filesystem::remove(log_path);
    }
    // A join that fails on no input of its own names none. An output whose folder cannot take it
    // (missing, or a file where the folder should be) is a failure to write.
    Folder folder;
    std::ofstream(folder / "a_file") << "not a folder";
    for (const std::string& output : {folder / "no_such_folder/out.mp4", folder / "a_file/out.mp4"}) {
        SCOPED_TRACE(output);
        const std::vector<PipeMsg_t> records =
            RunJoin(join, sink, {test_media::H264Stereo(), test_media::H264Stereo()}, output);
        const FcmbNotify_t end = BodyOf<FcmbNotify_t>(WithId(records, FCMB_NOTIFY).back());
        EXPECT_EQ(end.finished, 1);
        EXPECT_EQ(end.result, kJoinWriteFailed);
        EXPECT_EQ(end.input, 0);
        EXPECT_EQ(end.inputProblem, kFcmbInputNone);
    }
}

// A hand-over while a join runs is refused as busy and changes nothing: the running join ends as
// it would have, and its list is still the one the next output joins.
TEST(FileCombineThread, AHandOverWhileAJoinRunsIsRefusedAsBusy) {
    Folder folder;
    FakePipeWrite sink;
    CFileCombineThread join(&sink);
    ASSERT_TRUE(join.Start(nullptr));
    const std::string clip = test_media::H264Stereo();
    const FcmbParam_t a = Param(0, clip), b = Param(1, clip), out = Param(2, folder / "joined.mp4");
    const FcmbParam_t other = Param(0, test_media::H264Stereo30()), again = Param(2, folder / "again.mp4");
    ASSERT_TRUE(SendRequest(join, NewRequest(FCMB_START, 1, &a, sizeof a)));
    ASSERT_TRUE(SendRequest(join, NewRequest(FCMB_START, 2, &b, sizeof b)));
    ASSERT_TRUE(SendRequest(join, NewRequest(FCMB_START, 3, &out, sizeof out)));
    // Queued behind the run that the output started: the worker takes it while it joins.
    ASSERT_TRUE(SendRequest(join, NewRequest(FCMB_START, 4, &other, sizeof other)));
    const std::vector<PipeMsg_t> records = sink.WaitFor(IsFinal);
    const std::vector<PipeMsg_t> replies = WithId(records, FCMB_START);
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[3].seq, 4);
    EXPECT_EQ(BodyOf<int32_t>(replies[3]), kFcmbStartBusy);
    EXPECT_EQ(BodyOf<FcmbNotify_t>(WithId(records, FCMB_NOTIFY).back()).result, 0);
    EXPECT_EQ(test_media::ProbeVideo(folder / "joined.mp4")["nb_read_frames"], "202");

    ASSERT_TRUE(SendRequest(join, NewRequest(FCMB_START, 5, &again, sizeof again)));
    const std::vector<PipeMsg_t> all = sink.WaitUntil(
        [](const std::vector<PipeMsg_t>& r) { return std::count_if(r.begin(), r.end(), IsFinal) == 2; });
    EXPECT_EQ(BodyOf<FcmbNotify_t>(WithId(all, FCMB_NOTIFY).back()).result, 0);
    EXPECT_EQ(test_media::ProbeVideo(folder / "again.mp4")["nb_read_frames"], "202");
}

// A join whose pictures are encoded again says so in every progress notice, from its start.
TEST(FileCombineThread, AJoinThatEncodesAgainSaysSoInItsNotices) {
    Folder folder;
    FakePipeWrite sink;
    CFileCombineThread join(&sink);
    ASSERT_TRUE(join.Start(nullptr));
    const std::vector<PipeMsg_t> records =
        RunJoin(join, sink, {test_media::H264Sixty(), test_media::H264EditListed()}, folder / "joined.mp4");
    const std::vector<PipeMsg_t> notices = WithId(records, FCMB_NOTIFY);
    ASSERT_GE(notices.size(), 2u);
    const FcmbNotify_t first = BodyOf<FcmbNotify_t>(notices.front());
    EXPECT_EQ(first.finished, 0);
    EXPECT_EQ(first.result, kFcmbReencoding);
    EXPECT_EQ(first.progress, 0);
    for (size_t i = 0; i + 1 < notices.size(); ++i) EXPECT_EQ(BodyOf<FcmbNotify_t>(notices[i]).result, kFcmbReencoding);
    const FcmbNotify_t last = BodyOf<FcmbNotify_t>(notices.back());
    EXPECT_EQ(last.finished, 1);
    EXPECT_EQ(last.result, 0);
    EXPECT_EQ(test_media::ProbeVideo(folder / "joined.mp4")["nb_read_frames"], "390");  // 240 + 150
}

TEST(FileCombineThread, UnknownModeIsRefusedAndLeavesTheList) {
    FakePipeWrite sink;
    CFileCombineThread join(&sink);
    ASSERT_TRUE(join.Start(nullptr));
    Folder folder;
    const FcmbParam_t first = Param(0, test_media::H264Silent());
    const FcmbParam_t bad = Param(3, "/x.mp4");
    const FcmbParam_t output = Param(2, folder / "out.mp4");
    ASSERT_TRUE(SendRequest(join, NewRequest(FCMB_START, 1, &first, sizeof first)));
    ASSERT_TRUE(SendRequest(join, NewRequest(FCMB_START, 2, &bad, sizeof bad)));
    ASSERT_TRUE(SendRequest(join, NewRequest(FCMB_START, 3, &output, sizeof output)));
    const std::vector<PipeMsg_t> records = sink.WaitFor(IsFinal);
    const std::vector<PipeMsg_t> replies = WithId(records, FCMB_START);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(BodyOf<int32_t>(replies[1]), -1);
    // The list still holds the one silent clip: joining it alone works.
    EXPECT_EQ(BodyOf<FcmbNotify_t>(WithId(records, FCMB_NOTIFY).back()).result, 0);
    EXPECT_EQ(OfStream(ProbePackets(folder / "out.mp4"), 0).size(), 50u);

    // An output without inputs before it: a fresh worker has an empty list.
    FakePipeWrite sink2;
    CFileCombineThread empty(&sink2);
    ASSERT_TRUE(empty.Start(nullptr));
    ASSERT_TRUE(SendRequest(empty, NewRequest(FCMB_START, 1, &output, sizeof output)));
    EXPECT_EQ(BodyOf<FcmbNotify_t>(WithId(sink2.WaitFor(IsFinal), FCMB_NOTIFY).back()).result, -1);
}

TEST(FileCombineThread, AbortInTheMiddleAnswersMinusThreeAndLeavesNoFile) {
    Folder folder;
    const std::string output = folder / "aborted.mp4";
    FakePipeWrite sink;
    CFileCombineThread join(&sink);
    ASSERT_TRUE(join.Start(nullptr));
    // The first progress notice makes the read loop deliver FCMB_ABORT while the join runs.
    std::atomic<bool> sent{false};
    sink.SetHook([&](const PipeMsg_t& record) {
        if (record.id == FCMB_NOTIFY && BodyOf<FcmbNotify_t>(record).finished == 0 && !sent.exchange(true)) {
            join.PostMsg(kEngRequest, reinterpret_cast<uintptr_t>(NewRequest(FCMB_ABORT, 99)));
        }
    });
    const std::string clip = test_media::H264Stereo();
    const std::vector<PipeMsg_t> records = RunJoin(join, sink, {clip, clip, clip}, output);
    const std::vector<PipeMsg_t> aborts = WithId(records, FCMB_ABORT);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0].seq, 99);
    EXPECT_EQ(BodyOf<ResultTriple_t>(aborts[0]).result, 1);
    EXPECT_EQ(BodyOf<ResultTriple_t>(aborts[0]).value, 0);
    const FcmbNotify_t last = BodyOf<FcmbNotify_t>(WithId(records, FCMB_NOTIFY).back());
    EXPECT_EQ(last.finished, 1);
    EXPECT_EQ(last.result, -3);
    EXPECT_EQ(last.progress, 1000);
    EXPECT_EQ(folder.FileCount(), 0u);

    // The worker goes on: the next job clears the flag and joins.
    sink.SetHook(nullptr);
    const size_t before = WithId(records, FCMB_NOTIFY).size();
    const FcmbParam_t a = Param(0, clip), b = Param(2, output);
    ASSERT_TRUE(SendRequest(join, NewRequest(FCMB_START, 100, &a, sizeof a)));
    ASSERT_TRUE(SendRequest(join, NewRequest(FCMB_START, 101, &b, sizeof b)));
    const std::vector<PipeMsg_t> after = sink.WaitUntil([&](const std::vector<PipeMsg_t>& all) {
        const std::vector<PipeMsg_t> n = WithId(all, FCMB_NOTIFY);
        return n.size() > before && BodyOf<FcmbNotify_t>(n.back()).finished == 1;
    });
    EXPECT_EQ(BodyOf<FcmbNotify_t>(WithId(after, FCMB_NOTIFY).back()).result, 0);
    EXPECT_TRUE(std::filesystem::exists(output));
}

TEST(FileCombineThread, StopEndsARunningJoin) {
    Folder folder;
    FakePipeWrite sink;
    auto join = std::make_unique<CFileCombineThread>(&sink);
    ASSERT_TRUE(join->Start(nullptr));
    std::atomic<bool> progressed{false};
    sink.SetHook([&](const PipeMsg_t& record) {
        if (record.id == FCMB_NOTIFY && BodyOf<FcmbNotify_t>(record).finished == 0) progressed = true;
    });
    const std::string clip = test_media::H264Stereo();
    const FcmbParam_t a = Param(0, clip), b = Param(1, clip), out = Param(2, folder / "o.mp4");
    ASSERT_TRUE(SendRequest(*join, NewRequest(FCMB_START, 1, &a, sizeof a)));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(SendRequest(*join, NewRequest(FCMB_START, 2, &b, sizeof b)));
    ASSERT_TRUE(SendRequest(*join, NewRequest(FCMB_START, 3, &out, sizeof out)));
    sink.WaitUntil([&](const std::vector<PipeMsg_t>&) { return progressed.load(); });
    EXPECT_TRUE(join->Stop());
    const FcmbNotify_t last = BodyOf<FcmbNotify_t>(WithId(sink.Records(), FCMB_NOTIFY).back());
    EXPECT_EQ(last.finished, 1);
    EXPECT_EQ(last.result, -3);
    EXPECT_EQ(folder.FileCount(), 0u);
}

// A join whose output names one of its inputs, however spelled, is refused (final notice -1) and
// every input stays as it was; nothing else is left in the folder.
TEST(FileCombineThread, AnOutputThatNamesAnInputIsRefused) {
    Folder folder;
    const std::string first = folder / "first.mp4";
    const std::string second = folder / "second.mp4";
    std::filesystem::copy_file(test_media::H264Stereo(), first);
    std::filesystem::copy_file(test_media::H264StereoShort(), second);
    const std::string first_bytes = FileBytes(first);
    const std::string second_bytes = FileBytes(second);
    FakePipeWrite sink;
    CFileCombineThread join(&sink);
    ASSERT_TRUE(join.Start(nullptr));
    for (const auto& [what, output] : SpellingsOf(folder, "second.mp4")) {
        SCOPED_TRACE(what);
        const size_t files = folder.FileCount();
        const std::vector<PipeMsg_t> records = RunJoin(join, sink, {first, second}, output);
        ASSERT_FALSE(records.empty());
        const FcmbNotify_t last = BodyOf<FcmbNotify_t>(records.back());
        EXPECT_EQ(last.finished, 1);
        EXPECT_EQ(last.result, -1);
        EXPECT_TRUE(FileBytes(first) == first_bytes);
        EXPECT_TRUE(FileBytes(second) == second_bytes) << "the second input was changed";
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "link_to_second.mp4"));
        EXPECT_EQ(folder.FileCount(), files);
    }
    // A new name next to them still joins.
    const std::vector<PipeMsg_t> records = RunJoin(join, sink, {first, second}, folder / "joined.mp4");
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(BodyOf<FcmbNotify_t>(records.back()).result, 0);
}

// A join of more inputs than the process may hold open (1100 clips under a limit of 256 open files,
// as the merge dialog takes up to 9999 against the usual limit of 1024): the inputs are not all
// held open at once, and an input that cannot be opened is named in the log with the reason.
TEST(FileCombineThread, MoreInputsThanOpenFilesJoinAndAFailingOneIsNamed) {
    constexpr size_t kInputs = 1100;
    constexpr rlim_t kOpenFiles = 256;
    const std::string clip = test_media::Clip("join_two_frames.mp4",
                                              "-f lavfi -i testsrc2=s=64x48:r=25:d=0.08 -c:v libx264 -g 2 -bf 0 "
                                              "-pix_fmt yuv420p");
    ASSERT_EQ(OfStream(ProbePackets(clip), 0).size(), 2u);
    Folder folder;
    const std::string log_path = folder / "log.txt";
    const std::string missing = folder / "gone.mp4";
    std::vector<std::string> inputs(kInputs, clip);
    std::vector<std::string> with_missing = inputs;
    with_missing[kInputs - 50] = missing;

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min(saved.rlim_cur, kOpenFiles);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    FakePipeWrite sink;
    CFileCombineThread join(&sink);
    ASSERT_TRUE(join.Start(nullptr));
    const std::vector<PipeMsg_t> joined_records = RunJoin(join, sink, inputs, folder / "joined.mp4");
    const FcmbNotify_t joined = BodyOf<FcmbNotify_t>(joined_records.back());
    ASSERT_TRUE(OpenLogStream(log_path.c_str()));
    const FcmbNotify_t failed = BodyOf<FcmbNotify_t>(RunJoin(join, sink, with_missing, folder / "failed.mp4").back());
    CloseLogStream();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_EQ(joined.finished, 1);
    EXPECT_EQ(joined.result, 0);
    EXPECT_EQ(OfStream(ProbePackets(folder / "joined.mp4"), 0).size(), 2 * kInputs);
    // Progress counts the frames of every input, also of those not held open.
    std::vector<int32_t> progress;
    for (const PipeMsg_t& n : WithId(joined_records, FCMB_NOTIFY)) {
        if (BodyOf<FcmbNotify_t>(n).finished == 0) progress.push_back(BodyOf<FcmbNotify_t>(n).progress);
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.front(), 500);
    EXPECT_GE(progress.back(), 800);
    EXPECT_EQ(failed.finished, 1);
    EXPECT_EQ(failed.result, -1);
    EXPECT_EQ(failed.input, static_cast<int32_t>(kInputs - 50 + 1));
    EXPECT_EQ(failed.inputProblem, kFcmbInputUnreadable);
    EXPECT_FALSE(std::filesystem::exists(folder / "failed.mp4"));
    const std::string log = FileBytes(log_path);
    EXPECT_NE(log.find("cannot open " + missing + ": No such file or directory"), std::string::npos) << log;
}
