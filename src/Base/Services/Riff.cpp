/*
 * Keeps a chunk file as a hash of chunks by id, which can be read, replaced and written back as
 * one byte run. RiffOpen points each chunk into the image, while RiffChunkWrite and
 * RiffChunkWriteEnd move a chunk over to its own buffer; RiffChunkRead and RiffSave use the same
 * pointer and size for both. A running total of the file size is adjusted whenever a chunk gains
 * or loses data, and RiffSave relies on it to size its output. Read and write locks on a chunk
 * exclude each other, so calls must be paired. StrListNext stands apart and walks packed
 * terminated strings.
 */
#include "Base/Services/Riff.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr uint32_t CHUNK_FLAG_WRITE_LOCK = 1;

// data points either into the image of the CRiff or into writeBuffer, so it is not freed by
// itself. A chunk with bytes of 0 counts as having no data: it reads as null and is not saved.
struct CRiffChunk : public THashKeyVal<uint32_t> {
    THashLink<CRiffChunk> m_link;
    uint32_t flags = 0;
    uint32_t readLock = 0;
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
    TArray<uint8_t> writeBuffer{256};

    static void* operator new(size_t size) { return MemAlloc(size); }
    static void operator delete(void* block) { MemFree(block); }
};

class CRiff : public CHandleObject {
public:
    CRiff() : chunks(LinkOffset<CRiffChunk>(&CRiffChunk::m_link)) {}
    ~CRiff() override {
        while (CRiffChunk* chunk = chunks.Head()) {
            chunks.Remove(chunk);
            delete chunk;
        }
        // An image opened in place belongs to the caller; otherwise it is the copy made by
        // RiffOpen.
        if (!(flags & RIFF_OPEN_IN_PLACE))
            MemFree(image);
    }
    static void* operator new(size_t size) { return MemAlloc(size); }
    static void operator delete(void* block) { MemFree(block); }

    uint32_t type = RIFF_TYPE_INVALID;
    uint32_t flags = 0;
    uint64_t bytes = 0; // what RiffSave writes
    uint8_t* image = nullptr;
    THash<CRiffChunk, THashKeyVal<uint32_t>> chunks;

    CRiffChunk* Find(uint32_t id) const { return chunks.Find(THashKeyVal<uint32_t>(id)); }
    // Does not look for an existing id, so callers try Find first.
    CRiffChunk* Add(uint32_t id) {
        auto* chunk = new CRiffChunk;
        chunk->SetValue(id);
        chunks.Add(chunk);
        return chunk;
    }
};

CRiff* IRiffGet(HRiff riff) {
    auto* object = static_cast<CRiff*>(HandleGet(riff, 0));
    ASSERT_MSG(object, "riff");
    return object;
}

// Assembled byte by byte because chunk headers may start at odd positions, the first one at 5, and
// the file order is little-endian whatever the machine. Bytes 66 66 6d 68 give 0x686d6666.
uint32_t IRiffLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void IRiffStore32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// An object opened without either flag is read-only.
void IRiffCheckWritable(const CRiff* object) {
    ASSERT_MSG(object->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND),
               "riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND)");
}

} // namespace

// The length is tested first, so a short buffer is not read past its end.
uint32_t RiffGetType(uint32_t dataBytes, const void* data) {
    ASSERT_MSG(data, "data");
    if (dataBytes < RIFF_HEADER_BYTES)
        return RIFF_TYPE_INVALID;
    const auto* p = static_cast<const uint8_t*>(data);
    if (IRiffLoad32(p) != RIFF_SIGNATURE || p[4] >= RIFF_TYPES)
        return RIFF_TYPE_INVALID;
    return p[4];
}

HRiff RiffOpen(uint32_t flags, uint32_t dataBytes, const void* data) {
    ASSERT_MSG(dataBytes, "dataBytes");
    ASSERT_MSG(data, "data");
    auto* object = new CRiff;
    object->flags = flags;
    if (flags & RIFF_OPEN_IN_PLACE)
        object->image = static_cast<uint8_t*>(const_cast<void*>(data));
    else
        object->image = static_cast<uint8_t*>(MemDup(data, dataBytes));
    const uint8_t* image = object->image;
    ASSERT_MSG(dataBytes >= RIFF_HEADER_BYTES, "hdr");
    ASSERT_MSG(IRiffLoad32(image) == RIFF_SIGNATURE, "hdr->signature == RIFF_SIGNATURE");
    ASSERT_MSG(image[4] < RIFF_TYPES, "hdr->type < RIFF_TYPES");
    object->type = image[4];
    object->bytes = RIFF_HEADER_BYTES;

    // 64-bit positions: a byte count near 2^32 cannot wrap past the image's end.
    uint64_t pos = RIFF_HEADER_BYTES;
    while (pos + sizeof(ChunkHdr) <= dataBytes) {
        uint32_t id = IRiffLoad32(image + pos);
        uint32_t bytes = IRiffLoad32(image + pos + 4);
        uint64_t dataPos = pos + sizeof(ChunkHdr);
        // With 20 bytes in all, a first chunk claiming 10 has its data at 13 and would end at 23,
        // so parsing stops there and keeps what came before.
        if (dataPos + bytes > dataBytes)
            break;
        // Advanced before the zero-byte test, since the continue below would otherwise meet the
        // same chunk forever.
        pos = dataPos + bytes;
        if (!bytes) {
            LogMsg(LOG_PERF, "Riff: Discarding zero byte chunk %u", id);
            continue;
        }
        // A repeated id takes its old size out of the total before the new one goes in. Id 7 with
        // 4 bytes brings the total from 5 to 17; id 7 again with 6 bytes takes it back to 5 and
        // then to 19.
        CRiffChunk* chunk = object->Find(id);
        if (!chunk)
            chunk = object->Add(id);
        else if (chunk->bytes)
            object->bytes -= sizeof(ChunkHdr) + uint64_t(chunk->bytes);
        chunk->data = image + dataPos;
        chunk->bytes = bytes;
        object->bytes += sizeof(ChunkHdr) + uint64_t(bytes);
    }
    return HandleCreate(object, "HRiff", 0);
}

HRiff RiffCreate(uint32_t type) {
    ASSERT_MSG(type != RIFF_TYPE_INVALID && type < RIFF_TYPES,
               "type != RIFF_TYPE_INVALID && type < RIFF_TYPES");
    auto* object = new CRiff;
    object->type = type;
    object->flags = RIFF_CREATE_WRITE;
    object->bytes = RIFF_HEADER_BYTES;
    return HandleCreate(object, "HRiff", 0);
}

uint32_t RiffGetFileType(HRiff riff) {
    return IRiffGet(riff)->type;
}

// Read locks are counted, so several readers may overlap. A null result takes no lock and must not
// be followed by RiffChunkReadEnd, which would assert.
const void* RiffChunkRead(HRiff riff, uint32_t id, uint32_t* bytes) {
    ASSERT_MSG(bytes, "bytes");
    CRiff* object = IRiffGet(riff);
    *bytes = 0;
    CRiffChunk* chunk = object->Find(id);
    if (!chunk)
        return nullptr;
    ASSERT_MSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
    if (!chunk->bytes)
        return nullptr;
    ++chunk->readLock;
    *bytes = chunk->bytes;
    return chunk->data;
}

void RiffChunkReadEnd(HRiff riff, uint32_t id) {
    CRiffChunk* chunk = IRiffGet(riff)->Find(id);
    ASSERT_MSG(chunk, "chunk");
    ASSERT_MSG(chunk->readLock, "chunk->readLock");
    ASSERT_MSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
    --chunk->readLock;
}

// The old data leaves the total here, not at the end, so a chunk being written is skipped by
// RiffSave and the total still agrees. With RIFF_CREATE_APPEND set, an id already present asserts,
// even if its chunk is empty.
TArray<uint8_t>* RiffChunkWrite(HRiff riff, uint32_t id) {
    CRiff* object = IRiffGet(riff);
    IRiffCheckWritable(object);
    CRiffChunk* chunk = object->Find(id);
    if (chunk) {
        ASSERT_MSG(!(object->flags & RIFF_CREATE_APPEND), "!(riff->flags & RIFF_CREATE_APPEND)");
        ASSERT_MSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
        ASSERT_MSG(!chunk->readLock, "!chunk->readLock");
        if (chunk->bytes) {
            ASSERT_MSG(object->bytes > chunk->bytes + sizeof(ChunkHdr),
                       "riff->bytes > chunk->bytes + sizeof(ChunkHdr)");
            object->bytes -= sizeof(ChunkHdr) + uint64_t(chunk->bytes);
            chunk->bytes = 0;
            chunk->data = nullptr;
        }
    } else {
        chunk = object->Add(id);
    }
    chunk->flags |= CHUNK_FLAG_WRITE_LOCK;
    chunk->writeBuffer.Shrink(0);
    return &chunk->writeBuffer;
}

void RiffChunkWriteEnd(HRiff riff, uint32_t id) {
    CRiff* object = IRiffGet(riff);
    CRiffChunk* chunk = object->Find(id);
    ASSERT_MSG(chunk, "chunk");
    ASSERT_MSG(chunk->flags & CHUNK_FLAG_WRITE_LOCK, "chunk->flags & CHUNK_FLAG_WRITE_LOCK");
    IRiffCheckWritable(object);
    chunk->flags &= ~CHUNK_FLAG_WRITE_LOCK;
    // The chunk now refers to the buffer's storage directly. Adding to the array after this point
    // would leave data and bytes out of date; call RiffChunkWrite again instead.
    chunk->data = chunk->writeBuffer.Ptr();
    chunk->bytes = chunk->writeBuffer.Count();
    if (chunk->bytes)
        object->bytes += sizeof(ChunkHdr) + uint64_t(chunk->bytes);
}

void RiffSave(HRiff riff, TArray<uint8_t>* out) {
    ASSERT_MSG(out, "out");
    CRiff* object = IRiffGet(riff);
    uint8_t header[RIFF_HEADER_BYTES];
    IRiffStore32(header, RIFF_SIGNATURE);
    header[4] = uint8_t(object->type);
    out->Add(header, RIFF_HEADER_BYTES);
    // The header is already appended, so only the chunks remain: one chunk of 10 bytes makes a
    // total of 23 and a rest of 18. The array may hold earlier content, which start steps over.
    uint64_t rest = object->bytes - RIFF_HEADER_BYTES;
    uint32_t start = out->Count();
    ASSERT(rest <= UINT32_MAX - start);
    out->SetCount(start + uint32_t(rest));
    // Taken after SetCount, which may move the storage.
    uint8_t* ptr = out->Ptr() + start;
    uint8_t* term = out->Ptr() + out->Count();
    for (CRiffChunk* chunk = object->chunks.Head(); chunk; chunk = object->chunks.Next(chunk)) {
        if (!chunk->bytes)
            continue;
        ASSERT_MSG(uint64_t(term - ptr) >= sizeof(ChunkHdr) + uint64_t(chunk->bytes), "chunkTerm <= term");
        IRiffStore32(ptr, chunk->GetValue());
        IRiffStore32(ptr + 4, chunk->bytes);
        MemCopy(ptr + sizeof(ChunkHdr), chunk->data, chunk->bytes);
        ptr += sizeof(ChunkHdr) + chunk->bytes;
    }
    // Holds only if the running total matched the chunks actually walked.
    ASSERT_MSG(ptr == term, "ptr == term");
}

// For "ab", zero, "c", zero the calls give "ab" with the cursor at 3, "c" with the cursor at 5,
// then null. An empty string comes back as a pointer to its terminator, so null alone means the
// end.
const char* StrListNext(const char** cursor, const char* end) {
    const char* start = *cursor;
    for (const char* p = start; p < end; ++p) {
        if (!*p) {
            *cursor = p + 1;
            return start;
        }
    }
    return nullptr;
}

const char16_t* StrListNext(const char16_t** cursor, const char16_t* end) {
    const char16_t* start = *cursor;
    for (const char16_t* p = start; p < end; ++p) {
        if (!*p) {
            *cursor = p + 1;
            return start;
        }
    }
    return nullptr;
}
