#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/decode/av_packet_queue.h"
#include "engine/decode/ffmpeg_handles.h"
#include "engine/decode/frame_index_map.h"
#include "engine/decode/picture_normalizer.h"
#include "engine/decode/stream_facts.h"

struct AVStream;

// A picture's stamp as the pipes carry it: ticks of the video stream and that time base's
// denominator.
struct FramePts_t {
    int64_t pts = 0;
    int64_t timeBaseDen = 0;
};

// Reader of one media file: opens it, decodes its first video stream picture by picture, seeks
// to a frame index and reports the stream facts. One thread at a time; it never touches the
// shared-memory queues. Frame arguments are FFmpeg frames owned by the caller; a picture handed
// out replaces whatever the frame held. Pictures are handed out upright (as the stream's display
// matrix says) in a layout the frame queues carry (see CPictureNormalizer). Frame indices count
// the pictures a viewer sees (see CFrameIndexMap). Failures are logged and answered with false;
// the decoder stays usable (a failed Open leaves it closed).
class CFrameDecoder {
public:
    CFrameDecoder();
    virtual ~CFrameDecoder();
    CFrameDecoder(const CFrameDecoder&) = delete;
    CFrameDecoder& operator=(const CFrameDecoder&) = delete;

    // Opens a file (UTF-8 path) and its first video stream's decoder; closes what was open.
    // threads > 0 sets the decoder's thread count, any other value keeps the library's default.
    virtual bool Open(std::string_view path, int threads);
    bool Open(std::u16string_view path, int threads);
    virtual bool Close();

    // Puts the decoder on frame `index` (0 .. GetFrameCount() - 1; other values fail and change
    // nothing). Near: the first picture after the key frame at or before the frame. Exact: the
    // first picture whose stamp reaches the frame's, or the file's last picture. With a
    // `packet_queue`, the packets of other streams read from the landing key frame on are added
    // to it in reading order (a job's sound starts there); without one they are dropped.
    virtual bool SeekNearFrame(int64_t index, AVFrame* frame, FramePts_t* out_pts);
    virtual bool SeekExactFrame(int64_t index, AVFrame* frame, int64_t* out_time_100ns, FramePts_t* out_pts,
                                CAVPacketQueue* packet_queue = nullptr);

    // Decodes the next picture. At the end of the file the pictures the decoder still holds come
    // one per call, then true with *out_end set and no picture, again at every call until a seek.
    // Packets of other streams go to `packet_queue` when one is given, else they are dropped.
    virtual bool ReadNextFrame(AVFrame* frame, int64_t* out_pkt_pts, bool* out_end, CAVPacketQueue* packet_queue);
    // Reads on without decoding pictures (video packets are dropped) and adds the packets of the
    // other streams to `packet_queue`, until a packet of `stream_index` presented at or after
    // `stamp` (in that stream's ticks) was added, or the file ends. For a job whose last picture
    // has been read: the sound that goes with it lies further on in the file. False on a read
    // error. The decoder must be sought before it decodes again.
    virtual bool ReadPacketsUntil(int32_t stream_index, int64_t stamp, CAVPacketQueue* packet_queue);

    virtual AVCodecContext* GetCodecContext() { return m_pCodecCtx.get(); }
    virtual AVFormatContext* GetFormatContext() { return m_pFormatCtx.get(); }
    virtual void FlushCodec();
    // True when the open video stream is Motion JPEG (a still picture).
    virtual bool IsJpeg();
    // UTF-8 path of the file last opened; emptied when an Open fails.
    virtual const std::string& GetPath() const { return m_path; }

    virtual Rational64_t GetFrameRate();     // {0, 1} when unknown
    virtual Rational64_t GetDuration();      // seconds as a fraction; {0, 1} when unknown
    virtual int64_t GetDurationTicks();      // video stream ticks; 0 when unknown
    virtual int64_t GetFrameCount();         // pictures shown; 0 when unknown
    virtual int64_t GetStartTicks();         // the video stream's first stamp (0 when none is given)
    // The frame a picture with this presentation stamp is (-1 when the count is unknown), and the
    // earliest stamp that counts as frame `index` (see CFrameIndexMap).
    virtual int64_t FrameIndexOf(int64_t pts) const { return m_frameMap.IndexOf(pts); }
    virtual int64_t FrameStartStamp(int64_t index) const { return m_frameMap.ThresholdOf(index); }
    // Presentation stamp of frame `index` (0 <= index < GetFrameCount()), and the stamp where the
    // last frame ends (video stream ticks).
    virtual int64_t FrameStamp(int64_t index) const { return m_frameMap.StampOf(index); }
    virtual int64_t EndStamp();
    virtual void GetFrameRateParts(int32_t* out_num, int32_t* out_den);  // both 0 without video
    virtual Rational64_t GetFrameRatePair();  // {0, 0} without video
    virtual int64_t GetLastVideoDts() const { return m_lastVideoDts; }
    virtual int64_t GetLastOtherDts() const { return m_lastOtherDts; }
    // A video stamp in 100-ns units; -1 without a video stream.
    virtual int64_t PtsToTime(int64_t pts);
    // Sample rate of the sound (0 without sound) and whether it has other than one channel.
    virtual int32_t GetAudioRate();
    virtual int32_t IsAudioStereo();
    // The first video / audio stream, null and -1 when there is none.
    virtual AVStream* GetVideoStream(int32_t* out_index);
    virtual AVStream* GetAudioStream(int32_t* out_index);

protected:
    virtual bool openCodec(std::string_view path, int threads);
    virtual bool readFrame(AVFrame* frame, int64_t* out_dts, int64_t* out_pkt_pts, bool* out_end,
                           CAVPacketQueue* packet_queue);
    virtual bool seekFrame(bool accurate, int64_t index, AVFrame* frame, FramePts_t* out_pts, int64_t* out_time_100ns,
                           CAVPacketQueue* packet_queue);
    virtual void closeCodec();

    // Largest picture the decoder opens: 16384 on either side and no more pixels than a 16K
    // equirectangular picture. Users scale larger ones to fit their queue items.
    static constexpr int kMaxWidth = 16384;
    static constexpr int kMaxHeight = 16384;
    static constexpr int64_t kMaxPixels = int64_t{16384} * 8192;

    FormatContextPtr m_pFormatCtx;
    CodecContextPtr m_pCodecCtx;
    FramePtr m_pScratch;  // receives pictures before they are handed out
    CFrameIndexMap m_frameMap;
    CPictureNormalizer m_normalizer;
    bool m_bEndOfInput = false;
    bool m_bDrained = false;
    int64_t m_lastVideoDts = 0;
    int64_t m_lastOtherDts = 0;
    int32_t m_videoIndex = -1;
    int32_t m_audioIndex = -1;
    std::string m_path;
};
