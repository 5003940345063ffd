/*
 * Runs a picture-only live view from one fixed endpoint, with the threads and the stopping left to
 * the base class.
 */
#include "app/camera/http_streaming_mk1.h"

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

namespace {

CHttpStreaming::Endpoint_t VideoEndpoint() {
    CHttpStreaming::Endpoint_t endpoint;
    endpoint.agent = "LVMk1";
    endpoint.host = "172.16.0.254";
    endpoint.port = 9176;
    endpoint.form = CStreamFramer::Form::First;
    endpoint.leaveAtEnd = true;
    return endpoint;
}

}  // namespace

bool CHttpStreamingMk1::Start() { return startVideo(VideoEndpoint(), &CHttpStreamingMk1::_eventCBR); }

CHttpStreamingMk1::~CHttpStreamingMk1() {
    // Has to happen here and not only in the base destructor: until the worker is stopped,
    // _eventCBR may still call onEvent on this object.
    if (IsRunning()) Stop();
}

bool CHttpStreamingMk1::Stop() { return stopAll(); }

int CHttpStreamingMk1::onEvent(int event) { return deliverEvent(QIV_HERE, event); }

int CHttpStreamingMk1::_eventCBR(int event, CHttpStreaming* owner) {
    return static_cast<CHttpStreamingMk1*>(owner)->onEvent(event);
}
