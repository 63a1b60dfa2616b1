// Host build: CCritSect over a recursive mutex, re-entrant like the Windows lock.
#include "Base/Os/CritSect.h"

#include <mutex>
#include <new>

static_assert(sizeof(std::recursive_mutex) <= CCritSect::STORAGE_BYTES);
static_assert(alignof(std::recursive_mutex) <= CCritSect::STORAGE_ALIGN);

namespace {
std::recursive_mutex* IMutex(unsigned char* storage) {
    // The storage is declared as bytes, so launder is needed to reach the mutex that the
    // constructor built in it.
    return std::launder(reinterpret_cast<std::recursive_mutex*>(storage));
}
} // namespace

CCritSect::CCritSect() {
    new (m_storage) std::recursive_mutex;
}

CCritSect::~CCritSect() {
    // Placement new has no matching delete: the destructor is called by hand, and the storage goes
    // with the CCritSect.
    IMutex(m_storage)->~recursive_mutex();
}

void CCritSect::Enter() {
    IMutex(m_storage)->lock();
}

bool CCritSect::TryEnter() {
    return IMutex(m_storage)->try_lock();
}

void CCritSect::Leave() {
    IMutex(m_storage)->unlock();
}
