#pragma once
// The worker that makes the thumbnails of local files for the Playback browser ("ThumbThread"):
// one request at a time, in the order posted. A movie's picture is its first frame, which the
// media engine decodes into the "1stFrame" queue; a JPEG photo is decoded here. The picture is
// scaled to fit the requested size and handed, with a new file record, to the requester's
// callback on this thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/camera/file_info.h"
#include "app/pipe/pipe_accessor.h"
#include "common/base/thread_base.h"
#include "common/ipc/first_frame_mbq.h"
#include "platform/base/event.h"
#include "ui/ui_types.h"

// Called on the worker thread; the record and the thumbnail (null when none could be made) become
// the receiver's. It must only copy or post.
using ThumbReadyCB_t = void (*)(reviewfileinfo::FileInfo_t* record, CImage* thumbnail, void* context);

// THUMB_REQUEST's record, freed by the worker.
struct ThumbRequest_t {
    std::string path;
    int32_t index = -1;
    int32_t index2 = -1;
    int32_t width = 0;
    int32_t height = 0;
    ThumbReadyCB_t callback = nullptr;
    void* context = nullptr;
};

class CThumbThread : public CThreadBase {
public:
    static constexpr uint32_t THUMB_REQUEST = 0x8010;  // posted, wParam heap ThumbRequest_t
    // The engine answers every first-frame request (the pipe writer answers itself when the
    // pipe is unusable); this limit only keeps a lost reply from stopping the worker for good.
    static constexpr uint32_t kFrameWaitMs = 60000;

    CThumbThread();
    ~CThumbThread() override;

    // False without a callback; else queues the request (a copy of the path) and answers whether
    // it was posted.
    virtual bool RequestThumbnail(const std::string& path, int index, const Size* size, ThumbReadyCB_t callback, void* context);

    // The accessor's reply callback, on the pipe reader thread. context: the worker.
    static int _pipeReplyCBR(int replyMsg, void* object, void* context);

    // Test hook: how long a first frame is waited for.
    void SetFrameWaitForTesting(uint32_t timeout_ms) { m_nFrameWaitMs = timeout_ms; }

protected:
    uint32_t threadProc(void* parameter) override;
    virtual void makeThumbnail(ThumbRequest_t* request);
    // Pipe reader thread: takes the frame out of the queue, then sets the frame event.
    virtual void onGet1stFrame(bool ok);
    // A movie's first frame from the engine; empty when none came.
    virtual CImage firstFrame(const std::string& path);

private:
    CFirstFrameMBQ m_que;
    platform::Event m_frameEvent{platform::Event::Reset::Auto, false};
    std::mutex m_imageMutex;
    CImage m_firstFrame;  // guarded by m_imageMutex
    uint32_t m_nFrameWaitMs = kFrameWaitMs;
    // Declared last, so that it goes first: its destruction waits for the answers still due (a
    // given-up first frame is then still taken out of the queue) and for a reply callback that
    // runs on the pipe reader thread, which uses every member above; an answer that comes later
    // reaches nobody.
    CPipeAccessor m_accessor;
};
