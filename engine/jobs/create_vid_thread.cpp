/*
 * Turns a list of pictures into a movie of one frame per picture, on a worker thread driven by
 * messages. A start reads the job, opens a temporary output sized after the first picture and
 * posts a first step. Each step then adds one picture and posts the next, until the file is closed
 * and a last message commits it to its final name. Because control returns to the message loop
 * between steps, an abort can be taken there. The job's members belong to that thread and are
 * released together, and progress and results leave through one callback, either the caller's or
 * one that sends pipe notices.
 */
#include "engine/jobs/create_vid_thread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_msg.h"
#include "common/media/camera_meta_items.h"
#include "common/media/image_info.h"
#include "common/media/udta_item_writer.h"
#include "engine/jobs/camera_item_list.h"
#include "engine/jobs/job_messages.h"
#include "engine/jobs/job_reply.h"
#include "engine/jobs/picture_reader.h"

namespace {

// A picture wider than it is high is limited by its width alone, any other, square ones included,
// by its height alone.
constexpr int32_t kMaxLandscapeWidth = 3840;
constexpr int32_t kMaxPortraitHeight = 2160;
// The fraction equals 1/30 second, so one tick is one frame and a plain frame count can serve as
// the time stamp.
constexpr AVRational kCodecTimeBase{1000, 30000};  // 30 frames per second
constexpr int kGopSize = 15;

// Sent as the value of a kind 1 report; SinkCallback() turns each into a pipe notice.
enum EndCode : int32_t { kEndDone = 0, kEndStartFailed = 1, kEndPictureFailed = 2, kEndFinishFailed = 3 };

}  // namespace

// A callback given here takes ownership of the CreateVidProgress_t that comes with each kind 0
// report. The value of a kind 1 report is a plain EndCode.
CCreateVidThread::CCreateVidThread(CreateVidCallback callback, void* context)
    : CThreadBase("CreateFile"), m_callback(callback), m_context(context) {
    // Started once the callback and its context are set, because the new thread may report through
    // them.
    Start(nullptr);
}

// The object is its own callback context, so that the static SinkCallback() can reach m_pPipeWrite
// and m_failedPicture.
CCreateVidThread::CCreateVidThread(CThreadBase* replySink)
    : CThreadBase("CreateFile"), m_callback(&SinkCallback), m_context(this), m_pPipeWrite(replySink) {
    Start(nullptr);
}

// Stops the thread while the members still exist: threadProc() uses them up to its final
// dropJob().
CCreateVidThread::~CCreateVidThread() { Stop(); }

// Shrinks a size to the limits, keeping its aspect, and never enlarges it. 8000 x 6000 gives 3840
// x 2880, 3000 x 4000 gives 1620 x 2160, and 1921 x 1081 only loses its odd pixels and gives 1920
// x 1080. A side below 1 is passed on as it is, for the caller to refuse.
std::pair<int32_t, int32_t> CCreateVidThread::FitSize(int32_t width, int32_t height) {
    // 64 bits, because a large side times 3840 can exceed 32 bits before the division.
    int64_t w = width, h = height;
    if (w > h && w > kMaxLandscapeWidth) {
        h = h * kMaxLandscapeWidth / w;
        w = kMaxLandscapeWidth;
    } else if (w <= h && h > kMaxPortraitHeight) {
        w = w * kMaxPortraitHeight / h;
        h = kMaxPortraitHeight;
    }
    // 4:2:0 encoders refuse odd sizes; a 1-pixel side becomes 2 rather than nothing.
    const auto even = [](int64_t side) { return side < 1 ? side : std::max<int64_t>(2, side & ~int64_t{1}); };
    return {static_cast<int32_t>(even(w)), static_cast<int32_t>(even(h))};
}

// The result of onStartProc() is not returned here: a job that cannot be opened is reported as
// kind 1 with kEndStartFailed.
bool CCreateVidThread::StartJob() { return SendMsg(jobmsg::kCvtStart, 0); }

// True only when a job was there to be dropped. The flag is cleared first so that an earlier
// abort's answer cannot be read again; the worker sets it before it signals the message's event.
// An aborted job sends no end report.
bool CCreateVidThread::AbortJob() {
    m_abortResult = false;
    return SendMsg(jobmsg::kCvtAbort, 0) && m_abortResult.load();
}

// Handles one message to its end before it takes the next, so the handlers share the job's members
// without a lock.
uint32_t CCreateVidThread::threadProc(void*) {
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0, lParam = 0;
        GetMsg(&message, &wParam, &lParam);
        if (message == WM_QUIT) break;
        if (message == jobmsg::kCvtStart) {
            onStartProc();
        } else if (message == jobmsg::kCvtAbort) {
            // The user asked for no video: what was written goes, an earlier file stays.
            const bool running = m_job != nullptr;
            dropJob();
            m_abortResult = running;
        } else if (message == jobmsg::kCvtNext || message == jobmsg::kCvtCommit) {
            // A step posted for a job that was aborted since (and perhaps followed by another one)
            // is not the running job's: it would drive that job a second time.
            const bool current = m_job && wParam == m_jobSerial;
            if (current && message == jobmsg::kCvtNext) onNext();
            if (current && message == jobmsg::kCvtCommit) onCommit();
        } else if (message == jobmsg::kEngRequest) {
            // The message carries ownership of a heap copy of the request; it is freed here even
            // when there is no pipe to answer on.
            std::unique_ptr<PipeMsg_t> request(reinterpret_cast<PipeMsg_t*>(wParam));
            if (request && m_pPipeWrite != nullptr) onRequest(*request);
        }
        // Signalled after the handler, so that a sender waiting on the event finds the work done.
        platform::SignalMessageEvent(lParam);
    }
    dropJob();  // stopped during a job: no half-written movie stays behind
    return 0;
}

// Answers with the request's own body, its first four bytes replaced by the result. A start during
// a running job gets 0 and leaves that job alone; an abort without a job gets 0 too.
void CCreateVidThread::onRequest(const PipeMsg_t& request) {
    if (request.id != CREATE_VIDEO_START && request.id != CREATE_VIDEO_ABORT) return;
    PipeMsg_t reply = request;
    int32_t result;
    bool startFailed = false;
    if (request.id == CREATE_VIDEO_START) {
        // 1 means that the start was accepted, not that it succeeded: it stays 1 when takeUpJob()
        // fails, and the notice after the reply tells of that.
        result = m_job ? 0 : 1;
        // The answer goes once the job was taken up (createVid.xml read, the output open): the
        // main program may then reuse the hand-off file. A failed start follows it as a notice.
        if (result == 1) startFailed = !takeUpJob();
    } else {
        result = m_job ? 1 : 0;
        dropJob();
    }
    std::memcpy(reply.body, &result, sizeof result);
    SendJobReply(m_pPipeWrite, request.id, request.seq, reply.body, sizeof reply.body, false);
    if (startFailed) report(1, kEndStartFailed);
}

// For kind 0 the value is a pointer this function must free, for kind 1 an EndCode. Other kinds
// send nothing.
void CCreateVidThread::SinkCallback(int32_t kind, uintptr_t value, void* context) {
    auto* self = static_cast<CCreateVidThread*>(context);
    CreateVideoNotify_t notice{};
    if (kind == 0) {
        std::unique_ptr<CreateVidProgress_t> progress(reinterpret_cast<CreateVidProgress_t*>(value));
        // After the third of ten pictures this is {0, 0, 3, 10}.
        notice = {0, 0, progress->done, progress->total};
    } else if (kind == 1) {
        switch (static_cast<int32_t>(value)) {
            case kEndDone: notice = {1, 0, 1, 1}; break;
            // The picture number counts from 1; 0 means that the start failed for another reason
            // than an unreadable first picture.
            case kEndStartFailed: notice = {1, kCreateVideoStartFailed, self->m_failedPicture, 0}; break;
            case kEndPictureFailed: notice = {1, kCreateVideoPictureFailed, self->m_failedPicture, 0}; break;
            case kEndFinishFailed: notice = {1, kCreateVideoFinishFailed, 0, 0}; break;
            default: notice = {1, kCreateVideoFailed, 0, 0}; break;
        }
    } else {
        return;
    }
    SendJobReply(self->m_pPipeWrite, CREATE_VIDEO_NOTIFY, 0, &notice, sizeof notice, false);
}

// The value of a kind 0 report is a heap record that passes to the callback; without a callback it
// has to be freed here.
void CCreateVidThread::report(int32_t kind, uintptr_t value) {
    if (m_callback != nullptr) {
        m_callback(kind, value, m_context);
    } else if (kind == 0) {
        delete reinterpret_cast<CreateVidProgress_t*>(value);
    }
}

// Ends the job in any state, also when there is none. m_output goes before m_outFile because it
// writes to the temporary file that m_outFile deletes. m_failedPicture is kept, since the end
// report that follows still reads it, and so is m_jobSerial, which must not repeat for the next
// job.
void CCreateVidThread::dropJob() {
    m_output.reset();
    m_encoder.reset();
    m_frame.reset();
    m_scaler.reset();
    m_outFile.reset();  // deletes an unfinished file
    m_job.reset();
}

// Unlike a start request from the pipe, this replaces a running job, which ends without a report.
bool CCreateVidThread::onStartProc() {
    if (takeUpJob()) return true;
    report(1, kEndStartFailed);
    return false;
}

// Leaves either an open output with the first step posted, or no job at all. It sends no report
// itself, because onRequest() has to send its reply before the failure notice.
bool CCreateVidThread::takeUpJob() {
    dropJob();
    // Makes steps still queued for an earlier job stale: a kCvtNext posted with serial 1 is
    // ignored once this is 2.
    ++m_jobSerial;
    m_failedPicture = 0;
    try {
        m_job = CCreateVidBridge::ReadXML();
        if (!m_job || m_job->srcFiles.empty()) throw SetException(QIV_HERE, -1);
        FramePtr first;
        if (m_job->srcFiles.front()) first = ReadPicture(*m_job->srcFiles.front());
        if (!first) {
            LogPrint(1, QIV_HERE, "cannot read the first picture %s\n", m_job->srcFiles.front().value_or("").c_str());
            m_failedPicture = 1;
            throw SetException(QIV_HERE, -1);
        }
        const auto [width, height] = FitSize(first->width, first->height);
        // Only the size was needed; addSrcFile() reads this picture again as the first frame.
        first.reset();
        // Scaling can lose a side altogether: 10000 x 1 becomes 3840 x 0 and is refused here.
        if (width < 1 || height < 1) throw SetException(QIV_HERE, -1);
        if (!openDstFile(m_job->destFile.value_or(std::string()), width, height)) throw SetException(QIV_HERE, -1);
        PostMsg(jobmsg::kCvtNext, m_jobSerial);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        dropJob();
        return false;
    }
}

// With three pictures, three calls add one each, and the fourth closes the file and posts the
// commit.
void CCreateVidThread::onNext() {
    if (!m_job) return;
    if (m_pictures < m_job->srcFileNum) {
        const std::optional<std::string>& path = m_job->srcFiles[static_cast<size_t>(m_pictures)];
        // addSrcFile() is not called for an entry without a path, so the number, counted from 1,
        // is set here.
        if (!path) m_failedPicture = m_pictures + 1;
        if (!path || !addSrcFile(*path, m_job->srcFileNum)) {
            // Dropped before the report, so that the unfinished file is gone when the receiver
            // hears of the failure.
            dropJob();
            report(1, kEndPictureFailed);
            return;
        }
        PostMsg(jobmsg::kCvtNext, m_jobSerial);
        return;
    }
    if (!closeDstFile()) {
        dropJob();
        report(1, kEndFinishFailed);
        return;
    }
    // Draining the encoder and writing the trailer take a while after the last picture was
    // reported: an abort that came meanwhile is taken before the movie takes the output's name.
    PostMsg(jobmsg::kCvtCommit, m_jobSerial);
}

// The muxer was already released by closeDstFile(). The outcome is kept in a local because
// dropJob() releases m_outFile.
void CCreateVidThread::onCommit() {
    if (!m_outFile) return;
    const bool committed = m_outFile->Commit();
    dropJob();
    report(1, committed ? kEndDone : kEndFinishFailed);
}

// On failure the members set so far stay as they are; takeUpJob() clears them with dropJob().
bool CCreateVidThread::openDstFile(const std::string& destination, int32_t width, int32_t height) {
    try {
        // One leading question mark is not part of the path. A name of just that character becomes
        // empty and is refused below.
        const std::string path = !destination.empty() && destination.front() == '?' ? destination.substr(1)
                                                                                     : destination;
        if (path.empty()) throw SetException(QIV_HERE, -1);
        m_outFile = std::make_unique<CJobOutputFile>(path);
        if (!m_outFile->Create()) throw SetException(QIV_HERE, -1);
        AVFormatContext* raw = nullptr;
        // The temporary name keeps the destination's extension, so the container is the same.
        int result = avformat_alloc_output_context2(&raw, nullptr, nullptr, m_outFile->TempPath().c_str());
        if (result < 0 || raw == nullptr) throw SetException(QIV_HERE, result);
        // Owned from here on, so a later throw does not leak the context.
        m_output.reset(raw);
        const AVCodec* codec = avcodec_find_encoder(raw->oformat->video_codec);
        if (codec == nullptr) throw SetException(QIV_HERE, -1);
        AVStream* stream = avformat_new_stream(raw, nullptr);
        if (stream == nullptr) throw SetException(QIV_HERE, -1);
        m_streamIndex = static_cast<int>(raw->nb_streams) - 1;

        m_encoder.reset(avcodec_alloc_context3(codec));
        if (!m_encoder) throw SetException(QIV_HERE, -1);
        AVCodecContext* encoder = m_encoder.get();
        // The encoder's first listed format; m_frame is created in it and the scaler converts
        // every picture to it.
        encoder->pix_fmt = codec->pix_fmts != nullptr ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        encoder->codec_id = raw->oformat->video_codec;
        // Eight bits per second for each pixel of the frame: 1920 x 1080 gives 16588800, about
        // 16.6 Mbit/s.
        encoder->bit_rate = int64_t{width} * height * 8;
        encoder->width = width;
        encoder->height = height;
        encoder->time_base = kCodecTimeBase;
        encoder->framerate = AVRational{30, 1};
        encoder->gop_size = kGopSize;
        // Has to be set before avcodec_open2(): containers such as MP4 keep the codec's parameter
        // sets in their header, so the encoder must supply them as extradata instead of in the
        // packets.
        if (raw->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        result = avcodec_open2(encoder, codec, nullptr);
        if (result < 0) throw SetException(QIV_HERE, result);
        // Copied after the encoder is opened, since its extradata exists only then.
        result = avcodec_parameters_from_context(stream->codecpar, encoder);
        if (result < 0) throw SetException(QIV_HERE, result);
        // Only a proposal: avformat_write_header() may choose another time base, which is why
        // writePackets() rescales.
        stream->time_base = encoder->time_base;

        m_frameCounter = 0;
        m_pictures = 0;
        if (!(raw->oformat->flags & AVFMT_NOFILE)) {
            result = avio_open(&raw->pb, m_outFile->TempPath().c_str(), AVIO_FLAG_WRITE);
            if (result < 0) throw SetException(QIV_HERE, result);
        }
        av_dict_set(&raw->metadata, "creation_time", CreationTimeNow().c_str(), 0);
        result = avformat_write_header(raw, nullptr);
        if (result < 0) throw SetException(QIV_HERE, result);

        // One frame serves the whole job; addSrcFile() scales each picture into it.
        m_frame = MakeFrame();
        if (!m_frame) throw SetException(QIV_HERE, -1);
        m_frame->format = encoder->pix_fmt;
        m_frame->width = width;
        m_frame->height = height;
        result = av_frame_get_buffer(m_frame.get(), 32);
        if (result < 0) throw SetException(QIV_HERE, result);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

// Writes what the encoder has ready, which may be nothing while it holds frames back. EAGAIN (it
// wants another frame) and EOF (it is drained) both count as success.
bool CCreateVidThread::writePackets() {
    PacketPtr packet = MakePacket();
    if (!packet) return false;
    for (;;) {
        const int received = avcodec_receive_packet(m_encoder.get(), packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
        if (received < 0) return false;
        if (packet->duration <= 0) packet->duration = 1;  // one frame, so the last one counts too
        packet->stream_index = m_streamIndex;
        // Done after the duration is set, as that is in encoder ticks too: with a stream time base
        // of 1/15360, a duration of 1 becomes 512.
        av_packet_rescale_ts(packet.get(), m_encoder->time_base, m_output->streams[m_streamIndex]->time_base);
        if (av_interleaved_write_frame(m_output.get(), packet.get()) < 0) return false;
    }
}

// Scales, encodes and writes one picture, and counts it only when all of that worked. On failure
// the caller drops the job.
bool CCreateVidThread::addSrcFile(const std::string& path, int32_t total) {
    // Until the picture is in the frame a failure is the picture's; after that the encoder's or
    // the output's.
    bool readingPicture = true;
    try {
        FramePtr picture = ReadPicture(path);
        if (!picture || picture->width <= 0 || picture->height <= 0) throw SetException(QIV_HERE, -1);
        // Every picture is scaled to the size fitted from the first one, whatever its own aspect.
        // JPEG's full-range formats are named as what they are: the usual format with full range.
        AVPixelFormat format = static_cast<AVPixelFormat>(picture->format);
        bool fullRange = picture->color_range == AVCOL_RANGE_JPEG;
        if (format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P) {
            format = format == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUV420P
                     : format == AV_PIX_FMT_YUVJ422P ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV444P;
            fullRange = true;
        }
        // FFmpeg either returns the old scaler, when size and formats are unchanged, or frees it
        // and makes a new one. Ownership is therefore released to the call and taken back from its
        // result.
        m_scaler.reset(sws_getCachedContext(m_scaler.release(), picture->width, picture->height, format,
                                            m_frame->width, m_frame->height,
                                            static_cast<AVPixelFormat>(m_frame->format), SWS_BICUBIC, nullptr,
                                            nullptr, nullptr));
        if (!m_scaler) throw SetException(QIV_HERE, -1);
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        // Set for every picture, since a reused scaler may still have the range of the one before.
        // The output is limited range; the last three values leave brightness, contrast and
        // saturation unchanged.
        sws_setColorspaceDetails(m_scaler.get(), coefficients, fullRange ? 1 : 0, coefficients, 0, 0, 1 << 16, 1 << 16);
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame a new one then, so that scaling does not overwrite a picture not yet encoded.
        int result = av_frame_make_writable(m_frame.get());
        if (result < 0) throw SetException(QIV_HERE, result);
        result = sws_scale(m_scaler.get(), picture->data, picture->linesize, 0, picture->height, m_frame->data,
                           m_frame->linesize);
        if (result <= 0) throw SetException(QIV_HERE, result);
        readingPicture = false;
        // The count is the time in ticks of 1/30 second: the third picture gets 2.
        m_frame->pts = m_frameCounter++;
        result = avcodec_send_frame(m_encoder.get(), m_frame.get());
        if (result < 0) throw SetException(QIV_HERE, result);
        if (!writePackets()) throw SetException(QIV_HERE, -1);
        ++m_pictures;
        // Ownership of the record passes to report().
        report(0, reinterpret_cast<uintptr_t>(new CreateVidProgress_t{m_pictures, total}));
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        if (readingPicture) {
            // m_pictures counts finished pictures: with two done, the failing one is number 3.
            // After an encoder or output failure the number stays 0.
            m_failedPicture = m_pictures + 1;
            LogPrint(1, QIV_HERE, "cannot read picture %d, %s\n", m_failedPicture, path.c_str());
        }
        return false;
    }
}

// Finishes the movie under its temporary name. m_outFile and m_job are kept, for the commit and
// the camera items.
bool CCreateVidThread::closeDstFile() {
    bool ok = false;
    if (m_output && m_encoder) {
        // The encoder holds frames back (look-ahead, B-frames): drain it before the trailer.
        ok = avcodec_send_frame(m_encoder.get(), nullptr) >= 0 && writePackets();
        // The trailer call stands first so that it runs even when draining failed; the result
        // still remembers that failure.
        ok = av_write_trailer(m_output.get()) >= 0 && ok;
    }
    m_encoder.reset();
    m_frame.reset();
    m_output.reset();
    // Comes after the muxer is released, because the items are inserted into the finished file by
    // its name.
    if (ok && m_outFile) writeCameraItems(m_outFile->TempPath());
    return ok && m_outFile != nullptr;
}

// Describes the movie by its first picture alone. Nothing here fails the job: without readable
// image information the movie simply gets no items.
void CCreateVidThread::writeCameraItems(const std::string& utf8Output) {
    if (!m_job || m_job->srcFiles.empty() || !m_job->srcFiles.front()) return;
    qivutil::ImageInfo_t info;
    if (!qivutil::GetImageInfo(m_job->srcFiles.front()->c_str(), &info)) return;
    CUdtaItemWriter writer;
    // The literal is split because f is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    writer.AddText("\xa9" "fmt", info.fmtText);
    writer.AddText("\xa9" "inf", info.model);
    // View kind 0 gives 1, kinds 1 and 2 give 0, and any other gives 2.
    writer.AddU16("m cm", info.viewKind == 0 ? 1 : (info.viewKind == 1 || info.viewKind == 2) ? 0 : 2);
    // Kinds 1 and 2 change places here: kind 1 is stored as 2 and kind 2 as 1, any other as 0.
    writer.AddU16("m vr", info.viewKind == 1 ? 2 : info.viewKind == 2 ? 1 : 0);
    writer.AddGravity("Lvlm", info.gravity);
    writer.AddRational("ptch", info.lensPitch);
    writer.AddRational("_yaw", info.lensYaw);
    writer.AddRational("roll", info.lensRoll);
    writer.AddRational("_cx_", info.lensCenterX);
    writer.AddRational("_cy_", info.lensCenterY);
    writer.AddRational("rads", info.lensRadius);
    std::vector<uint8_t> items = writer.Bytes();
    jobitems::AppendSver(items);
    if (!InsertCameraMetaItems(utf8Output.c_str(), items.data(), items.size())) {
        LogPrint(1, QIV_HERE, "camera items not written to %s\n", utf8Output.c_str());
    }
}
