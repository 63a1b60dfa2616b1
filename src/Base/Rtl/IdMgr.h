// TIdMgr<T>: hands out small reusable ids for objects and maps them back. Id 0 is
// never handed out (its entry stays null). A released id is reused by the next Add,
// the last released first. An id can also be released late: its entry stays taken
// (and invalid) until ReleasePending, so it is not reused within the same turn.
// Unlocked by default (the owner serialises the calls); a manager made with
// IDMGR_LOCKED takes its own lock around every operation, for ids taken and given
// back on any thread.
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"

#include <cstdint>

constexpr bool IDMGR_LOCKED = true;

template <class T> class TIdMgr {
public:
    explicit TIdMgr(uint32_t chunk = 64, bool locked = false)
        : m_refArray(chunk), m_free(chunk), m_pending(chunk), m_locked(locked) {
        m_refArray.Add(nullptr);
    }
    TIdMgr(const TIdMgr&) = delete;
    TIdMgr& operator=(const TIdMgr&) = delete;

    uint32_t Add(T* object) {
        ASSERT(object);
        ILock lock(*this);
        if (m_free.Count()) {
            uint32_t index = *m_free.Top();
            m_free.Shrink(m_free.Count() - 1);
            m_refArray[index] = object;
            return index;
        }
        return m_refArray.Add(object);
    }

    // Frees the id at once.
    void Release(uint32_t index) {
        ILock lock(*this);
        ASSERT(index < m_refArray.Count());
        ASSERT_MSG(m_refArray[index] && m_refArray[index] != IPending(), "m_refArray[index]");
        m_refArray[index] = nullptr;
        m_free.Add(index);
    }
    // Makes the id invalid now and free at the next ReleasePending.
    void ReleaseLater(uint32_t index) {
        ILock lock(*this);
        ASSERT(index < m_refArray.Count());
        ASSERT_MSG(m_refArray[index] && m_refArray[index] != IPending(), "m_refArray[index]");
        m_refArray[index] = IPending();
        m_pending.Add(index);
    }
    // Frees every id released late, in the order they were released.
    void ReleasePending() {
        ILock lock(*this);
        for (uint32_t index : m_pending) {
            ASSERT(m_refArray[index]);
            m_refArray[index] = nullptr;
            m_free.Add(index);
        }
        m_pending.Shrink(0);
    }

    // The object of the id; null for id 0 and for an id released late.
    T* Get(uint32_t index) const {
        ILock lock(*this);
        ASSERT(index < m_refArray.Count());
        ASSERT(!index || m_refArray[index]);
        T* object = m_refArray[index];
        return object == IPending() ? nullptr : object;
    }
    // The object of a valid id, else null; never asserts.
    T* Find(uint32_t index) const {
        ILock lock(*this);
        if (index >= m_refArray.Count())
            return nullptr;
        T* object = m_refArray[index];
        return object == IPending() ? nullptr : object;
    }
    // Never asserts.
    bool IsValid(uint32_t index) const {
        ILock lock(*this);
        return index < m_refArray.Count() && m_refArray[index] && m_refArray[index] != IPending();
    }

private:
    class ILock {
    public:
        explicit ILock(const TIdMgr& mgr) : m_lock(mgr.m_locked ? &mgr.m_critSect : nullptr) {
            if (m_lock)
                m_lock->Enter();
        }
        ~ILock() {
            if (m_lock)
                m_lock->Leave();
        }
        ILock(const ILock&) = delete;
        ILock& operator=(const ILock&) = delete;

    private:
        CCritSect* m_lock;
    };

    static T* IPending() { return reinterpret_cast<T*>(~uintptr_t(0)); }

    TArray<T*> m_refArray; // object by id; null = free; all ones = released late
    TArray<uint32_t> m_free;
    TArray<uint32_t> m_pending;
    bool m_locked;
    mutable CCritSect m_critSect;
};
