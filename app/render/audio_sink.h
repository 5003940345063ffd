#pragma once
#include <cstdint>

// Where the frame path hands the sound of a decoded frame: the playback's PCM player implements it.
// Called on the producer's thread; PushBuffer may block until the player has room.
class IAudioSink {
public:
    virtual ~IAudioSink() = default;
    // bytes: interleaved 16-bit samples of GetChannels() channels, copied by the sink.
    virtual void PushBuffer(const uint8_t* data, uint32_t bytes) = 0;
    // Channels of the sound the sink was opened for (the engine writes as many as the source has).
    virtual int32_t GetChannels() const = 0;
};
