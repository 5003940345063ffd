#pragma once
// The pages that are alive. Callbacks of the camera link run on other threads and may come while a
// page is being destroyed on the UI thread; they reach a page only through With, which holds the
// list's lock for the call, so the destructor (Remove) waits for a running one to end.
#include <mutex>
#include <set>

class CLivePages {
public:
    static void Add(const void* page);
    static void Remove(const void* page);

    // Calls fn() when the page is listed; false when it is not.
    template <typename Fn>
    static bool With(const void* page, Fn fn) {
        std::lock_guard<std::mutex> guard(lock());
        if (!page || !pages().count(page)) return false;
        fn();
        return true;
    }

private:
    static std::mutex& lock();
    static std::set<const void*>& pages();
};
