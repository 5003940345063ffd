#pragma once
// The packets of a file as ffprobe lists them (ProbedPacket), read in this process: no program is
// started per file, so a test that looks at many files stays quick on a loaded machine.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/adler32.h>
}

#include <cstdio>
#include <string>
#include <vector>

#include "engine/decode/ffmpeg_handles.h"
#include "tests/engine/jobs/job_test_support.h"

namespace jobtest {

// Every packet of every stream in file order, with the Adler-32 of its data as `hash` (always
// given, also for packets with side data). Empty when the file cannot be opened.
inline std::vector<ProbedPacket> ReadPackets(const std::string& path) {
    std::vector<ProbedPacket> packets;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return packets;
    FormatContextPtr input(raw);
    PacketPtr packet = MakePacket();
    while (packet && av_read_frame(input.get(), packet.get()) >= 0) {
        ProbedPacket p;
        p.stream = packet->stream_index;
        p.pts = packet->pts;
        p.dts = packet->dts;
        p.duration = packet->duration;
        p.size = packet->size;
        p.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        p.discard = (packet->flags & AV_PKT_FLAG_DISCARD) != 0;
        char hash[16];
        std::snprintf(hash, sizeof hash, "%08lx",
                      static_cast<unsigned long>(av_adler32_update(1, packet->data, static_cast<size_t>(packet->size))));
        p.hash = hash;
        packets.push_back(p);
        av_packet_unref(packet.get());
    }
    return packets;
}

}  // namespace jobtest
