#include "platform/ipc/named_mutex.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

#include "platform/ipc/shared_object.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

using ipc_detail::SharedObject;

struct NamedMutex::Impl {
    std::unique_ptr<SharedObject> object;
    pthread_mutex_t* mutex() const { return static_cast<pthread_mutex_t*>(object->payload()); }
};

namespace {

void InitMutex(void* payload, size_t, void*) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(static_cast<pthread_mutex_t*>(payload), &attr);
    pthread_mutexattr_destroy(&attr);
}

uint32_t ResultOf(pthread_mutex_t* mutex, int rc) {
    switch (rc) {
        case 0:
            return WAIT_OBJECT_0;
        case EOWNERDEAD:
            // The owner died holding it: we own it now and make it usable again.
            pthread_mutex_consistent(mutex);
            return WAIT_ABANDONED;
        case EBUSY:
        case ETIMEDOUT:
            return WAIT_TIMEOUT;
        default:
            return WAIT_FAILED;
    }
}

}  // namespace

NamedMutex::NamedMutex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NamedMutex::~NamedMutex() = default;

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, uint32_t unfinished_wait_ms) {
    auto object = SharedObject::Create(name, SharedObject::Kind::Mutex, sizeof(pthread_mutex_t),
                                       InitMutex, nullptr, SIZE_MAX, unfinished_wait_ms);
    if (!object) return nullptr;
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::make_unique<Impl>(Impl{std::move(object)})));
}

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name, uint32_t unfinished_wait_ms) {
    auto object = SharedObject::Open(name, SharedObject::Kind::Mutex, sizeof(pthread_mutex_t), unfinished_wait_ms);
    if (!object) return nullptr;
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::make_unique<Impl>(Impl{std::move(object)})));
}

uint32_t NamedMutex::WaitFor(uint32_t timeout_ms) {
    pthread_mutex_t* mutex = impl_->mutex();
    if (timeout_ms == INFINITE) return ResultOf(mutex, pthread_mutex_lock(mutex));
    if (timeout_ms == 0) return ResultOf(mutex, pthread_mutex_trylock(mutex));
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not intercept pthread_mutex_clocklock: it is told of the lock here, or
    // it would take the accesses the mutex guards for races and its release for a misuse.
    __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
    const int result = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    const bool taken = result == 0 || result == EOWNERDEAD;
    __tsan_mutex_post_lock(mutex, taken ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0);
    return ResultOf(mutex, result);
#else
    return ResultOf(mutex, pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline));
#endif
}

void NamedMutex::Release() { pthread_mutex_unlock(impl_->mutex()); }

}  // namespace platform
