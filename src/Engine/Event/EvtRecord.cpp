// The record writer of a recording context and the record-file parser.
#include "Engine/Event/EvtRecord.h"

#include "Engine/Event/EvtContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

// Packed record bytes follow the struct in the same allocation: used counts those filled, dataSize
// those available.
struct EventRecordBlock {
    TLink<EventRecordBlock> link;
    uint32_t used;
    uint32_t dataSize;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

namespace {

constexpr uint32_t EVT_RECORD_BLOCK_BYTES = 8192;
constexpr uint32_t EVT_RECORD_LARGE_ROUND = 1024;

// Copies the word because a payload in a record stream can start at any byte offset. Word 3 is
// bytes 12 to 15; the caller must have checked that they exist.
uint32_t IEvtRecordRead32(const void* payload, uint32_t word) {
    uint32_t value;
    MemCopy(&value, static_cast<const uint8_t*>(payload) + word * 4, sizeof(value));
    return value;
}

} // namespace

// Both total and limit count record bytes without the file header, and total never passes limit.
struct EventRecordWriter {
    TList<EventRecordBlock> blocks;
    uint32_t total = 0;
    uint32_t limit = 0;
};

EventRecordWriter* EventRecordWriterCreate(uint32_t limitBytes) {
    auto* writer = new (MemAlloc(sizeof(EventRecordWriter))) EventRecordWriter;
    writer->blocks.SetLinkOffset(LinkOffset<EventRecordBlock>(&EventRecordBlock::link));
    writer->limit = limitBytes;
    return writer;
}

// Accepts null, which is what a context that recorded nothing passes in.
void EventRecordWriterDestroy(EventRecordWriter* writer) {
    if (!writer)
        return;
    while (EventRecordBlock* block = writer->blocks.Head()) {
        writer->blocks.Unlink(block);
        block->~EventRecordBlock();
        MemFree(block);
    }
    writer->~EventRecordWriter();
    MemFree(writer);
}

bool EventRecordWriterAdd(EventRecordWriter* writer, uint32_t id, uint32_t bytes,
                          const void* payload, bool live) {
    ASSERT_MSG(id < EVENT_IDS, "id < arrsize(s_sizeof)");
    int32_t fixed = EventGetPayloadSize(id);
    // The size of a fixed-size event is not stored. The parser takes it from the same table, so a
    // mismatch would shift every record after it.
    ASSERT_MSG(fixed == EVENT_SIZE_VARIABLE || uint32_t(fixed) == bytes,
               "s_sizeof[id] == (unsigned)-1 || s_sizeof[id] == bytes");
    ASSERT_MSG(id < HDR_ID_FLAG_SOURCE, "id < HDR_ID_FLAG_SOURCE");
    ASSERT_MSG(bytes <= EVENT_MAX_PAYLOAD, "bytes <= EVENT_MAX_PAYLOAD");
    // An 8-byte event of fixed size takes 9 bytes; a 10-byte event of variable size takes 13.
    uint32_t size = bytes + 1 + (fixed == EVENT_SIZE_VARIABLE ? 2 : 0);
    // A record that lands exactly on the limit is still accepted.
    if (uint64_t(writer->total) + size > writer->limit)
        return false;

    // A record is never split between blocks. Space left at a block's end does not reach the file,
    // since saving writes only the used bytes.
    EventRecordBlock* block = writer->blocks.Tail();
    if (!block || block->dataSize - block->used < size) {
        uint32_t dataSize = size <= EVT_RECORD_BLOCK_BYTES
                                ? EVT_RECORD_BLOCK_BYTES
                                : (size + EVT_RECORD_LARGE_ROUND - 1) / EVT_RECORD_LARGE_ROUND *
                                      EVT_RECORD_LARGE_ROUND;
        block = new (MemAlloc(sizeof(EventRecordBlock) + dataSize)) EventRecordBlock;
        block->used = 0;
        block->dataSize = dataSize;
        writer->blocks.LinkTail(block);
    }
    uint8_t* out = block->Data() + block->used;
    *out++ = uint8_t(id | (live ? HDR_ID_FLAG_SOURCE : 0));
    if (fixed == EVENT_SIZE_VARIABLE) {
        *out++ = uint8_t(bytes);
        *out++ = uint8_t(bytes >> 8);
    }
    // An event without a payload may pass a null pointer.
    if (bytes)
        MemCopy(out, payload, bytes);
    block->used += size;
    writer->total += size;
    return true;
}

uint32_t EventRecordWriterGetBytes(const EventRecordWriter* writer) {
    return writer->total;
}

// The parts point at the local header and straight into the writer's blocks, so nothing is
// gathered into one buffer first. The writer keeps its records afterwards.
bool EventRecordWriterSave(const EventRecordWriter* writer, const char16_t* path) {
    ASSERT_MSG(path && path[0], "filename");
    EventRecordFileHdr hdr = {EVENT_RECORD_MAGIC, BuildGetId()};
    TArray<EventRecordPart> parts;
    parts.Add({&hdr, sizeof(hdr)});
    for (const EventRecordBlock* block = writer->blocks.Head(); block;
         block = writer->blocks.Next(block))
        parts.Add({block->Data(), block->used});
    return IEventRecordWriteFile(path, parts.Ptr(), parts.Count());
}

// On false, *ptr and the outputs are left unchanged, so a caller tells the end from a bad record
// by comparing *ptr with term. The payload points into the caller's data; payload and live may be
// null.
bool EventRecordParseNext(const uint8_t** ptr, const uint8_t* term, const void** payload,
                          uint32_t* id, uint32_t* bytes, bool* live) {
    ASSERT_MSG(ptr, "ptr");
    ASSERT_MSG(term, "term");
    ASSERT_MSG(id, "id");
    ASSERT_MSG(bytes, "bytes");
    const uint8_t* at = *ptr;
    if (at >= term)
        return false;
    uint32_t idByte = *at++;
    // A first byte of 0x85 is event 5, live.
    uint32_t eventId = idByte & ~uint32_t(HDR_ID_FLAG_SOURCE);
    if (eventId >= EVENT_IDS) {
        LogMsg(LOG_ERROR, "Event log file invalid");
        return false;
    }
    int32_t fixed = EventGetPayloadSize(eventId);
    uint32_t size;
    if (fixed == EVENT_SIZE_VARIABLE) {
        // Both size bytes must be present before they are read.
        if (term - at < 2)
            return false;
        // Low byte first: 0x2C 0x01 gives 300.
        size = uint32_t(at[0]) | uint32_t(at[1]) << 8;
        at += 2;
    } else {
        size = uint32_t(fixed);
    }
    // Compares the bytes left rather than forming at + size, which could point past the buffer.
    if (uint64_t(term - at) < size)
        return false;
    if (payload)
        *payload = at;
    *id = eventId;
    *bytes = size;
    if (live)
        *live = (idByte & HDR_ID_FLAG_SOURCE) != 0;
    *ptr = at + size;
    return true;
}

// A different build id is not a failure: it is reported through matches, which may be null, and
// the decision is left to the caller.
bool EventRecordCheckHeader(const void* data, const void* term, uint32_t* buildId,
                            bool* matches) {
    ASSERT_MSG(buildId, "buildId");
    auto* begin = static_cast<const uint8_t*>(data);
    auto* end = static_cast<const uint8_t*>(term);
    // The signed comparison also turns away a term that lies before data.
    if (!begin || end - begin < int64_t(sizeof(EventRecordFileHdr)))
        return false;
    EventRecordFileHdr hdr;
    MemCopy(&hdr, begin, sizeof(hdr));
    if (hdr.magic != EVENT_RECORD_MAGIC)
        return false;
    *buildId = hdr.buildId;
    if (matches)
        *matches = hdr.buildId == BuildGetId();
    return true;
}

// For ids with their own case, the size word must equal the bytes after the header. An
// EVENT_IME_READING payload of 40 bytes has a 16-byte header, so its word 3 must be 24.
bool EventRecordIsPayloadSound(uint32_t id, uint32_t bytes, const void* payload) {
    // Header bytes and the index of the word that gives the size of the rest.
    uint32_t header, sizeWord;
    switch (id) {
    case EVENT_START:
        header = sizeof(EventStartHdr);
        sizeWord = 3;
        break;
    case EVENT_APP:
        header = sizeof(EventAppHdr);
        sizeWord = 2;
        break;
    case EVENT_IME_CANDIDATE_UPDATE:
    case EVENT_IME_CANDIDATE_OPEN:
        header = 8 * 4;
        sizeWord = 7;
        break;
    case EVENT_IME_READING:
        header = 4 * 4;
        sizeWord = 3;
        break;
    case EVENT_IME_COMPOSITION:
        header = 9 * 4;
        sizeWord = 8;
        break;
    default:
        // The id is checked first, so the size table is not asked about an unknown one.
        return id < EVENT_IDS && EventGetPayloadSize(id) == int32_t(bytes);
    }
    // The length test must come first: it keeps the word read inside the payload and the
    // subtraction from wrapping.
    if (bytes < header || IEvtRecordRead32(payload, sizeWord) != bytes - header)
        return false;
    // A start sets the context clock, which has no time 0.
    return id != EVENT_START || IEvtRecordRead32(payload, 0) || IEvtRecordRead32(payload, 1);
}

// Takes the bytes after the file header. An empty stream passes.
bool EventRecordIsStreamSound(const void* data, uint32_t bytes) {
    auto* at = static_cast<const uint8_t*>(data);
    const uint8_t* term = at + bytes;
    while (at < term) {
        const void* payload = nullptr;
        uint32_t id, size;
        // Bytes remain at this point, so false means a cut-off record or an unknown id, not the
        // end.
        if (!EventRecordParseNext(&at, term, &payload, &id, &size, nullptr))
            return false;
        if (!EventRecordIsPayloadSound(id, size, payload))
            return false;
    }
    return true;
}

// ---- The context's recording ----

void IEventRecord(EventContext* context, uint32_t id, uint32_t bytes, const void* data,
                  bool live) {
    // A non-empty path is the switch that turns recording on.
    if (!context->recordFile[0])
        return;
    auto* writer = static_cast<EventRecordWriter*>(context->writer);
    // Created with the first event, so a context that handled none has no writer and
    // IEventRecordSave returns false.
    if (!writer)
        context->writer = writer = EventRecordWriterCreate(context->recordLimit);
    if (EventRecordWriterAdd(writer, id, bytes, data, live))
        return;
    // Past the limit the recording is gone and the context records nothing more.
    EventRecordWriterDestroy(writer);
    // Cleared so that IEventRecordRelease does not destroy the writer a second time.
    context->writer = nullptr;
    context->recordFile[0] = 0;
}

bool IEventRecordSave(EventContext* context) {
    if (!context->recordFile[0] || !context->writer)
        return false;
    return EventRecordWriterSave(static_cast<EventRecordWriter*>(context->writer),
                                 context->recordFile);
}

// Discards the records without writing them, so IEventRecordSave has to come first.
void IEventRecordRelease(EventContext* context) {
    EventRecordWriterDestroy(static_cast<EventRecordWriter*>(context->writer));
    context->writer = nullptr;
    IEventPlaybackDestroy(context);
}
