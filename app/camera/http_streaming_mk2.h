#pragma once
#include "app/camera/http_streaming.h"

// The live view of a second-generation camera: pictures on port 9176 and sound on port 9177 of
// 172.16.0.254.
class CHttpStreamingMk2 final : public CHttpStreaming {
public:
    CHttpStreamingMk2(StreamEventCB_t callback, void* user) : CHttpStreaming(callback, user) {}
    // Stops workers still running before the object goes.
    ~CHttpStreamingMk2() override;

    bool Start() override;
    bool Stop() override;
    // Logs the event and passes it to the callback given at construction; its result.
    virtual int onEvent(int event);

private:
    static int _eventCBR(int event, CHttpStreaming* owner);
};
