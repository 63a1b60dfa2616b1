// The icon texture cache: one texture per icon archive file, with a reference count and
// the order of use, so that its owner can trim the textures nobody shows. Optionally every
// icon is converted to one small fixed format as it loads. Game thread only.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

struct GmCtlTextureConversion {
    uint32_t format;
    uint32_t width;
    uint32_t height;
};

class GmCtlTextureRecord : public THashKeyVal<unsigned> {
public:
    explicit GmCtlTextureRecord(uint32_t fileId) : THashKeyVal<unsigned>(fileId) {}
    uint32_t GetReferenceCount() const { return m_referenceCount; }

    THashLink<GmCtlTextureRecord> m_link; // m_listLink is the order of use, least recent first
    HGrTexture m_texture = nullptr;
    uint32_t m_referenceCount = 0;
};

class GmCtlTextureCache {
public:
    static GmCtlTextureCache* Create();
    static void Destroy(GmCtlTextureCache* cache);

    // Applies to textures loaded afterwards; null turns it off.
    void SetConversion(const GmCtlTextureConversion* conversion);
    // Finds or loads; with textureOut the caller gets a handle of its own and the record
    // becomes the most recently used.
    void AddReference(uint32_t fileId, HGrTexture* textureOut);
    // The record must exist and be referenced.
    void GetTexture(uint32_t fileId, HGrTexture* textureOut);
    // The texture stays until a trim.
    void Release(uint32_t fileId);
    // Finds or loads without a reference and without touching the order of use.
    void Preload(uint32_t fileId);
    // Frees unreferenced records, least recently used first, down to keepCount records.
    void Trim(uint32_t keepCount);

    uint32_t GetCount() const { return m_textureCount; }
    // The order of use, least recent first.
    const GmCtlTextureRecord* Head() const { return m_textureTable->Head(); }
    const GmCtlTextureRecord* Next(const GmCtlTextureRecord* record) const {
        return m_textureTable->Next(record);
    }

private:
    GmCtlTextureCache() = default;
    GmCtlTextureRecord* IFind(uint32_t fileId) const;
    GmCtlTextureRecord* IFindOrLoad(uint32_t fileId);
    void IMakeMostRecent(GmCtlTextureRecord* record);
    void IFree(GmCtlTextureRecord* record);

    THash<GmCtlTextureRecord, THashKeyVal<unsigned>>* m_textureTable = nullptr;
    uint32_t m_textureCount = 0;
    GmCtlTextureConversion* m_conversion = nullptr;
};

constexpr uint32_t GM_CTL_TEXTURE_CACHE_FLAGS = 48;

// Test seam: opens an icon file in place of the graphics core's file loader (null: the
// core's). The product never sets it.
using GmCtlTextureCacheLoadProc = HGrTexture (*)(uint32_t fileId, const char16_t* path,
                                                 uint32_t flags);
void GmCtlTextureCacheSetLoader(GmCtlTextureCacheLoadProc load);
