#pragma once
#include <string>

// The file a job writes: a unique temporary file next to the output, named ".<name>.XXXXXX<.ext>"
// so that the container can still be chosen from its extension, and renamed to the output only
// when the job completed. Until Commit the output path is never touched; an uncommitted temporary
// file is deleted when this object goes. One thread.
class CJobOutputFile {
public:
    explicit CJobOutputFile(std::string outputPath);
    CJobOutputFile(const CJobOutputFile&) = delete;
    CJobOutputFile& operator=(const CJobOutputFile&) = delete;
    ~CJobOutputFile();

    // Creates the (empty) temporary file. False when it cannot be made (folder missing, no rights).
    bool Create();
    const std::string& TempPath() const { return tempPath_; }
    const std::string& OutputPath() const { return outputPath_; }

    // Renames the temporary file over the output (mode 0644). False when that fails; the temporary
    // file is then deleted.
    bool Commit();
    // Deletes the temporary file now.
    void Discard();

private:
    std::string outputPath_;
    std::string tempPath_;
};
