#pragma once
// The job of a join or create-video progress dialog, filled by the caller and only read by the
// dialog's constructor.
#include <string>
#include <vector>

struct MergeParam_t {
    const std::string* outputPath = nullptr;               // full path of the file to produce
    const std::vector<std::string>* sourceFiles = nullptr;  // source paths in the order of the job
};
