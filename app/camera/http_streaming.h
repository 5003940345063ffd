#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/camera/stream_framer.h"
#include "app/render/enque_stop.h"
#include "platform/base/event.h"
#include "platform/base/win_defs.h"

class CCamHttpStream;
class IFrameBitmap;

// The camera's live view while the Wi-Fi page shows it: a worker thread reads the picture stream
// (multipart JPEG over HTTP) and hands each picture to the render thread; the second and third
// generation add a worker that plays the sound stream (G.711 mu-law) through a CMuLawPlayer.
// One subclass per camera generation; the page creates the one of the connected camera.
//
// Start and Stop come from one thread at a time (the page's, or its stop worker). Events arrive on
// the worker threads; the receiver only posts them on. After Stop returns no event arrives.
class CHttpStreaming {
public:
    enum StreamEvent {
        SE_Started = 0,    // the video stream answered and reading begins
        SE_Stopped = 1,    // the video worker ended without having been stopped
        SE_Exception = 2,  // a network failure on the video or the sound stream
    };
    // Called on a worker thread with the event and the user value given at construction.
    using StreamEventCB_t = int (*)(int event, void* user);

    // One worker's shared state. The worker and Stop both hold it, so it lives until both are done
    // with it, whichever comes last (Stop may come after the worker ended on a failure).
    struct Context_t {
        using EventCallback = int (*)(int event, CHttpStreaming* owner);

        explicit Context_t(bool withReadyEvent);
        // Lets a worker that Stop gave up waiting for run to its end on its own.
        ~Context_t();
        Context_t(const Context_t&) = delete;
        Context_t& operator=(const Context_t&) = delete;

        // run, read under the lock (waiting at most timeoutMs; an unanswered wait counts as 1).
        int ReadRun(uint32_t timeoutMs = 1000);
        // Calls the event callback under the lock when one is still set; 0 otherwise.
        int Report(int event);

        std::thread thread;
        int run = 1;
        std::unique_ptr<platform::Event> readyEvent;  // sound worker only: set as soon as it runs
        platform::Event endEvent{platform::Event::Reset::Auto};
        std::timed_mutex lock;  // guards run and eventCallback
        EventCallback eventCallback = nullptr;
        CHttpStreaming* owner = nullptr;
        // Requested by Stop: a picture waiting for room in the render thread's ring is dropped, so
        // that the worker sees the stop even when nothing draws the pictures any more.
        CEnqueStop pictureStop;
    };

    // Stops workers still running (an owner should Stop first), then frees the object.
    virtual ~CHttpStreaming();
    CHttpStreaming(const CHttpStreaming&) = delete;
    CHttpStreaming& operator=(const CHttpStreaming&) = delete;

    // False when already running (nothing changes) or no worker could be started.
    virtual bool Start() = 0;
    // Detaches the sound and then the video worker, clears their run flags and callbacks, ends a
    // picture's wait for room in the render thread's ring, and waits up to kStopWaitMs for each to
    // end (the video worker ends after the camera's answer to the stop, see kStopAnswerMs). Always
    // true; at once when stopped.
    virtual bool Stop() = 0;

    bool IsRunning() const { return m_pVideo || m_pAudio; }

    static constexpr uint32_t kStopWaitMs = 10000;
    static constexpr uint32_t kReadyWaitMs = 10000;
    static constexpr uint32_t kReceiveTimeoutMs = 5000;
    // How long the video worker waits for the camera's answer to the live-view stop, connection
    // included: a page that is left and a program that closes wait for the worker.
    static constexpr uint32_t kStopAnswerMs = 500;
    // Longer parts are not taken ("Out of Memory"): live-view pictures and sound blocks are far
    // smaller, and the length comes from the camera.
    static constexpr int64_t kMaxPartBytes = int64_t{16} << 20;

    // Where the pictures go: by default CRenderThread::EnqueBitmapFrame(first, bitmap, none, -1)
    // with the worker's picture stop.
    // Tests put a stand-in here; empty restores the render thread. Process-wide.
    using PictureSink = std::function<HRESULT(int isFirstPicture, IFrameBitmap* bitmap)>;
    static void SetPictureSinkForTesting(PictureSink sink);

    // One stream of a generation: where it is and how it is framed.
    struct Endpoint_t {
        const char* agent = "";
        std::string host;
        uint16_t port = 0;
        std::string object;
        CStreamFramer::Form form = CStreamFramer::Form::Second;
        // The worker that met the end of the stream leaves its loop and waits for Stop (first
        // generation); otherwise it stays in the loop until Stop.
        bool leaveAtEnd = false;
        // Object asked of the host on port 80 once the video worker ended; empty: none.
        std::string stopObject;
    };

protected:
    CHttpStreaming(StreamEventCB_t callback, void* user) : m_callback(callback), m_user(user) {}

    // Start's steps, shared by the generations. Each returns false when a worker could not start.
    bool startVideo(const Endpoint_t& endpoint, Context_t::EventCallback eventCallback);
    bool startAudio(const Endpoint_t& endpoint, Context_t::EventCallback eventCallback);
    bool stopAll();
    // The body of the generations' onEvent: logs the event and passes it on.
    int deliverEvent(const char* function, int line, int event);

    std::shared_ptr<Context_t> m_pVideo;  // null while stopped
    std::shared_ptr<Context_t> m_pAudio;  // second and third generation
    StreamEventCB_t m_callback;
    void* m_user;

private:
    using WorkerProc = void (*)(std::shared_ptr<Context_t> context, Endpoint_t endpoint);
    // A context owned by this object with its worker running; null when no thread could be made.
    std::shared_ptr<Context_t> launch(WorkerProc worker, const Endpoint_t& endpoint, Context_t::EventCallback eventCallback,
                                      bool withReadyEvent);
    static void videoWorker(std::shared_ptr<Context_t> context, Endpoint_t endpoint);
    static void audioWorker(std::shared_ptr<Context_t> context, Endpoint_t endpoint);
    static void stopContext(std::shared_ptr<Context_t> context);
};
