/*
 * Decodes one picture from an image file and hands the frame to the caller, or null on any
 * failure. The file is opened with the image2 demuxer, a decoder is set up for its best video
 * stream, and packets are fed until the first frame comes out. If the input ends first, the
 * decoder is flushed and asked once more.
 */
#include "engine/jobs/picture_reader.h"

#include "engine/decode/input_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

FramePtr ReadPicture(const std::string& utf8Path) {
    AVDictionary* options = nullptr;
    // A file named "img%03d.jpg" is one picture, not a numbered series.
    av_dict_set(&options, "pattern_type", "none", 0);
    AVFormatContext* raw = nullptr;
    const int opened = OpenInputFile(&raw, utf8Path, av_find_input_format("image2"), &options);
    // Freed before the result is checked, so a failed open does not leak the options.
    av_dict_free(&options);
    if (opened < 0) return nullptr;
    // From here on input owns the context and raw is only a shorthand, so the early returns need
    // no cleanup.
    FormatContextPtr input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return nullptr;
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return nullptr;
    const AVCodec* codec = avcodec_find_decoder(raw->streams[index]->codecpar->codec_id);
    if (codec == nullptr) return nullptr;
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), raw->streams[index]->codecpar) < 0) return nullptr;
    // A damaged picture (cut short, its data missing) is refused rather than filled with grey: the
    // decoder would otherwise hand over what it made of the rest.
    decoder->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
    PacketPtr packet = MakePacket();
    FramePtr frame = MakeFrame();
    if (!packet || !frame) return nullptr;
    bool flushed = false;
    while (!flushed) {
        const int read = av_read_frame(raw, packet.get());
        if (read < 0) {
            flushed = true;
            // A decoder that delays its output gives the picture only after this null packet; the
            // receive below still runs once before the loop ends.
            avcodec_send_packet(decoder.get(), nullptr);
        } else if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        } else {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) return nullptr;
        }
        const int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) return frame->width > 0 && frame->height > 0 ? std::move(frame) : nullptr;
        if (received != AVERROR(EAGAIN)) return nullptr;
    }
    return nullptr;
}
