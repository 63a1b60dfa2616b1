// Handles: every object that crosses a module boundary is given out as the address
// of a record in one process-wide table. The record names the object, a type name
// for diagnostics and a four-character access key that every lookup checks. Objects
// are reference counted; each handle holds one reference and the last close
// destroys the object. Freed records are reused late, so that a stale handle
// usually finds an empty record and fails its assertion.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct HandleRec;
typedef HandleRec* HHandle;

class CHandleObject;
using HandleCloseProc = void (*)(HandleRec* rec);
using HandleDuplicateProc = void (*)(HandleRec* oldRec, HandleRec* newRec);

// The access key of a type: up to four characters, the first in the most
// significant byte ("file" is 0x66696C65, "cmd" 0x00636D64). Key 0 accepts any key.
template <size_t N> constexpr uint32_t HandleKey(const char (&text)[N]) {
    static_assert(N >= 2 && N <= 5, "an access key has one to four characters");
    uint32_t key = 0;
    for (size_t i = 0; i + 1 < N; ++i)
        key = key << 8 | static_cast<uint8_t>(text[i]);
    return key;
}

// One record per handle. The handle is the record's address; a record stays at its
// address until the process ends.
struct HandleRec {
    CHandleObject* object; // null while the record is free
    union {
        const char* typeName; // e.g. "HFile"
        HandleRec* nextFree;  // while free: the free-list link
    };
    uint32_t accessKey; // 0: any key; 0xFFFFFFFF while free
    HandleCloseProc closeProc;
    HandleDuplicateProc duplicateProc;
};
// Five pointer-sized words on either width.
static_assert(sizeof(HandleRec) == (sizeof(void*) == 8 ? 40 : 20));

HHandle HandleCreate(CHandleObject* object, const char* typeName, uint32_t accessKey,
                     HandleCloseProc closeProc = nullptr,
                     HandleDuplicateProc duplicateProc = nullptr);
// Null for a null handle; asserts on a closed handle or a wrong key.
CHandleObject* HandleGet(HHandle handle, uint32_t accessKey);
void HandleClose(HHandle handle);
void HandleCloseIfValid(HHandle handle);
// A second handle to the same object; it needs its own HandleClose.
HHandle HandleDuplicate(HHandle handle);

// Base of every object behind a handle. The last HandleClose deletes it through the
// virtual destructor.
class CHandleObject {
public:
    CHandleObject() = default;
    CHandleObject(const CHandleObject&) = delete;
    CHandleObject& operator=(const CHandleObject&) = delete;
    virtual ~CHandleObject(); // asserts that no reference is left

    int32_t RefCount() const { return m_refCount.load(); }

private:
    friend HHandle HandleCreate(CHandleObject*, const char*, uint32_t, HandleCloseProc,
                                HandleDuplicateProc);
    friend void HandleClose(HHandle);

    std::atomic<int32_t> m_refCount{0};
};

// Table figures for diagnostics and tests, read under the table's lock.
struct HandleStats {
    uint32_t allocCount;   // live handles
    uint32_t chunkCount;   // chunks of 256 records
    uint32_t freeCount[2]; // records on each free list
    uint32_t freeIndex;    // the list that receives freed records; the other feeds creation
};
void HandleGetStats(HandleStats* stats);
