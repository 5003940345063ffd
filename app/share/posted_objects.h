#pragma once
// Heap records that a worker thread posts to a window in wParam. A message still queued when
// the window goes is dropped unread, so the records travel through this register: the sender
// registers a record before posting it, the handler takes it back out, and whatever is left when
// the register is destroyed is freed there. Any thread.
#include <map>
#include <mutex>

class CPostedObjects {
public:
    using Deleter = void (*)(void* object);

    CPostedObjects() = default;
    CPostedObjects(const CPostedObjects&) = delete;
    CPostedObjects& operator=(const CPostedObjects&) = delete;
    // Frees every record still registered.
    ~CPostedObjects();

    // Registers `object` (not null) with the function that frees it.
    void Add(void* object, Deleter deleter);
    // Takes a record out again; false when it was not registered (then nobody owns it here and
    // the caller must not use it).
    bool Take(void* object);
    // Takes a record out and frees it; false when it was not registered.
    bool Free(void* object);

private:
    std::mutex m_lock;
    std::map<void*, Deleter> m_objects;
};
