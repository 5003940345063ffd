#pragma once
#include <string>

#include "platform/base/pending_file.h"

// The file an engine job writes: a hidden temporary file next to the output, moved to the
// output's name only when the job completed (platform::PendingFile: created with the user's umask,
// removed by the next start of a program when the engine dies before). Until Commit the output
// path is never touched; a temporary file not committed is deleted when this object goes. Every
// failure is logged with the folder and the system's reason. One thread.
class CJobOutputFile {
public:
    explicit CJobOutputFile(std::string outputPath);

    // Creates the (empty) temporary file. False, with errno set, when it cannot be made (folder
    // missing, no rights, disk full).
    bool Create();
    const std::string& TempPath() const { return file_.TempPath(); }
    const std::string& OutputPath() const { return file_.FinalPath(); }

    // Renames the temporary file over the output. False, with errno set, when that fails; the
    // temporary file is then deleted.
    bool Commit();
    // Deletes the temporary file now.
    void Discard() { file_.Discard(); }

private:
    platform::PendingFile file_;
};
