#include "engine/jobs/trim_thread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <memory>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "common/ipc/pipe_msg.h"
#include "common/media/camera_meta_items.h"
#include "common/media/image_info.h"
#include "common/media/spherical_v1.h"
#include "engine/jobs/camera_item_list.h"
#include "engine/decode/av_error_text.h"
#include "engine/decode/input_file.h"
#include "engine/jobs/copied_stream.h"
#include "engine/jobs/input_checks.h"
#include "engine/jobs/job_messages.h"
#include "engine/jobs/job_reply.h"
#include "engine/jobs/stamp_sum.h"
#include "platform/base/same_file.h"

namespace {

constexpr AVRational kMicroseconds{1, 1000000};
// Sound read before the first video frame of the range waits here; more than this is dropped
// oldest first (it lies before the video frame anyway).
constexpr size_t kMaxHeldAudioPackets = 4096;

// A source whose stamps or durations lie beyond what a file may hold, in its own time base or in
// microseconds, or whose sums leave 64 bits (a damaged or crafted file), cannot be trimmed.
[[noreturn]] void StampsOutOfRange(const std::string& path) {
    LogPrint(1, QIV_HERE, "cannot trim %s: its time stamps are out of range\n", path.c_str());
    throw SetException(QIV_HERE, AVERROR_INVALIDDATA);
}

// `stamp` in microseconds into `out`; false when it, or what it becomes, lies beyond what a file
// may hold (a stamp that leaves 64 bits when rescaled comes back as INT64_MIN, "no stamp").
bool ToMicroseconds(int64_t stamp, AVRational base, int64_t* out) {
    if (!StampInRange(stamp)) return false;
    *out = av_rescale_q(stamp, base, kMicroseconds);
    return StampInRange(*out);
}

class ScopedLock {
public:
    explicit ScopedLock(platform::RecursiveMutex& mutex) : mutex_(mutex) { mutex_.WaitFor(INFINITE); }
    ~ScopedLock() { mutex_.Release(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    platform::RecursiveMutex& mutex_;
};

}  // namespace

CTrimThread::CTrimThread(CThreadBase* replySink) : CThreadBase("TrimThread"), m_pPipeWrite(replySink) {}

CTrimThread::~CTrimThread() {
    Stop();
    closeFiles();
}

uint32_t CTrimThread::threadProc(void*) {
    m_packet = MakePacket();
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0, lParam = 0;
        GetMsg(&message, &wParam, &lParam);
        if (message == WM_QUIT) break;
        if (message == jobmsg::kEngRequest) {
            std::unique_ptr<PipeMsg_t> request(reinterpret_cast<PipeMsg_t*>(wParam));
            if (request) onRequest(*request);
        } else if (message == jobmsg::kTrimNext) {
            onTrimNext();
        }
        platform::SignalMessageEvent(lParam);
    }
    // Stopped in the middle of a trim: nothing is left behind under the output name.
    closeFiles();
    m_outFile.reset();
    m_heldAudio.clear();
    m_active = false;
    return 0;
}

void CTrimThread::onRequest(const PipeMsg_t& request) {
    if (request.id == TRIM_START) onTrimStart(*PipeBody<TrimJob_t>(&request));
}

void CTrimThread::sendNotify(int32_t finished, int32_t error, int32_t percent) {
    const TrimNotify_t notice{finished, error, percent, 100, m_jobId};
    SendJobReply(m_pPipeWrite, TRIM_NOTIFY, 0, &notice, sizeof notice, true);
}

void CTrimThread::fail(const char* where, int line, int64_t value) {
    LogException(SetException(where, line, value));
    if (m_packet) av_packet_unref(m_packet.get());
    closeFiles();
    m_outFile.reset();  // deletes the unfinished file
    m_heldAudio.clear();
    m_active = false;
    sendNotify(0, -1, -1);
}

void CTrimThread::onTrimStart(const TrimJob_t& job) {
    if (m_active) {
        LogPrint(1, QIV_HERE, "a new trim replaces the running one\n");
        fail(QIV_HERE, -1);
    }
    m_jobId = job.jobId;
    try {
        m_sourcePath = WideFieldToUtf8(job.sourcePath, kPipePathChars);
        m_outputPath = WideFieldToUtf8(job.outputPath, kPipePathChars);
        qivutil::ImageInfo_t info;
        const bool dated = qivutil::GetImageInfo(m_sourcePath.c_str(), &info) && info.year != 0;
        m_lastPercent = 0;
        m_active = true;
        if (job.startDen == 0 || job.endDen == 0) throw SetException(QIV_HERE, -1);
        if (m_sourcePath == m_outputPath || platform::IsSameFile(m_sourcePath, m_outputPath)) {
            // Finishing would put the cut in place of the movie it is cut from.
            LogPrint(1, QIV_HERE, "the output %s is the source; nothing is written\n", m_outputPath.c_str());
            throw SetException(QIV_HERE, -1);
        }

        const int opened = openInputFile(m_sourcePath);
        if (opened != 0) throw SetException(QIV_HERE, opened);
        const int videoIndex = findStream(AVMEDIA_TYPE_VIDEO);
        if (videoIndex < 0) throw SetException(QIV_HERE, videoIndex);
        const int audioIndex = findStream(AVMEDIA_TYPE_AUDIO);
        // A damaged or crafted edit list that hides all of a stream leaves nothing of it to cut; a
        // copy would show what the source hides.
        if (const char* what = StreamAllHidden(m_input.get(), videoIndex, audioIndex)) {
            LogPrint(1, QIV_HERE, "cannot trim %s: its edit list hides all of its %s\n", m_sourcePath.c_str(), what);
            throw SetException(QIV_HERE, AVERROR_INVALIDDATA);
        }

        m_outFile = std::make_unique<CJobOutputFile>(m_outputPath);
        if (!m_outFile->Create()) throw SetException(QIV_HERE, -1);
        if (openOutputFile(m_outFile->TempPath(), videoIndex, audioIndex) != 0) throw SetException(QIV_HERE, -1);
        if (dated) {
            const std::string when =
                FormatCreationTime(info.year, info.month, info.day, info.hour, info.minute, info.second);
            av_dict_set(&m_output->metadata, "creation_time", when.c_str(), 0);
        }
        {
            ScopedLock lock(m_lock);
            const int written = avformat_write_header(m_output.get(), nullptr);
            if (written < 0) throw SetException(QIV_HERE, written);
        }

        const AVStream* video = m_input->streams[videoIndex];
        int64_t duration_us = m_input->duration;
        if (video->duration > 0 && !ToMicroseconds(video->duration, video->time_base, &duration_us))
            StampsOutOfRange(m_sourcePath);
        if (duration_us <= 0) throw SetException(QIV_HERE, -1);
        if (!StampInRange(duration_us)) StampsOutOfRange(m_sourcePath);
        // The range counts from the stream's first stamp, which is not always 0.
        int64_t first_us = 0;
        if (video->start_time != AV_NOPTS_VALUE && !ToMicroseconds(video->start_time, video->time_base, &first_us))
            StampsOutOfRange(m_sourcePath);
        m_rangeStart_us = av_rescale(duration_us, job.startNum, job.startDen);
        m_rangeEnd_us = av_rescale(duration_us, job.endNum, job.endDen);
        if (m_rangeStart_us >= 0 && m_rangeEnd_us >= 0 &&
            (!AddStamps(m_rangeStart_us, first_us, &m_rangeStart_us) ||
             !AddStamps(m_rangeEnd_us, first_us, &m_rangeEnd_us)))
            StampsOutOfRange(m_sourcePath);

        {
            // The map wants a decoder context for the stream's facts; one that is never opened serves.
            CodecContextPtr facts(avcodec_alloc_context3(nullptr));
            if (!facts || avcodec_parameters_to_context(facts.get(), video->codecpar) < 0)
                throw SetException(QIV_HERE, -1);
            m_frameMap.Build(m_input.get(), video, facts.get());
        }
        m_frameCount = m_frameMap.Count();
        if (m_frameCount <= 1) throw SetException(QIV_HERE, m_frameCount);

        m_firstFrame = m_lastFrame = -1;
        m_is360 = job.is360 != 0;
        m_stream[0] = {videoIndex, 0};
        m_stream[1] = {audioIndex, audioIndex >= 0 ? 0 : -1};
        m_offset_us = m_firstKey_us = 0;
        m_fromStart = job.startNum == 0;
        m_heldAudio.clear();

        // Always to the key frame at or before the start. From the very start the copy begins
        // there; otherwise packets before the start are skipped, so the copy begins at the first
        // key frame at or after it, whatever the demuxer's rounding.
        const int64_t target =
            av_rescale_q(std::max<int64_t>(m_rangeStart_us, first_us), kMicroseconds, video->time_base);
        const int sought = av_seek_frame(m_input.get(), videoIndex, target, AVSEEK_FLAG_BACKWARD);
        if (sought < 0) throw SetException(QIV_HERE, sought);
        PostMsg(jobmsg::kTrimNext, 0);
    } catch (const CQivException& e) {
        fail(e.function, e.line, e.value);
    }
}

bool CTrimThread::copyPacket(int output, int64_t t_us) {
    AVPacket* packet = m_packet.get();
    const AVStream* in = m_input->streams[m_stream[output].inputIndex];
    const AVStream* out = m_output->streams[output];
    const AVStream* video = m_input->streams[m_stream[0].inputIndex];
    const int64_t offsetIn = av_rescale_q(m_offset_us, kMicroseconds, in->time_base);
    // Pictures before the first key frame cannot be decoded; those between it and the first shown
    // picture are its pre-roll. Sound keeps the packet that is playing at the first picture (the
    // edit list cuts its head).
    int64_t end = packet->pts;
    if (output == 1 && packet->duration > 0 && packet->pts != AV_NOPTS_VALUE &&
        !AddStamps(packet->pts, packet->duration, &end))
        StampsOutOfRange(m_sourcePath);
    if (packet->pts != AV_NOPTS_VALUE &&
        (output == 0 ? packet->pts < av_rescale_q(m_firstKey_us, kMicroseconds, in->time_base) : end <= offsetIn)) {
        av_packet_unref(packet);
        return true;
    }
    const bool shown = output == 0 && (packet->pts == AV_NOPTS_VALUE || packet->pts >= offsetIn);
    // A stamp that leaves 64 bits when rescaled comes back as "no stamp" (INT64_MIN).
    const bool hasPts = packet->pts != AV_NOPTS_VALUE, hasDts = packet->dts != AV_NOPTS_VALUE;
    av_packet_rescale_ts(packet, in->time_base, out->time_base);
    // One offset for both streams: the first video frame's own stamp, exact in the video's base.
    const int64_t offsetOut = av_rescale_q(av_rescale_q(m_offset_us, kMicroseconds, video->time_base),
                                           video->time_base, out->time_base);
    if ((hasPts && (!StampInRange(packet->pts) || !SubtractStamps(packet->pts, offsetOut, &packet->pts))) ||
        (hasDts && (!StampInRange(packet->dts) || !SubtractStamps(packet->dts, offsetOut, &packet->dts))) ||
        !StampInRange(packet->duration))
        StampsOutOfRange(m_sourcePath);
    packet->stream_index = output;
    packet->pos = -1;
    const int written = av_interleaved_write_frame(m_output.get(), packet);
    av_packet_unref(packet);
    if (written < 0) return false;
    if (shown) {
        ++m_lastFrame;
        const int64_t span = m_rangeEnd_us - m_rangeStart_us;
        int64_t percent = 100;
        // Taken within the range, so that neither the difference nor its hundredfold leaves 64 bits.
        if (span > 0)
            percent = av_rescale_rnd(std::clamp(t_us, m_rangeStart_us, m_rangeEnd_us) - m_rangeStart_us, 100, span,
                                     AV_ROUND_DOWN);
        // B-frames arrive out of display order; the percentage only ever grows.
        if (percent > m_lastPercent) {
            m_lastPercent = static_cast<int32_t>(percent);
            sendNotify(0, 0, m_lastPercent);
        }
    }
    return true;
}

void CTrimThread::takePacket(int output) {
    AVPacket* packet = m_packet.get();
    StreamState_t& stream = m_stream[output];
    if (stream.state == 2) {
        av_packet_unref(packet);
        return;
    }
    if (output == 1 && m_stream[0].state == 0) {
        // Sound read before the first picture of the range waits for its time.
        PacketPtr held = MakePacket();
        if (!held) throw SetException(QIV_HERE, -1);
        av_packet_move_ref(held.get(), packet);
        m_heldAudio.push_back(std::move(held));
        if (m_heldAudio.size() > kMaxHeldAudioPackets) m_heldAudio.pop_front();
        return;
    }
    const AVStream* in = m_input->streams[packet->stream_index];
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const int64_t decodeStamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : stamp;
    int64_t t_us = 0, decode_us = 0, end = 0, end_us = 0;
    if (!ToMicroseconds(stamp, in->time_base, &t_us) || !ToMicroseconds(decodeStamp, in->time_base, &decode_us) ||
        !AddStamps(stamp, std::max<int64_t>(packet->duration, 0), &end) || !ToMicroseconds(end, in->time_base, &end_us))
        StampsOutOfRange(m_sourcePath);
    const bool firstPicture = output == 0 && stream.state == 0;
    if (stream.state == 0) {
        if (output == 0) {
            if (t_us >= m_rangeEnd_us) throw SetException(QIV_HERE, -1);  // no key frame inside the range
            if ((t_us < m_rangeStart_us && !m_fromStart) || !(packet->flags & AV_PKT_FLAG_KEY)) {
                av_packet_unref(packet);
                return;
            }
            m_firstKey_us = t_us;
            m_offset_us = std::max(t_us, m_rangeStart_us);
            m_firstFrame = m_lastFrame =
                std::max<int64_t>(m_frameMap.IndexOf(av_rescale_q(m_offset_us, kMicroseconds, in->time_base)), 0);
        } else if (t_us >= m_rangeEnd_us) {
            stream.state = 2;  // no sound inside the range
            av_packet_unref(packet);
            return;
        } else if (end_us <= m_offset_us) {
            av_packet_unref(packet);  // over before the first picture
            return;
        }
        stream.state = 1;
    } else if (decode_us >= m_rangeEnd_us) {
        stream.state = 2;  // the first packet decoded at or after the end is not written
        av_packet_unref(packet);
        return;
    }
    if (!copyPacket(output, t_us)) throw SetException(QIV_HERE, -1);
    while (firstPicture && !m_heldAudio.empty()) {
        PacketPtr held = std::move(m_heldAudio.front());
        m_heldAudio.pop_front();
        av_packet_move_ref(packet, held.get());
        takePacket(1);
    }
}

void CTrimThread::onTrimNext() {
    if (!m_active) return;
    try {
        if (m_rangeStart_us < 0 || m_rangeEnd_us < 0) throw SetException(QIV_HERE, -1);
        AVPacket* packet = m_packet.get();
        const int read = av_read_frame(m_input.get(), packet);
        if (read == AVERROR_EOF) {
            if (IsCutShort(m_input.get(), m_sourcePath)) throw SetException(QIV_HERE, AVERROR_INVALIDDATA);
            finish();
            return;
        }
        if (read < 0 || (packet->flags & AV_PKT_FLAG_CORRUPT)) {
            LogPrint(1, QIV_HERE, "cannot read %s: %s\n", m_sourcePath.c_str(),
                     read < 0 ? AvErrorText(read).c_str() : "damaged packet");
            throw SetException(QIV_HERE, read < 0 ? read : AVERROR_INVALIDDATA);
        }

        const int output = packet->stream_index == m_stream[0].inputIndex ? 0
                           : (m_stream[1].inputIndex >= 0 && packet->stream_index == m_stream[1].inputIndex) ? 1
                                                                                                             : -1;
        if (output < 0 || (packet->pts == AV_NOPTS_VALUE && packet->dts == AV_NOPTS_VALUE)) {
            av_packet_unref(packet);  // only the picture and its sound are copied
        } else {
            takePacket(output);
        }
        if (m_stream[0].state == 2 && m_stream[1].state != 0 && m_stream[1].state != 1) {
            finish();
        } else {
            PostMsg(jobmsg::kTrimNext, 0);
        }
    } catch (const CQivException& e) {
        fail(e.function, e.line, e.value);
    }
}

void CTrimThread::finish() {
    try {
        if (m_stream[0].state == 0) throw SetException(QIV_HERE, -1);  // the range held no key frame
        int trailer;
        {
            ScopedLock lock(m_lock);
            trailer = av_write_trailer(m_output.get());
        }
        closeFiles();
        if (trailer < 0) throw SetException(QIV_HERE, trailer);
        // Failures here leave a good movie without its extras, as the camera items are optional.
        writeCameraItems(m_sourcePath);
        if (m_is360 && !InjectSphericalV1(m_outFile->TempPath().c_str())) {
            LogPrint(1, QIV_HERE, "no 360-degree box in %s\n", m_outputPath.c_str());
        }
        if (!m_outFile->Commit()) throw SetException(QIV_HERE, -1);
        m_outFile.reset();
        m_heldAudio.clear();
        m_active = false;
        sendNotify(1, 0, 100);
    } catch (const CQivException& e) {
        fail(e.function, e.line, e.value);
    }
}

int CTrimThread::openInputFile(const std::string& utf8Path) {
    ScopedLock lock(m_lock);
    AVFormatContext* raw = nullptr;
    int result = OpenInputFile(&raw, utf8Path);
    if (result < 0) return result;
    m_input.reset(raw);
    result = avformat_find_stream_info(raw, nullptr);
    if (result < 0) {
        m_input.reset();
        return result;
    }
    return 0;
}

int CTrimThread::findStream(int mediaType) {
    if (!m_input) return -1;
    return av_find_best_stream(m_input.get(), static_cast<AVMediaType>(mediaType), -1, -1, nullptr, 0);
}

int CTrimThread::openOutputFile(const std::string& utf8Path, int videoIndex, int audioIndex) {
    ScopedLock lock(m_lock);
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mp4", utf8Path.c_str()) < 0 || raw == nullptr) return -1;
    m_output.reset(raw);
    for (const int index : {videoIndex, audioIndex}) {
        if (index < 0) continue;
        if (AddCopiedStream(raw, m_input->streams[index]) == nullptr) return -1;
    }
    if (avio_open(&raw->pb, utf8Path.c_str(), AVIO_FLAG_WRITE) < 0) return -1;
    return 0;
}

void CTrimThread::closeFiles() {
    ScopedLock lock(m_lock);
    m_input.reset();
    m_output.reset();
}

bool CTrimThread::readUdta(const std::string& utf8Path, std::vector<uint8_t>* payload) {
    return jobitems::ReadUdtaPayload(utf8Path, payload);
}

std::vector<uint8_t> CTrimThread::writePoseTable(const uint8_t* poseItem, size_t poseItemBytes) {
    jobitems::PoseTables_t tables;
    std::vector<uint8_t> item;
    if (poseItemBytes < 8 || !jobitems::ParsePoseItem(poseItem + 8, poseItemBytes - 8, &tables)) return item;
    for (const jobitems::PoseTable_t& table : tables.table) {
        if (table.present && (table.perFrameDen != 1 || table.perFrameNum < 1)) return item;
    }
    if (!tables.table[0].present && !tables.table[1].present) return item;
    const int64_t frames = m_lastFrame - m_firstFrame;
    if (m_firstFrame < 0 || frames < 0) return item;

    std::vector<uint8_t> data;
    jobitems::AppendBe32(data, 1);
    for (uint32_t type = 0; type < 2; ++type) {
        const jobitems::PoseTable_t& table = tables.table[type];
        if (!table.present) continue;
        const uint64_t n = table.perFrameNum;
        // Samples of the copied frames, as far as the table has them.
        const uint64_t first = std::min<uint64_t>(n * static_cast<uint64_t>(m_firstFrame), table.count);
        const uint64_t count = std::min<uint64_t>(n * static_cast<uint64_t>(frames), table.count - first);
        jobitems::AppendBe32(data, type);
        jobitems::AppendBe32(data, static_cast<uint32_t>(n));
        jobitems::AppendBe32(data, 1);
        jobitems::AppendBe32(data, static_cast<uint32_t>(count));
        const uint8_t* begin = table.samples.data() + first * jobitems::kPoseSampleBytes;
        data.insert(data.end(), begin, begin + count * jobitems::kPoseSampleBytes);
    }
    jobitems::AppendItem(item, "pose", data.data(), data.size());
    return item;
}

void CTrimThread::writeCameraItems(const std::string& sourcePath) {
    std::vector<uint8_t> payload;
    if (!readUdta(sourcePath, &payload)) return;
    std::vector<uint8_t> items;
    jobitems::ForEachItem(payload, [&](std::string_view tag, const uint8_t* item, size_t bytes) {
        if (tag == "pose") {
            const std::vector<uint8_t> pose = writePoseTable(item, bytes);
            items.insert(items.end(), pose.begin(), pose.end());
        } else {
            items.insert(items.end(), item, item + bytes);
        }
    });
    jobitems::AppendSver(items);
    if (!InsertCameraMetaItems(m_outFile->TempPath().c_str(), items.data(), items.size())) {
        LogPrint(1, QIV_HERE, "camera items not written to %s\n", m_outputPath.c_str());
    }
}
