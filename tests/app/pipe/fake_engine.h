#pragma once
// A stand-in for the media engine: serves the two pipes of one process identifier on a thread,
// records every request and answers through a handler; the test may also send records itself.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ipc/pipe_server.h"

class FakeEngine {
public:
    // Called on the engine thread for every request; answers with engine.Send.
    using Handler = std::function<void(const PipeMsg_t& request, FakeEngine& engine)>;

    // A reply as the engine builds it: the request's id and seq, zero body, status 1.
    static PipeMsg_t Reply(const PipeMsg_t& request) {
        PipeMsg_t reply{};
        reply.id = request.id;
        reply.seq = request.seq;
        reply.status = 1;
        return reply;
    }

    // A notice: id, seq 0, status 1, the given body.
    template <typename T>
    static PipeMsg_t Notice(int32_t id, const T& body) {
        PipeMsg_t notice{};
        notice.id = id;
        notice.status = 1;
        std::memcpy(notice.body, &body, sizeof(T));
        return notice;
    }

    // Answers the handshake and echoes EXIT; everything else is left to the test.
    static void AnswerHandshake(const PipeMsg_t& request, FakeEngine& engine) {
        if (request.id == GET_FM_NAME || request.id == EXIT) engine.Send(Reply(request));
    }

    explicit FakeEngine(uint32_t identifier, Handler handler = AnswerHandshake)
        : handler_(std::move(handler)), thread_([this, identifier] { Run(identifier); }) {}

    // Returns once the main program's side closed its write end (last accessor gone, or EXIT).
    ~FakeEngine() { thread_.join(); }

    void Send(const PipeMsg_t& record) {
        std::lock_guard<std::mutex> lock(write_mutex_);
        server_.Write(&record);
    }

    // From the handler: the engine ends after this request, closing its pipes as a process that
    // crashed would, without answering anything more.
    void EndNow() { ending_ = true; }

    std::vector<PipeMsg_t> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    // Waits (with a guard against hangs, not a speed limit) until `count` requests arrived.
    bool WaitForRequests(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return requests_.size() >= count; });
    }

    bool Opened() {
        std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }

private:
    void Run(uint32_t identifier) {
        if (!server_.Open("decode", identifier)) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            opened_ = true;
        }
        PipeMsg_t request{};
        while (server_.Read(&request)) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            changed_.notify_all();
            handler_(request, *this);
            if (ending_) break;
        }
        std::lock_guard<std::mutex> lock(write_mutex_);
        server_.Close();
    }

    Handler handler_;
    CPipeServer server_;
    std::mutex write_mutex_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PipeMsg_t> requests_;
    bool opened_ = false;
    bool ending_ = false;  // engine thread only
    std::thread thread_;  // last: starts once the members above exist
};
