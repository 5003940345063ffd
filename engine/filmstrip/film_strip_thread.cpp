/*
 * Runs a message loop that turns pipe requests into short runs of thumbnails for two rows. A
 * request handler clears its row in the cache, positions the decoder and sets the row's counters;
 * decodeNextThumbnail then advances each busy row by one picture per FS_CONTINUE and posts the
 * next step while work is left. addToCacheManager scales a picture, stores it under m_nextFrame
 * and announces it. A finished notice flushes the row's codec and sets m_bNeedSeek, which
 * onNextChunk checks before it reads on. The rows have no lock, so only this thread may touch them
 * while it runs.
 */
#include "engine/filmstrip/film_strip_thread.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "platform/base/event.h"

namespace {

// At least three characters ending in "mp4", without regard to case.
bool IsMoviePath(const char16_t* field) {
    // Bounded by the field's size, so a path that fills it without a NUL is not read past its end.
    size_t length = 0;
    while (length < kPipePathChars && field[length] != u'\0') ++length;
    // Keeps the tail's start inside the field. No dot is required: "clip.MP4" passes, and so does
    // the bare text "mp4".
    if (length < 3) return false;
    const std::u16string_view tail(field + length - 3, 3);
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return lower(tail[0]) == u'm' && lower(tail[1]) == u'p' && tail[2] == u'4';
}

// Copies the path out of the fixed-size field, with the same bound as IsMoviePath for a field that
// has no NUL.
std::u16string PathField(const char16_t* field) {
    size_t length = 0;
    while (length < kPipePathChars && field[length] != u'\0') ++length;
    return std::u16string(field, length);
}

}  // namespace

// The cache is created here, before the thread runs, so the handlers use it without a check. A
// null sink is accepted: sendRecord then returns false and thumbnails still reach the cache.
CFilmStripThread::CFilmStripThread(CThreadBase* replySink, uint32_t processId)
    : CThreadBase("FilmStrip"), m_pPipeWrite(replySink), m_pCacheManager(CCacheManager::Create(processId)) {}

// Stop comes first because the thread uses the rows released below. It cannot be left to the base
// class, whose destructor runs only after this class's members are gone.
CFilmStripThread::~CFilmStripThread() {
    Stop();
    freeFrames();
    closeRows();
}

uint32_t CFilmStripThread::threadProc(void*) {
    m_bAccept = true;
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0, lParam = 0;
        GetMsg(&message, &wParam, &lParam);
        if (message == WM_QUIT) break;
        if (message == FS_CONTINUE) {
            // Cleared before the step, not after: decodeNextThumbnail calls postContinue, which
            // would post nothing while the flag is set, and the chunk would stall.
            m_bContinuePending = false;
            decodeNextThumbnail();
        } else if (message == ENG_REQUEST) {
            // Takes over the sender's heap record. It is freed at the end of this branch, before
            // the sender's event is signalled, so the sender must not use it after the wait.
            std::unique_ptr<PipeMsg_t> request(reinterpret_cast<PipeMsg_t*>(wParam));
            if (request) onRequest(*request);
        }
        platform::SignalMessageEvent(lParam);
    }
    return 0;
}

void CFilmStripThread::onRequest(const PipeMsg_t& request) {
    switch (request.id) {
    case STITCH_SET_INPUT_FILES: {
        const StitchInputs_t* inputs = PipeBody<StitchInputs_t>(&request);
        // Both paths must pass. Otherwise nothing is opened or answered here, and seek and chunk
        // requests are dropped until a later pair passes; STITCH_CLEAN is carried out regardless.
        m_bAccept = IsMoviePath(inputs->path0) && IsMoviePath(inputs->path1);
        if (m_bAccept) onSetInputFile(request.seq, *inputs);
        break;
    }
    case FS_SEEK_TIME:
        if (m_bAccept) onSeekTime(request.seq, *PipeBody<FsSeekTime_t>(&request));
        break;
    case FS_NEXT_CHUNK:
        if (m_bAccept) onNextChunk(*PipeBody<FsChunk_t>(&request));
        break;
    case FS_PREV_CHUNK:
        if (m_bAccept) onPrevChunk(*PipeBody<FsChunk_t>(&request));
        break;
    case STITCH_CLEAN:
        onClean();
        break;
    default:
        break;
    }
}

// An FS_CONTINUE may still be queued when this returns. It does no harm, because
// decodeNextThumbnail finds m_remaining at 0 in both rows and posts nothing more. freeFrames goes
// before closeRows since it still flushes the codecs.
void CFilmStripThread::onClean() {
    m_pCacheManager->ClearRow(-1);
    freeFrames();
    closeRows();
}

// Checks the row number too, so it can be asked about any value. The frame alone proves nothing,
// as allocFrames makes it before the decoder is opened.
bool CFilmStripThread::rowIsOpen(int row) {
    if (row < 0 || row > 1) return false;
    FilmStripRow_t& record = m_rows[row];
    return record.m_pFrame != nullptr && record.m_decoder.GetCodecContext() != nullptr;
}

// Puts the rows back to their idle state. m_prevStop can keep its old value because it is read
// only while m_bPrevChunk is set.
void CFilmStripThread::closeRows() {
    for (FilmStripRow_t& record : m_rows) {
        record.m_decoder.Close();
        record.m_remaining = 0;
        record.m_added = 0;
        record.m_nextFrame = -1;
        record.m_bPrevChunk = false;
        record.m_bNeedSeek = false;
    }
}

void CFilmStripThread::postContinue() {
    // One step in the queue at a time, however many requests started chunks meanwhile.
    if (!m_bContinuePending) m_bContinuePending = PostMsg(FS_CONTINUE, 0);
}

// Sends a zeroed heap record with `body` copied in, cut to the record's body size if longer. A
// null `body` leaves the body all zero. Ownership passes to the sink only when SendMsg succeeds,
// hence the release after it.
bool CFilmStripThread::sendRecord(int32_t id, int32_t sequence, const void* body, size_t bytes) {
    if (m_pPipeWrite == nullptr) return false;
    auto record = std::make_unique<PipeMsg_t>();
    std::memset(record.get(), 0, sizeof(PipeMsg_t));
    record->id = id;
    record->seq = sequence;
    if (body != nullptr) std::memcpy(record->body, body, std::min(bytes, kPipeMsgBodyBytes));
    record->status = 1;
    // A record the sink refused (its thread has ended) stays ours and is freed here.
    if (!m_pPipeWrite->SendMsg(ENG_REPLY, reinterpret_cast<uintptr_t>(record.get()))) return false;
    record.release();
    return true;
}

// Gives both rows a frame, a thumbnail and its pixels, or neither. Running out of memory is
// logged, not thrown; onSetInputFile notices it by the missing frame of row 0, which is enough
// because freeFrames empties both rows.
void CFilmStripThread::allocFrames() {
    freeFrames();
    for (FilmStripRow_t& record : m_rows) {
        record.m_pFrame = MakeFrame();
        record.m_pThumb = MakeFrame();
        record.m_pThumbBuf.reset(new (std::nothrow) uint8_t[kCacheSlotBytes]);
        if (!record.m_pFrame || !record.m_pThumb || !record.m_pThumbBuf) {
            freeFrames();
            LogException(SetException(QIV_HERE, E_OUTOFMEMORY));
            return;
        }
        std::memset(record.m_pThumbBuf.get(), 0, kCacheSlotBytes);
        AVFrame* thumb = record.m_pThumb.get();
        thumb->format = AV_PIX_FMT_BGRA;
        thumb->width = kCacheThumbWidth;
        thumb->height = kCacheThumbHeight;
        // Points the thumbnail at m_pThumbBuf without owning it. With alignment 1 a line is 120 x
        // 4 = 480 bytes and the picture 57600, with no padding, so what sws_scale writes is what
        // AddEntry is handed.
        av_image_fill_arrays(thumb->data, thumb->linesize, record.m_pThumbBuf.get(), AV_PIX_FMT_BGRA,
                             kCacheThumbWidth, kCacheThumbHeight, 1);
    }
}

void CFilmStripThread::freeFrames() {
    for (FilmStripRow_t& record : m_rows) {
        record.m_pFrame.reset();
        record.m_pThumb.reset();
        record.m_pThumbBuf.reset();
        record.m_pScaler.reset();
        // Runs for rows whose decoder was never opened as well, since allocFrames starts with
        // freeFrames. m_bNeedSeek is not set here: the callers go on to close the decoder or to
        // open an input and seek.
        record.m_decoder.FlushCodec();
    }
}

// Replaces both inputs and starts a chunk at frame 0 in each row. The reply goes out whether or
// not the files opened, and ahead of the first thumbnail notice.
void CFilmStripThread::onSetInputFile(int32_t sequence, const StitchInputs_t& inputs) {
    allocFrames();
    bool opened = false;
    try {
        if (!m_rows[0].m_pFrame) throw SetException(QIV_HERE, E_OUTOFMEMORY);
        if (!m_rows[0].m_decoder.Open(PathField(inputs.path0), kDecoderThreads)) throw SetException(QIV_HERE, 0);
        if (!m_rows[1].m_decoder.Open(PathField(inputs.path1), kDecoderThreads)) throw SetException(QIV_HERE, 1);
        opened = true;
    } catch (const CQivException& e) {
        LogException(e);
        // A half-opened pair would give one strip of thumbnails: neither row is usable.
        m_pCacheManager->ClearRow(-1);
        freeFrames();
        closeRows();
    }
    sendRecord(FS_SET_INPUT_FILES, sequence, nullptr, 0);
    if (!opened) return;

    for (int row = 0; row < 2; ++row) {
        FilmStripRow_t& record = m_rows[row];
        // Each row has its own try, so a failure in the first still lets the second start. At 30
        // frames per second one thumbnail is added here and 29 are left to FS_CONTINUE.
        try {
            const int64_t stamp = seek(row, 0);
            addToCacheManager(row, record, stamp);
            if (--record.m_remaining == 0) sendFrameNotify(1, 0, row, 0);
        } catch (const CQivException& e) {
            LogException(e);
            record.m_remaining = 0;
        }
    }
    if (m_rows[0].m_remaining > 0 || m_rows[1].m_remaining > 0) postContinue();
}

// A rate of 30000/1001 gives 29 and 1/2 gives 0, raised to 1. An unknown rate also gives 1, so a
// chunk has at least one thumbnail.
int32_t CFilmStripThread::getChunkLength(CFrameDecoder& decoder) {
    const Rational64_t rate = decoder.GetFrameRate();
    if (rate.num <= 0 || rate.den <= 0) return 1;
    return static_cast<int32_t>(std::clamp<int64_t>(rate.num / rate.den, 1, INT32_MAX));
}

// Only decodes the first picture into m_pFrame. The caller must add it with addToCacheManager and
// take one off m_remaining, since the count set here includes it.
int64_t CFilmStripThread::seek(int row, int64_t index) {
    FilmStripRow_t& record = m_rows[row];
    if (!record.m_pFrame) throw SetException(QIV_HERE, E_POINTER);
    m_pCacheManager->ClearRow(row);
    record.m_remaining = getChunkLength(record.m_decoder);
    record.m_added = 0;
    record.m_nextFrame = index;
    record.m_bPrevChunk = false;
    FramePts_t stamp;
    if (!record.m_decoder.SeekExactFrame(index, record.m_pFrame.get(), nullptr, &stamp)) {
        // Leaves the row idle, so a step already queued for the other row does not read from a
        // decoder that failed to reach its place.
        record.m_remaining = 0;
        throw SetException(QIV_HERE, index);
    }
    record.m_bNeedSeek = false;
    return stamp.pts;
}

// Needs m_nextFrame to be the index of the picture now in m_pFrame, as it becomes the cache key.
// The caller counts down m_remaining.
int CFilmStripThread::addToCacheManager(int row, FilmStripRow_t& record, int64_t value) {
    const AVFrame* picture = record.m_pFrame.get();
    if (!picture || !record.m_pThumb || picture->width <= 0 || picture->height <= 0) return -1;
    // The picture's own size and layout, which a stream may change midway.
    record.m_pScaler.reset(sws_getCachedContext(record.m_pScaler.release(), picture->width, picture->height,
                                                static_cast<AVPixelFormat>(picture->format), kCacheThumbWidth,
                                                kCacheThumbHeight, AV_PIX_FMT_BGRA, 0, nullptr, nullptr, nullptr));
    // sws_getCachedContext returns the old context or frees it and makes another, which is why the
    // handle gave it up with release.
    if (!record.m_pScaler) throw SetException(QIV_HERE, E_FAIL);
    const int lines = sws_scale(record.m_pScaler.get(), picture->data, picture->linesize, 0, picture->height,
                                record.m_pThumb->data, record.m_pThumb->linesize);
    if (lines <= 0) throw SetException(QIV_HERE, lines);

    // Advanced only once scaling has worked, so a throw above leaves the index on the picture that
    // was not stored.
    const int64_t key = record.m_nextFrame++;
    // A full row keeps its thumbnails; the notice and the counters still go on.
    m_pCacheManager->AddEntry(row, key, record.m_pThumbBuf.get(), value);
    // Sends the count before it is raised, so the chunk's first thumbnail is announced as 0.
    sendFrameNotify(0, 0, row, record.m_added);
    ++record.m_added;
    return 0;
}

// Gives each busy row one picture, so neither waits for the other's whole chunk. A failure or an
// end stops only its own row, and one FS_CONTINUE is posted for whatever is left.
void CFilmStripThread::decodeNextThumbnail() {
    for (int row = 0; row < 2; ++row) {
        FilmStripRow_t& record = m_rows[row];
        if (record.m_remaining <= 0 || !record.m_pFrame) continue;
        try {
            int64_t stamp = 0;
            bool end = false;
            if (!record.m_decoder.ReadNextFrame(record.m_pFrame.get(), &stamp, &end, nullptr)) {
                // A picture that cannot be decoded ends the chunk rather than stepping for ever.
                record.m_remaining = 0;
                sendFrameNotify(1, 0, row, 0);
                continue;
            }
            if (end) {
                record.m_remaining = 0;
                // No valid index equals -1, so a following FS_NEXT_CHUNK for a real frame seeks
                // instead of reading on past the end.
                record.m_nextFrame = -1;
                sendFrameNotify(1, 1, row, 0);
                continue;
            }
            --record.m_remaining;
            // Tested before adding, so the frame the request named is decoded but not stored. With
            // a stop of 100, keys 70 to 99 are added, and the read that finds m_nextFrame at 100
            // ends the chunk.
            if (record.m_bPrevChunk && record.m_nextFrame >= record.m_prevStop) {
                record.m_bPrevChunk = false;
                record.m_remaining = 0;
                sendFrameNotify(1, 0, row, 0);
                continue;
            }
            addToCacheManager(row, record, stamp);
            if (record.m_remaining == 0) sendFrameNotify(1, 0, row, 0);
        } catch (const CQivException& e) {
            LogException(e);
            record.m_remaining = 0;
        }
    }
    if (m_rows[0].m_remaining > 0 || m_rows[1].m_remaining > 0) postContinue();
}

void CFilmStripThread::onSeekTime(int32_t sequence, const FsSeekTime_t& request) {
    try {
        if (request.row < 0 || request.row > 1) throw SetException(QIV_HERE, request.row);
        if (!rowIsOpen(request.row)) return;
        FilmStripRow_t& record = m_rows[request.row];
        const int64_t frames = record.m_decoder.GetFrameCount();
        int64_t target = 0;
        // A zero denominator, an unknown frame count or a negative position leaves the target at
        // frame 0. With 301 frames, a position of 1/2 gives 300 x 0.5 = frame 150.
        if (request.position.den != 0 && frames > 0) {
            const double fraction =
                static_cast<double>(request.position.num) / static_cast<double>(request.position.den);
            // Past the end (or a fraction over 1) means the last frame.
            if (fraction > 0.0) target = fraction >= 1.0 ? frames - 1 : static_cast<int64_t>((frames - 1) * fraction);
        }
        const int64_t stamp = seek(request.row, target);
        // Built before addToCacheManager, which advances m_nextFrame: the answer must carry the
        // frame the seek landed on, and it goes out before that frame's notice.
        const FsSeekTimeResult_t answer{request.row, 0, record.m_nextFrame};
        sendRecord(FS_SEEK_TIME, sequence, &answer, sizeof answer);
        addToCacheManager(request.row, record, stamp);
        if (--record.m_remaining > 0) postContinue();
    } catch (const CQivException& e) {
        LogException(e);
    }
}

// Chooses between three starts. An index other than m_nextFrame needs a seek; a matching index
// after a flush needs a seek back to the same place; a matching index in an unfinished chunk needs
// none, as the decoder already stands there.
void CFilmStripThread::onNextChunk(const FsChunk_t& request) {
    try {
        if (request.row < 0 || request.row > 1) throw SetException(QIV_HERE, request.row);
        if (!rowIsOpen(request.row)) return;
        FilmStripRow_t& record = m_rows[request.row];
        m_pCacheManager->ClearRow(request.row);
        record.m_remaining = getChunkLength(record.m_decoder);
        record.m_added = 0;
        record.m_bPrevChunk = false;
        if (record.m_nextFrame != request.frameIndex) {
            // The picture at the index asked for is not added: the chunk starts after it.
            record.m_nextFrame = request.frameIndex;
            if (!record.m_decoder.SeekExactFrame(request.frameIndex, record.m_pFrame.get(), nullptr, nullptr)) {
                record.m_remaining = 0;
                throw SetException(QIV_HERE, request.frameIndex);
            }
            record.m_bNeedSeek = false;
            // Steps over the picture just decoded. Asked for 50 while m_nextFrame is 80, a
            // 30-frame chunk gets keys 51 to 80, all from FS_CONTINUE steps.
            ++record.m_nextFrame;
        } else if (record.m_bNeedSeek) {
            // The chunk continues at m_nextFrame, but the codec was flushed since: go there again
            // and add that picture as reading on would have.
            const int64_t frames = record.m_decoder.GetFrameCount();
            // Indices start at 0, so in a 300-frame file an index of 300 is already past the last
            // frame, 299. The test is skipped when the count is unknown.
            if (frames > 0 && request.frameIndex >= frames) {
                // The last chunk ended on the last frame: reading on would have met the end.
                record.m_remaining = 0;
                record.m_nextFrame = -1;
                sendFrameNotify(1, 1, request.row, 0);
                return;
            }
            FramePts_t stamp;
            if (!record.m_decoder.SeekExactFrame(request.frameIndex, record.m_pFrame.get(), nullptr, &stamp)) {
                record.m_remaining = 0;
                throw SetException(QIV_HERE, request.frameIndex);
            }
            record.m_bNeedSeek = false;
            // This picture is part of the chunk, unlike in the branch above: asked for 80 at 30
            // frames per second, the keys run from 80 to 109.
            addToCacheManager(request.row, record, stamp.pts);
            if (--record.m_remaining == 0) sendFrameNotify(1, 0, request.row, 0);
        }
        if (record.m_remaining > 0) postContinue();
    } catch (const CQivException& e) {
        LogException(e);
    }
}

// Fills the row with up to 30 frames that lie before the one asked for, by seeking back and
// reading forward. The stop index normally ends it; kPrevChunkBudget is only an upper limit on the
// reads.
void CFilmStripThread::onPrevChunk(const FsChunk_t& request) {
    try {
        if (request.row < 0 || request.row > 1) throw SetException(QIV_HERE, request.row);
        if (!rowIsOpen(request.row)) return;
        FilmStripRow_t& record = m_rows[request.row];
        m_pCacheManager->ClearRow(request.row);
        record.m_remaining = kPrevChunkBudget;
        record.m_added = 0;
        record.m_bPrevChunk = false;
        if (request.frameIndex <= 0) {
            // Nothing lies before the first frame; the chunk is over before it began.
            record.m_remaining = 0;
            sendFrameNotify(1, 1, request.row, 0);
            return;
        }
        // An index of 100 starts at 70. An index of 10 would start at -20, so it starts at 0 and
        // gives keys 0 to 9.
        const int64_t start = std::max<int64_t>(request.frameIndex - kPrevChunkFrames, 0);
        record.m_nextFrame = start;
        FramePts_t stamp;
        if (!record.m_decoder.SeekExactFrame(start, record.m_pFrame.get(), nullptr, &stamp)) {
            record.m_remaining = 0;
            throw SetException(QIV_HERE, start);
        }
        record.m_bNeedSeek = false;
        // Set only after the seek has worked, together with the stop index that
        // decodeNextThumbnail compares with.
        record.m_bPrevChunk = true;
        record.m_prevStop = request.frameIndex;
        addToCacheManager(request.row, record, stamp.pts);
        postContinue();
    } catch (const CQivException& e) {
        LogException(e);
    }
}

// Announces one thumbnail, or the end of a chunk when `finished` is set. An end of file without
// `finished` is logged and not sent. The sequence is 0 because a notice answers no particular
// request.
void CFilmStripThread::sendFrameNotify(int32_t finished, int32_t endOfFile, int row, int32_t count) {
    try {
        if (endOfFile != 0 && finished == 0) throw SetException(QIV_HERE, endOfFile);
        const FsFrameNotify_t notice{finished, endOfFile, row, count};
        if (finished != 0 && row >= 0 && row <= 1) {
            // Only the finished row: the other may be in the middle of its own chunk.
            m_rows[row].m_decoder.FlushCodec();
            // The flush drops pictures the codec was holding, so reading on would skip frames and
            // store later ones under the wrong keys.
            m_rows[row].m_bNeedSeek = true;
        }
        sendRecord(FS_FRAME_NOTIFY, 0, &notice, sizeof notice);
    } catch (const CQivException& e) {
        LogException(e);
    }
}
