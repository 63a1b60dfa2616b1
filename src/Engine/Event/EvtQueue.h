// The event queues of a context: any thread appends; the turn takes everything at
// once and reads it without holding the lock. Events are packed into blocks of
// 8,192 bytes (larger events get a block of their own).
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Rtl/List.h"

#include <cstdint>

// Marks an event as live (real input or real time).
constexpr uint16_t EVENT_SOURCE_FLAG = 0x8000;
constexpr uint32_t EVENT_QUEUE_BLOCK_BYTES = 8192;
constexpr uint32_t EVENT_QUEUE_LARGE_ROUND = 1024;
// At most this many ordinary blocks stay cached from one turn to the next.
constexpr uint32_t EVENT_QUEUE_KEEP_BLOCKS = 64;

struct EventQueueHdr {
    uint16_t id; // with EVENT_SOURCE_FLAG when live
    uint16_t bytes;
};
static_assert(sizeof(EventQueueHdr) == 4);

struct EventQueueBlock {
    TLink<EventQueueBlock> link;
    uint32_t read;     // next event to read
    uint32_t write;    // end of the events written
    uint32_t dataSize; // bytes of data
    uint32_t pad;
    // data follows
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

constexpr uint32_t EVENT_QUEUE_CLOSED = 1;
constexpr uint32_t EVENT_QUEUE_LIVE = 2;

struct EventQueue {
    uint32_t state = 0; // EVENT_QUEUE_*
    TList<EventQueueBlock> blocks;
    TList<EventQueueBlock> freeBlocks;
    CCritSect lock;

    EventQueue();
    ~EventQueue();
};

// 1 when appended; 0 when the queue has closed or the record would not fit its
// 16-bit size. Appending EVENT_CLOSE closes the queue behind it. live: 1 or 0, or
// -1 for the queue's own live bit.
uint32_t EventQueueAppend(EventQueue* queue, uint32_t id, uint32_t bytes, const void* data,
                          uint32_t bytes2 = 0, const void* data2 = nullptr, int live = -1);
bool EventQueueIsEmpty(EventQueue* queue);
uint32_t EventQueueGetPendingBytes(EventQueue* queue);

// Reading: take every block, read events, put back the last one read, and give
// back what was not read (ahead of anything appended meanwhile).
struct EventQueueReader {
    EventQueue* queue = nullptr;
    TList<EventQueueBlock> blocks;
    EventQueueBlock* lastBlock = nullptr; // of the last event read
    uint32_t lastRead = 0;                // its offset
    EventQueueReader();
};
void EventQueueTakeAll(EventQueue* queue, EventQueueReader* reader);
// False at the end. id without EVENT_SOURCE_FLAG.
bool EventQueueNext(EventQueueReader* reader, uint32_t* id, uint32_t* bytes, bool* live,
                    const void** payload);
// Puts back the event the last EventQueueNext returned.
void EventQueueUnread(EventQueueReader* reader);
void EventQueueFinish(EventQueueReader* reader);
