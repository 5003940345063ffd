#include "engine/decode/frame_index_map.h"

#include <algorithm>

#include "engine/decode/stream_facts.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

void CFrameIndexMap::Clear() {
    m_stamps.clear();
    m_start = 0;
    m_span = 0;
    m_count = 0;
}

void CFrameIndexMap::Build(const AVFormatContext* format_context, const AVStream* stream,
                           const AVCodecContext* codec_context) {
    Clear();
    if (!stream) return;
    const int64_t start = getStreamStartTime(stream);
    const int entries = avformat_index_get_entries_count(stream);
    if (stream->nb_frames > 0 && entries == stream->nb_frames) {
        // Every sample is indexed. The samples an edit list hides are flagged: those that lead up
        // to the first shown picture sit in the first half of the index, any that follow the last
        // one in the second half.
        std::vector<int64_t> decode_stamps;
        decode_stamps.reserve(static_cast<size_t>(entries));
        int hidden_front = 0;
        int hidden_back = 0;
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(stream), i);
            decode_stamps.push_back(entry->timestamp);
            if (entry->flags & AVINDEX_DISCARD_FRAME) ++(i < entries / 2 ? hidden_front : hidden_back);
        }
        const int shown = entries - hidden_front - hidden_back;
        if (shown > 0) {
            // Encoders give the i-th picture in decoding order the presentation stamp of the
            // picture `delay` places earlier in showing order (delay: the stream's reordering
            // depth), so the sorted decoding stamps are the sorted presentation stamps moved by
            // `delay` places; the last `delay` stamps go on at the last spacing. The result is
            // moved to the stream's first stamp.
            std::sort(decode_stamps.begin(), decode_stamps.end());
            const int delay = std::clamp(stream->codecpar->video_delay, 0, std::max(0, entries - hidden_front - 2));
            m_stamps.reserve(static_cast<size_t>(shown));
            for (int k = 0; k < shown; ++k) {
                const size_t at = static_cast<size_t>(hidden_front + delay + k);
                if (at < decode_stamps.size()) {
                    m_stamps.push_back(decode_stamps[at]);
                } else {
                    const size_t n = m_stamps.size();
                    const int64_t spacing = n >= 2 ? m_stamps[n - 1] - m_stamps[n - 2] : 1;
                    m_stamps.push_back(m_stamps.back() + spacing);
                }
            }
            const int64_t shift = start - m_stamps.front();
            for (int64_t& stamp : m_stamps) stamp += shift;
            m_count = shown;
            return;
        }
    }
    m_count = getStreamFrameCount(stream, codec_context, format_context);
    m_start = start;
    m_span = getStreamDuration(stream, codec_context, format_context);
    if (m_count > 0 && m_span <= 0) {
        // A stored count without a duration: the frames lie one average frame apart.
        const Rational64_t rate = getStreamFrameRate(stream);
        if (rate.num > 0 && stream->time_base.num > 0)
            m_span = av_rescale(m_count, rate.den * stream->time_base.den, rate.num * stream->time_base.num);
    }
}

int64_t CFrameIndexMap::StampOf(int64_t index) const {
    if (m_count <= 0) return m_start;
    index = std::clamp<int64_t>(index, 0, m_count - 1);
    if (!m_stamps.empty()) return m_stamps[static_cast<size_t>(index)];
    return m_start + av_rescale_rnd(index, m_span, m_count, AV_ROUND_DOWN);
}

int64_t CFrameIndexMap::ThresholdOf(int64_t index) const {
    if (m_count <= 0) return m_start;
    index = std::clamp<int64_t>(index, 0, m_count - 1);
    const int64_t stamp = StampOf(index);
    if (index > 0) return stamp - (stamp - StampOf(index - 1)) / 2;
    if (m_count > 1) return stamp - (StampOf(1) - stamp) / 2;
    return stamp;
}

int64_t CFrameIndexMap::IndexOf(int64_t pts) const {
    if (m_count <= 0) return -1;
    // The first frame after 0 whose threshold lies beyond the stamp; the frame before it is the one.
    int64_t low = 1;
    int64_t high = m_count;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (ThresholdOf(middle) <= pts) low = middle + 1;
        else high = middle;
    }
    return low - 1;
}
