/*
 * Packs the file indexes into one fixed-size delete request, then turns the camera's answer, or a
 * failure to get one, into a single code for the callback.
 */
#include "app/camera/delete_files.h"

#include <cstring>

#include "app/camera/camera_protocol.h"

namespace {

struct DeleteElement_t {
    int32_t words[54];
};
static_assert(sizeof(DeleteElement_t) == 216);

}  // namespace

CDeleteFiles::CDeleteFiles(CSocketWrapper* socket, std::vector<int32_t> indexes, WiFiCmdCB_t fn, void* user)
    : CWiFiSingleCmd("DeleteFiles", socket, CameraCmd::DEL_FILE), indexes_(std::move(indexes)), fn_(fn), user_(user) {}

bool CDeleteFiles::Start() {
    const std::vector<int32_t> indexes = std::move(indexes_);
    indexes_.clear();  // the copy of the indexes is not kept beyond Start
    // Checked before the copy, which would otherwise run past the element's 54 words.
    if (indexes.size() > kMaxIndexes) return false;
    DeleteElement_t element{};
    std::memcpy(element.words, indexes.data(), indexes.size() * sizeof(int32_t));
    // The marker follows the last index: three indexes fill words 0 to 2, word 3 holds -1 and the
    // rest stay zero.
    element.words[indexes.size()] = -1;
    return sendRequest(&element, sizeof(element));
}

void CDeleteFiles::reportFailure(int code) {
    if (fn_ != nullptr) fn_(code, user_);
}

void CDeleteFiles::onAnswer(const CPacketRX::ReceiveACK_t& answer) {
    if (fn_ != nullptr) fn_(answer.type == SynAck::ACK_SUCCESS ? 0 : -1, user_);
}
