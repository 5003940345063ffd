/*
 * Keeps one process-wide set of page addresses behind one mutex.
 */
#include "app/camera/page/live_pages.h"

std::mutex& CLivePages::lock() {
    static std::mutex mutex;
    return mutex;
}

std::set<const void*>& CLivePages::pages() {
    static std::set<const void*> set;
    return set;
}

// Adding a listed page again changes nothing; one Remove still unlists it.
void CLivePages::Add(const void* page) {
    std::lock_guard<std::mutex> guard(lock());
    pages().insert(page);
}

void CLivePages::Remove(const void* page) {
    std::lock_guard<std::mutex> guard(lock());
    pages().erase(page);
}
