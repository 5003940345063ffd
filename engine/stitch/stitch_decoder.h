#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ipc/frm_hdr.h"
#include "common/ipc/pipe_msg.h"
#include "engine/decode/av_packet_queue.h"
#include "engine/decode/stream_facts.h"
#include "engine/stitch/stitch_input.h"

class CDecodeMBQ;
struct AVFrame;

// The stitch pair: two lens recordings (square pictures) decoded in step, each from its own start
// offset, every frame pair put side by side into one Decode queue item: plane 0 of the item has
// the pair's rows input 0 then input 1 (pitch 2w), planes 1 and 2 likewise (pitch w). Kinds:
// 1 YUV420P, 2 YUVJ420P, 3 YUVJ422P; a pair whose pictures differ in size has the larger one scaled
// to the smaller's size, and one whose pictures differ only in layout has input 1 converted to
// input 0's, so the two halves of an item always share one layout.
//
// Everything runs on the caller's thread (the command thread). Failures are logged and answered
// with false; the decoder stays usable.
class CStitchDecoder {
public:
    static constexpr int kEnqueueWaitCount = 300;  // pauses of 33 ms for a free Decode item

    // decodeQueue: where pairs go; audioQueue: where the chosen input's sound packets go. Both
    // borrowed; they must outlive this object.
    CStitchDecoder(CDecodeMBQ* decodeQueue, CAVPacketQueue* audioQueue);
    virtual ~CStitchDecoder();
    CStitchDecoder(const CStitchDecoder&) = delete;
    CStitchDecoder& operator=(const CStitchDecoder&) = delete;

    // Opens both inputs and resets their offsets. Two movies ("mp4") or two stills; a movie with a
    // still is refused, and so is an input that cannot be opened or whose picture is not square.
    virtual bool SetInputFiles(std::u16string_view path0, std::u16string_view path1);
    // Decodes the next picture of each input and queues the pair (time = input 0's stamp in its
    // stream's time base). At either input's end: *outEnd = 1, true, nothing queued. False for stills.
    virtual bool DecodeNextPair(int32_t* outEnd, FrmHdr_t* outHeader);
    // Seeks both inputs to their offset + ceil((n - 1) x fraction), n the shorter remaining frame
    // count, and queues that pair (time -1). fraction is clamped to [0, 1]. The sound input's
    // packets read from its landing key frame on go to the sound queue.
    virtual bool SeekFrames(double fraction, FrmHdr_t* outHeader);
    // The frame an input was sought to last (SeekFrames); 0 before any seek.
    int64_t SoughtFrame(int input) const { return isValidIndex(input) ? m_soughtFrame[input] : 0; }
    // An input's decoder; null for an input other than 0 and 1.
    CFrameDecoder* Decoder(int input) { return isValidIndex(input) ? &m_input[input].m_decoder : nullptr; }
    // Per input, as a fraction of its frame count: den 0 keeps the offset, num < 1 resets it,
    // else the offset is ceil(num x frames / den) (at most the frame count). True (nothing for stills).
    virtual bool SetStartOffset(const Fraction64_t& offset0, const Fraction64_t& offset1);
    virtual void SetAudioInput(int32_t input);  // -1: no sound is collected
    int32_t GetAudioInput() const { return m_audioInput; }
    // Frame count of an input, minus its start offset when asked; 1 for stills, 0 for a bad input.
    virtual int64_t GetFrameCount(int input, bool excludeOffset);
    virtual const char16_t* GetPath(int input);  // null for an input other than 0 and 1
    virtual void GetFrameRate(Rational64_t* out, int input);  // {0, 1} for a bad input
    virtual int32_t GetAudioRate(int input);   // 0 without sound or for a bad input
    virtual int32_t IsAudioStereo(int input);  // 0 without sound or for a bad input
    virtual bool HasAudio();                   // both inputs have sound
    virtual bool GetStartOffset(int input, Fraction64_t* out);
    // outFrames {offset frame, frame count}; outStamp {offset in the input's ticks, time-base den}.
    virtual bool GetStartOffsetFrames(int input, Fraction64_t* outFrames, Fraction64_t* outStamp);
    // Measures by the sound, from both files' start, how many frames input 0 started before
    // input 1 (negative: input 1 before input 0). False when either has no sound.
    virtual bool AudioSync(int64_t* outOffset);
    virtual void CloseFiles();

    bool IsMovies() const { return m_bMovies != 0; }

protected:
    virtual bool isValidIndex(int input) const;
    virtual bool setFile(int input, std::u16string_view path);
    virtual bool initFrameRGB(StitchInput_t& input, int width, int height);
    // Puts the pair into one Decode item. An item too small for the pair is given back unused
    // (true); false for a layout other than the three kinds or a failed scaling or wait.
    virtual bool enQueEncodeSrc(AVFrame* pair[2], int64_t ptsValue, FrmHdr_t* outHeader);
    virtual void freeInputs();

private:
    int64_t frameIndexOf(const AVFrame* picture);
    bool readStill(int input, AVFrame* picture);

    int32_t m_bMovies = 1;
    StitchInput_t m_input[2];
    CDecodeMBQ* m_pDecodeQueue;
    CAVPacketQueue* m_pAudioQueue;
    int32_t m_audioInput = -1;
    FramePtr m_pPair[2];  // the pictures of the pair being built
    int64_t m_soughtFrame[2] = {0, 0};
};
