/*
 * Wraps a C stream whose open flags choose both the stream mode and whether the file must already
 * be there as a regular file. Read and Write share last_op_, which tells them when a flush or seek
 * is due between the two directions; Seek and Close clear it. GetSize, SeekToBegin and SeekToEnd
 * are built on Seek, so they clear it too.
 */
#include "common/base/os_file.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/base/path_util.h"
#include "common/base/text_util.h"
#include "platform/base/regular_file.h"

namespace {

// The mode the flags ask for; null for flags without read, write or read-write.
const char* ModeFor(int flags) {
    // The first matching test wins, so kRead with kWrite opens for reading only. With kCreate an
    // existing file is emptied.
    if (flags & COSFile::kReadWrite) return (flags & COSFile::kCreate) ? "w+be" : "r+be";
    if (flags & COSFile::kRead) return "rbe";
    if (flags & COSFile::kWrite) return "wbe";
    return nullptr;
}

// The access of the modes that open a file which is already there ("r", "r+"): such a file is read
// or changed only when it is a regular file, and never waited on.
std::optional<platform::FileAccess> ExistingFileAccess(int flags) {
    if (flags & COSFile::kReadWrite) return (flags & COSFile::kCreate) ? std::nullopt : std::optional(platform::FileAccess::kReadWrite);
    if (flags & COSFile::kRead) return platform::FileAccess::kRead;
    return std::nullopt;
}

}  // namespace

// In a destructor this call binds to COSFile::Close, not to a derived class's override.
COSFile::~COSFile() { Close(); }

bool COSFile::Open(const char16_t* path, int flags) {
    if (!path) return false;
    if (!Open(WideToUtf8(path).c_str(), flags)) return false;
    narrow_ = false;
    return true;
}

bool COSFile::Open(const char* path, int flags) {
    const char* mode = ModeFor(flags);
    if (!path || !mode || !PathFitsMaxPath(path)) return false;
    // Comes after the checks, so rejected arguments leave the earlier stream open, while a failed
    // open below leaves the object closed with path_ already changed.
    Close();
    path_ = path;
    narrow_ = true;
    const std::optional<platform::FileAccess> existing = ExistingFileAccess(flags);
    stream_ = existing ? platform::OpenRegularFileStream(path, *existing) : std::fopen(path, mode);
    return stream_ != nullptr;
}

void COSFile::Close() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    last_op_ = LastOp::kNone;
}

int64_t COSFile::Read(void* buffer, int64_t byte_count) {
    if (!stream_ || !buffer || byte_count <= 0) return 0;
    if (last_op_ == LastOp::kWrite) std::fflush(stream_);
    last_op_ = LastOp::kRead;
    return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(byte_count), stream_));
}

int64_t COSFile::Write(const void* buffer, int64_t byte_count) {
    if (!stream_ || !buffer || byte_count <= 0) return 0;
    // A seek by zero keeps the position but meets the C rule for writing after a read.
    if (last_op_ == LastOp::kRead) ::fseeko(stream_, 0, SEEK_CUR);
    last_op_ = LastOp::kWrite;
    return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(byte_count), stream_));
}

int64_t COSFile::GetSize() {
    if (!stream_) return -1;
    const int64_t position = Tell();
    const int64_t size = Seek(0, SEEK_END);
    // Measuring moved the stream to its end; this lets the next Read or Write go on where it was.
    Seek(position, SEEK_SET);
    return size;
}

int64_t COSFile::Seek(int64_t offset, int origin) {
    if (!stream_) return -1;
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    ::fseeko(stream_, static_cast<off_t>(offset), whence);
    last_op_ = LastOp::kNone;
    return Tell();
}

int64_t COSFile::Tell() {
    if (!stream_) return -1;
    return static_cast<int64_t>(::ftello(stream_));
}

int COSFile::SetSize(int64_t size) {
    if (!stream_) return EBADF;
    if (size < 0) return EINVAL;
    // Buffered data would otherwise land after the cut.
    if (std::fflush(stream_) != 0) return errno;
    // The position stays: after a cut from 100 to 10 bytes, Tell can still give 100.
    return ::ftruncate(::fileno(stream_), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int64_t COSFile::SeekToBegin() { return Seek(0, 0); }

int64_t COSFile::SeekToEnd() { return Seek(0, 2); }
