#include "engine/jobs/combine.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <deque>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "engine/decode/av_error_text.h"
#include "engine/decode/ffmpeg_handles.h"
#include "engine/decode/input_file.h"
#include "engine/jobs/copied_stream.h"
#include "engine/jobs/input_checks.h"
#include "engine/jobs/join_sound.h"
#include "engine/jobs/join_video_encoder.h"
#include "engine/jobs/output_context.h"
#include "engine/jobs/stamp_sum.h"

namespace {

constexpr int kScanPackets = 101;
constexpr int kProgressEveryVideoPackets = 30;

int FirstStream(const AVFormatContext* context, AVMediaType type) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (context->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
    }
    return -1;
}

// Opens an input and, with `probe`, reads its stream information. Null on failure, which is
// logged with the input's name and the reason.
FormatContextPtr OpenInput(const std::string& path, bool probe) {
    AVFormatContext* raw = nullptr;
    int error = OpenInputFile(&raw, path);
    FormatContextPtr input(raw);
    if (error >= 0 && probe) error = avformat_find_stream_info(raw, nullptr);
    if (error < 0) {
        LogPrint(1, QIV_HERE, "cannot open %s: %s\n", path.c_str(), AvErrorText(error).c_str());
        return nullptr;
    }
    return input;
}

// The next packet of an input: false at its end. Any other read error, or a packet the demuxer
// could only read in part, fails the join, logged with the input's name and the reason.
bool ReadPacket(AVFormatContext* input, AVPacket* packet, const std::string& path) {
    const int read = av_read_frame(input, packet);
    if (read == AVERROR_EOF) return false;
    if (read >= 0 && !(packet->flags & AV_PKT_FLAG_CORRUPT)) return true;
    LogPrint(1, QIV_HERE, "cannot read %s: %s\n", path.c_str(),
             read < 0 ? AvErrorText(read).c_str() : "damaged packet");
    throw SetException(QIV_HERE, kJoinInputUnreadable);
}

// An input whose stamps, durations or counts cannot be added up within 64 bits (a damaged or
// crafted file) cannot be joined.
[[noreturn]] void OutOfRange(const std::string& path) {
    LogPrint(1, QIV_HERE, "cannot join %s: its time stamps are out of range\n", path.c_str());
    throw SetException(QIV_HERE, kJoinInputUnreadable);
}

// Puts a packet of the input at `path` into the time base of its output stream. Stamps and
// durations that lie beyond what a file may hold, there or in the input, fail the join.
void RescaleToOutput(AVPacket* packet, AVRational from, AVRational to, const std::string& path) {
    // A stamp that leaves the range when rescaled comes back as "no stamp" (INT64_MIN).
    const bool hasPts = packet->pts != AV_NOPTS_VALUE, hasDts = packet->dts != AV_NOPTS_VALUE;
    const auto inRange = [&] {
        return (!hasPts || StampInRange(packet->pts)) && (!hasDts || StampInRange(packet->dts)) &&
               StampInRange(packet->duration);
    };
    if (!inRange()) OutOfRange(path);
    av_packet_rescale_ts(packet, from, to);
    if (!inRange()) OutOfRange(path);
}

// Moves both stamps of a packet by `offset`; false when one leaves the range.
bool ShiftPacket(AVPacket* packet, int64_t offset) {
    return (packet->pts == AV_NOPTS_VALUE || AddStamps(packet->pts, offset, &packet->pts)) &&
           (packet->dts == AV_NOPTS_VALUE || AddStamps(packet->dts, offset, &packet->dts));
}

JoinFileInfo_t InfoOf(AVFormatContext* context) {
    JoinFileInfo_t info;
    info.videoIndex = FirstStream(context, AVMEDIA_TYPE_VIDEO);
    if (info.videoIndex >= 0) {
        AVStream* video = context->streams[info.videoIndex];
        info.videoCodec = video->codecpar->codec_id;
        info.videoTimeBase[0] = video->time_base.num;
        info.videoTimeBase[1] = video->time_base.den;
        const AVRational rate = av_guess_frame_rate(context, video, nullptr);
        info.videoFrameRate[0] = rate.num;
        info.videoFrameRate[1] = rate.den;
    }
    info.audioIndex = FirstStream(context, AVMEDIA_TYPE_AUDIO);
    if (info.audioIndex >= 0) {
        const AVStream* audio = context->streams[info.audioIndex];
        info.audioCodec = audio->codecpar->codec_id;
        info.audioTimeBase[0] = audio->time_base.num;
        info.audioTimeBase[1] = audio->time_base.den;
        info.audioChannels = audio->codecpar->ch_layout.nb_channels;
        info.audioSampleRate = audio->codecpar->sample_rate;
    }
    return info;
}

void Update(JoinStreamStats_t& stats, const AVPacket* packet) {
    if (packet->pts != AV_NOPTS_VALUE) {
        if (!stats.seen) stats.minPts = stats.maxPts = packet->pts;
        stats.minPts = std::min(stats.minPts, packet->pts);
        stats.maxPts = std::max(stats.maxPts, packet->pts);
    }
    if (packet->dts != AV_NOPTS_VALUE) {
        if (!stats.seen) stats.minDts = stats.maxDts = packet->dts;
        stats.minDts = std::min(stats.minDts, packet->dts);
        stats.maxDts = std::max(stats.maxDts, packet->dts);
    }
    if (packet->duration > 0) stats.lastDuration = packet->duration;
    stats.seen = true;
}

// The stamps of the pictures an input shows; those its edit list hides are left out.
void UpdateShown(JoinStreamStats_t& stats, const AVPacket* packet) {
    if (!(packet->flags & AV_PKT_FLAG_DISCARD)) Update(stats, packet);
}

// Where an input's pictures end: its last shown picture and that picture's duration. False when
// that lies beyond the range of a stamp.
bool PicturesEnd(const JoinStreamStats_t& video, int64_t* end) {
    return AddStamps(video.maxPts, std::max<int64_t>(video.lastDuration, 1), end);
}

// An input whose edit list hides all of its pictures or all of its stored sound (a damaged or crafted
// one) would add nothing of that stream to the join, or, as the first input, show what it hides: it
// is refused before anything is copied.
void RefuseIfAStreamIsAllHidden(AVFormatContext* input, const std::string& path) {
    const char* what = StreamAllHidden(input, FirstStream(input, AVMEDIA_TYPE_VIDEO), FirstStream(input, AVMEDIA_TYPE_AUDIO));
    if (what == nullptr) return;
    LogPrint(1, QIV_HERE, "cannot join %s: its edit list hides all of its %s\n", path.c_str(), what);
    throw SetException(QIV_HERE, kJoinInputUnreadable);
}

// Which output stream a packet of `input` goes to: 0 video, 1 audio, -1 none.
int OutputStreamOf(const AVPacket* packet, const JoinFileInfo_t& input, const JoinFileInfo_t& output) {
    if (packet->stream_index == input.videoIndex) return 0;
    if (output.audioIndex >= 0 && packet->stream_index == input.audioIndex) return 1;
    return -1;
}

// Writes a copied picture packet of the input at `path`, its stamps shifted into the join, to the
// output's video stream; `out` follows that stream. A decoding time that does not rise becomes the
// last one + 1.
void WriteCopiedPicture(AVFormatContext* output, int stream, JoinStreamStats_t& out, AVPacket* packet,
                        const std::string& path) {
    if (out.seen && packet->dts != AV_NOPTS_VALUE && packet->dts <= out.maxDts) {
        if (!AddStamps(out.maxDts, 1, &packet->dts)) OutOfRange(path);
        if (packet->pts != AV_NOPTS_VALUE && packet->dts > packet->pts) throw SetException(QIV_HERE, kJoinFailed);
    }
    Update(out, packet);
    packet->stream_index = stream;
    packet->pos = -1;
    const int written = av_interleaved_write_frame(output, packet);
    av_packet_unref(packet);
    if (written < 0) throw SetException(QIV_HERE, kJoinWriteFailed);
}

// 0, -1 (no usable first input or context) or -2 (the file or its header). `first`: the first
// input, open. The video stream is the first input's, copied, or with `encoder` one it encodes.
int openOutFmtCtx(AVFormatContext* first, const std::string& outputPath, OutputContextPtr* output, int* videoIndex,
                  int* audioIndex, CJoinVideoEncoder* encoder) {
    try {
        if (!first) throw SetException(QIV_HERE, -1);
        const int video = FirstStream(first, AVMEDIA_TYPE_VIDEO);
        const int audio = FirstStream(first, AVMEDIA_TYPE_AUDIO);
        if (video < 0) throw SetException(QIV_HERE, -1);
        AVFormatContext* raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, nullptr, outputPath.c_str()) < 0 || raw == nullptr) {
            throw SetException(QIV_HERE, -1);
        }
        output->reset(raw);
        if (encoder != nullptr) {
            AVStream* pictures = first->streams[video];
            const AVRational rate = av_guess_frame_rate(first, pictures, nullptr);
            if (!encoder->AddStream(raw, pictures, rate.num, rate.den)) throw SetException(QIV_HERE, -1);
        } else if (AddCopiedStream(raw, first->streams[video]) == nullptr) {
            throw SetException(QIV_HERE, -1);
        }
        if (audio >= 0 && AddCopiedStream(raw, first->streams[audio]) == nullptr) throw SetException(QIV_HERE, -1);
        *videoIndex = 0;
        *audioIndex = audio >= 0 ? 1 : -1;
        if (!(raw->oformat->flags & AVFMT_NOFILE) && avio_open(&raw->pb, outputPath.c_str(), AVIO_FLAG_WRITE) < 0) {
            throw SetException(QIV_HERE, -2);
        }
        av_dict_set(&raw->metadata, "creation_time", CreationTimeNow().c_str(), 0);
        const int header = avformat_write_header(raw, nullptr);
        if (header < 0) throw SetException(QIV_HERE, -2);
        return 0;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<int>(e.value);
    }
}

// Compatibility of an input with the output's first input; 0 or the log's mismatch number.
int Mismatch(const JoinFileInfo_t& input, const JoinFileInfo_t& output) {
    if (input.videoCodec != output.videoCodec) return -1;
    if (int64_t{input.videoFrameRate[0]} * output.videoFrameRate[1] !=
        int64_t{output.videoFrameRate[0]} * input.videoFrameRate[1]) {
        return -2;
    }
    if (input.audioCodec != output.audioCodec) return -3;
    if (input.audioChannels != output.audioChannels) return -4;
    if (input.audioSampleRate != output.audioSampleRate) return -5;
    return 0;
}

// The stored frame count of an open input's first video stream; 0 when it stores none.
int64_t StoredFrames(const AVFormatContext* input) {
    const int video = FirstStream(input, AVMEDIA_TYPE_VIDEO);
    return video >= 0 && input->streams[video]->nb_frames > 0 ? input->streams[video]->nb_frames : 0;
}

// Inputs held open, with their probe, at one time. A join counts the frames of all inputs before it
// copies the first: the first inputs are opened and probed for that and stay open for their copy;
// the others are only opened for their stored count (no probe) and closed again, and are opened and
// probed when their turn comes. Descriptors and probe buffers thus do not grow with the number of
// inputs (the merge dialog takes up to 9999), while a join of a few large movies still opens and
// probes each of them once.
constexpr size_t kOpenInputs = 16;

// The packets read for an input's first stamps, kept to be copied: each input is read once. A
// scan that would hold more than this (a sound stream that starts late in the file) keeps nothing
// and the input is read again from its start.
constexpr size_t kMaxScanBytes = size_t{64} << 20;

}  // namespace

int32_t getTotalFrames(const std::vector<std::string>& inputs, int64_t* total) {
    *total = 0;
    for (const std::string& path : inputs) {
        FormatContextPtr input = OpenInput(path, false);
        if (!input || !AddStamps(*total, StoredFrames(input.get()), total)) {
            LogException(SetException(QIV_HERE, -1));
            return -1;
        }
    }
    return 0;
}

int32_t fileCombine(const std::vector<std::string>& inputs, const std::string& outputPath,
                    const JoinCallbacks_t& callbacks, JoinFault_t* fault) {
    OutputContextPtr output;
    std::vector<FormatContextPtr> opened(std::min(inputs.size(), kOpenInputs));
    int32_t result = kJoinDone;
    constexpr size_t kNone = SIZE_MAX;
    size_t reading = kNone;  // the input a failure is blamed on
    try {
        if (inputs.empty()) throw SetException(QIV_HERE, kJoinFailed);
        int64_t total = 0;
        bool reencode = false;
        for (size_t n = 0; n < inputs.size(); ++n) {
            reading = n;
            const bool kept = n < opened.size();
            FormatContextPtr input = OpenInput(inputs[n], kept);
            if (!input) throw SetException(QIV_HERE, kJoinInputUnreadable);
            // A cut would read as the movie's end: nothing of such an input is copied.
            if (IsCutShort(input.get(), inputs[n])) throw SetException(QIV_HERE, kJoinInputUnreadable);
            RefuseIfAStreamIsAllHidden(input.get(), inputs[n]);
            if (!AddStamps(total, StoredFrames(input.get()), &total)) OutOfRange(inputs[n]);
            if (n > 0 && !reencode) {
                const std::string why = WhyPicturesCannotBeCopied(opened.front().get(), input.get());
                if (!why.empty()) {
                    LogPrint(1, QIV_HERE, "%s %s: the pictures of the join are encoded again\n", inputs[n].c_str(),
                             why.c_str());
                    reencode = true;
                }
            }
            if (kept) opened[n] = std::move(input);
        }
        reading = kNone;
        const int32_t progressValue = reencode ? kJoinProgressReencoding : 0;
        CJoinVideoEncoder encoder;
        int videoOut = -1, audioOut = -1;
        const int setUp = openOutFmtCtx(opened.front().get(), outputPath, &output, &videoOut, &audioOut,
                                        reencode ? &encoder : nullptr);
        if (setUp != 0) throw SetException(QIV_HERE, setUp);
        // The output's facts are the first input's, with the output's own stream numbers.
        JoinFileInfo_t outInfo = InfoOf(opened.front().get());
        outInfo.videoIndex = videoOut;
        outInfo.audioIndex = audioOut;
        if (reencode && callbacks.progress != nullptr) callbacks.progress(callbacks.user, 0, progressValue, 0);

        PacketPtr packet = MakePacket();
        if (!packet) throw SetException(QIV_HERE, kJoinFailed);
        AVStream* videoStream = output->streams[videoOut];
        const AVStream* soundStream = audioOut >= 0 ? output->streams[audioOut] : nullptr;
        CJoinSound sound([&](AVPacket* p) {
            p->stream_index = audioOut;
            p->pos = -1;
            const int written = av_interleaved_write_frame(output.get(), p);
            av_packet_unref(p);
            if (written < 0) throw SetException(QIV_HERE, kJoinWriteFailed);
        });
        // A stamp of the pictures in the sound's time base; FFmpeg gives INT64_MIN for one that
        // leaves the range there.
        const auto toSoundTime = [&](int64_t videoStamp, const std::string& path) {
            const int64_t stamp = av_rescale_q(videoStamp, videoStream->time_base, soundStream->time_base);
            if (stamp == AV_NOPTS_VALUE) OutOfRange(path);
            return stamp;
        };
        JoinFileInfo_t previous;
        int64_t offset = 0;  // of every stream of the input, in the video's time base
        int64_t videoPackets = 0;
        bool aborted = false;

        for (size_t n = 0; n < inputs.size() && !aborted; ++n) {
            reading = n;
            FormatContextPtr input = n < opened.size() ? std::move(opened[n]) : OpenInput(inputs[n], true);
            if (!input) throw SetException(QIV_HERE, kJoinInputUnreadable);
            JoinFileInfo_t info = InfoOf(input.get());
            if (info.videoIndex < 0) {
                LogPrint(1, QIV_HERE, "%s has no pictures\n", inputs[n].c_str());
                throw SetException(QIV_HERE, kJoinInputMismatch);
            }

            // The first stamps of each stream, for where this input has to start. The packets
            // read for them are kept and copied first.
            std::deque<PacketPtr> scanned_packets;
            size_t scanned_bytes = 0;
            bool keep_scanned = true;
            int scanned[2] = {0, 0};
            JoinStreamStats_t scan;  // of the pictures shown
            while (scanned[0] < kScanPackets || !scan.seen || (info.audioIndex >= 0 && scanned[1] < kScanPackets)) {
                if (!ReadPacket(input.get(), packet.get(), inputs[n])) break;
                const int o = OutputStreamOf(packet.get(), info, outInfo);
                if (o < 0) {
                    av_packet_unref(packet.get());
                    continue;
                }
                RescaleToOutput(packet.get(), input->streams[packet->stream_index]->time_base,
                                output->streams[o]->time_base, inputs[n]);
                if (o == 0) UpdateShown(scan, packet.get());
                ++scanned[o];
                if (keep_scanned) {
                    scanned_bytes += static_cast<size_t>(packet->size);
                    PacketPtr kept = MakePacket();
                    if (!kept) throw SetException(QIV_HERE, kJoinFailed);
                    av_packet_move_ref(kept.get(), packet.get());
                    scanned_packets.push_back(std::move(kept));
                    if (scanned_bytes > kMaxScanBytes) {
                        keep_scanned = false;
                        scanned_packets.clear();
                    }
                }
                av_packet_unref(packet.get());
            }
            if (!scan.seen) {
                // Read to its end without a picture to show (a picture track without samples): its
                // sound would have no pictures to go with, and the next input no end to follow.
                LogPrint(1, QIV_HERE, "cannot join %s: it shows no picture\n", inputs[n].c_str());
                throw SetException(QIV_HERE, kJoinInputUnreadable);
            }
            if (!keep_scanned) {
                input = OpenInput(inputs[n], true);
                if (!input) throw SetException(QIV_HERE, kJoinInputUnreadable);
            }

            const int mismatch = Mismatch(info, outInfo);
            if (mismatch != 0) {
                LogPrint(1, QIV_HERE, "%s does not match the first input (%d)\n", inputs[n].c_str(), mismatch);
                throw SetException(QIV_HERE, kJoinInputMismatch);
            }
            // Every stream of the input moves by one amount, so that its first shown picture
            // follows the previous input's last: its sound stays with its pictures.
            if (n > 0) {
                int64_t previousEnd = 0;
                if (!PicturesEnd(previous.stats[0], &previousEnd) ||
                    !AddStamps(previous.stats[0].offset, previousEnd, &offset) ||
                    !SubtractStamps(offset, scan.minPts, &offset)) {
                    OutOfRange(inputs[n]);
                }
            }
            info.stats[0].offset = offset;
            if (soundStream != nullptr) {
                info.stats[1].offset = toSoundTime(offset, inputs[n]);
                sound.BeginInput(n == 0, info.stats[1].offset, toSoundTime(scan.minPts, inputs[n]));
            }
            if (reencode) {
                int64_t shownFrom = 0;
                if (!AddStamps(scan.minPts, offset, &shownFrom)) OutOfRange(inputs[n]);
                encoder.BeginInput(input->streams[info.videoIndex], inputs[n], shownFrom);
            }

            // The kept packets first (their stamps already in the output's time bases), then the
            // rest of the input.
            for (;;) {
                const bool kept = !scanned_packets.empty();
                if (kept) {
                    av_packet_move_ref(packet.get(), scanned_packets.front().get());
                    scanned_packets.pop_front();
                } else if (!ReadPacket(input.get(), packet.get(), inputs[n])) {
                    break;
                }
                const int o = OutputStreamOf(packet.get(), info, outInfo);
                if (o < 0) {
                    av_packet_unref(packet.get());
                    continue;
                }
                if (!kept) {
                    RescaleToOutput(packet.get(), input->streams[packet->stream_index]->time_base,
                                    output->streams[o]->time_base, inputs[n]);
                }
                if (o == 1) {
                    if (!sound.Take(packet.get())) OutOfRange(inputs[n]);
                } else {
                    UpdateShown(info.stats[0], packet.get());
                    if (soundStream != nullptr && info.stats[0].seen) {
                        int64_t picturesEnd = 0;
                        if (!PicturesEnd(info.stats[0], &picturesEnd)) OutOfRange(inputs[n]);
                        sound.PicturesReachTo(toSoundTime(picturesEnd, inputs[n]));
                    }
                    if (!ShiftPacket(packet.get(), offset)) OutOfRange(inputs[n]);
                    if (reencode) {
                        encoder.Decode(packet.get());
                        av_packet_unref(packet.get());
                    } else {
                        WriteCopiedPicture(output.get(), videoOut, outInfo.stats[0], packet.get(), inputs[n]);
                    }
                    if (++videoPackets % kProgressEveryVideoPackets == 0 && callbacks.progress != nullptr) {
                        int64_t permille = total > 0 ? std::clamp<int64_t>(videoPackets * 1000 / total, 0, 1000) : 0;
                        if (total > 0 && videoPackets >= total) permille = 1000;
                        callbacks.progress(callbacks.user, 0, progressValue, static_cast<int32_t>(permille));
                    }
                }
                if (callbacks.abort != nullptr && callbacks.abort(callbacks.user) != 0) {
                    aborted = true;
                    break;
                }
            }
            if (!aborted) {
                if (reencode) encoder.EndInput();
                sound.EndInput();
            }
            previous = info;
            input.reset();
        }
        reading = kNone;
        if (sound.LeftOut() > 0) {
            LogPrint(1, QIV_HERE, "%lld sound packets hidden by their inputs or outside their pictures left out\n",
                     static_cast<long long>(sound.LeftOut()));
        }
        if (aborted) {
            result = kJoinAborted;
        } else {
            if (reencode) encoder.Finish();
            sound.Finish();
            const int trailer = av_write_trailer(output.get());
            if (trailer < 0) throw SetException(QIV_HERE, kJoinWriteFailed);
        }
    } catch (const CQivException& e) {
        LogException(e);
        result = static_cast<int32_t>(e.value);
        if (result == kJoinInputUnreadable || result == kJoinInputMismatch) {
            if (fault != nullptr && reading != kNone) {
                fault->input = static_cast<int32_t>(reading);
                fault->problem = result == kJoinInputMismatch ? kFcmbInputMismatch : kFcmbInputUnreadable;
            }
            result = kJoinFailed;
        }
    }
    opened.clear();
    output.reset();
    return result;
}
