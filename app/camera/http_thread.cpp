/*
 * Runs posted camera requests one after another on one thread, through the protocol object that
 * the last product message chose. A list or image request is answered by that protocol, or with a
 * failure from here when no protocol is set, when it was cancelled before its turn, or when the
 * protocol throws. The message loop creates, uses and destroys the protocol on its own thread, so
 * protocol_ needs no lock.
 */
#include "app/camera/http_thread.h"

#include <exception>

#include "app/camera/http_protocol_mk1.h"
#include "app/camera/http_protocol_mk2.h"
#include "app/camera/http_protocol_mk3.h"
#include "common/base/debug_log.h"

namespace {

// A null token means the request cannot be cancelled and counts as not cancelled.
bool IsCancelled(const HttpCancelToken_t& cancel) { return cancel && cancel->load(); }

// Runs `f`; what it throws (memory for a large list, a receiver that throws) is logged. False then.
template <typename F>
bool Guarded(F f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        LogPrint(1, "CHttpThread::threadProc", __LINE__, "request failed: %s\n", e.what());
    } catch (...) {
        LogPrint(1, "CHttpThread::threadProc", __LINE__, "request failed\n");
    }
    return false;
}

// Runs one request (`run`) in the protocol with its context, which is cleared however it ends. A
// request that throws is answered with a failure (`fail`) unless it was answered already; the
// worker goes on with the next.
template <typename Run, typename Fail>
void RunRequest(CHttpProtocolBase& protocol, CHttpProtocolBase::RequestContext_t context, Run run, Fail fail) {
    // Declared before the context is set, so its destructor runs after both run and fail: fail
    // still has the context, and the next request does not inherit this one's token or user
    // pointer.
    struct ClearContext {
        CHttpProtocolBase& protocol;
        ~ClearContext() { protocol.SetRequestContext({}); }
    } clear{protocol};
    protocol.SetRequestContext(std::move(context));
    if (!Guarded(run)) Guarded(fail);
}

}  // namespace

CHttpThread::CHttpThread() : CThreadBase("HttpThread") {}

// The thread has to end while protocol_ and this class's threadProc still exist, which is no
// longer so in the base destructor.
CHttpThread::~CHttpThread() { Stop(); }

void CHttpThread::setProduct(const SetProduct_t& request) {
    product_ = request.product;
    // Dropped first, so a product number without a case, such as 7, leaves no protocol and later
    // requests are answered with a failure.
    protocol_.reset();
    switch (request.product) {
        case 0: protocol_ = std::make_unique<CHttpProtocolMk1>(kHostMk1, request.keyText); break;
        case 1: protocol_ = std::make_unique<CHttpProtocolMk2>(kHostMk2); break;
        case 2: protocol_ = std::make_unique<CHttpProtocolMk3>(kHostMk3); break;
        default: break;
    }
}

uint32_t CHttpThread::threadProc(void* /*parameter*/) {
    ServeMessages([&](uint32_t message, uintptr_t wParam) {
        switch (message) {
            case HTTPREQ_GET_FILE_LIST: {
                std::unique_ptr<HttpListRequest_t> request(reinterpret_cast<HttpListRequest_t*>(wParam));
                if (!request) break;
                // Catches a token set while the request was still queued; a later cancellation can
                // reach the protocol only through the context.
                if (protocol_ && !IsCancelled(request->cancel)) {
                    RunRequest(*protocol_, {request->cancel, request->progress, request->user},
                               [&] { protocol_->getFileList(*request); }, [&] { request->Answer(-1, nullptr); });
                } else {
                    Guarded([&] { request->Answer(-1, nullptr); });
                }
                break;
            }
            case HTTPREQ_GET_THM:
            case HTTPREQ_GET_SCN: {
                std::unique_ptr<HttpImageRequest_t> request(reinterpret_cast<HttpImageRequest_t*>(wParam));
                if (!request) break;
                if (protocol_ && !IsCancelled(request->cancel)) {
                    const char* type = message == HTTPREQ_GET_THM ? "THM" : "SCN";
                    RunRequest(*protocol_, {request->cancel, nullptr, nullptr}, [&] { protocol_->getImage(type, *request); },
                               [&] { request->Answer(nullptr); });
                } else {
                    // Guarded here too, because a throwing receiver would otherwise end the
                    // message loop.
                    Guarded([&] { request->Answer(nullptr); });
                }
                break;
            }
            case HTTPREQ_SET_PRODUCT: {
                std::unique_ptr<SetProduct_t> request(reinterpret_cast<SetProduct_t*>(wParam));
                if (request) setProduct(*request);
                break;
            }
            default:  // HTTPREQ_SYNC and unknown messages: only complete the sender's wait
                break;
        }
        return AfterMessage::kGoOn;
    });
    protocol_.reset();
    return 0;
}
