#pragma once
// What a trim or a join can tell of an input from its header and index before copying it.
#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVStream;

// Why the pictures of `input`, a later input of a join whose first input is `first`, cannot be
// copied behind the first input's in one MP4 track; empty when they can. Both are open; their first
// video streams are compared. An MP4 track has one edit list, which can only hide pictures at its
// start, and one sample entry, which holds the parameter sets (SPS, PPS, VPS) of the whole track:
// - an input that hides pictures of its own (an edit list that starts after its first key frame,
//   as a cut without re-encoding makes) would show them in the join;
// - an input whose parameter sets differ from the first input's (another encoder, other settings)
//   does not decode with the first input's.
std::string WhyPicturesCannotBeCopied(AVFormatContext* first, AVFormatContext* input);

// True when the demuxer's index holds samples of `stream` (of an open input) and its edit list hides
// every one of them: the movie shows none of the stream's pictures, or none of its stored sound, as
// a damaged or crafted edit list that starts past the end of its track makes it. A cut made
// without re-encoding hides only the pictures before its first shown one, and the AAC encoder's
// priming is only the start of the sound. A stream whose index holds nothing yet (a fragmented MP4
// indexes its fragments as it reads them; a track without samples) is not judged here.
bool HidesAllOf(AVStream* stream);
// "pictures" or "sound" when the stream at videoIndex or audioIndex of `input` (-1: none) is all
// hidden (HidesAllOf), or, for the sound of an MP4, when its edit list starts at or past the end of
// the sound it stores (EditsStartPastStoredMedia), for the log line of the job that refuses it;
// null when neither is.
const char* StreamAllHidden(AVFormatContext* input, int videoIndex, int audioIndex);

// True when `input` (open, at `path`) ends before the media its index places, as a copy or download
// cut short does, or its index places media beyond any file; logged as a read error naming the file. Its demuxer reports the cut as the end of
// the movie, so readers that get to the end ask here before they take it as one.
bool IsCutShort(AVFormatContext* input, const std::string& path);
