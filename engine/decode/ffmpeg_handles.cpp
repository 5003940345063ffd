/*
 * Ties each FFmpeg handle type to the library call that frees it, and makes packets and frames
 * that are owned from the start.
 */
#include "engine/decode/ffmpeg_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// The calls that take the address of the pointer set only this local copy to null; unique_ptr runs
// a deleter only for a handle that is not null.
void FormatContextDeleter::operator()(AVFormatContext* context) const noexcept { avformat_close_input(&context); }
void CodecContextDeleter::operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
void PacketDeleter::operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
void FrameDeleter::operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
void SwsContextDeleter::operator()(SwsContext* context) const noexcept { sws_freeContext(context); }

PacketPtr MakePacket() { return PacketPtr(av_packet_alloc()); }
FramePtr MakeFrame() { return FramePtr(av_frame_alloc()); }
FramePtr CloneFrame(const AVFrame* frame) { return FramePtr(av_frame_clone(frame)); }
