/*
 * Runs a live view whose sound and pictures come from the same host and port and differ only in
 * the object asked for; only the picture stream carries a stop object, so the stop command is sent
 * once, by the video worker.
 */
#include "app/camera/http_streaming_mk3.h"

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {

CHttpStreaming::Endpoint_t Endpoint(const char* object) {
    CHttpStreaming::Endpoint_t endpoint;
    endpoint.agent = "LVMk3";
    endpoint.host = "192.168.0.10";
    endpoint.port = 80;
    endpoint.object = object;
    endpoint.form = CStreamFramer::Form::Second;
    return endpoint;
}

}  // namespace

bool CHttpStreamingMk3::Start() {
    // Without its sound the live view still shows its pictures.
    startAudio(Endpoint("/?cmd=liveview&type=start_audio"), &CHttpStreamingMk3::_eventCBR);
    CHttpStreaming::Endpoint_t video = Endpoint("/?cmd=liveview&type=start");
    video.stopObject = "/?cmd=liveview&type=stop";
    return startVideo(video, &CHttpStreamingMk3::_eventCBR);
}

CHttpStreamingMk3::~CHttpStreamingMk3() {
    // The workers are stopped while this class's part still exists, since _eventCBR casts the
    // owner to it and calls its virtual onEvent.
    if (IsRunning()) Stop();
}

bool CHttpStreamingMk3::Stop() { return stopAll(); }

int CHttpStreamingMk3::onEvent(int event) { return deliverEvent(QIV_HERE, event); }

int CHttpStreamingMk3::_eventCBR(int event, CHttpStreaming* owner) {
    return static_cast<CHttpStreamingMk3*>(owner)->onEvent(event);
}
