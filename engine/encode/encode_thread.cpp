/*
 * Runs one encoding job per run of its worker thread: threadProc starts the job, serves posted
 * messages and finishes the file after WM_QUIT. A frame request makes writeFrame convert the
 * oldest queued BGRA picture, encode it and write the packets that come out, followed by the sound
 * gathered so far. Sound packets travel as raw pointers in messages, collect in m_audioPackets and
 * are restamped as they are written. Job state is built in start and released through
 * cleanEcnodeParams. Those steps run on the worker thread; other threads post messages or read the
 * atomics.
 */
#include "engine/encode/encode_thread.h"

#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "common/base/version_util.h"
#include "common/media/camera_meta_items.h"
#include "common/media/image_info.h"
#include "common/media/spherical_v1.h"
#include "common/media/udta_item_writer.h"
#include "engine/decode/av_error_text.h"
#include "engine/decode/input_file.h"
#include "engine/encode/video_encode_settings.h"
#include "engine/encode/video_encoder.h"
#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "platform/base/thread_message_queue.h"

namespace {

constexpr int kDequeWaitCount = 10;      // pauses of 33 ms for an announced picture
constexpr int kEncoderBufferAlign = 32;  // bytes
constexpr int kJobTypeEquirect = 2;

// What an error value of a failed step (an FFmpeg error, or a system error as FFmpeg carries it)
// says of the job's failure.
CEncodeThread::FailureCause CauseOf(int64_t value) {
    // FFmpeg carries a system error as its negated number, so a full disk arrives as -28 on Linux.
    // A plain positive errno would not match and would give kOther, as does the value 0 that many
    // throws here carry.
    return value == AVERROR(ENOSPC) || value == AVERROR(EDQUOT) ? CEncodeThread::FailureCause::kDiskFull
                                                                  : CEncodeThread::FailureCause::kOther;
}

// Gives the heap's free pages back to the system: an encoder of a large picture takes hundreds of
// megabytes that would otherwise stay with the engine after its job.
void ReleaseFreeMemory() { malloc_trim(0); }

// Ends a dequeue begun in its scope, also when the scope is left by a throw.
class DequeGuard {
public:
    explicit DequeGuard(CEncodeMBQ& queue) : queue_(queue) {}
    ~DequeGuard() { queue_.EndDeque(); }
    DequeGuard(const DequeGuard&) = delete;
    DequeGuard& operator=(const DequeGuard&) = delete;

private:
    CEncodeMBQ& queue_;
};

}  // namespace

CEncodeThread::CEncodeThread(CThreadBase* owner, uint32_t mainProcessId)
    : CThreadBase("Encode"), m_pOwner(owner), m_encodeQueue(mainProcessId), m_audioPackets(16, 16) {}

// The thread has to end here and not in the base destructor: threadProc is this class's override
// and uses its members, which are already destroyed when ~CThreadBase runs.
CEncodeThread::~CEncodeThread() { Stop(); }

// Ownership crosses the threads as a raw pointer in wParam. Whoever takes the message, the loop in
// threadProc or takeMessagesLeft, wraps it in a PacketPtr again; a null packet is refused before
// anything is posted.
bool CEncodeThread::PostAudioPacket(PacketPtr packet) {
    if (!packet) return false;
    AVPacket* record = packet.release();
    if (PostMsg(ENC_AUDIO_PACKET, reinterpret_cast<uintptr_t>(record))) return true;
    PacketPtr discarded(record);  // never delivered: free it here
    return false;
}

bool CEncodeThread::PostWriteFrame() { return PostMsg(ENC_WRITE_FRAME, 0); }

// The flag must be set before Stop, because end reads it on the worker thread once the loop has
// quit. Set afterwards, it would find the file already finished.
bool CEncodeThread::Abandon() {
    m_abandon = true;
    return Stop();
}

uint32_t CEncodeThread::threadProc(void* parameter) {
    m_abandon = false;
    std::unique_ptr<EncodeJob_t> heapJob(static_cast<EncodeJob_t*>(parameter));
    EncodeJob_t job;
    if (heapJob) {
        // The copy outlives the heap record because end needs the job again after the loop, for
        // the source's camera items and the job type.
        job = *heapJob;
        heapJob.reset();
        start(job);
    } else {
        LogPrint(1, QIV_HERE, "no job\n");
    }

    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        GetMsg(&message, &wParam, &lParam);
        if (message == WM_QUIT) break;
        if (message == ENC_AUDIO_PACKET) {
            // Wrapped before the test, so a packet that is not pushed is freed when this block
            // ends.
            PacketPtr packet(reinterpret_cast<AVPacket*>(wParam));
            if (m_running && m_pAudioStream != nullptr) m_audioPackets.Push(std::move(packet));  // else no use
        } else if (message == ENC_WRITE_FRAME) {
            writeFrame();
        }
        platform::SignalMessageEvent(lParam);
    }
    // Order matters: the remaining sound has to be in m_audioPackets before end writes it ahead of
    // the trailer. Both calls also run when the start failed; end then only empties the queue and
    // returns false.
    takeMessagesLeft();
    end(job, m_audioPackets);
    m_audioPackets.Clear();
    return 0;
}

// Packets are pushed here without looking at m_running or the audio stream, unlike in the loop.
// That leaks nothing, since end and the Clear after it free whatever was not written.
void CEncodeThread::takeMessagesLeft() {
    platform::ThreadMessage message;
    while (platform::PeekMessage(message, true)) {
        if (message.message == ENC_AUDIO_PACKET) {
            m_audioPackets.Push(PacketPtr(reinterpret_cast<AVPacket*>(message.wParam)));
        }
        platform::SignalMessageEvent(message.lParam);
    }
}

// Serves both before a job and after it, putting the fields back to their initial values. The
// stream pointers are only forgotten, as the format context owns the streams. The context goes
// before m_pending, so the file is closed before it is deleted; end moves m_pending out first when
// the file is to be kept.
void CEncodeThread::cleanEcnodeParams() {
    LogPrint(1, QIV_HERE, "cleanEcnodeParams\n");
    m_pVideoCodecCtx.reset();
    m_pVideoStream = nullptr;
    m_videoFrameCount = 0;
    m_videoPacketCount = 0;
    m_pAudioCodecCtx.reset();
    m_pAudioStream = nullptr;
    m_audioPts = 0;
    m_audioPacketCount = 0;
    m_pVideoFrame.reset();
    m_pScaler.reset();
    m_pPacket.reset();
    m_pFormatCtx.reset();  // closes the output file
    m_pending.reset();     // an output that was not finished goes
    m_width = m_height = 0;
    m_codedWidth = m_codedHeight = 0;
    m_soundStreamIndex = -1;
    m_soundTimeBaseNum = 0;
    m_soundTimeBaseDen = 1;
    m_soundFrameSamples = 1024;
}

// Builds the job in dependency order: streams, output file, header, then the reusable frame,
// packet and scaler. A throw at any step lands in the one catch, where dropJob undoes whatever
// part exists.
bool CEncodeThread::start(const EncodeJob_t& job) {
    if (m_running) {  // the running job is left alone
        LogException(SetException(QIV_HERE, 0));
        if (job.event != nullptr) job.event->Set();
        return false;
    }
    // A job that fails to start uses up a number too; one refused because another is running does
    // not.
    ++m_jobSerial;
    m_lastJobEnd = JobEnd::kNone;
    bool result = false;
    try {
        cleanEcnodeParams();
        if (job.frameRateNum < 1 || job.frameRateDen < 1) throw SetException(QIV_HERE, job.frameRateDen);
        if (job.width < 1 || job.height < 1) throw SetException(QIV_HERE, job.width);
        // The picture is read in place from one Encode item; a larger one would run past it.
        const int64_t pictureBytes = int64_t(job.width) * job.height * 4;
        const uint32_t itemBytes = m_encodeQueue.getItemSize();
        // The product is computed in 64 bits: 32768 x 32768 x 4 is 4294967296, which would wrap to
        // 0 in 32 bits and pass this test. A 3840x1920 picture needs 29491200 bytes.
        if (pictureBytes > itemBytes) {
            LogPrint(1, QIV_HERE, "picture %dx%d does not fit an Encode item (%u bytes)\n", job.width, job.height,
                     itemBytes);
            throw SetException(QIV_HERE, pictureBytes);
        }

        m_outputPath = WideFieldToUtf8(job.output, MAX_PATH);
        if (m_outputPath.empty()) throw SetException(QIV_HERE, 0);
        AVFormatContext* context = nullptr;
        // With neither a format nor a format name given, FFmpeg picks the muxer from the file
        // name's ending, so the output's extension also decides the default codecs used below.
        const int allocated = avformat_alloc_output_context2(&context, nullptr, nullptr, m_outputPath.c_str());
        // Owned before the result is checked, so each throw below frees it; the local pointer
        // stays usable as a plain alias.
        m_pFormatCtx.reset(context);
        if (allocated < 0 || context == nullptr || context->oformat == nullptr) {
            LogPrint(1, QIV_HERE, "no output format for %s\n", m_outputPath.c_str());
            throw SetException(QIV_HERE, allocated);
        }
        m_width = job.width;
        m_height = job.height;

        if (!addVideoStream(job.codecFlag, job.width, job.height, job.frameRateNum, job.frameRateDen))
            throw SetException(QIV_HERE, 0);
        // Without a rate the file gets no sound: m_pAudioStream stays null, which is what
        // threadProc, writeFrame and end test before they use sound.
        if (job.audioRate > 0) {
            if (!addAudioStream(job.audioStereo, job.audioRate)) throw SetException(QIV_HERE, 0);
            findSourceSound(job);
        }

        // The file is created only after the encoders have opened, so a job with unusable settings
        // never touches the disk. For a muxer that opens no file m_pending stays null, and end
        // then has nothing to rename.
        if (!(context->oformat->flags & AVFMT_NOFILE)) {
            m_pending = std::make_unique<CJobOutputFile>(m_outputPath);
            // Converted to FFmpeg's form so that CauseOf in the catch below can recognise a full
            // disk.
            if (!m_pending->Create()) throw SetException(QIV_HERE, AVERROR(errno));
            const int opened = avio_open(&context->pb, m_pending->TempPath().c_str(), AVIO_FLAG_WRITE);
            if (opened < 0) {
                LogPrint(1, QIV_HERE, "cannot open %s: %s\n", m_pending->TempPath().c_str(), AvErrorText(opened).c_str());
                throw SetException(QIV_HERE, opened);
            }
        }

        const platform::LocalTime now = platform::LocalTimeNow();
        char creationTime[32];
        std::snprintf(creationTime, sizeof(creationTime), "%04d-%02d-%02dT%02d:%02d:%02d", now.year, now.month,
                      now.day, now.hour, now.minute, now.second);
        av_dict_set(&context->metadata, "creation_time", creationTime, 0);

        // The muxer may replace the streams' time bases in this call. That is why encodeVideo and
        // writeAudioPackets rescale from the encoder's time base to the stream's for each packet
        // instead of assuming they are equal.
        const int header = avformat_write_header(context, nullptr);
        if (header < 0) {
            LogPrint(1, QIV_HERE, "cannot write the header: %s\n", AvErrorText(header).c_str());
            throw SetException(QIV_HERE, header);
        }

        m_pVideoFrame = MakeFrame();
        m_pPacket = MakePacket();
        if (!m_pVideoFrame || !m_pPacket) throw SetException(QIV_HERE, 0);
        m_pVideoFrame->format = m_pVideoCodecCtx->pix_fmt;
        m_pVideoFrame->width = m_codedWidth;
        m_pVideoFrame->height = m_codedHeight;
        const int buffers = av_frame_get_buffer(m_pVideoFrame.get(), kEncoderBufferAlign);
        if (buffers < 0) throw SetException(QIV_HERE, buffers);
        // Same size in and out: a conversion only, with the scaler's default algorithm.
        m_pScaler.reset(sws_getContext(m_codedWidth, m_codedHeight, AV_PIX_FMT_BGRA, m_codedWidth, m_codedHeight,
                                       m_pVideoCodecCtx->pix_fmt, 0, nullptr, nullptr, nullptr));
        if (!m_pScaler) throw SetException(QIV_HERE, 0);

        // Set last, when everything writeFrame uses exists; until then a frame request would only
        // drop its picture.
        m_running = true;
        result = true;
        LogPrint(1, QIV_HERE, "%dx%d (%dx%d) %d/%d fps to %s\n", job.width, job.height, m_codedWidth, m_codedHeight,
                 job.frameRateNum, job.frameRateDen, m_outputPath.c_str());
    } catch (const CQivException& e) {
        LogException(e);
        dropJob(JobEnd::kFailed, CauseOf(e.value));
    }
    // Reached after success and failure alike, and only once m_running and m_lastJobEnd are
    // settled, so a waiter can read the outcome as soon as it wakes.
    if (job.event != nullptr) job.event->Set();
    return result;
}

// Errors are logged and turned into false here; start then throws its own record with the value 0,
// so a failure in this step counts as kOther. The coded size comes from the settings and may be
// smaller than the job's picture.
bool CEncodeThread::addVideoStream(int32_t codecFlag, int32_t width, int32_t height, int32_t rateNum,
                                   int32_t rateDen) {
    try {
        AVFormatContext* context = m_pFormatCtx.get();
        VideoEncodeSettings_t settings;
        if (!MakeVideoEncodeSettings(codecFlag, width, height, rateNum, rateDen, context->oformat->video_codec,
                                     &settings)) {
            LogPrint(1, QIV_HERE, "cannot encode %dx%d at %d/%d fps\n", width, height, rateNum, rateDen);
            throw SetException(QIV_HERE, 0);
        }
        m_pVideoCodecCtx =
            OpenVideoEncoder(settings, rateNum, rateDen, (context->oformat->flags & AVFMT_GLOBALHEADER) != 0);
        AVCodecContext* encoder = m_pVideoCodecCtx.get();
        if (encoder == nullptr) throw SetException(QIV_HERE, settings.codecId);
        m_pVideoStream = avformat_new_stream(context, nullptr);
        if (m_pVideoStream == nullptr) throw SetException(QIV_HERE, 0);
        m_pVideoStream->id = static_cast<int>(context->nb_streams) - 1;
        m_pVideoStream->time_base = encoder->time_base;
        m_pVideoStream->avg_frame_rate = encoder->framerate;
        // Copied only after the encoder is open, because its extradata and final parameters exist
        // only then.
        const int copied = avcodec_parameters_from_context(m_pVideoStream->codecpar, encoder);
        if (copied < 0) throw SetException(QIV_HERE, copied);
        m_codedWidth = settings.codedWidth;
        m_codedHeight = settings.codedHeight;
        m_videoFrameCount = 0;
        m_videoPacketCount = 0;
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

bool CEncodeThread::addAudioStream(int32_t stereo, int32_t rate) {
    try {
        AVFormatContext* context = m_pFormatCtx.get();
        const AVCodec* codec = context->oformat->audio_codec != AV_CODEC_ID_NONE
                                   ? avcodec_find_encoder(context->oformat->audio_codec)
                                   : nullptr;
        if (codec == nullptr) throw SetException(QIV_HERE, context->oformat->audio_codec);
        m_pAudioStream = avformat_new_stream(context, nullptr);
        if (m_pAudioStream == nullptr) throw SetException(QIV_HERE, 0);
        m_pAudioStream->id = static_cast<int>(context->nb_streams) - 1;

        m_pAudioCodecCtx.reset(avcodec_alloc_context3(codec));
        AVCodecContext* encoder = m_pAudioCodecCtx.get();
        if (encoder == nullptr) throw SetException(QIV_HERE, 0);
        encoder->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        encoder->sample_rate = rate;
        av_channel_layout_uninit(&encoder->ch_layout);
        av_channel_layout_from_mask(&encoder->ch_layout, stereo != 0 ? AV_CH_LAYOUT_STEREO : AV_CH_LAYOUT_MONO);
        encoder->time_base = AVRational{1, rate};
        // Has to be set before avcodec_open2: it makes the encoder put its configuration into
        // extradata, which avcodec_parameters_from_context then hands to the stream for the file's
        // header.
        if (context->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        m_pAudioStream->time_base = encoder->time_base;

        // The encoder only provides the stream's parameters; the source's packets are copied.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "strict", "experimental", 0);
        const int opened = avcodec_open2(encoder, codec, &options);
        // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before
        // the result is looked at.
        av_dict_free(&options);
        if (opened < 0) {
            LogPrint(1, QIV_HERE, "cannot open %s: %s\n", codec->name, AvErrorText(opened).c_str());
            throw SetException(QIV_HERE, opened);
        }
        const int copied = avcodec_parameters_from_context(m_pAudioStream->codecpar, encoder);
        if (copied < 0) throw SetException(QIV_HERE, copied);
        // An encoder with no fixed frame size reports 0; the 1024 set by cleanEcnodeParams then
        // stays. findSourceSound runs later and may replace either value with the source's own.
        if (encoder->frame_size > 0) m_soundFrameSamples = encoder->frame_size;
        m_audioPts = 0;
        m_audioPacketCount = 0;
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

// Opens the source just long enough to read the sound stream's index, time base and frame size. No
// failure here ends the job: the time base numerator stays 0, so packet durations are taken as
// sample counts, and an index given by the job still filters packets.
void CEncodeThread::findSourceSound(const EncodeJob_t& job) {
    m_soundStreamIndex = job.audioStreamIndex;
    const std::string source = WideFieldToUtf8(job.source, MAX_PATH);
    AVFormatContext* raw = nullptr;
    if (OpenInputFile(&raw, source) < 0) {
        LogPrint(1, QIV_HERE, "cannot open %s; sound packets taken as they come\n", source.c_str());
        return;
    }
    FormatContextPtr input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return;
    // A negative index asks for the first sound stream of the source.
    if (m_soundStreamIndex < 0) {
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                m_soundStreamIndex = static_cast<int32_t>(i);
                break;
            }
        }
    }
    if (m_soundStreamIndex < 0 || m_soundStreamIndex >= static_cast<int32_t>(input->nb_streams)) {
        LogPrint(1, QIV_HERE, "no sound stream %d in %s; sound packets taken as they come\n", m_soundStreamIndex,
                 source.c_str());
        return;
    }
    const AVStream* stream = input->streams[m_soundStreamIndex];
    m_soundTimeBaseNum = stream->time_base.num;
    m_soundTimeBaseDen = stream->time_base.den;
    // The source's packets are copied, so its frame size counts and not that of the encoder opened
    // for the parameters; MP3 frames, for instance, usually hold 1152 samples and AAC frames 1024.
    if (stream->codecpar->frame_size > 0) m_soundFrameSamples = stream->codecpar->frame_size;
}

bool CEncodeThread::writeFrame() {
    if (!m_running) {
        dropAnnouncedPicture();
        return false;
    }
    // A picture that does not come is skipped and the job goes on.
    try {
        if (m_width < 1 || m_height < 1) throw SetException(QIV_HERE, 0);
        // Waits at most 10 x 33 ms = 330 ms. No other message is handled meanwhile, and the null
        // test on the item decides whether a picture came.
        m_encodeQueue.WaitDequeReady(kDequeWaitCount);
        uint8_t* item = m_encodeQueue.BeginDeque();
        // Made before the null test, so EndDeque follows BeginDeque on every path. The scope
        // closes before the encoder runs, which lets the producer refill the item while this
        // picture is being encoded.
        DequeGuard guard(m_encodeQueue);
        if (item == nullptr) {
            LogPrint(1, QIV_HERE, "failed to deque\n");
            throw SetException(QIV_HERE, 0);
        }
        // The encoder may still hold references to this frame's buffers from earlier calls. In
        // that case the frame gets new ones; otherwise the conversion would overwrite pictures not
        // yet encoded.
        const int writable = av_frame_make_writable(m_pVideoFrame.get());
        if (writable < 0) throw SetException(QIV_HERE, writable);
        // Rows keep the job's width; an odd last column or row is simply not read.
        const uint8_t* const planes[1] = {item};
        // The pitch follows the job's width and the scaler the coded one. With a 1281x721 picture
        // coded as 1280x720, rows lie 5124 bytes apart, 5120 of them are read, and the last row is
        // left out.
        const int pitches[1] = {m_width * 4};
        sws_scale(m_pScaler.get(), planes, pitches, 0, m_codedHeight, m_pVideoFrame->data, m_pVideoFrame->linesize);
    } catch (const CQivException& e) {  // the item went back to the producer with the guard
        LogException(e);
        return false;
    }
    // An encoder or an output that fails leaves a file that cannot be completed: the job ends.
    try {
        // Numbers only the pictures that really came, so a skipped one leaves no gap in the
        // stamps: if the third request fails, the fourth picture gets 2.
        m_pVideoFrame->pts = m_videoFrameCount++;
        encodeVideo(m_pVideoFrame.get());
        // Sound goes out along with the pictures because av_interleaved_write_frame holds packets
        // back until it can order both streams; left to the end, the video would pile up in
        // memory.
        if (m_pAudioStream != nullptr) writeAudioPackets(m_audioPackets);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        failJob(CauseOf(e.value));
        return false;
    }
}

// The path is logged first because dropJob clears it. The folder keeps its slash, so "/a.mp4" is
// reported with the folder "/" and not with an empty one.
void CEncodeThread::failJob(FailureCause cause) {
    const size_t slash = m_outputPath.rfind('/');
    LogPrint(1, QIV_HERE, "cannot write %s (folder %s); the job ends without a file\n", m_outputPath.c_str(),
             slash == std::string::npos ? "." : m_outputPath.substr(0, slash + 1).c_str());
    dropJob(JobEnd::kFailed, cause);
    if (m_pOwner != nullptr) m_pOwner->PostMsg(kJobFailedMessage, m_jobSerial.load());
}

// The cause is stored before m_lastJobEnd, and that only after the cleanup, so a thread that sees
// kFailed also finds the matching cause and the temporary file already dealt with.
void CEncodeThread::dropJob(JobEnd end, FailureCause cause) {
    if (end == JobEnd::kFailed) m_lastFailureCause = cause;
    m_running = false;
    m_audioPackets.Clear();
    cleanEcnodeParams();  // the temporary file goes with the pending output
    m_outputPath.clear();
    m_lastJobEnd = end;
    ReleaseFreeMemory();
}

// Drops at most one picture per request and does not wait for one, unlike writeFrame.
void CEncodeThread::dropAnnouncedPicture() {
    if (m_encodeQueue.isEmpty()) return;
    m_encodeQueue.BeginDeque();
    m_encodeQueue.EndDeque();
}

// One picture sent may yield no packet, one or several, so packets are fetched until the encoder
// wants more input (EAGAIN) or, after the null frame, is drained (EOF). After a null frame the
// encoder takes no further pictures.
void CEncodeThread::encodeVideo(const AVFrame* frame) {
    AVCodecContext* encoder = m_pVideoCodecCtx.get();
    const int sent = avcodec_send_frame(encoder, frame);
    if (sent < 0) {
        LogPrint(1, QIV_HERE, "cannot encode: %s\n", AvErrorText(sent).c_str());
        throw SetException(QIV_HERE, sent);
    }
    for (;;) {
        AVPacket* packet = m_pPacket.get();
        const int received = avcodec_receive_packet(encoder, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        if (received < 0) throw SetException(QIV_HERE, received);
        packet->stream_index = m_pVideoStream->index;
        // With an encoder time base of 1/30 and a stream time base of 1/15360, stamp 3 becomes
        // 1536; both mean 0.1 s.
        av_packet_rescale_ts(packet, encoder->time_base, m_pVideoStream->time_base);
        const int written = av_interleaved_write_frame(m_pFormatCtx.get(), packet);  // takes the data
        if (written < 0) {
            LogPrint(1, QIV_HERE, "cannot write a video packet to %s: %s\n", m_outputPath.c_str(),
                     AvErrorText(written).c_str());
            throw SetException(QIV_HERE, written);
        }
        ++m_videoPacketCount;
    }
}

// The source's own stamps are discarded and the packets laid end to end from 0, so the sound has
// no gaps whatever part of the source it came from. Packets of 1024 samples get 0, 1024, 2048; at
// 48000 Hz the third starts at about 43 ms.
void CEncodeThread::writeAudioPackets(CAudioPacketQueue& packetQueue) {
    const AVRational sampleTime{1, m_pAudioCodecCtx->sample_rate};
    const AVRational packetTime =
        m_soundTimeBaseNum > 0 ? AVRational{m_soundTimeBaseNum, m_soundTimeBaseDen} : sampleTime;
    PacketPtr packet;
    while (packetQueue.Pop(packet)) {
        if (m_soundStreamIndex >= 0 && packet->stream_index != m_soundStreamIndex) continue;  // not sound
        // A duration of 1920 in a 1/90000 time base becomes 1024 samples at 48000 Hz. A packet
        // without a duration counts as one frame of the usual length, otherwise the next one would
        // get the same stamp.
        const int64_t samples =
            packet->duration > 0 ? av_rescale_q(packet->duration, packetTime, sampleTime) : m_soundFrameSamples;
        packet->stream_index = m_pAudioStream->index;
        packet->pts = m_audioPts;
        packet->dts = m_audioPts;
        packet->duration = samples;
        // The old byte position belongs to the source file; -1 marks it as unknown.
        packet->pos = -1;
        m_audioPts += samples;
        av_packet_rescale_ts(packet.get(), m_pAudioCodecCtx->time_base, m_pAudioStream->time_base);
        const int written = av_interleaved_write_frame(m_pFormatCtx.get(), packet.get());
        if (written < 0) {
            LogPrint(1, QIV_HERE, "cannot write a sound packet to %s: %s\n", m_outputPath.c_str(),
                     AvErrorText(written).c_str());
            throw SetException(QIV_HERE, written);
        }
        ++m_audioPacketCount;
    }
}

bool CEncodeThread::end(const EncodeJob_t& job, CAudioPacketQueue& packetQueue) {
    if (!m_running) {
        packetQueue.Clear();
        return false;
    }
    if (m_abandon) {
        LogPrint(1, QIV_HERE, "the job was not completed; nothing is kept of %s\n", m_outputPath.c_str());
        dropJob(JobEnd::kNothing);
        return false;
    }
    m_running = false;
    try {
        // Pictures the encoder still holds (all of them in a short job) come out only now.
        try {
            encodeVideo(nullptr);
        } catch (const CQivException& e) {
            LogException(e);
        }
        // Counts packets written, not pictures sent, so it can be judged only after the drain: an
        // encoder that looks ahead may have put out nothing of a five-picture job before that.
        if (m_videoPacketCount == 0) {
            LogPrint(1, QIV_HERE, "no video frame; nothing is written to %s\n", m_outputPath.c_str());
            dropJob(JobEnd::kNothing);
            return false;
        }
        if (m_pAudioStream != nullptr) writeAudioPackets(packetQueue);
        packetQueue.Clear();
        const int trailer = av_write_trailer(m_pFormatCtx.get());
        if (trailer < 0) {
            LogPrint(1, QIV_HERE, "cannot write the trailer of %s: %s\n", m_outputPath.c_str(),
                     AvErrorText(trailer).c_str());
            throw SetException(QIV_HERE, trailer);
        }
        LogPrint(1, QIV_HERE, "%lld frames, %lld video and %lld sound packets\n",
                 static_cast<long long>(m_videoFrameCount), static_cast<long long>(m_videoPacketCount),
                 static_cast<long long>(m_audioPacketCount));
    } catch (const CQivException& e) {
        LogException(e);
        packetQueue.Clear();
        dropJob(JobEnd::kFailed, CauseOf(e.value));  // the unfinished file goes too
        return false;
    }
    // Taken out of the member first, because cleanEcnodeParams would otherwise delete the finished
    // file together with m_pending.
    const std::unique_ptr<CJobOutputFile> pending = std::move(m_pending);
    cleanEcnodeParams();  // closes the file

    const std::string written = pending ? pending->TempPath() : m_outputPath;
    // The boxes are added to the closed file while it still has its temporary name, and the rename
    // comes last. Failing to add either is only logged: the video is kept without it.
    BuildCameraMetaItems(job, written);
    if (job.type == kJobTypeEquirect && !InjectSphericalV1(written.c_str()))
        LogPrint(1, QIV_HERE, "no spherical box in %s\n", m_outputPath.c_str());
    const bool committed = !pending || pending->Commit();
    if (!committed) m_lastFailureCause = CauseOf(SetException(QIV_HERE, AVERROR(errno)).value);
    m_outputPath.clear();
    m_lastJobEnd = committed ? JobEnd::kWritten : JobEnd::kFailed;
    ReleaseFreeMemory();
    return committed;
}

// The items describe the source's camera, so the information is read from the source and not from
// the new file, then combined with the job's type and adjustments and this program's version.
bool CEncodeThread::BuildCameraMetaItems(const EncodeJob_t& job, const std::string& utf8Path) {
    const std::string source = WideFieldToUtf8(job.source, MAX_PATH);
    qivutil::ImageInfo_t info;
    if (!qivutil::GetImageInfo(source.c_str(), &info)) {
        LogPrint(1, QIV_HERE, "no media information in %s; no camera items\n", source.c_str());
        return false;
    }
    const FileVersion own = GetOwnFileVersion();
    const std::vector<uint8_t> items =
        qivutil::MakeCameraMetaItems(info, job.type, job.iadj, {own.major, own.minor, own.build, own.revision});
    if (!InsertCameraMetaItems(utf8Path.c_str(), items.data(), items.size())) {
        LogPrint(1, QIV_HERE, "cannot write the camera items\n");
        return false;
    }
    return true;
}
