// The live-view workers: one plain thread per stream, reading the camera's answer a byte at a time
// between parts and each part in one go.
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "app/camera/cam_http_stream.h"
#include "app/camera/http_streaming.h"
#include "app/camera/live_view_bitmap.h"
#include "app/camera/mu_law_player.h"
#include "app/render/render_thread.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/clock.h"
#include "platform/net/socket_error.h"

namespace {

constexpr char kRequestHeader[] = "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr uint16_t kStopPort = 80;
constexpr uint32_t kLeftAtEndPollMs = 500;
// A stream that has ended gives nothing more; the worker only waits for Stop.
constexpr uint32_t kEndedPollMs = 100;

// The HTTP library's codes for what a failed read meant, as its exceptions carry them.
constexpr int32_t ERROR_INTERNET_TIMEOUT = 12002;
constexpr int32_t ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr int32_t ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr int32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;

// Guards g_pictureSink, which the video worker reads for each picture while another thread may
// replace it.
std::mutex g_sinkLock;
CHttpStreaming::PictureSink g_pictureSink;

int32_t InternetError(const CCamHttpStream& stream) {
    using Failure = CCamHttpStream::Failure;
    switch (stream.GetFailure()) {
        case Failure::kNoAnswer:
        case Failure::kDeadline: return ERROR_INTERNET_TIMEOUT;
        case Failure::kConnect: return ERROR_INTERNET_CANNOT_CONNECT;
        case Failure::kConnection:
            // Of the connection's own socket errors only a time-out and a reset keep a code of
            // their own; the others count as aborted.
            if (stream.FailureCode() == platform::WSAETIMEDOUT) return ERROR_INTERNET_TIMEOUT;
            if (stream.FailureCode() == platform::WSAECONNRESET) return ERROR_INTERNET_CONNECTION_RESET;
            return ERROR_INTERNET_CONNECTION_ABORTED;
        default: return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

HRESULT DeliverPicture(int isFirstPicture, IFrameBitmap* bitmap, CEnqueStop* stop) {
    CHttpStreaming::PictureSink sink;
    {
        std::lock_guard<std::mutex> guard(g_sinkLock);
        // Copied under the lock and called outside it, so a slow sink does not block
        // SetPictureSinkForTesting. A call already under way may still use the old sink after a
        // replacement.
        sink = g_pictureSink;
    }
    if (sink) return sink(isFirstPicture, bitmap);
    return CRenderThread::EnqueBitmapFrame(isFirstPicture, bitmap, nullptr, -1, stop);
}

enum class ReadResult { Ok, Ended, Failed, NetworkFailure, Cancelled };

// Reads exactly `size` bytes (the loop over a part's payload).
ReadResult ReadExactly(CCamHttpStream& stream, uint8_t* buffer, size_t size) {
    size_t got = 0;
    // Read may return fewer bytes than asked, hence the loop. A size of 0 gives Ok without
    // touching the stream, and bytes of an incomplete read are left in the buffer with a result
    // other than Ok.
    while (got < size) {
        const int64_t count = stream.Read(buffer + got, size - got);
        if (count > 0) {
            got += static_cast<size_t>(count);
        } else if (count == 0) {
            // The cancel is tested before the network failure, so a read ended by Stop is not
            // reported as an SE_Exception.
            return ReadResult::Ended;
        } else if (stream.IsCancelled()) {
            return ReadResult::Cancelled;
        } else {
            return stream.IsNetworkFailure() ? ReadResult::NetworkFailure : ReadResult::Failed;
        }
    }
    return ReadResult::Ok;
}

enum class LoopEnd { Stopped, LeftAtEnd, NetworkFailure };

// Reads one stream until Stop, its end (first generation only) or a network failure, handing each
// part's payload to onPart.
class PartReader {
public:
    PartReader(CCamHttpStream& stream, CHttpStreaming::Context_t& context, CStreamFramer::Form form, bool leaveAtEnd)
        : stream_(stream), context_(context), framer_(form), leaveAtEnd_(leaveAtEnd) {}

    template <typename OnPart>
    LoopEnd Run(OnPart&& onPart) {
        // Each round reads one header byte, so that no payload byte is taken before the framer has
        // announced a part. When Feed returns a length, readPart consumes the part and its result
        // replaces that of the byte, which lets the checks below serve both.
        for (;;) {
            uint8_t byte = 0;
            ReadResult result = ReadExactly(stream_, &byte, 1);
            if (result == ReadResult::Ok) {
                if (const std::optional<int64_t> length = framer_.Feed(byte)) result = readPart(*length, onPart);
            }
            if (result == ReadResult::NetworkFailure) return LoopEnd::NetworkFailure;
            if (result == ReadResult::Ended || result == ReadResult::Failed) {
                if (leaveAtEnd_) {
                    LogPrint(1, QIV_HERE, result == ReadResult::Ended ? "EOF\n" : "ERROR\n");
                    return LoopEnd::LeftAtEnd;
                }
                // Nothing more can come on this connection: wait for Stop instead of spinning on it.
                while (context_.ReadRun() != 0) platform::SleepMs(kEndedPollMs);
                return LoopEnd::Stopped;
            }
            // A cancelled read also arrives here and normally finds run at 0. If the lock could
            // not be had in time, ReadRun gives 1 and the loop goes round once more.
            if (context_.ReadRun() == 0) return LoopEnd::Stopped;
        }
    }

private:
    template <typename OnPart>
    ReadResult readPart(int64_t length, OnPart& onPart) {
        // Serves both skips below, so neither BytesToSkip nor PartHeaderBytes may exceed 12 for
        // any form.
        uint8_t skipped[12];
        ReadResult result = ReadExactly(stream_, skipped, static_cast<size_t>(framer_.BytesToSkip()));
        if (result != ReadResult::Ok) return result;
        // Comes after BytesToSkip has been used and before the returns that continue with the
        // stream, so that Feed starts afresh on the next part's header.
        framer_.Reset();
        const int64_t headerBytes = framer_.PartHeaderBytes();
        int64_t payloadBytes = length;
        if (headerBytes > 0) {
            // The announced length includes the frame header: 5012 with a 12-byte header leaves
            // 5000 bytes of payload. A length of 8 could not hold the header, so nothing is read
            // and the part counts as empty.
            if (length < headerBytes) {
                payloadBytes = 0;
            } else {
                result = ReadExactly(stream_, skipped, static_cast<size_t>(headerBytes));
                if (result != ReadResult::Ok) return result;
                payloadBytes = length - headerBytes;
            }
        }
        if (payloadBytes <= 0) {
            LogPrint(1, QIV_HERE, "empty jpg stream\n");
            return ReadResult::Ok;
        }
        std::vector<uint8_t> payload;
        try {
            // The limit is 16 << 20 = 16777216 bytes; one byte more takes the same way as a failed
            // allocation. The part's bytes stay unread, and Run feeds them to the framer one by
            // one until it finds the next part.
            if (payloadBytes > CHttpStreaming::kMaxPartBytes) throw std::bad_alloc();
            payload.resize(static_cast<size_t>(payloadBytes));
        } catch (const std::bad_alloc&) {
            LogPrint(1, QIV_HERE, "Out of Memory\n");
            return ReadResult::Ok;
        }
        result = ReadExactly(stream_, payload.data(), payload.size());
        // Only a complete payload is handed on; a part cut off by the end of the stream, a failure
        // or a stop is dropped.
        if (result == ReadResult::Ok) onPart(payload);
        return result;
    }

    CCamHttpStream& stream_;
    CHttpStreaming::Context_t& context_;
    CStreamFramer framer_;
    const bool leaveAtEnd_;
};

// Connects, sends the GET and checks the status; false (logged as an error record) on a failure.
// timeoutMs bounds the connection and each silence of the camera.
bool OpenStream(CCamHttpStream& stream, const std::string& host, uint16_t port, const std::string& object,
                const char* agent, uint32_t timeoutMs = CHttpStreaming::kReceiveTimeoutMs) {
    // The exceptions do not leave this function: each failure is thrown only to be logged in one
    // place. Any status below 400 counts as an opened stream.
    try {
        if (!stream.Open(host, port, object, agent, kRequestHeader, timeoutMs))
            throw SetException(QIV_HERE, InternetError(stream));
        if (!stream.ReceiveResponse()) throw SetException(QIV_HERE, InternetError(stream));
        LogPrint(1, QIV_HERE, "dwRet:%d\n", stream.StatusCode());
        if (stream.StatusCode() >= 400) throw SetException(QIV_HERE, stream.StatusCode());
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
    return true;
}

}  // namespace

void CHttpStreaming::SetPictureSinkForTesting(PictureSink sink) {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    g_pictureSink = std::move(sink);
}

void CHttpStreaming::videoWorker(std::shared_ptr<Context_t> context, Endpoint_t endpoint) {
    LogPrint(1, QIV_HERE, "StartVideoStreaming\n");
    context->endEvent.ResetEvent();

    LoopEnd end = LoopEnd::Stopped;
    {
        // Lives in an inner scope, so the connection is gone before the wait for Stop and before
        // the stop request, and its cancel check cannot outlive the context it points to.
        CCamHttpStream stream;
        // Stop also ends a wait for the camera, not only the byte loop.
        stream.SetCancelCheck([raw = context.get()] { return raw->ReadRun() == 0; });
        if (OpenStream(stream, endpoint.host, endpoint.port, endpoint.object, endpoint.agent)) {
            context->Report(SE_Started);
            // Stays 1 until a picture has been handed over, so a picture lost to a failed
            // allocation does not use up the first-picture mark.
            int isFirstPicture = 1;
            PartReader reader(stream, *context, endpoint.form, endpoint.leaveAtEnd);
            end = reader.Run([&](std::vector<uint8_t>& jpeg) {
                std::unique_ptr<CLiveViewBitmap> bitmap;
                try {
                    bitmap = std::make_unique<CLiveViewBitmap>(jpeg);
                } catch (const std::bad_alloc&) {
                    LogPrint(1, QIV_HERE, "Can't decode\n");
                    return;
                }
                // The bitmap remains owned here and is freed when this lambda returns, so the
                // receiver must be done with the plain pointer by then. The result is not looked
                // at: a dropped picture does not end the stream.
                DeliverPicture(isFirstPicture, bitmap.get(), &context->pictureStop);
                isFirstPicture = 0;
            });
            if (end == LoopEnd::NetworkFailure) {
                LogPrint(1, QIV_HERE, "Exception:0x%X\n", static_cast<unsigned>(InternetError(stream)));
                context->Report(SE_Exception);
            }
        }
        stream.Close();
    }
    // A stream that ended on its own is not reported; the worker stays until Stop clears run,
    // looking every 500 ms.
    if (end == LoopEnd::LeftAtEnd) {
        while (context->ReadRun() != 0) platform::SleepMs(kLeftAtEndPollMs);
    }
    if (!endpoint.stopObject.empty()) {
        // Asked whatever the camera did before; one that does not answer keeps the worker (and a
        // close) only kStopAnswerMs.
        CCamHttpStream stop;
        // Bounds the whole exchange. No cancel check is set on this request, because after a Stop
        // run is already 0 and the check would end the request at once.
        stop.SetDeadline(kStopAnswerMs);
        OpenStream(stop, endpoint.host, kStopPort, endpoint.stopObject, endpoint.agent, kStopAnswerMs);
        stop.Close();
    }

    // Reaches the owner only when the worker ended by itself, after a failed open or a network
    // failure. Stop clears the callback together with run, so after a Stop this call does nothing.
    context->Report(SE_Stopped);
    // Nothing after this may use the owner, since Stop can return and the owner be destroyed once
    // the event is set. That is why the report comes first.
    context->endEvent.Set();
    LogPrint(1, QIV_HERE, "EndVideoStreaming\n");
}

void CHttpStreaming::audioWorker(std::shared_ptr<Context_t> context, Endpoint_t endpoint) {
    LogPrint(1, QIV_HERE, "StartAudioStreaming\n");
    // Set before the player is made, so startAudio waits only for the thread to run and not for
    // the player.
    context->readyEvent->Set();
    auto player = std::make_unique<CMuLawPlayer>();
    context->endEvent.ResetEvent();

    {
        CCamHttpStream stream;
        stream.SetCancelCheck([raw = context.get()] { return raw->ReadRun() == 0; });
        // A sound stream that cannot be opened is only logged: no event is sent, and the worker
        // goes straight to its end.
        if (OpenStream(stream, endpoint.host, endpoint.port, endpoint.object, endpoint.agent)) {
            // The form is fixed here and the endpoint's own form and leaveAtEnd are not consulted;
            // when the sound ends, Run stays inside until Stop.
            PartReader reader(stream, *context, CStreamFramer::Form::Second, false);
            const LoopEnd end = reader.Run([&](std::vector<uint8_t>& sound) {
                player->Write(sound.data(), static_cast<int>(sound.size()));
            });
            if (end == LoopEnd::NetworkFailure) {
                LogPrint(1, QIV_HERE, "Exception:0x%X\n", static_cast<unsigned>(InternetError(stream)));
                // The only event this worker sends. SE_Started and SE_Stopped speak of the video
                // stream alone.
                context->Report(SE_Exception);
            }
        }
        stream.Close();
    }

    context->endEvent.Set();
    LogPrint(1, QIV_HERE, "EndAudioStreaming\n");
    // Destroyed after endEvent is set, so stopContext's timed wait does not cover it, but the join
    // that follows does.
    player.reset();
}
