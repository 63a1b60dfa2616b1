/*
 * Keeps textures in a table keyed by file id, loading each on first use and counting the
 * references held on it. AddReference or Preload must bring a file in before GetTexture, which
 * also asserts that a reference is held. A record whose count falls to zero stays loaded until
 * Trim or Destroy frees it. The table's full list doubles as the order of use, with the longest
 * unused records at the head, where Trim starts.
 */
#include "Kv/Ui/Game/Controls/GmCtlTextureCache.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"

#include <new>

namespace {

using GmCtlTextureTable = THash<GmCtlTextureRecord, THashKeyVal<unsigned>>;

constexpr uint32_t GM_CTL_TEXTURE_SLOTS = 8;
constexpr uint32_t GM_CTL_TEXTURE_SLOT_LIMIT = 1024;

GmCtlTextureCacheLoadProc s_gmCtlTextureLoad;

HGrTexture IGmCtlTextureLoad(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdStreamPath(fileId, 0, path);
    if (s_gmCtlTextureLoad)
        return s_gmCtlTextureLoad(fileId, path, flags);
    return GrTextureCreateFromFile(path, flags);
}

} // namespace

// The loader is shared by all caches, and null goes back to loading from the archive path.
void GmCtlTextureCacheSetLoader(GmCtlTextureCacheLoadProc load) {
    s_gmCtlTextureLoad = load;
}

GmCtlTextureCache* GmCtlTextureCache::Create() {
    auto* cache =
        new (MemAlloc(sizeof(GmCtlTextureCache), MEM_FLAG_ZERO, __FILE__)) GmCtlTextureCache;
    cache->m_textureTable = new (MemAlloc(sizeof(GmCtlTextureTable), 0, __FILE__))
        GmCtlTextureTable(LinkOffset<GmCtlTextureRecord>(&GmCtlTextureRecord::m_link),
                          GM_CTL_TEXTURE_SLOTS, GM_CTL_TEXTURE_SLOT_LIMIT);
    return cache;
}

void GmCtlTextureCache::Destroy(GmCtlTextureCache* cache) {
    ASSERT(cache);
    // IFree unlinks the head, so asking for Head again reaches the next record until the table is
    // empty. This must come before the table itself is destroyed.
    while (GmCtlTextureRecord* imageRecord = cache->m_textureTable->Head()) {
        ASSERT_MSG(!imageRecord->GetReferenceCount(), "!imageRecord->GetReferenceCount()");
        ASSERT_MSG(cache->m_textureCount, "m_textureCount");
        cache->IFree(imageRecord);
    }
    ASSERT_MSG(!cache->m_textureCount, "!m_textureCount");
    cache->SetConversion(nullptr);
    ASSERT_MSG(cache->m_textureTable, "m_textureTable");
    cache->m_textureTable->~GmCtlTextureTable();
    MemFree(cache->m_textureTable);
    cache->~GmCtlTextureCache();
    MemFree(cache);
}

// Copies the settings, so the caller's struct need not outlive the call. Textures already cached
// keep their form; only later loads are converted.
void GmCtlTextureCache::SetConversion(const GmCtlTextureConversion* conversion) {
    if (!conversion) {
        MemFree(m_conversion);
        m_conversion = nullptr;
        return;
    }
    if (!m_conversion)
        m_conversion = static_cast<GmCtlTextureConversion*>(
            MemAlloc(sizeof(GmCtlTextureConversion), 0, __FILE__));
    *m_conversion = *conversion;
}

GmCtlTextureRecord* GmCtlTextureCache::IFind(uint32_t fileId) const {
    return m_textureTable->Find(THashKeyVal<unsigned>(fileId));
}

GmCtlTextureRecord* GmCtlTextureCache::IFindOrLoad(uint32_t fileId) {
    if (GmCtlTextureRecord* record = IFind(fileId))
        return record;
    auto* record =
        new (MemAlloc(sizeof(GmCtlTextureRecord), 0, __FILE__)) GmCtlTextureRecord(fileId);
    HGrTexture texture = IGmCtlTextureLoad(fileId, GM_CTL_TEXTURE_CACHE_FLAGS);
    if (m_conversion) {
        // Every icon costs the same small texture whatever the file holds.
        HGrTexture converted =
            GrTextureCreateBlank(m_conversion->format, {m_conversion->width, m_conversion->height},
                                 0, GM_CTL_TEXTURE_CACHE_FLAGS);
        GrTextureCopy(converted, {0, 0}, texture, 0);
        // The record keeps just the converted texture, so the source handle is closed here.
        HandleClose(texture);
        texture = converted;
    }
    record->m_texture = texture;
    m_textureTable->Add(record);
    ++m_textureCount;
    return record;
}

// A record with no successor is already the most recent and is left in place.
void GmCtlTextureCache::IMakeMostRecent(GmCtlTextureRecord* record) {
    // Adding again appends to the table's full list; the stored hash saves hashing again.
    if (m_textureTable->Next(record))
        m_textureTable->Add(record, record->m_link.m_hash);
}

void GmCtlTextureCache::IFree(GmCtlTextureRecord* record) {
    HandleClose(record->m_texture);
    // Unlink before destroying: the link lives inside the record's own memory.
    m_textureTable->Remove(record);
    record->~GmCtlTextureRecord();
    MemFree(record);
    --m_textureCount;
}

void GmCtlTextureCache::AddReference(uint32_t fileId, HGrTexture* textureOut) {
    GmCtlTextureRecord* record = IFindOrLoad(fileId);
    ++record->m_referenceCount;
    // Without an output pointer the call only takes the reference, and a record already cached
    // keeps its place in the order.
    if (textureOut) {
        *textureOut = HandleDuplicate(record->m_texture);
        IMakeMostRecent(record);
    }
}

void GmCtlTextureCache::GetTexture(uint32_t fileId, HGrTexture* textureOut) {
    GmCtlTextureRecord* textureRecord = IFind(fileId);
    ASSERT_MSG(textureRecord, "textureRecord");
    ASSERT_MSG(textureRecord->GetReferenceCount(), "textureRecord->GetReferenceCount()");
    ASSERT_MSG(textureOut, "texture");
    *textureOut = HandleDuplicate(textureRecord->m_texture);
    IMakeMostRecent(textureRecord);
}

void GmCtlTextureCache::Release(uint32_t fileId) {
    GmCtlTextureRecord* textureRecord = IFind(fileId);
    ASSERT_MSG(textureRecord, "textureRecord");
    ASSERT_MSG(textureRecord->m_referenceCount, "m_referenceCount");
    --textureRecord->m_referenceCount;
}

// Adds no reference, so a later Trim may free the texture before anyone uses it.
void GmCtlTextureCache::Preload(uint32_t fileId) {
    IFindOrLoad(fileId);
}

// Referenced records are skipped, so the count can stay above keepCount. With 10 records and
// keepCount 6, toFree is 4; if just 3 are unreferenced, 7 remain.
void GmCtlTextureCache::Trim(uint32_t keepCount) {
    if (m_textureCount <= keepCount)
        return;
    uint32_t toFree = m_textureCount - keepCount;
    GmCtlTextureRecord* record = m_textureTable->Head();
    while (record && toFree) {
        // Read the successor first, since IFree releases the record that holds the link.
        GmCtlTextureRecord* next = m_textureTable->Next(record);
        if (!record->GetReferenceCount()) {
            IFree(record);
            --toFree;
        }
        record = next;
    }
}
