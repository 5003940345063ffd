#include "engine/jobs/input_checks.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "engine/jobs/stamp_sum.h"
#include "engine/jobs/track_edit_start.h"

namespace {

AVStream* FirstVideo(AVFormatContext* context) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return context->streams[i];
    }
    return nullptr;
}

struct IndexedSamples_t {
    int all = 0;
    int hidden = 0;  // by an edit list
};

// The demuxer marks the samples an edit list hides in the index it reads with the file's header.
IndexedSamples_t CountIndexed(AVStream* stream) {
    IndexedSamples_t samples;
    samples.all = avformat_index_get_entries_count(stream);
    for (int i = 0; i < samples.all; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry != nullptr && (entry->flags & AVINDEX_DISCARD_FRAME)) ++samples.hidden;
    }
    return samples;
}

bool HidesPictures(AVStream* stream) { return CountIndexed(stream).hidden > 0; }

// A stream whose header holds no parameter sets carries them in its packets, where they travel with
// each input's pictures.
bool SameParameterSets(const AVCodecParameters* a, const AVCodecParameters* b) {
    if (a->extradata_size == 0 || b->extradata_size == 0) return true;
    return a->extradata_size == b->extradata_size && std::memcmp(a->extradata, b->extradata, a->extradata_size) == 0;
}

// An edit list that starts at or just past the end of the stored sound leaves the last sample
// unmarked in the demuxer's index: only the file's own boxes tell that none of the sound plays.
bool SoundEditStartsPastItsEnd(AVFormatContext* input, int audioIndex) {
    // The MP4 and QuickTime demuxer gives each stream its track's ID.
    const bool mp4 = input->iformat != nullptr && std::strstr(input->iformat->name, "mp4") != nullptr;
    const int trackId = input->streams[audioIndex]->id;
    return mp4 && input->url != nullptr && trackId > 0 &&
           EditsStartPastStoredMedia(input->url, static_cast<uint32_t>(trackId));
}

}  // namespace

std::string WhyPicturesCannotBeCopied(AVFormatContext* first, AVFormatContext* input) {
    AVStream* firstVideo = FirstVideo(first);
    AVStream* video = FirstVideo(input);
    // No pictures or another codec: the join refuses such an input when it compares the inputs.
    if (firstVideo == nullptr || video == nullptr) return {};
    if (firstVideo->codecpar->codec_id != video->codecpar->codec_id) return {};
    if (HidesPictures(video)) return "hides pictures by its edit list";
    if (!SameParameterSets(firstVideo->codecpar, video->codecpar)) return "is coded with other parameters";
    return {};
}

bool HidesAllOf(AVStream* stream) {
    const IndexedSamples_t samples = CountIndexed(stream);
    return samples.all > 0 && samples.hidden == samples.all;
}

const char* StreamAllHidden(AVFormatContext* input, int videoIndex, int audioIndex) {
    if (videoIndex >= 0 && HidesAllOf(input->streams[videoIndex])) return "pictures";
    if (audioIndex >= 0 && (HidesAllOf(input->streams[audioIndex]) || SoundEditStartsPastItsEnd(input, audioIndex)))
        return "sound";
    return nullptr;
}

bool IsCutShort(AVFormatContext* input, const std::string& path) {
    const int64_t fileBytes = input->pb != nullptr ? avio_size(input->pb) : -1;
    int64_t indexedBytes = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = input->streams[i];
        const int entries = avformat_index_get_entries_count(stream);
        for (int e = 0; e < entries; ++e) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream, e);
            if (entry == nullptr || entry->pos < 0 || entry->size <= 0) continue;
            int64_t entryEnd = 0;
            if (!AddStamps(entry->pos, entry->size, &entryEnd)) {
                // No file reaches that far: the index itself is damaged.
                LogPrint(1, QIV_HERE, "cannot read %s: its index places media at byte %lld\n", path.c_str(),
                         static_cast<long long>(entry->pos));
                return true;
            }
            indexedBytes = std::max(indexedBytes, entryEnd);
        }
    }
    if (fileBytes < 0 || indexedBytes <= fileBytes) return false;
    LogPrint(1, QIV_HERE, "cannot read %s: partial file (%lld of %lld bytes)\n", path.c_str(),
             static_cast<long long>(fileBytes), static_cast<long long>(indexedBytes));
    return true;
}
