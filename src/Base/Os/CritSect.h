// CCritSect: the one lock type of the system. Re-entrant: the owning thread may
// enter again and must leave as often. Portable code uses it, so the platform lock
// lives in opaque storage and this header stays free of system headers.
#pragma once

#include <cstddef>
#include <new>

class CCritSect {
public:
    CCritSect();
    ~CCritSect();
    CCritSect(const CCritSect&) = delete;
    CCritSect& operator=(const CCritSect&) = delete;

    void Enter();
    // Enters when the lock is free or already held by this thread; never waits.
    bool TryEnter();
    void Leave();

    // Size of the platform lock: a Windows CRITICAL_SECTION exactly; on the host
    // room for a recursive mutex (checked where it is built).
#if defined(_WIN32)
    static constexpr size_t STORAGE_BYTES = sizeof(void*) == 8 ? 40 : 24;
    static constexpr size_t STORAGE_ALIGN = alignof(void*);
#else
    static constexpr size_t STORAGE_BYTES = 64;
    static constexpr size_t STORAGE_ALIGN = 16;
#endif

private:
    alignas(STORAGE_ALIGN) unsigned char m_storage[STORAGE_BYTES];
};

// Holds a CCritSect for one scope.
class CCritSectLock {
public:
    explicit CCritSectLock(CCritSect& critSect) : m_critSect(critSect) { m_critSect.Enter(); }
    ~CCritSectLock() { m_critSect.Leave(); }
    CCritSectLock(const CCritSectLock&) = delete;
    CCritSectLock& operator=(const CCritSectLock&) = delete;

private:
    CCritSect& m_critSect;
};

// A new lock that is never destroyed, for module state that static start-up and the
// exit clean-up both reach: no order of static constructors and destructors can find
// it missing. Keep it in a function-local static:
//   CCritSect& IListLock() { static CCritSect& lock = CritSectLasting(); return lock; }
inline CCritSect& CritSectLasting() {
    return *new CCritSect;
}
