/*
 * Builds sets of flat-coloured materials for debug drawing and swaps them in for a submodel's own.
 * GrDebugCreate turns one table row into a set owned by a handle: each layer colour becomes a tiny
 * texture, the textures become a material, and the material's ids are cached in the set. During
 * drawing, GrDebugPick chooses an entry from the submodel's flags and overwrites its ids, while
 * GrDebugAdjustClear changes clears for the sets that ask for it. The set's destructor closes the
 * materials.
 */
#include "Engine/Gr/GrDebug.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

constexpr uint32_t GR_DEBUG_MAX_ENTRIES = 6;
constexpr uint32_t GR_DEBUG_MAX_LAYERS = 2;
constexpr uint32_t GR_DEBUG_SECOND_PASS = 0x400000;
// A mask of three material flag bits; any one of them sends a submodel to entries 4 and 5 of a
// six-entry set.
constexpr uint32_t GR_DEBUG_BLEND_FLAGS = 0xE0000;
constexpr uint32_t GR_DEBUG_BINARY_SHADER = 0x4000000;

struct GrDebugLayer {
    uint32_t color;
    uint32_t op;
    uint32_t flags;
};

// Only the first layerCount elements of layer are read; the rest stay zero.
struct GrDebugEntryDef {
    uint32_t layerCount;
    GrDebugLayer layer[GR_DEBUG_MAX_LAYERS];
    uint32_t materialFlags;
};

// Entries come in pairs: the even one is for submodels with culling, the odd one, with 0x80 more
// in materialFlags, for those that disable it. A set holds one pair or three, and the index
// arithmetic in GrDebugPick depends on that.
struct GrDebugSetDef {
    uint32_t entryCount;
    uint32_t clearOverride;
    GrDebugEntryDef entry[GR_DEBUG_MAX_ENTRIES];
};

constexpr GrDebugLayer GR_DEBUG_GREY = {0xFF202020, 3, 0};
constexpr GrDebugLayer GR_DEBUG_GREY_SECOND = {0xFF202020, 3, GR_DEBUG_SECOND_PASS};
constexpr GrDebugLayer GR_DEBUG_LIGHT = {0xFFE0E0FF, 0, 0x22};
constexpr GrDebugLayer GR_DEBUG_DARK = {0xFF303040, 0, GR_DEBUG_SECOND_PASS};

// Modes 2 to 5.
const GrDebugSetDef s_debugSets[4] = {
    {2, 1, {{1, {GR_DEBUG_GREY}, 0x100}, {1, {GR_DEBUG_GREY}, 0x180}}},
    {2, 1,
     {{2, {GR_DEBUG_GREY, GR_DEBUG_GREY_SECOND}, 0x100},
      {2, {GR_DEBUG_GREY, GR_DEBUG_GREY_SECOND}, 0x180}}},
    {2, 0,
     {{2, {GR_DEBUG_LIGHT, GR_DEBUG_DARK}, 0x100}, {2, {GR_DEBUG_LIGHT, GR_DEBUG_DARK}, 0x180}}},
    {6, 0,
     {{1, {{0xFFE0E0E0, 0, 0x22}}, 0x100},
      {1, {{0xFF00A0FF, 0, 0x22}}, 0x180},
      {1, {{0xFFFF0000, 0, 0x22}}, 0x100},
      {1, {{0xFFFF0000, 0, 0x22}}, 0x180},
      {1, {{0xFFE000E0, 0, 0x22}}, 0x100},
      {1, {{0xFFE000E0, 0, 0x22}}, 0x180}}},
};

// The ids are those the material reported when it was built. The handle is held beside them so
// that the material lives as long as the set.
struct GrDebugEntry {
    HGrMaterial m_material = nullptr;
    uint32_t m_collageId = 0;
    uint32_t m_shaderId = 0;
    uint32_t m_shaderFlags = 0;
    uint32_t m_materialFlags = 0;
};

class CGrDebugMaterials : public CHandleObject {
public:
    // Closes the first m_entryCount materials, so every entry below that count must have been
    // built.
    ~CGrDebugMaterials() override {
        for (uint32_t i = 0; i < m_entryCount; ++i) {
            ASSERT_MSG(m_entry[i].m_material, "m_material");
            HandleClose(m_entry[i].m_material);
        }
    }

    uint32_t m_clearOverride = 0;
    uint32_t m_entryCount = 0;
    GrDebugEntry m_entry[GR_DEBUG_MAX_ENTRIES];
};

// A DXT1 block covers 4x4 pixels in 8 bytes, so these two words are the whole single-level
// texture.
HGrTexture GrDebugCreateTexture(uint32_t color) {
    uint32_t block[2];
    ImgDxtEncodeColorBlock(block, color, true);
    uint8_t* level = reinterpret_cast<uint8_t*>(block);
    return GrTextureCreate(&level, GR_FORMAT_DXT1, {4, 4}, 1, 0);
}

void GrDebugBuildEntry(GrDebugEntry* entry, const GrDebugEntryDef& def) {
    HGrTexture texture[GR_DEBUG_MAX_LAYERS] = {};
    CIGrIdObject* object[GR_DEBUG_MAX_LAYERS] = {};
    uint32_t op[GR_DEBUG_MAX_LAYERS] = {};
    uint32_t flags[GR_DEBUG_MAX_LAYERS] = {};
    int32_t transform[GR_DEBUG_MAX_LAYERS] = {-1, -1};
    for (uint32_t i = 0; i < def.layerCount; ++i) {
        texture[i] = GrDebugCreateTexture(def.layer[i].color);
        object[i] = IGrTextureFromHandle(texture[i]);
        op[i] = def.layer[i].op;
        flags[i] = def.layer[i].flags;
    }
    // Not GrMaterialCreate: its trimming would drop the first pass under a second-pass load.
    entry->m_material = IGrMaterialCreateLayers(def.layerCount, object, op, flags, nullptr,
                                                transform, def.materialFlags, 0);
    // The material keeps its own references.
    for (uint32_t i = 0; i < def.layerCount; ++i)
        HandleClose(texture[i]);
    ASSERT_MSG(entry->m_material, "material");
    GrMaterialRenderInfo info;
    IGrMaterialGetRenderInfo(IGrMaterialFromHandle(entry->m_material), &info);
    // Reading the ids once here leaves GrDebugPick with four words to copy for a submodel and no
    // material lookup.
    entry->m_collageId = info.collageId;
    entry->m_shaderId = info.shaderId;
    entry->m_shaderFlags = info.shaderFlags;
    entry->m_materialFlags = info.materialFlags;
}

CGrDebugMaterials* GrDebugFromHandle(HHandle object) {
    return static_cast<CGrDebugMaterials*>(HandleGet(object, GR_DEBUG_KEY));
}

} // namespace

// Mode 5, for example, takes s_debugSets[3], builds six materials and then queues the overlay
// packet with show 0. That packet only reaches the back end with the device's next submit.
HHandle GrDebugCreate(uint32_t mode) {
    ASSERT_MSG(mode < GR_DEBUGS, "debugMode < GR_DEBUGS");
    HHandle handle = nullptr;
    if (mode >= 2) {
        const GrDebugSetDef& def = s_debugSets[mode - 2];
        auto set = new CGrDebugMaterials();
        set->m_clearOverride = def.clearOverride;
        set->m_entryCount = def.entryCount;
        for (uint32_t i = 0; i < def.entryCount; ++i)
            GrDebugBuildEntry(&set->m_entry[i], def.entry[i]);
        handle = HandleCreate(set, "HGrDebug", GR_DEBUG_KEY);
    }
    // With no current device there is no queue to write to, since the current id would be
    // DDI_INVALID_ID; the set is still built and returned.
    if (GrDeviceExists()) {
        auto packet = static_cast<DdiPerfHud*>(IGrDeviceAllocCommandById(
            IGrDeviceGetCurrentId(), GR_QUEUE_IDS, DdiPacketSize(uint32_t(sizeof(DdiPerfHud)))));
        packet->hdr.type = DDI_PERF_HUD;
        packet->show = mode == 1 ? 1 : 0;
    }
    return handle;
}

void GrDebugAdjustClear(HHandle object, uint32_t* flags, uint32_t* colour) {
    CGrDebugMaterials* set = GrDebugFromHandle(object);
    // The target bit is added to the clears the caller asked for, while the colour is replaced
    // outright.
    if (set && set->m_clearOverride == 1) {
        *flags |= DDI_CLEAR_TARGET;
        *colour = GR_DEBUG_CLEAR_COLOR;
    }
}

void GrDebugPick(HHandle object, uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* collageId,
                 uint32_t* materialFlags) {
    CGrDebugMaterials* set = GrDebugFromHandle(object);
    ASSERT_MSG(set, "ptr");
    // The incoming flags choose the entry, so they are read before the outputs, which share the
    // same pointers, are overwritten.
    const uint32_t flags = *materialFlags;
    uint32_t index = 0;
    // The blend bits are tested first and win over the binary shader bit. A submodel with both
    // bits and culling disabled gets 4 + 1 = 5; in a two-entry set the same submodel gets 0 + 1 =
    // 1.
    if (set->m_entryCount == 6) {
        if (flags & GR_DEBUG_BLEND_FLAGS)
            index = 4;
        else if (*shaderFlags & GR_DEBUG_BINARY_SHADER)
            index = 2;
    }
    if (flags & GR_MATERIAL_DISABLE_CULLING)
        index += 1;
    const GrDebugEntry& entry = set->m_entry[index];
    ASSERT_MSG(entry.m_material, "m_material");
    *shaderId = entry.m_shaderId;
    *shaderFlags = entry.m_shaderFlags;
    *collageId = entry.m_collageId;
    *materialFlags = entry.m_materialFlags;
}

uint32_t IGrDebugGetEntryCount(HHandle object) {
    CGrDebugMaterials* set = GrDebugFromHandle(object);
    return set ? set->m_entryCount : 0;
}
