/*
 * Appends copy events into the queue's tail block under its lock. A turn moves the whole block
 * chain into an EventQueueReader, walks it with EventQueueNext without the lock, and retakes the
 * lock to hand drained blocks back to the queue's cache. The calls go in order: EventQueueTakeAll,
 * then EventQueueNext with at most one EventQueueUnread after each event, then EventQueueFinish,
 * which returns unread blocks to the queue.
 */
#include "Engine/Event/EvtQueue.h"

#include "Engine/Event/EvtApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

namespace {

// Blocks move between the queue's two lists and the reader's, so all three lists must use this
// same link offset.
uint32_t IEvtQueueLinkOffset() {
    return LinkOffset<EventQueueBlock>(&EventQueueBlock::link);
}

// Rounds up to a multiple of 4: 14 becomes 16, and 16 stays 16.
uint32_t IEvtQueueAlign4(uint32_t value) {
    return (value + 3) & ~3u;
}

// Blocks are built by placement new in MemAlloc memory, so the destructor and the free are
// separate steps.
void IEvtQueueFreeBlock(EventQueueBlock* block) {
    block->~EventQueueBlock();
    MemFree(block);
}

void IEvtQueueFreeList(TList<EventQueueBlock>* list) {
    while (EventQueueBlock* block = list->Head()) {
        list->Unlink(block);
        IEvtQueueFreeBlock(block);
    }
}

// A cached block of at least `bytes`, else a new one; linked at the queue's end.
// Called under the queue's lock.
EventQueueBlock* IEvtQueueGetBlock(EventQueue* queue, uint32_t bytes) {
    EventQueueBlock* block = queue->freeBlocks.Head();
    while (block && block->dataSize < bytes)
        block = queue->freeBlocks.Next(block);
    if (!block) {
        // The mask works because the rounding step is a power of two: 9,000 bytes give a block of
        // 9,216.
        uint32_t size = bytes <= EVENT_QUEUE_BLOCK_BYTES ? EVENT_QUEUE_BLOCK_BYTES
                                                         : (bytes + EVENT_QUEUE_LARGE_ROUND - 1) &
                                                               ~(EVENT_QUEUE_LARGE_ROUND - 1);
        block = new (MemAlloc(sizeof(EventQueueBlock) + size)) EventQueueBlock;
        block->dataSize = size;
    }
    ASSERT_MSG(block->dataSize >= bytes, "ptr->dataSize >= totalBytes");
    // A cached block still carries the offsets of its last use.
    block->read = 0;
    block->write = 0;
    queue->blocks.LinkTail(block);
    return block;
}

} // namespace

EventQueue::EventQueue() {
    blocks.SetLinkOffset(IEvtQueueLinkOffset());
    freeBlocks.SetLinkOffset(IEvtQueueLinkOffset());
}

// Blocks held by a reader are in neither list and are not freed here.
EventQueue::~EventQueue() {
    IEvtQueueFreeList(&blocks);
    IEvtQueueFreeList(&freeBlocks);
}

EventQueueReader::EventQueueReader() {
    blocks.SetLinkOffset(IEvtQueueLinkOffset());
}

uint32_t EventQueueAppend(EventQueue* queue, uint32_t id, uint32_t bytes, const void* data,
                          uint32_t bytes2, const void* data2, int live) {
    ASSERT_MSG(!bytes || data, "!bytes || data");
    ASSERT_MSG(!bytes2 || data2, "!bytes2 || data2");
    // Bit 15 of the stored id carries the live mark, so the id itself must stay below it.
    ASSERT_MSG(id < EVENT_SOURCE_FLAG, "hdr.id < SOURCE_FLAG");
    // The record's size is a 16-bit field: a larger event is refused, never cut.
    uint64_t payload = uint64_t(bytes) + bytes2;
    // The sum is 64-bit, so two huge sizes cannot wrap round to a small one and pass.
    if (payload > EVENT_MAX_PAYLOAD)
        return 0;
    uint32_t total = uint32_t(sizeof(EventQueueHdr) + payload);

    CCritSectLock lock(queue->lock);
    if (queue->state & EVENT_QUEUE_CLOSED)
        return 0;
    // Set after the closed check and under the same lock, so the close event itself still goes in
    // and is the last one accepted.
    if (id == EVENT_CLOSE)
        queue->state |= EVENT_QUEUE_CLOSED;
    bool isLive = live < 0 ? (queue->state & EVENT_QUEUE_LIVE) != 0 : live != 0;

    // Only the tail is tried, which keeps events in order. Block sizes and write offsets are
    // multiples of 4, so write never passes dataSize and the subtraction cannot wrap.
    EventQueueBlock* block = queue->blocks.Tail();
    if (!block || block->dataSize - block->write < total)
        block = IEvtQueueGetBlock(queue, total);
    uint8_t* at = block->Data() + block->write;
    EventQueueHdr hdr = {uint16_t(id | (isLive ? EVENT_SOURCE_FLAG : 0)), uint16_t(payload)};
    MemCopy(at, &hdr, sizeof(hdr));
    MemCopy(at + sizeof(hdr), data, bytes);
    MemCopy(at + sizeof(hdr) + bytes, data2, bytes2);
    // A 10-byte payload takes 14 bytes with its header and moves write by 16. The header stores
    // the unpadded 10, so EventQueueNext must round the same way.
    block->write = IEvtQueueAlign4(block->write + total);
    return 1;
}

// Testing for blocks is enough: each linked block holds an unread event, since appends link and
// fill under one lock and EventQueueFinish returns no drained block.
bool EventQueueIsEmpty(EventQueue* queue) {
    CCritSectLock lock(queue->lock);
    return queue->blocks.IsEmpty();
}

// Counts headers and padding too, but not blocks a reader has taken.
uint32_t EventQueueGetPendingBytes(EventQueue* queue) {
    CCritSectLock lock(queue->lock);
    uint32_t sum = 0;
    for (EventQueueBlock* block = queue->blocks.Head(); block; block = queue->blocks.Next(block))
        sum += block->write - block->read;
    return sum;
}

void EventQueueTakeAll(EventQueue* queue, EventQueueReader* reader) {
    ASSERT(reader->blocks.IsEmpty());
    reader->queue = queue;
    reader->lastBlock = nullptr;
    CCritSectLock lock(queue->lock);
    if (queue->blocks.IsEmpty())
        return;
    // Cached ordinary blocks stay up to as many as this turn takes (appends made while
    // it reads need about as many); large ones and the rest of a burst's are released.
    // Freeing all but one made every busy turn allocate its blocks again.
    uint32_t taken = 0;
    for (EventQueueBlock* block = queue->blocks.Head(); block && taken < EVENT_QUEUE_KEEP_BLOCKS;
         block = queue->blocks.Next(block))
        ++taken;
    uint32_t kept = 0;
    for (EventQueueBlock* block = queue->freeBlocks.Head(); block;) {
        // Fetched first, because the block may be freed below.
        EventQueueBlock* next = queue->freeBlocks.Next(block);
        if (block->dataSize == EVENT_QUEUE_BLOCK_BYTES && kept < taken) {
            ++kept;
        } else {
            queue->freeBlocks.Unlink(block);
            IEvtQueueFreeBlock(block);
        }
        block = next;
    }
    // Leaves the queue without a tail block, so later appends start another one and never touch
    // what the reader holds. That is why reading needs no lock.
    reader->blocks.Splice(&queue->blocks, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
}

// The payload pointer leads into the block itself. Use it before the next EventQueueNext or
// EventQueueFinish: either may cache the block, and an append on another thread may then overwrite
// it.
bool EventQueueNext(EventQueueReader* reader, uint32_t* id, uint32_t* bytes, bool* live,
                    const void** payload) {
    for (;;) {
        EventQueueBlock* block = reader->blocks.Head();
        if (!block)
            return false;
        if (block->read < block->write) {
            const uint8_t* at = block->Data() + block->read;
            EventQueueHdr hdr;
            MemCopy(&hdr, at, sizeof(hdr));
            reader->lastBlock = block;
            // The offset before the advance is what EventQueueUnread restores.
            reader->lastRead = block->read;
            block->read = IEvtQueueAlign4(block->read + sizeof(hdr) + hdr.bytes);
            ASSERT(block->read <= block->write);
            *id = hdr.id & ~uint32_t(EVENT_SOURCE_FLAG);
            *bytes = hdr.bytes;
            *live = (hdr.id & EVENT_SOURCE_FLAG) != 0;
            *payload = at + sizeof(hdr);
            return true;
        }
        // Read to its end: cached for later appends. Kept until the next read, so
        // the last event of a block can still be put back.
        reader->blocks.Unlink(block);
        // Once cached, the block may be refilled, so its last event can no longer be put back.
        if (reader->lastBlock == block)
            reader->lastBlock = nullptr;
        // The reader's own list needs no lock, but the cache is shared with appending threads.
        CCritSectLock lock(reader->queue->lock);
        reader->queue->freeBlocks.LinkTail(block);
    }
}

// Goes back one event only: lastBlock is cleared, so a second call in a row fails the assert.
void EventQueueUnread(EventQueueReader* reader) {
    ASSERT_MSG(reader->lastBlock && reader->lastBlock == reader->blocks.Head(),
               "node->curr != NULL");
    reader->lastBlock->read = reader->lastRead;
    reader->lastBlock = nullptr;
}

void EventQueueFinish(EventQueueReader* reader) {
    reader->lastBlock = nullptr;
    if (reader->blocks.IsEmpty())
        return;
    EventQueue* queue = reader->queue;
    CCritSectLock lock(queue->lock);
    // Reading runs front to back, so drained blocks can only be at the front and the first one
    // with unread events ends the loop.
    while (EventQueueBlock* block = reader->blocks.Head()) {
        if (block->read < block->write)
            break;
        reader->blocks.Unlink(block);
        queue->freeBlocks.LinkTail(block);
    }
    if (!reader->blocks.IsEmpty())
        queue->blocks.Splice(&reader->blocks, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
}
