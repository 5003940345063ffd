/*
 * Moves fixed-size records whole over two independent streams, refusing a side that has none.
 */
#include "common/ipc/pipe_base.h"

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

CPipeBase::~CPipeBase() = default;

bool CPipeBase::Read(PipeMsg_t* msg) {
    // Set before the stream check, so a closed side leaves no earlier id in msg.
    msg->id = -1;
    if (!m_hRead) {
        LogPrint(1, QIV_HERE, "Pipe is invalid\n");
        return false;
    }
    return m_hRead->Read(msg, sizeof(PipeMsg_t)) == sizeof(PipeMsg_t);
}

bool CPipeBase::Write(const PipeMsg_t* msg) {
    if (!m_hWrite) {
        LogPrint(1, QIV_HERE, "Pipe is invalid\n");
        return false;
    }
    return m_hWrite->Write(msg, sizeof(PipeMsg_t));
}
