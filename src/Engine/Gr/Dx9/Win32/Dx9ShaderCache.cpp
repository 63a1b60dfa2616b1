/*
 * Makes each shader of a device once, on first request, and hands the same object out after that.
 * IDxShaderCacheAdd turns a record into an id by its content, and the two getters create the
 * Direct3D object later, when that id is first asked for. Vertex shaders pass through a second
 * table of variants, keyed by such an id alone or, with CACHE_NO_DATA, by the words the generator
 * works from. A driver's refusal is kept as a null shader, so it is not tried again. An id holds
 * until its last release and may then be given to other content.
 */
#include "Engine/Gr/Dx9/Win32/Dx9ShaderCache.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"
#include "Engine/Gr/GrDdi.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t CACHE_NO_DATA = 0xFFFFFFFFu;
constexpr uint32_t CACHE_TRACE = 16;
uint32_t s_cacheTrace[CACHE_TRACE];
uint32_t s_cacheTraceCount;

// The field has to be passed by its address inside the record, since the offset counts from there.
// A tokenOffset at byte 12 that holds 16 leads to byte 28, right behind the header.
const uint8_t* CacheAt(const uint32_t* field) {
    return reinterpret_cast<const uint8_t*>(field) + *field;
}
const uint32_t* CacheTokens(const DxShaderRecord* record) {
    return reinterpret_cast<const uint32_t*>(CacheAt(&record->tokenOffset));
}
const uint32_t* CacheRegWords(const DxShaderRecord* record) {
    return reinterpret_cast<const uint32_t*>(CacheAt(&record->regWordOffset));
}
const char* CacheName(const DxShaderRecord* record, uint32_t index) {
    const uint32_t* table = reinterpret_cast<const uint32_t*>(CacheAt(&record->nameTableOffset));
    return reinterpret_cast<const char*>(CacheAt(&table[index]));
}

uint32_t CacheHashBytes(uint32_t hash, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i)
        hash = MemHashByte(hash, p[i]);
    return hash;
}

// Covers just what CacheRecordsEqual compares, so equal content hashes alike even if offsets or
// the unused word differ. Names go in without their terminator: "ab", "c" and "a", "bc" add the
// same bytes, and only the full comparison tells them apart.
uint32_t CacheContentHash(const DxShaderRecord* record) {
    uint32_t hash = CacheHashBytes(MEM_HASH_SEED, CacheTokens(record), size_t(record->tokenCount) * 4);
    hash = CacheHashBytes(hash, CacheRegWords(record), size_t(record->constCount) * 4);
    for (uint32_t index = 0; index < record->constCount; ++index) {
        const char* name = CacheName(record, index);
        hash = CacheHashBytes(hash, name, StrLen(name));
    }
    return hash;
}

bool CacheRecordsEqual(const DxShaderRecord* a, const DxShaderRecord* b) {
    if (a->tokenCount != b->tokenCount || a->constCount != b->constCount)
        return false;
    if (std::memcmp(CacheTokens(a), CacheTokens(b), size_t(a->tokenCount) * 4) ||
        std::memcmp(CacheRegWords(a), CacheRegWords(b), size_t(a->constCount) * 4))
        return false;
    for (uint32_t index = 0; index < a->constCount; ++index)
        if (StrCmp(CacheName(a, index), CacheName(b, index)))
            return false;
    return true;
}

// The record's constants by semantic, material constants registered by name.
void CacheBuildConstants(const DxShaderRecord* record, DxShaderConstList* list) {
    const uint32_t* regWords = CacheRegWords(record);
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    for (uint32_t index = 0; index < record->constCount; ++index) {
        const char* name = CacheName(record, index);
        uint32_t semantic = IDxShaderConstFind(name);
        // SHADER_CONST_BUILTINS is the answer for a name that is not built in. The registered
        // index is added to it, so an index of 2 gives SHADER_CONST_BUILTINS + 2.
        if (semantic == SHADER_CONST_BUILTINS)
            semantic += callbacks.GrMatConstRegister(name, DxShaderRegCount(regWords[index]));
        list->Add({semantic, regWords[index]});
    }
    // In-place quicksort with an explicit stack (the lists are short and built once).
    DxShaderConstPair* pairs = list->Ptr();
    int32_t stack[64];
    uint32_t top = 0;
    if (list->Count() > 1) {
        stack[top++] = 0;
        stack[top++] = int32_t(list->Count()) - 1;
    }
    while (top) {
        int32_t high = stack[--top];
        int32_t low = stack[--top];
        while (low < high) {
            // Held by value because the pivot's element may be swapped away during the partition.
            // With semantics 7, 2, 5 the pivot is 2: 7 and 2 change places, i ends at 1 and j at
            // 0, and the range 1 to 2 is left to sort.
            uint32_t pivot = pairs[low + (high - low) / 2].semantic;
            int32_t i = low;
            int32_t j = high;
            while (i <= j) {
                while (pairs[i].semantic < pivot)
                    ++i;
                while (pairs[j].semantic > pivot)
                    --j;
                // Equal elements are swapped too, so i and j both move on and the loop ends even
                // when every semantic is the same.
                if (i <= j) {
                    DxShaderConstPair swap = pairs[i];
                    pairs[i++] = pairs[j];
                    pairs[j--] = swap;
                }
            }
            // The larger side goes on the stack, the smaller is walked on: the stack
            // stays within log2 of the count.
            if (j - low < high - i) {
                if (i < high) {
                    stack[top++] = i;
                    stack[top++] = high;
                }
                high = j;
            } else {
                if (low < j) {
                    stack[top++] = low;
                    stack[top++] = j;
                }
                low = i;
            }
        }
    }
}

} // namespace

struct DxCacheVariant;

// Shader data found by content.
class CDxCacheContentKey {
public:
    uint32_t GetHash() const { return m_hash; }
    bool operator==(const CDxCacheContentKey& other) const { return CacheRecordsEqual(m_record, other.m_record); }

    // In a lookup key this is the caller's record; in a stored DxCacheData it is the heap copy
    // that CacheDestroyData frees.
    const DxShaderRecord* m_record = nullptr;
    uint32_t m_hash = 0;
};

// One distinct record, at once the table key and the owner of what is made from it. m_made tells
// that pixel shader creation was tried, not that it worked. m_variants serves vertex data and gets
// at most one entry, since a lookup by id leaves the other key words zero.
struct DxCacheData : CDxCacheContentKey {
    THashLink<DxCacheData> m_hashLink;
    std::atomic<int32_t> m_refCount{0};
    uint32_t m_id = 0;
    bool m_isPixelShader = false;
    bool m_made = false;
    DxShaderConstList m_constants{DX9_SHADER_CONST_LIST_CHUNK};
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    TList<DxCacheVariant> m_variants;
};

// Vertex-shader variants found by key (compared whole).
struct DxCacheKey {
    // The words are compared with memcmp, so unused ones have to be zero; the initialiser of m_key
    // sees to that.
    uint32_t vsDataId;
    uint32_t keyWord;
    uint32_t vertexFormat;
    uint32_t texGenCount;
    uint32_t texGen[DX9_SHADER_TEXGEN_MAX];
};

class CDxCacheVariantKey {
public:
    uint32_t GetHash() const {
        // texGenCount is left out and equal texGen words cancel each other, so different keys can
        // share a hash; operator== settles it.
        uint32_t hash = m_key.vsDataId ^ m_key.vertexFormat ^ m_key.keyWord;
        for (uint32_t word : m_key.texGen)
            hash ^= word;
        return hash;
    }
    bool operator==(const CDxCacheVariantKey& other) const { return !std::memcmp(&m_key, &other.m_key, sizeof(m_key)); }

    DxCacheKey m_key = {};
};

// Sits in the cache's table through m_hashLink and, if made from a record, in that data's list
// through m_dataLink. A null m_shader is a remembered refusal.
struct DxCacheVariant : CDxCacheVariantKey {
    THashLink<DxCacheVariant> m_hashLink;
    TLink<DxCacheVariant> m_dataLink;
    DxShaderConstList m_constants{DX9_SHADER_CONST_LIST_CHUNK};
    IDirect3DVertexShader9* m_shader = nullptr;
};

namespace {

void CacheDestroyVariant(THash<DxCacheVariant, CDxCacheVariantKey>* table, DxCacheVariant* variant) {
    table->Remove(variant);
    if (variant->m_shader)
        variant->m_shader->Release();
    delete variant;
}

} // namespace

class CDxShaderCache {
public:
    explicit CDxShaderCache(IDirect3DDevice9* device) : m_device(device) {}

    // Held without taking a reference, so the device has to outlive the cache.
    IDirect3DDevice9* m_device;
    TArray<uint32_t> m_tokens{64};
    THash<DxCacheVariant, CDxCacheVariantKey> m_variants{LinkOffset<DxCacheVariant>(&DxCacheVariant::m_hashLink), 8, 1024};
    // Indexed by cache id. A released id leaves a null slot and waits in m_freeIds until
    // IDxShaderCacheAdd hands it out again.
    TArray<DxCacheData*> m_shaderData{64};
    TArray<uint32_t> m_freeIds{64};
    THash<DxCacheData, CDxCacheContentKey> m_pixelData{LinkOffset<DxCacheData>(&DxCacheData::m_hashLink), 8, 1024};
    THash<DxCacheData, CDxCacheContentKey> m_vertexData{LinkOffset<DxCacheData>(&DxCacheData::m_hashLink), 8, 1024};
};

namespace {

// Leaves m_shaderData and m_freeIds alone: IDxShaderCacheRelease settles them beforehand, and
// IDxShaderCacheDestroy discards them with the cache.
void CacheDestroyData(CDxShaderCache* cache, DxCacheData* data) {
    (data->m_isPixelShader ? cache->m_pixelData : cache->m_vertexData).Remove(data);
    while (DxCacheVariant* variant = data->m_variants.Head())
        CacheDestroyVariant(&cache->m_variants, variant);
    if (data->m_pixelShader)
        data->m_pixelShader->Release();
    MemFree(const_cast<DxShaderRecord*>(data->m_record));
    delete data;
}

DxCacheData* CacheGetData(CDxShaderCache* cache, uint32_t id) {
    DxCacheData* data = id < cache->m_shaderData.Count() ? cache->m_shaderData[id] : nullptr;
    ASSERT_MSG(data, "ptr");
    return data;
}

// Generates the key's program into the cache's buffer and creates it; false when the
// generator or the driver refuses it.
bool CacheGenerate(CDxShaderCache* cache, DxCacheVariant* variant, uint32_t keyWord, uint32_t boneCount) {
    // The key keeps the word that was asked for; the word to generate with comes as a parameter,
    // as it may already be reduced.
    const DxCacheKey& key = variant->m_key;
    cache->m_tokens.Shrink(0);
    variant->m_constants.Shrink(0);
    if (s_cacheTraceCount < CACHE_TRACE)
        s_cacheTrace[s_cacheTraceCount++] = keyWord;
    if (!Dx9ShaderGen::Generate(&cache->m_tokens, &variant->m_constants, keyWord, key.vertexFormat, key.texGenCount,
                                key.texGen, boneCount))
        return false;
    IDxShaderCountCall();
    HRESULT result = Dx9ApiCreateVertexShader(
        cache->m_device, reinterpret_cast<const DWORD*>(cache->m_tokens.Ptr()), &variant->m_shader);
    return !FAILED(result) && variant->m_shader;
}

// The next smaller key: a point light, else a directional light, else the haze; false
// when nothing is left to take away.
bool CacheReduceKey(uint32_t* keyWord) {
    // The directional count starts at bit 0, the point count at bit 3, and the haze takes bits 6
    // and 7, so taking one from a nonzero count borrows nothing from its neighbour. 0x0A, one
    // point and two directional lights, becomes 0x02, 0x01 and 0x00 before the haze is touched.
    uint32_t word = *keyWord;
    if (DxShaderKeyPointLights(word))
        word -= 1u << 3;
    else if (DxShaderKeyDirLights(word))
        word -= 1;
    else if (DxShaderKeyHaze(word) == DX9_HAZE_NONE)
        return false;
    else
        word = (word & ~(3u << 6)) | (DX9_HAZE_NONE << 6);
    *keyWord = word;
    return true;
}

} // namespace

CDxShaderCache* IDxShaderCacheCreate(IDirect3DDevice9* device) {
    return new CDxShaderCache(device);
}

void IDxShaderCacheDestroy(CDxShaderCache* cache) {
    // Generated variants belong to no data entry and can be reached through this table alone.
    while (DxCacheVariant* variant = cache->m_variants.Head())
        CacheDestroyVariant(&cache->m_variants, variant);
    for (DxCacheData* data : cache->m_shaderData)
        if (data)
            CacheDestroyData(cache, data);
    // Entries whose slot was already emptied.
    while (DxCacheData* data = cache->m_pixelData.Head())
        CacheDestroyData(cache, data);
    while (DxCacheData* data = cache->m_vertexData.Head())
        CacheDestroyData(cache, data);
    delete cache;
}

uint32_t IDxShaderCacheAdd(CDxShaderCache* cache, const DxShaderRecord* record) {
    // The high half of a version token is 0xFFFF for pixel shaders and 0xFFFE for vertex shaders:
    // 0xFFFF0200 is pixel shader 2.0. A record without tokens is filed as vertex data.
    const bool pixel = record->tokenCount && (CacheTokens(record)[0] >> 16) == 0xFFFF;
    THash<DxCacheData, CDxCacheContentKey>& table = pixel ? cache->m_pixelData : cache->m_vertexData;
    CDxCacheContentKey key;
    key.m_record = record;
    key.m_hash = CacheContentHash(record);
    DxCacheData* data = table.Find(key, key.m_hash);
    if (!data) {
        data = new DxCacheData;
        const size_t bytes = size_t(record->bytes) + 8;
        auto* copy = static_cast<DxShaderRecord*>(MemAlloc(bytes));
        // A plain byte copy is enough because self-relative offsets hold at any address.
        std::memcpy(copy, record, bytes);
        data->m_record = copy;
        data->m_hash = key.m_hash;
        data->m_isPixelShader = pixel;
        data->m_variants.SetLinkOffset(LinkOffset<DxCacheVariant>(&DxCacheVariant::m_dataLink));
        // The id freed last is reused first; the array grows only when none is free.
        if (cache->m_freeIds.Count()) {
            data->m_id = *cache->m_freeIds.Top();
            cache->m_freeIds.Shrink(cache->m_freeIds.Count() - 1);
        } else {
            data->m_id = cache->m_shaderData.Add(nullptr);
        }
        cache->m_shaderData[data->m_id] = data;
        table.Add(data, key.m_hash);
    }
    data->m_refCount.fetch_add(1);
    return data->m_id;
}

void IDxShaderCacheRelease(CDxShaderCache* cache, uint32_t cacheId) {
    DxCacheData* data = CacheGetData(cache, cacheId);
    if (data->m_refCount.load() == 1) {
        cache->m_shaderData[cacheId] = nullptr;
        cache->m_freeIds.Add(cacheId);
        // The id may soon stand for other content, and variants are found by id: one left in the
        // table would be returned for the new record.
        while (DxCacheVariant* variant = data->m_variants.Head())
            CacheDestroyVariant(&cache->m_variants, variant);
    }
    int32_t prevCount = data->m_refCount.fetch_sub(1);
    ASSERT_MSG(prevCount, "prevCount");
    if (prevCount == 1)
        CacheDestroyData(cache, data);
}

IDirect3DPixelShader9* IDxShaderCacheGetPixelShader(CDxShaderCache* cache, const DxShaderConstList** constants,
                                                   uint32_t cacheId) {
    ASSERT_MSG(cacheId < cache->m_shaderData.Count(), "pixelShaderId < m_shaderData.Count()");
    DxCacheData* data = cache->m_shaderData[cacheId];
    ASSERT_MSG(data, "ptr");
    ASSERT_MSG(data->m_id == cacheId, "ptr->id == pixelShaderId");
    ASSERT_MSG(data->m_isPixelShader, "ptr->isPixelShader");
    if (!data->m_made) {
        // Set before the attempt, so a refused shader is neither tried nor logged again on later
        // calls.
        data->m_made = true;
        IDxShaderCountCall();
        HRESULT result = cache->m_device->CreatePixelShader(reinterpret_cast<const DWORD*>(CacheTokens(data->m_record)),
                                                            &data->m_pixelShader);
        // Material file data the driver will not take: the pass draws without it.
        if (FAILED(result)) {
            LogMsg(LOG_ERROR, u"Failed to create pixel shader %u, result = 0x%x.", cacheId, unsigned(result));
            data->m_pixelShader = nullptr;
        }
        // Built even after a refusal, so the caller gets a filled list beside the null shader.
        CacheBuildConstants(data->m_record, &data->m_constants);
    }
    *constants = &data->m_constants;
    return data->m_pixelShader;
}

IDirect3DVertexShader9* IDxShaderCacheGetVertexShader(CDxShaderCache* cache, const DxShaderConstList** constants,
                                                     uint32_t vsDataId, uint32_t keyWord, uint32_t vertexFormat,
                                                     uint32_t texGenCount, const uint32_t* texGen,
                                                     uint32_t boneCount) {
    CDxCacheVariantKey lookup;
    DxCacheKey& key = lookup.m_key;
    key.vsDataId = vsDataId;
    // With a record the id alone makes the key. The rest stays zero, so every vertex format and
    // key word shares one variant.
    if (vsDataId == CACHE_NO_DATA) {
        ASSERT_MSG(texGenCount < DX9_SHADER_TEXGEN_MAX, "texGenCount < arrsize(key.texGen)");
        key.keyWord = keyWord;
        key.vertexFormat = vertexFormat;
        key.texGenCount = texGenCount;
        if (texGenCount)
            std::memcpy(key.texGen, texGen, size_t(texGenCount) * 4);
    }
    const uint32_t hash = lookup.GetHash();
    if (DxCacheVariant* found = cache->m_variants.Find(lookup, hash)) {
        *constants = &found->m_constants;
        return found->m_shader;
    }

    auto* variant = new DxCacheVariant;
    variant->m_key = key;
    if (vsDataId == CACHE_NO_DATA) {
        // Only this local word is reduced. The variant stays under the full key, so the next
        // request for it hits at once instead of going through the refusals again.
        uint32_t word = keyWord;
        while (!CacheGenerate(cache, variant, word, boneCount)) {
            LogMsg(LOG_ERROR, u"Failed to create vertex shader, reducing complexity.\n");
            if (!CacheReduceKey(&word)) {
                // The generator may have written constants before the last refusal.
                variant->m_constants.Shrink(0);
                break;
            }
        }
    } else {
        ASSERT_MSG(vsDataId < cache->m_shaderData.Count(), "data");
        DxCacheData* data = cache->m_shaderData[vsDataId];
        ASSERT_MSG(data, "data");
        ASSERT_MSG(data->m_id == vsDataId, "data->id == vertexShaderId");
        ASSERT_MSG(!data->m_isPixelShader, "!vsData->isPixelShader");
        data->m_variants.LinkTail(variant);
        CacheBuildConstants(data->m_record, &variant->m_constants);
        IDxShaderCountCall();
        HRESULT result = Dx9ApiCreateVertexShader(
            cache->m_device, reinterpret_cast<const DWORD*>(CacheTokens(data->m_record)), &variant->m_shader);
        // Material file data the driver will not take: no shader, the draw is skipped.
        if (FAILED(result)) {
            LogMsg(LOG_ERROR, u"Failed to create vertex shader %u, result = 0x%x.", vsDataId, unsigned(result));
            variant->m_shader = nullptr;
        }
    }
    cache->m_variants.Add(variant, hash);
    *constants = &variant->m_constants;
    return variant->m_shader;
}

uint32_t IDxShaderCacheTestGetDataCount(CDxShaderCache* cache) {
    uint32_t count = 0;
    for (DxCacheData* data : cache->m_shaderData)
        count += data ? 1 : 0;
    return count;
}

uint32_t IDxShaderCacheTestGetVariantCount(CDxShaderCache* cache) {
    uint32_t count = 0;
    for (DxCacheVariant* variant = cache->m_variants.Head(); variant; variant = cache->m_variants.Next(variant))
        ++count;
    return count;
}

uint32_t IDxShaderCacheTestTakeGenerated(uint32_t* keyWords, uint32_t capacity) {
    // With 5 words kept and room for 3, the three oldest are copied and the other two are dropped
    // by the reset below.
    uint32_t count = s_cacheTraceCount < capacity ? s_cacheTraceCount : capacity;
    std::memcpy(keyWords, s_cacheTrace, size_t(count) * 4);
    s_cacheTraceCount = 0;
    return count;
}
