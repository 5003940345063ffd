#pragma once
// Runs trims on a fresh "TrimThread" worker as the engine's read loop hands it TRIM_START.
#include <string>
#include <vector>

#include "engine/jobs/trim_thread.h"
#include "tests/engine/jobs/job_test_support.h"

namespace jobtest {

// A trim job; each gets a job id of its own, as the main program numbers its trims.
inline TrimJob_t MakeJob(const std::string& source, const std::string& output, int32_t startNum, int32_t startDen,
                         int32_t endNum, int32_t endDen, int32_t is360 = 0) {
    static int32_t lastJobId = 40;
    TrimJob_t job{};
    job.jobId = ++lastJobId;
    CopyToWideField(source, job.sourcePath, kPipePathChars);
    CopyToWideField(output, job.outputPath, kPipePathChars);
    job.startNum = startNum;
    job.startDen = startDen;
    job.endNum = endNum;
    job.endDen = endDen;
    job.is360 = is360;
    return job;
}

// Runs one trim on a fresh worker and returns its notices, up to the last one; each must name
// the job.
inline std::vector<TrimNotify_t> RunTrim(const TrimJob_t& job) {
    FakePipeWrite sink;
    CTrimThread trim(&sink);
    EXPECT_TRUE(trim.Start(nullptr));
    // The worker takes every request of the read loop and ignores what is not a trim.
    EXPECT_TRUE(SendRequest(trim, NewRequest(FCMB_ABORT, 1)));
    EXPECT_TRUE(SendRequest(trim, NewRequest(TRIM_START, 2, &job, sizeof job)));
    const std::vector<PipeMsg_t> records = sink.WaitFor([](const PipeMsg_t& r) {
        const TrimNotify_t n = BodyOf<TrimNotify_t>(r);
        return n.finished == 1 || n.error != 0;
    });
    std::vector<TrimNotify_t> notices;
    for (const PipeMsg_t& record : records) {
        EXPECT_EQ(record.id, TRIM_NOTIFY);
        EXPECT_EQ(record.seq, 0);
        EXPECT_EQ(record.status, 1);
        notices.push_back(BodyOf<TrimNotify_t>(record));
        EXPECT_EQ(notices.back().jobId, job.jobId);
    }
    return notices;
}

}  // namespace jobtest
