#include "app/camera/http_thread.h"

#include "app/camera/http_protocol_mk1.h"
#include "app/camera/http_protocol_mk2.h"
#include "app/camera/http_protocol_mk3.h"

namespace {

bool IsCancelled(const HttpCancelToken_t& cancel) { return cancel && cancel->load(); }

}  // namespace

CHttpThread::CHttpThread() : CThreadBase("HttpThread") {}

CHttpThread::~CHttpThread() { Stop(); }

void CHttpThread::setProduct(const SetProduct_t& request) {
    product_ = request.product;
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
                if (protocol_ && !IsCancelled(request->cancel)) {
                    protocol_->SetRequestContext({request->cancel, request->progress, request->user});
                    protocol_->getFileList(*request);
                    protocol_->SetRequestContext({});
                } else if (request->fn != nullptr) {
                    request->fn(-1, nullptr, request->user);
                }
                break;
            }
            case HTTPREQ_GET_THM:
            case HTTPREQ_GET_SCN: {
                std::unique_ptr<HttpImageRequest_t> request(reinterpret_cast<HttpImageRequest_t*>(wParam));
                if (!request) break;
                if (protocol_ && !IsCancelled(request->cancel)) {
                    protocol_->SetRequestContext({request->cancel, nullptr, nullptr});
                    protocol_->getImage(message == HTTPREQ_GET_THM ? "THM" : "SCN", *request);
                    protocol_->SetRequestContext({});
                } else if (request->fn != nullptr) {
                    request->fn(request->file.index, nullptr, request->user);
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
