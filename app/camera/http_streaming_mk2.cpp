/*
 * Runs a live view of two streams from one host, sound started first and pictures second, where
 * only the picture stream decides what Start returns.
 */
#include "app/camera/http_streaming_mk2.h"

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {

CHttpStreaming::Endpoint_t Endpoint(uint16_t port) {
    CHttpStreaming::Endpoint_t endpoint;
    endpoint.agent = "LVMk2";
    endpoint.host = "172.16.0.254";
    endpoint.port = port;
    endpoint.form = CStreamFramer::Form::Second;
    return endpoint;
}

}  // namespace

bool CHttpStreamingMk2::Start() {
    // Without its sound the live view still shows its pictures.
    startAudio(Endpoint(9177), &CHttpStreamingMk2::_eventCBR);
    return startVideo(Endpoint(9176), &CHttpStreamingMk2::_eventCBR);
}

CHttpStreamingMk2::~CHttpStreamingMk2() {
    // The workers are stopped while this class's part still exists, since _eventCBR casts the
    // owner to it and calls its virtual onEvent.
    if (IsRunning()) Stop();
}

bool CHttpStreamingMk2::Stop() { return stopAll(); }

int CHttpStreamingMk2::onEvent(int event) { return deliverEvent(QIV_HERE, event); }

int CHttpStreamingMk2::_eventCBR(int event, CHttpStreaming* owner) {
    return static_cast<CHttpStreamingMk2*>(owner)->onEvent(event);
}
