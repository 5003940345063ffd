#include "engine/jobs/input_checks.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

bool IsCutShort(AVFormatContext* input, const std::string& path) {
    const int64_t fileBytes = input->pb != nullptr ? avio_size(input->pb) : -1;
    int64_t indexedBytes = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = input->streams[i];
        const int entries = avformat_index_get_entries_count(stream);
        for (int e = 0; e < entries; ++e) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream, e);
            if (entry != nullptr && entry->pos >= 0 && entry->size > 0) {
                indexedBytes = std::max<int64_t>(indexedBytes, entry->pos + entry->size);
            }
        }
    }
    if (fileBytes < 0 || indexedBytes <= fileBytes) return false;
    LogPrint(1, QIV_HERE, "cannot read %s: partial file (%lld of %lld bytes)\n", path.c_str(),
             static_cast<long long>(fileBytes), static_cast<long long>(indexedBytes));
    return true;
}
