#pragma once
#include "app/camera/http_streaming.h"

// The live view of a third-generation camera: pictures and sound from port 80 of 192.168.0.10; once the
// picture stream ends the camera is told to stop its live view.
class CHttpStreamingMk3 final : public CHttpStreaming {
public:
    CHttpStreamingMk3(StreamEventCB_t callback, void* user) : CHttpStreaming(callback, user) {}
    // Stops workers still running before the object goes.
    ~CHttpStreamingMk3() override;

    bool Start() override;
    bool Stop() override;
    // Logs the event and passes it to the callback given at construction; its result.
    virtual int onEvent(int event);

private:
    static int _eventCBR(int event, CHttpStreaming* owner);
};
