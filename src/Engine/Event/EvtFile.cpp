// The playback reader: a record file read whole when the playback context is
// created and poured into the context's turn queue.
#include "Engine/Event/EvtRecord.h"

#include "Engine/Event/EvtContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

struct EventPlaybackReader {
    EventContext* m_context = nullptr;
    const uint8_t* m_curr = nullptr;
    const uint8_t* m_data = nullptr;
    const uint8_t* m_term = nullptr;
    void* m_file = nullptr; // the platform's open file
    char16_t m_filename[EVENT_RECORD_FILE_CHARS] = {};
};

namespace {

// The messages name the file in 8-bit text: the wide name converted.
[[noreturn]] void IEvtFileFail(const char* format, const EventPlaybackReader* reader,
                               uint32_t found = 0) {
    char name[EVENT_RECORD_FILE_CHARS * 3];
    StrToUtf8(name, reader->m_filename, sizeof(name));
    char text[256];
    StrPrintf(text, sizeof(text), format, name, found, BuildGetId());
    ErrFatal("%s", text);
}

void IEvtFileAttach(EventPlaybackReader* reader, EventContext* context) {
    ASSERT_MSG(!reader->m_context, "!m_context");
    ASSERT_MSG(!reader->m_file, "!m_file");
    reader->m_file = IEventRecordFileOpen(reader->m_filename);
    if (!reader->m_file)
        IEvtFileFail("Failed to open playback file '%s'", reader);
    uint32_t bytes = 0;
    reader->m_data = static_cast<const uint8_t*>(IEventRecordFileLockData(reader->m_file, &bytes));
    ASSERT_MSG(reader->m_data || !bytes, "m_data");
    reader->m_term = reader->m_data + bytes;
    uint32_t buildId = 0;
    bool matches = false;
    if (!EventRecordCheckHeader(reader->m_data, reader->m_term, &buildId, &matches))
        IEvtFileFail("Invalid playback file '%s'", reader);
    if (!matches)
        IEvtFileFail("Incorrect build id for playback file '%s': found %u, expected %u", reader,
                     buildId);
    reader->m_curr = reader->m_data + sizeof(EventRecordFileHdr);
    // A record that disagrees with its own sizes would be replayed wrongly: the whole
    // file is refused before anything of it runs.
    if (!EventRecordIsStreamSound(reader->m_curr, uint32_t(reader->m_term - reader->m_curr)))
        IEvtFileFail("Invalid playback file '%s'", reader);
    reader->m_context = context;
    context->flags |= EVENT_CONTEXT_FAST_REPLAY;
}

} // namespace

bool IEventPlaybackFeed(EventContext* context) {
    auto* reader = static_cast<EventPlaybackReader*>(context->reader);
    ASSERT_MSG(reader->m_context, "m_context");
    ASSERT_MSG(reader->m_file, "m_file");
    uint32_t bytes = uint32_t(reader->m_term - reader->m_curr);
    if (!bytes)
        return false;
    EventPostStream(context, reader->m_curr, &bytes);
    reader->m_curr += bytes;
    ASSERT_MSG(reader->m_curr <= reader->m_term, "m_curr <= m_term");
    return bytes != 0;
}

void IEventPlaybackDestroy(EventContext* context) {
    auto* reader = static_cast<EventPlaybackReader*>(context->reader);
    context->reader = nullptr;
    if (!reader)
        return;
    if (reader->m_file)
        IEventRecordFileClose(reader->m_file, reader->m_data);
    reader->~EventPlaybackReader();
    MemFree(reader);
}

void IEventPlaybackAttach(EventContext* context, const char16_t* recordFile) {
    auto* reader = new (MemAlloc(sizeof(EventPlaybackReader))) EventPlaybackReader;
    StrCopy(reader->m_filename, recordFile, EVENT_RECORD_FILE_CHARS);
    context->reader = reader;
    IEvtFileAttach(reader, context);
}

uint32_t EventPostStream(EventContext* context, const void* streamData, uint32_t* streamBytes) {
    ASSERT_MSG(context, "context");
    ASSERT_MSG(streamData, "streamData");
    ASSERT_MSG(streamBytes, "streamBytes");
    auto* begin = static_cast<const uint8_t*>(streamData);
    const uint8_t* at = begin;
    const uint8_t* term = begin + *streamBytes;
    uint32_t result = 1;
    for (;;) {
        const uint8_t* record = at;
        const void* payload = nullptr;
        uint32_t id, bytes;
        bool live = false;
        if (!EventRecordParseNext(&at, term, &payload, &id, &bytes, &live))
            break;
        // Never replayed: the replaying context makes its own close, and a close in
        // the queue would shut it to the records behind.
        if (id == EVENT_CLOSE || id == EVENT_UNUSED_24 || id == EVENT_STARTED)
            continue;
        if (!EventQueueAppend(&context->turn, id, bytes, payload, 0, nullptr, live ? 1 : 0)) {
            at = record;
            result = 0;
            break;
        }
    }
    *streamBytes = uint32_t(at - begin);
    EventContextWake(context, IEventSystemMs());
    return result;
}
