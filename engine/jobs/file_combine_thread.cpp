/*
 * Joins a list of movies into one on a worker thread and reports the result to the reply sink.
 * Callers build the input list and output path under a lock, and the call that sets the output
 * posts a message that makes the worker start. The run works on its own copy of the list, writes
 * to a temporary file, adds the camera items and the 360-degree box there, and only then commits
 * it. Because the join occupies the worker's message loop, its abort callback empties the queue in
 * the loop's place.
 */
#include "engine/jobs/file_combine_thread.h"

#include <memory>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "common/ipc/pipe_msg.h"
#include "common/media/camera_meta_items.h"
#include "common/media/spherical_v1.h"
#include "engine/jobs/camera_item_list.h"
#include "engine/jobs/combine.h"
#include "engine/jobs/job_messages.h"
#include "engine/output/job_output_file.h"
#include "engine/jobs/job_reply.h"
#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "platform/base/same_file.h"

namespace {

// A progress notice is dropped only when it is below both limits. After one sent at 40, a notice
// of 120 that comes 200 ms later is dropped (80 < 100), while one of 140 goes out.
constexpr uint32_t kProgressIntervalMs = 500;
constexpr int32_t kProgressStep = 100;

}  // namespace

CFileCombineThread::CFileCombineThread(CThreadBase* replySink)
    : CThreadBase("FileCombine"), m_pPipeWrite(replySink) {}

// The thread has to end here, because threadProc uses members that are already destroyed when the
// base destructor runs.
CFileCombineThread::~CFileCombineThread() { Stop(); }

bool CFileCombineThread::Stop() {
    m_abort = 1;
    return CThreadBase::Stop();
}

int32_t CFileCombineThread::onFcmbStart(const FcmbParam_t& param) {
    if (param.mode < 0 || param.mode > 2) return -1;
    if (m_running) return kFcmbStartBusy;
    const std::string path = WideFieldToUtf8(param.path, kPipePathChars);
    std::lock_guard<std::mutex> lock(m_listLock);
    // Mode 0 clears and then falls into the append below: 0 with a, 1 with b and 2 with c join a
    // and b into c. The list is not cleared by a join, so another mode 2 would join the same
    // inputs again.
    if (param.mode == 0) m_inputs.clear();
    if (param.mode == 0 || param.mode == 1) {
        m_inputs.push_back(path);
        return 0;
    }
    m_output = path;
    // The 0 returned after this only means that the join was queued; its outcome comes with the
    // final notice.
    PostMsg(jobmsg::kFcmbRun, param.is360 != 0 ? 1 : 0);
    return 0;
}

void CFileCombineThread::abort() { m_abort = 1; }

uint32_t CFileCombineThread::threadProc(void*) {
    m_quit = false;
    // m_quit ends the loop when WM_QUIT was taken from the queue during a run, since GetMsg will
    // not see that message again.
    while (!m_quit) {
        uint32_t message = 0;
        uintptr_t wParam = 0, lParam = 0;
        GetMsg(&message, &wParam, &lParam);
        if (message == WM_QUIT) break;
        if (message == jobmsg::kEngRequest) {
            std::unique_ptr<PipeMsg_t> request(reinterpret_cast<PipeMsg_t*>(wParam));
            if (request) onRequest(*request);
        } else if (message == jobmsg::kFcmbRun) {
            // The sender is released first: a join takes long.
            platform::SignalMessageEvent(lParam);
            // Cleared so that the call at the end of the loop does not signal the same event a
            // second time.
            lParam = 0;
            run(wParam != 0);
        }
        platform::SignalMessageEvent(lParam);
    }
    return 0;
}

void CFileCombineThread::onRequest(const PipeMsg_t& request) {
    if (request.id == FCMB_START) {
        const int32_t result = onFcmbStart(*PipeBody<FcmbParam_t>(&request));
        SendJobReply(m_pPipeWrite, FCMB_START, request.seq, &result, sizeof result, false);
    } else if (request.id == FCMB_ABORT) {
        abort();
        // The reply is the same whether or not a join was running.
        const ResultTriple_t reply{1, 0, 0};
        SendJobReply(m_pPipeWrite, FCMB_ABORT, request.seq, &reply, sizeof reply, false);
    }
}

// Runs on the worker itself, inside run(), so m_running is set and an FCMB_START with a valid mode
// gets the busy answer from onFcmbStart.
void CFileCombineThread::takeMessagesDuringRun() {
    platform::ThreadMessage message;
    while (platform::PeekMessage(message, true)) {
        if (message.message == WM_QUIT) {
            m_quit = true;
            m_abort = 1;
        } else if (message.message == jobmsg::kEngRequest) {
            std::unique_ptr<PipeMsg_t> request(reinterpret_cast<PipeMsg_t*>(message.wParam));
            if (request) onRequest(*request);
        } else if (message.message == jobmsg::kFcmbRun) {
            LogPrint(1, QIV_HERE, "a join is already running\n");
        }
        platform::SignalMessageEvent(message.lParam);
    }
}

void CFileCombineThread::ProgressCallback(void* user, int32_t state, int32_t value, int32_t progress) {
    static_cast<CFileCombineThread*>(user)->sendNotify(state, value, progress);
}

int32_t CFileCombineThread::AbortCallback(void* user) {
    auto* self = static_cast<CFileCombineThread*>(user);
    // The queue is emptied before the flag is read, so an FCMB_ABORT taken here already counts in
    // this call.
    self->takeMessagesDuringRun();
    return self->m_abort.load();
}

void CFileCombineThread::run(bool is360) {
    m_running = true;
    std::optional<std::string> output;
    {
        // Copying under the lock lets the long join run without holding it.
        std::lock_guard<std::mutex> lock(m_listLock);
        m_runInputs = m_inputs;
        output = m_output;
    }
    m_lastProgress = 0;
    m_lastValue = 0;
    m_lastProgressMs = platform::TickCountMs();
    // A flag left set by an earlier abort would otherwise end this join at its first check.
    m_abort = 0;
    m_fault = JoinFault_t{};

    // This result stands when no output was set or when the output is one of the inputs.
    int32_t result = kJoinFailed;
    if (output && namesAnInput(*output)) {
        // Finishing would put the join in place of one of its own inputs: the user's file is lost.
        LogPrint(1, QIV_HERE, "the output %s is one of the inputs; nothing is written\n", output->c_str());
    } else if (output) {
        CJobOutputFile file(*output);
        if (!file.Create()) {
            // The folder cannot take the file (no rights, read-only, missing, full): a write failure.
            LogException(SetException(QIV_HERE, kJoinWriteFailed));
            result = kJoinWriteFailed;
        } else {
            const JoinCallbacks_t callbacks{&ProgressCallback, &AbortCallback, this};
            result = fileCombine(m_runInputs, file.TempPath(), callbacks, &m_fault);
            if (result == kJoinDone) {
                // Both additions go into the temporary file before the commit, so the output name
                // never shows a movie without them. If either fails it is only logged, and the
                // join still counts as done.
                writeCameraItems(file.TempPath());
                if (is360 && !InjectSphericalV1(file.TempPath().c_str())) {
                    LogPrint(1, QIV_HERE, "no 360-degree box in %s\n", output->c_str());
                }
                if (!file.Commit()) result = kJoinWriteFailed;
            }
        }  // an unfinished file is deleted here
    }
    // Cleared before the final notice, so a receiver that answers it with a new start is not
    // refused as busy.
    m_running = false;
    sendNotify(1, result, 1000);
}

bool CFileCombineThread::namesAnInput(const std::string& output) const {
    for (const std::string& input : m_runInputs) {
        if (input == output || platform::IsSameFile(input, output)) return true;
    }
    return false;
}

void CFileCombineThread::sendNotify(int32_t state, int32_t value, int32_t progress) {
    // The unsigned difference from the last time stays right when the tick count wraps around.
    const uint32_t now = platform::TickCountMs();
    // A notice that says the join now encodes its pictures again always goes.
    if (state == 0 && value == m_lastValue && now - m_lastProgressMs < kProgressIntervalMs &&
        progress - m_lastProgress < kProgressStep) {
        return;
    }
    m_lastProgress = progress;
    m_lastValue = value;
    m_lastProgressMs = now;
    FcmbNotify_t notice{state, value, progress};
    if (state != 0 && value == kJoinFailed && m_fault.input >= 0) {
        // The index counts from 0 and the notice from 1, so a fault in the first input is sent as
        // 1.
        notice.input = m_fault.input + 1;
        notice.inputProblem = m_fault.problem;
    }
    SendJobReply(m_pPipeWrite, FCMB_NOTIFY, 0, &notice, sizeof notice, true);
}

bool CFileCombineThread::readUdta(const std::string& utf8Path, std::vector<uint8_t>* payload) {
    return jobitems::ReadUdtaPayload(utf8Path, payload);
}

// Takes the items of the first input only. Its pose item is left out because it would cover just
// that movie; buildMergedPose supplies one for the whole join.
std::vector<uint8_t> CFileCombineThread::buildItemList() {
    std::vector<uint8_t> items;
    std::vector<uint8_t> payload;
    if (m_runInputs.empty() || !readUdta(m_runInputs.front(), &payload)) return items;
    jobitems::ForEachItem(payload, [&](std::string_view tag, const uint8_t* item, size_t bytes) {
        if (tag != "pose") items.insert(items.end(), item, item + bytes);
    });
    jobitems::AppendSver(items);
    return items;
}

std::vector<uint8_t> CFileCombineThread::buildMergedPose() {
    std::vector<uint8_t> samples[2];
    uint64_t counts[2] = {0, 0};
    for (const std::string& path : m_runInputs) {
        std::vector<uint8_t> payload;
        // An input without readable data adds no samples, and the others are still merged.
        if (!readUdta(path, &payload)) continue;
        jobitems::PoseTables_t tables;
        jobitems::ForEachItem(payload, [&](std::string_view tag, const uint8_t* item, size_t bytes) {
            if (tag != "pose") return;
            jobitems::PoseTables_t parsed;
            // Parsing into a local keeps an earlier good table when a later pose item fails; the
            // last one that parses wins. The 8 bytes skipped are the item's header.
            if (jobitems::ParsePoseItem(item + 8, bytes - 8, &parsed)) tables = std::move(parsed);
        });
        for (int type = 0; type < 2; ++type) {
            if (!tables.table[type].present) continue;
            // Samples are appended in input order, as the movies are: 300 and 200 entries of one
            // type become 500.
            samples[type].insert(samples[type].end(), tables.table[type].samples.begin(),
                                 tables.table[type].samples.end());
            counts[type] += tables.table[type].count;
        }
    }
    std::vector<uint8_t> item;
    // Without entries of type 0 there is no pose item, even if type 1 has some. The size limit
    // leaves 65536 bytes below 2^32, ample for the 36 bytes of fields added below.
    if (counts[0] == 0 || samples[0].size() + samples[1].size() > 0xFFFF0000u) return item;
    std::vector<uint8_t> data;
    jobitems::AppendBe32(data, 1);
    // Both types are written, so one without entries still takes its 16 bytes of fields, with a
    // count of 0.
    for (uint32_t type = 0; type < 2; ++type) {
        jobitems::AppendBe32(data, type);
        jobitems::AppendBe32(data, 1);
        jobitems::AppendBe32(data, 1);
        jobitems::AppendBe32(data, static_cast<uint32_t>(counts[type]));
        data.insert(data.end(), samples[type].begin(), samples[type].end());
    }
    jobitems::AppendItem(item, "pose", data.data(), data.size());
    return item;
}

void CFileCombineThread::writeCameraItems(const std::string& utf8Output) {
    std::vector<uint8_t> items = buildItemList();
    // With no items from the first input the merged pose is not written either.
    if (items.empty()) return;
    const std::vector<uint8_t> pose = buildMergedPose();
    items.insert(items.end(), pose.begin(), pose.end());
    if (!InsertCameraMetaItems(utf8Output.c_str(), items.data(), items.size())) {
        LogPrint(1, QIV_HERE, "camera items not written to %s\n", utf8Output.c_str());
    }
}
