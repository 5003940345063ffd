#pragma once
#include <cstdint>

// A picture that the frame path can lock for reading as 32-bit pixels (bytes blue, green, red,
// alpha): the camera's live view and still pictures. Locked and unlocked on the producer's thread.
class IFrameBitmap {
public:
    virtual ~IFrameBitmap() = default;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    // Locks the whole picture; 0 on success (pixels and stride, bytes per row, set), else a status
    // that the caller logs. UnlockBits follows every successful lock.
    virtual int LockBits(const uint8_t** pixels, int32_t* stride) = 0;
    virtual void UnlockBits() = 0;
};
