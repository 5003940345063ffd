#pragma once
#include "app/camera/http_streaming.h"

// The live view of a first-generation camera: pictures only, on port 9176 of 172.16.0.254. When
// the stream ends the worker waits for Stop.
class CHttpStreamingMk1 final : public CHttpStreaming {
public:
    CHttpStreamingMk1(StreamEventCB_t callback, void* user) : CHttpStreaming(callback, user) {}
    // Stops workers still running before the object goes.
    ~CHttpStreamingMk1() override;

    bool Start() override;
    bool Stop() override;
    // Logs the event and passes it to the callback given at construction; its result.
    virtual int onEvent(int event);

private:
    static int _eventCBR(int event, CHttpStreaming* owner);
};
