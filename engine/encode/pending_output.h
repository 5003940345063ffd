#pragma once
#include <string>

// The file an encode job writes: a new temporary file next to the final name ("." + name + a
// unique suffix + ".part"), moved to the final name in one rename by Commit once it is complete.
// Until then nothing changes under the final name (a file already there stays as it was); an
// output that is not committed is deleted by Discard or the destructor. Created with the
// permissions of any new file (0666 less the umask). One thread at a time.
class CPendingOutput {
public:
    CPendingOutput() = default;
    CPendingOutput(const CPendingOutput&) = delete;
    CPendingOutput& operator=(const CPendingOutput&) = delete;
    ~CPendingOutput();

    // Creates the empty temporary file (UTF-8 path). False when the folder cannot take it.
    bool Create(const std::string& finalPath);
    // Renames the temporary file to the final name; false (temporary file deleted) on failure.
    bool Commit();
    void Discard();

    const std::string& TempPath() const { return tempPath_; }
    const std::string& FinalPath() const { return finalPath_; }

private:
    std::string finalPath_;
    std::string tempPath_;  // empty when there is none
};
