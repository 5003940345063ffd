#pragma once

struct AVFormatContext;
struct AVStream;

// Adds to `output` a stream that takes the packets of `input` as they are (trims and joins): the
// input's codec parameters and time base, the display matrix that tells players how to turn its
// pictures, and the sample-entry tag the output container should carry: HEVC keeps "hvc1"
// (parameter sets in the sample entry, which some players require) unless the source stream was
// tagged "hev1" or brings no parameter sets; every other codec gets the container's default tag.
// Null when the stream cannot be added.
AVStream* AddCopiedStream(AVFormatContext* output, const AVStream* input);

// Gives `output` the display matrix of `input`, when it has one. False when memory is short.
bool CopyDisplayMatrix(AVStream* output, const AVStream* input);
