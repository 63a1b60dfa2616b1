/*
 * Turns the composite file's bytes into three module-wide tables and answers lookups from them. A
 * list of ids for each row, profession and type is stored as a start and count into one shared
 * pool, and each id in the pool indexes the record table. Parsing must succeed before record
 * lookups, because these assert on an id outside the table. Returned pointers and references lead
 * straight into the tables, so parsing again or clearing makes them stale.
 */
#include "Kv/Composite/Data/CpsData.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Kv/Const/ConstChar.h"

#include <cstring>

namespace {

struct CompositeDataRow {
    uint16_t count[COMPOSITE_PROFESSIONS][COMPOSITE_TYPES];
    uint16_t start[COMPOSITE_PROFESSIONS][COMPOSITE_TYPES];
};

// Bit 0: the slot holds a texture (its half-resolution copy is the next file id).
const uint8_t s_fileFlags[COMPOSITE_FILE_SLOTS] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};

TArray<CompositeDataRow> s_type;
TArray<uint16_t> s_pool;
TArray<CompositeDataItem> s_items;

// Reads do no bounds check of their own: callers compare Left() first. The copies through memcpy
// allow values at odd addresses, which occur because the lists start after a single byte.
class CCpsCursor {
public:
    CCpsCursor(const uint8_t* at, const uint8_t* end) : m_at(at), m_end(end) {}
    uint64_t Left() const { return uint64_t(m_end - m_at); }
    uint16_t U16() {
        uint16_t v;
        std::memcpy(&v, m_at, 2);
        m_at += 2;
        return v;
    }
    uint32_t U32() {
        uint32_t v;
        std::memcpy(&v, m_at, 4);
        m_at += 4;
        return v;
    }
    const uint8_t* At() const { return m_at; }
    void Skip(uint64_t bytes) { m_at += bytes; }

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
};

// Appends to the tables, so the caller must have emptied them, and may leave them half filled on
// false. The first byte is the row count; the lists follow without padding, then the records up to
// the end.
bool ICompositeDataParse(const uint8_t* data, uint32_t bytes) {
    if (!bytes)
        return false;
    CCpsCursor cursor(data + 1, data + bytes);
    const uint32_t rows = data[0];
    s_type.SetCount(rows);
    for (uint32_t r = 0; r < rows; ++r) {
        CompositeDataRow& row = s_type[r];
        for (uint32_t p = 0; p < COMPOSITE_PROFESSIONS; ++p) {
            for (uint32_t t = 0; t < COMPOSITE_TYPES; ++t) {
                if (cursor.Left() < 2)
                    return false;
                const uint32_t n = cursor.U16();
                if (cursor.Left() < uint64_t(n) * 2)
                    return false;
                const uint32_t start = s_pool.Count();
                // Starts are u16: a pool past what they address would alias other lists.
                if (uint64_t(start) + n > COMPOSITE_DATA_POOL_MAX)
                    return false;
                if (n) {
                    s_pool.SetCount(start + n);
                    std::memcpy(s_pool.Ptr() + start, cursor.At(), size_t(n) * 2);
                    cursor.Skip(uint64_t(n) * 2);
                }
                // When the pool holds exactly 65536 ids, an empty list may still follow: its start
                // wraps to 0, which does no harm as a count of 0 is never read through.
                row.start[p][t] = uint16_t(start);
                row.count[p][t] = uint16_t(n);
            }
        }
    }
    while (cursor.Left() >= 4) {
        CompositeDataItem item = {};
        item.header = cursor.U32();
        // A header with bits 0 and 5 set is followed by two words, which land in file[0] and
        // file[5]; the other slots keep the 0 from initialization.
        for (uint32_t k = 0; k < COMPOSITE_FILE_SLOTS; ++k) {
            if (!(item.header & (1u << k)))
                continue;
            if (cursor.Left() < 4)
                return false;
            item.file[k] = cursor.U32();
        }
        s_items.Add(item);
    }
    // Faces, hair and emblems are built from these lists: an id without a record (or the
    // never-valid 0) would stop the program there, so the file is refused here.
    const uint32_t records = s_items.Count();
    for (uint32_t i = 0; i < s_pool.Count(); ++i) {
        const uint32_t id = s_pool[i];
        if (!id || id >= records) {
            LogMsg(LOG_ERROR, "Composite data: list names composite %u of %u records", id, records);
            return false;
        }
    }
    return true;
}

} // namespace

void CompositeDataClear() {
    s_pool.Clear();
    s_items.Clear();
    s_type.Clear();
}

bool CompositeDataParse(const void* data, uint32_t bytes) {
    CompositeDataClear();
    if (ICompositeDataParse(static_cast<const uint8_t*>(data), bytes))
        return true;
    CompositeDataClear();
    return false;
}

const uint16_t* CompositeDataGetIds(uint32_t type, uint32_t row, uint32_t profession,
                                    uint32_t* count) {
    ASSERT_MSG(profession < COMPOSITE_PROFESSIONS, "profession < arrsize(s_type[0].count)");
    ASSERT_MSG(type < COMPOSITE_TYPES, "type < arrsize(s_type[0].count[0])");
    ASSERT_MSG(count, "count");
    *count = 0;
    const uint32_t rows = s_type.Count();
    if (row >= rows)
        return nullptr;
    uint32_t n = s_type[row].count[profession][type];
    if (!n) {
        // Profession 9 has chapter 3 and so falls back to row 2; a chapter of 0 means row 0. Row 0
        // exists here, because the row check above passed.
        const uint32_t chapter = ConstCharGetProfessionChapter(profession);
        row = chapter ? chapter - 1 : 0;
        if (row >= rows)
            row = 0;
        n = s_type[row].count[profession][type];
        if (!n)
            return nullptr;
    }
    *count = n;
    return s_pool.Ptr() + s_type[row].start[profession][type];
}

const CompositeDataItem& CompositeDataGetItem(uint32_t id) {
    ASSERT_MSG(id != 0, "id != 0");
    ASSERT_MSG(id < s_items.Count(), "id < s_items.Count()");
    return s_items[id];
}

const CompositeDataItem* CompositeDataGetItems(uint32_t* count) {
    ASSERT_MSG(count, "count");
    *count = s_items.Count();
    return s_items.Ptr();
}

uint32_t CompositeDataGetRowCount() {
    return s_type.Count();
}

bool CompositeDataIsTextureFile(uint32_t slot) {
    ASSERT_MSG(slot < COMPOSITE_FILE_SLOTS, "file < arrsize(s_fileFlags)");
    return s_fileFlags[slot] & 1;
}

void CompositeDataMakePath(uint32_t fileId, char16_t* path, uint32_t pathLength) {
    ASSERT_MSG(fileId, "fileId");
    ASSERT_MSG(!(fileId & FILE_ID_RESERVED_BIT), "!(fileId & FILE_ID_RESERVED_BIT)");
    // The path builder is not told the buffer's length, so it is checked here.
    ASSERT_MSG(pathLength >= FILE_ID_MAX_PATH, "pathLength >= FILE_ID_MAX_PATH");
    MakeArchiveFileIdPath(fileId, path);
}
