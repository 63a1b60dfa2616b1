// The part-texture cache (keyed by file id, bit 31 for half size) and the monster skin
// cache (keyed by class word). Entries stay until the caches are cleared, which
// happens when the last composite goes and at shut-down.
#include "Kv/Composite/CpsCache.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBltDxt.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Composite/CpsInt.h"
#include "Kv/Mission/Cli/MsCliApi.h"

namespace {

struct CpsCacheEntry : public THashKeyVal<uint32_t> {
    uint32_t placeholder = 0; // 1: made from the half-size file while the full one is missing
    HGrTexture texture = nullptr;
    THashLink<CpsCacheEntry> m_link;

    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
};
using CpsCacheTable = THash<CpsCacheEntry, THashKeyVal<uint32_t>>;

CpsCacheTable s_textureCache(LinkOffset<CpsCacheEntry>(&CpsCacheEntry::m_link));
CpsCacheTable s_hueCache(LinkOffset<CpsCacheEntry>(&CpsCacheEntry::m_link));

void ICpsCacheAdd(CpsCacheTable* table, uint32_t key, uint32_t placeholder, HGrTexture texture) {
    auto* entry = new CpsCacheEntry;
    entry->SetValue(key);
    entry->placeholder = placeholder;
    entry->texture = texture;
    table->Add(entry);
}

void ICpsCacheRemove(CpsCacheTable* table, CpsCacheEntry* entry) {
    table->Remove(entry);
    HandleClose(entry->texture);
    delete entry;
}

void ICpsCacheEmpty(CpsCacheTable* table) {
    while (CpsCacheEntry* entry = table->Head())
        ICpsCacheRemove(table, entry);
}

// The half-size file scaled up by two, with one level more, so that it paints with the
// full size's rectangles. Null when the file holds no image.
HGrTexture ICpsCacheMakePlaceholder(uint32_t halfFileId) {
    char16_t path[FILE_ID_MAX_PATH];
    ICompositeFilePath(halfFileId, path);
    uint8_t** bits = nullptr;
    uint32_t format = 0;
    uint32_t levels = 0;
    Coord2u dims{};
    if (!GrImageLoadFromFile(path, &bits, nullptr, &format, &dims, &levels) || !bits)
        return nullptr;
    const Coord2u big = {dims.x * 2, dims.y * 2};
    uint8_t** scaled = GrImageAllocate(format, big, levels + 1, nullptr);
    GrImageScaleParams params = {};
    params.destBits = scaled[0];
    params.destFormat = format;
    params.destDims = big;
    params.sourceBits = bits[0];
    params.sourceFormat = format;
    params.sourceDims = dims;
    params.sharpness = 1.0f;
    GrImageScale(params);
    GrImageBlt(scaled + 1, nullptr, format, nullptr, bits, nullptr, format, nullptr, dims, levels,
               0, nullptr);
    HGrTexture texture =
        GrTextureCreate(scaled, format, big, levels + 1,
                        GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_FORCE_MIP_LEVELS);
    GrImageFree(scaled);
    GrImageFree(bits);
    return texture;
}

// Look word: bytes 0..2 hue, saturation and value shifts (signed), byte 3 the scale.
struct CpsLook {
    int8_t hue, saturation, value;
    bool wanted;
};

CpsLook ICpsLookDecode(uint32_t look) {
    return {int8_t(look & 0xFF), int8_t((look >> 8) & 0xFF), int8_t((look >> 16) & 0xFF),
            (look & 0xFFFFFF) != 0};
}

} // namespace

void ICompositeFilePath(uint32_t fileId, char16_t path[FILE_ID_MAX_PATH]) {
    // File id 0 names nothing, and ids with the reserved bit (from bad item or class data)
    // none either: the empty name makes the graphics and model fallbacks.
    if (!fileId || (fileId & FILE_ID_RESERVED_BIT)) {
        path[0] = 0;
        return;
    }
    CompositeDataMakePath(fileId, path, FILE_ID_MAX_PATH);
}

void ICompositeCountCaches(uint32_t* textures, uint32_t* hues) {
    *textures = *hues = 0;
    for (CpsCacheEntry* e = s_textureCache.Head(); e; e = s_textureCache.Next(e))
        ++*textures;
    for (CpsCacheEntry* e = s_hueCache.Head(); e; e = s_hueCache.Next(e))
        ++*hues;
}

HGrTexture CompositeCacheGetTexture(uint32_t fileId, uint32_t flags, bool* pending) {
    ASSERT_MSG(fileId, "fileId");
    const bool half = flags & COMPOSITE_CACHE_HALF;
    const uint32_t key = half ? fileId | FILE_ID_RESERVED_BIT : fileId;
    const uint32_t readId = (flags & 3) == COMPOSITE_CACHE_HALF ? fileId + 1 : fileId;
    const bool resident = ICompositeFileResident(readId);
    if (CpsCacheEntry* entry = s_textureCache.Find(THashKeyVal<uint32_t>(key))) {
        if (!(entry->placeholder && !half && resident)) {
            if (pending)
                *pending = entry->placeholder;
            return HandleDuplicate(entry->texture);
        }
        ICpsCacheRemove(&s_textureCache, entry);
    }
    HGrTexture texture = nullptr;
    uint32_t placeholder = 0;
    if ((flags & COMPOSITE_CACHE_PLACEHOLDER) && !half && !resident) {
        texture = ICpsCacheMakePlaceholder(fileId + 1);
        placeholder = texture ? 1 : 0;
    }
    if (!texture && !resident && !ICompositeFileResident(readId == fileId ? fileId + 1 : fileId)) {
        // The graphics core would wait for an archive file that is not there, and every
        // sheet painted from it with it; a file missing at both sizes is a failed load.
        LogMsg(LOG_ERROR, "Composite: texture file %#08x missing at both sizes", fileId);
        if (pending)
            *pending = false;
        return nullptr;
    }
    if (!texture) {
        // A file that cannot be read gives the graphics core's fallback texture.
        char16_t path[FILE_ID_MAX_PATH];
        ICompositeFilePath(readId, path);
        texture = GrTextureCreateFromFile(path, GR_TEXTURE_ENABLE_MODIFICATION);
        if ((flags & 3) == 3)
            GrTextureRemoveLevel(texture, true);
    }
    ICpsCacheAdd(&s_textureCache, key, placeholder, texture);
    if (pending)
        *pending = placeholder;
    return HandleDuplicate(texture);
}

HModel CompositeCacheCreateMonsterModel(AgentId agent, uint32_t classWord,
                                        const Coord3f* position) {
    const CpsLook look = ICpsLookDecode(CharCliAgentGetCompositeValue(agent));
    // A class record begins with its data words: the model file, then the skin texture.
    const auto* record = static_cast<const uint32_t*>(CharCliClassGetRecord(classWord));
    const uint32_t modelFileId = record[0];
    const uint32_t skinFileId = record[1];

    HGrTexture textures[MODEL_NUM_TEX_BLITIDS] = {};
    bool fromHueCache = false;
    if (CpsCacheEntry* entry = s_hueCache.Find(THashKeyVal<uint32_t>(classWord))) {
        textures[MODEL_TEX_BLITID_SKIN] = HandleDuplicate(entry->texture);
        fromHueCache = true;
    } else if (skinFileId) {
        char16_t path[FILE_ID_MAX_PATH];
        ICompositeFilePath(skinFileId, path);
        textures[MODEL_TEX_BLITID_SKIN] =
            GrTextureCreateFromFile(path, GR_TEXTURE_ENABLE_MODIFICATION);
    }

    const uint32_t classFlags = CharCliAgentGetClassData(agent)[4];
    const uint32_t createFlags =
        (classFlags & COMPOSITE_CLASS_FLAG_OUTPOST) && MissionCliGetMap() == MISSION_MAP_OUTPOST
            ? uint32_t(MODEL_CREATE_NO_SOUNDS)
            : 0u;
    char16_t modelPath[FILE_ID_MAX_PATH];
    ICompositeFilePath(modelFileId, modelPath);
    HModel model = nullptr;
    if (classFlags & COMPOSITE_CLASS_FLAG_COMPOSITED) {
        uint32_t ids[COMPOSITE_AGENT_IDS];
        const uint32_t count = ICompositeAgentIds(agent, ids);
        if (count) {
            model = ModelCreateFromSkeleton(modelPath, position, createFlags, textures);
            ModelSetGeometryIds(model, count, ids);
        }
    }
    if (!model)
        model = ModelCreate(modelPath, position, createFlags, textures);
    if (classFlags & COMPOSITE_CLASS_FLAG_OUTPOST)
        ModelSetSoundValue(model, COMPOSITE_SOUND_KEY_OUTPOST, 1);
    ModelSetGroup(model, 1);
    HandleCloseIfValid(textures[MODEL_TEX_BLITID_SKIN]);

    if (fromHueCache || (!look.wanted && !skinFileId))
        return model;
    HGrTexture skin = nullptr;
    ModelGetTexture(model, MODEL_TEX_BLITID_SKIN, &skin, nullptr);
    if (look.wanted) {
        if (skin)
            GrTextureAdjust(skin, 0.0f, 1.0f, float(look.hue) * 0.0628f,
                            1.0f + float(look.saturation) * 0.01f,
                            1.0f + float(look.value) * 0.01f);
        else
            LogMsg(LOG_ERROR,
                   "Monster class %u specifies a hue shift but model does not use "
                   "MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                   classWord, modelFileId);
    }
    // Every later monster of the class shares this texture, shift and all.
    if (skin)
        ICpsCacheAdd(&s_hueCache, classWord, 0, skin);
    return model;
}

HModel CompositeCreateSkeletonModel(uint32_t skeletonFileId, uint32_t geometryFileId,
                                    const Coord3f* position) {
    char16_t path[FILE_ID_MAX_PATH];
    ICompositeFilePath(skeletonFileId, path);
    const HGrTexture textures[MODEL_NUM_TEX_BLITIDS] = {};
    HModel model;
    if (geometryFileId) {
        model = ModelCreateFromSkeleton(path, position, 0, textures);
        ModelSetGeometryIds(model, 1, &geometryFileId);
    } else {
        model = ModelCreate(path, position, 0, textures);
    }
    ModelSetGroup(model, 1);
    return model;
}

void CompositeCacheStartBlendMemo() {
    ImgBltDxtMemoStart(COMPOSITE_BLEND_MEMO_BYTES);
    GrTextureKeepSpareBits(COMPOSITE_SPARE_TEXEL_BYTES);
}

void CompositeCacheClear() {
    ICpsCacheEmpty(&s_textureCache);
    ICpsCacheEmpty(&s_hueCache);
}

void CompositeCacheStop() {
    CompositeCacheClear();
    ImgBltDxtMemoStop();
    GrTextureKeepSpareBits(0);
}
