// Event-record files: a context's handled events, back to back, so that a playback
// context can hand the same events to its handlers turn by turn.
//
// Layout (little-endian): EventRecordFileHdr, then records until the end: one byte
// (event id in bits 0..6, HDR_ID_FLAG_SOURCE when the event was live), a u16 payload
// size only for ids of variable size, then the payload.
#pragma once

#include <cstdint>

struct EventContext;

constexpr uint32_t EVENT_RECORD_FILE_CHARS = 260;
constexpr uint32_t EVENT_RECORD_LIMIT_BYTES = 5242880;
constexpr uint32_t EVENT_RECORD_MAGIC = 0x65767472; // "rtve"
constexpr uint8_t HDR_ID_FLAG_SOURCE = 0x80;

struct EventRecordFileHdr {
    uint32_t magic;
    uint32_t buildId;
};
static_assert(sizeof(EventRecordFileHdr) == 8);

// ---- Writer (in memory until the context ends) ----

struct EventRecordWriter;
EventRecordWriter* EventRecordWriterCreate(uint32_t limitBytes);
void EventRecordWriterDestroy(EventRecordWriter* writer);
// False when the record would take the total past the limit (nothing is appended).
bool EventRecordWriterAdd(EventRecordWriter* writer, uint32_t id, uint32_t bytes,
                          const void* payload, bool live);
uint32_t EventRecordWriterGetBytes(const EventRecordWriter* writer);
// Writes the header and every record into a new file readable by the current user
// only. False when any step failed.
bool EventRecordWriterSave(const EventRecordWriter* writer, const char16_t* path);

// ---- Reading ----

// The next complete record at *ptr; false at the end, on an incomplete record and on
// an id of EVENT_IDS or more (logged). Advances *ptr past the record.
bool EventRecordParseNext(const uint8_t** ptr, const uint8_t* term, const void** payload,
                          uint32_t* id, uint32_t* bytes, bool* live);
// False when the data is shorter than the header or the magic differs; else the
// file's build id and whether it is this build's.
bool EventRecordCheckHeader(const void* data, const void* term, uint32_t* buildId,
                            bool* matches);
// A payload whose own size words agree with its size (start, application and
// input-method events carry one).
bool EventRecordIsPayloadSound(uint32_t id, uint32_t bytes, const void* payload);
// The records after the header: every one complete, of a known id and sound, up to
// the very end.
bool EventRecordIsStreamSound(const void* data, uint32_t bytes);

// The platform's side of the writer: creates the file for the current user only and
// writes the parts in order.
struct EventRecordPart {
    const void* data;
    uint32_t bytes;
};
bool IEventRecordWriteFile(const char16_t* path, const EventRecordPart* parts, uint32_t count);
// The platform's side of the reader: opens the file for reading (null on failure),
// hands out its whole content (waiting for the read), and unlocks and closes it.
void* IEventRecordFileOpen(const char16_t* path);
const void* IEventRecordFileLockData(void* file, uint32_t* bytes);
void IEventRecordFileClose(void* file, const void* data);
