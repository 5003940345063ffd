#pragma once
#include <cstdint>
#include <memory>

#include "common/base/thread_base.h"
#include "common/ipc/cache_manager.h"
#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_msg.h"
#include "engine/filmstrip/film_strip_row.h"
#include "platform/base/win_defs.h"

// The film-strip thread "FilmStrip": decodes 120 x 120 BGRA thumbnails of the two lens recordings
// of a stitch job into the two rows of the thumbnail cache ("OSCMFM%08X", created here for the
// main program's process identifier) and announces each with FS_FRAME_NOTIFY.
//
// Messages: ENG_REQUEST (WM_APP+1, wParam a heap PipeMsg_t that this thread frees, lParam the
// sender's event) for every pipe request; it acts on STITCH_SET_INPUT_FILES, FS_SEEK_TIME,
// FS_NEXT_CHUNK, FS_PREV_CHUNK and STITCH_CLEAN and ignores the rest. A chunk (about one second of
// frames) is decoded one thumbnail per row per FS_CONTINUE (WM_APP+2) that the thread posts to
// itself, so requests are seen between thumbnails. Records go to the reply sink ("PipeWrite") as
// ENG_REPLY (WM_APP+1, a heap PipeMsg_t the sink frees) with SendMsg.
//
// After a finished notice only the finished row's codec is flushed; that row seeks again before
// it decodes further, so thumbnail keys always name the frame they show.
class CFilmStripThread : public CThreadBase {
public:
    static constexpr uint32_t ENG_REQUEST = WM_APP + 1;
    static constexpr uint32_t ENG_REPLY = WM_APP + 1;
    static constexpr uint32_t FS_CONTINUE = WM_APP + 2;
    static constexpr int kDecoderThreads = 4;
    static constexpr int32_t kPrevChunkFrames = 30;   // a backward chunk ends at the frame asked for
    static constexpr int32_t kPrevChunkBudget = 120;

    // replySink: the "PipeWrite" thread, borrowed, must outlive this object. processId: the main
    // program's, names the cache. Call Start(nullptr) to run.
    CFilmStripThread(CThreadBase* replySink, uint32_t processId);
    ~CFilmStripThread() override;

    // The cache this thread writes (for the engine's owner and tests); never null.
    CCacheManager* GetCacheManager() const { return m_pCacheManager.get(); }

protected:
    uint32_t threadProc(void* parameter) override;

    // Scales the row's picture into its thumbnail and adds it to the cache under m_nextFrame;
    // -1 when the row has no picture, else 0. Throws the error record on a scaler failure.
    virtual int addToCacheManager(int row, FilmStripRow_t& record, int64_t value);
    virtual void onSetInputFile(int32_t sequence, const StitchInputs_t& inputs);
    virtual void onSeekTime(int32_t sequence, const FsSeekTime_t& request);
    virtual void onNextChunk(const FsChunk_t& request);
    virtual void onPrevChunk(const FsChunk_t& request);
    virtual void decodeNextThumbnail();
    // Thumbnails in a chunk: the video's frame rate rounded down, at least 1.
    virtual int32_t getChunkLength(CFrameDecoder& decoder);
    // Starts a chunk at `index`: clears the row, seeks exactly; returns the picture's stamp.
    virtual int64_t seek(int row, int64_t index);
    virtual void sendFrameNotify(int32_t finished, int32_t endOfFile, int row, int32_t count);
    virtual void allocFrames();
    virtual void freeFrames();

private:
    void onRequest(const PipeMsg_t& request);
    void onClean();
    bool rowIsOpen(int row);
    void closeRows();
    void postContinue();
    bool sendRecord(int32_t id, int32_t sequence, const void* body, size_t bytes);

    CThreadBase* m_pPipeWrite;
    FilmStripRow_t m_rows[2];
    std::unique_ptr<CCacheManager> m_pCacheManager;
    bool m_bAccept = true;  // film-strip requests accepted (the last inputs were movies)
    bool m_bContinuePending = false;  // an FS_CONTINUE is in the queue
};
