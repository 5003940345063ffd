/*
 * Builds a session whose cancel flag starts off, held in a shared atomic, and stores both
 * time-outs in milliseconds.
 */
#include "platform/net/http_session.h"

namespace platform {

HttpSession::HttpSession(std::string agent)
    : agent_(std::move(agent)), cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

HttpSession::~HttpSession() = default;

void HttpSession::SetTimeouts(uint32_t connect_ms, uint32_t idle_ms) {
    connect_timeout_ms_ = connect_ms;
    idle_timeout_ms_ = idle_ms;
}

}  // namespace platform
