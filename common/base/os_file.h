#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// A file over a C stream, always in byte mode, with 64-bit positions; remembers the path it was
// opened with. Used by the media-information reader and the MP4 box reader and writers.
class COSFile {
public:
    // Open flags (bits); kCreate only together with kReadWrite.
    static constexpr int kRead = 1;
    static constexpr int kWrite = 2;
    static constexpr int kReadWrite = 4;
    static constexpr int kCreate = 8;

    COSFile() = default;
    COSFile(const COSFile&) = delete;
    COSFile& operator=(const COSFile&) = delete;
    virtual ~COSFile();

    // 4|8 -> "w+", 4 -> "r+", else 1 -> "r", else 2 -> "w"; always binary. False for flags
    // without 1, 2 or 4, for a path of 260 characters or more (UTF-16 units), or when the open
    // fails. "r" and "r+" open only a regular file (platform::OpenRegularFile): a named pipe, a
    // socket or a device is refused at once, never waited on. A stream still open from an earlier
    // Open is closed first.
    //
    // On a closed object the other operations do nothing: Read/Write give 0, positions and
    // sizes -1, SetSize EBADF.
    virtual bool Open(const char16_t* path, int flags);
    virtual bool Open(const char* path, int flags);
    virtual void Close();
    virtual int64_t Read(void* buffer, int64_t byte_count);
    virtual int64_t Write(const void* buffer, int64_t byte_count);
    virtual int64_t GetSize();
    // origin 0 begin, 1 current, 2 end (others count as 0); returns Tell() after the seek.
    virtual int64_t Seek(int64_t offset, int origin);
    virtual int64_t Tell();
    // Cuts or extends the file; returns 0 or the error number.
    virtual int SetSize(int64_t size);
    virtual int64_t SeekToBegin();
    virtual int64_t SeekToEnd();

    bool IsOpen() const { return stream_ != nullptr; }
    const std::string& Path() const { return path_; }  // UTF-8

private:
    std::FILE* stream_ = nullptr;
    std::string path_;
    bool narrow_ = true;
    // C streams need a seek or flush between a write and a read; Read and Write insert it.
    enum class LastOp { kNone, kRead, kWrite };
    LastOp last_op_ = LastOp::kNone;
};
