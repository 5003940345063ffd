#pragma once
#include <memory>

// Owners of the FFmpeg handles the engine's decoders hold. The FFmpeg headers stay inside the
// decoder sources; users of these owners only need the forward declarations below.
struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;

struct FormatContextDeleter { void operator()(AVFormatContext* context) const noexcept; };  // closes the input
struct CodecContextDeleter { void operator()(AVCodecContext* context) const noexcept; };
struct PacketDeleter { void operator()(AVPacket* packet) const noexcept; };  // frees its data too
struct FrameDeleter { void operator()(AVFrame* frame) const noexcept; };     // unreferences its buffers
struct SwsContextDeleter { void operator()(SwsContext* context) const noexcept; };

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

// Fresh, empty packet and frame; null when memory is short.
PacketPtr MakePacket();
FramePtr MakeFrame();
// A new reference to the same frame data; null on failure.
FramePtr CloneFrame(const AVFrame* frame);
