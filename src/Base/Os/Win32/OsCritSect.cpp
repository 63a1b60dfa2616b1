// CCritSect over a Windows critical section (re-entrant by nature).
#include "Base/Os/CritSect.h"

#include <windows.h>

#include <new>

// The class holds raw bytes in place of the Windows type, so its constants must match the real
// structure.
static_assert(sizeof(CRITICAL_SECTION) == CCritSect::STORAGE_BYTES);
static_assert(alignof(CRITICAL_SECTION) <= CCritSect::STORAGE_ALIGN);

namespace {
CRITICAL_SECTION* ICritSect(unsigned char* storage) {
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}
} // namespace

CCritSect::CCritSect() {
    // Placement new only starts the object's lifetime in m_storage; the system call then fills its
    // fields. ICritSect relies on both.
    InitializeCriticalSection(new (m_storage) CRITICAL_SECTION);
}

CCritSect::~CCritSect() {
    DeleteCriticalSection(ICritSect(m_storage));
}

void CCritSect::Enter() {
    EnterCriticalSection(ICritSect(m_storage));
}

bool CCritSect::TryEnter() {
    // Returns at once with false when another thread holds the section.
    return TryEnterCriticalSection(ICritSect(m_storage));
}

void CCritSect::Leave() {
    LeaveCriticalSection(ICritSect(m_storage));
}
