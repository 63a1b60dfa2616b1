/*
 * Keeps the graphics objects that draw the frontier: one material and one cached model per
 * faction, beside the frontier object that computes the ribbons. Init must run first, since
 * updating control points and building models use that object unchecked. Collecting models asks
 * the frontier for each faction's ribbon, replaces the cached model only when a new ribbon comes
 * back, and hands out duplicate handles. Release drops everything and leaves the owner ready for
 * another Init.
 */
#include "Kv/Ui/Game/Map/Os/Win32/GmMapFrontierOwner.h"

#include "Kv/Ui/Game/Map/GmMapHelpers.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTexture.h"

void GmMapFrontierOwner::Init(uint32_t world) {
    Release();
    m_world = world;
    // The frontier object has to exist before the materials are made, because making one also
    // writes the texture scale into that faction's style.
    m_frontier = new GmMapFrontier;
    if (world == GM_MAP_FACTION_WORLD) {
        for (int32_t faction = 0; faction < int32_t(GM_MAP_FRONTIER_FACTIONS); ++faction)
            IInitMaterial(faction);
    }
    m_frontier->Init();
    UpdateControlPoints();
}

// Only factions 0 and 1 have a texture here; any other index asserts and leaves its slot without a
// material.
void GmMapFrontierOwner::IInitMaterial(int32_t faction) {
    switch (faction) {
    case 0:
    case 1:
        break;
    default:
        ErrAssert("No valid case for switch variable '\"\"'", __FILE__, __LINE__);
        return;
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(GM_MAP_FRONTIER_TEXTURE[faction], path);
    HGrTexture texture = GrTextureCreateFromFile(path, GM_MAP_FRONTIER_TEXTURE_FLAGS);
    // The faction texture, its alpha modulated by the ribbon's vertex alpha.
    const uint32_t bufferOp = 7, stageCount = 2;
    const uint32_t stageWord[2] = {35, 8};
    const HGrTexture textures[2] = {texture, nullptr};
    const uint32_t colorOp[2] = {0, 16};
    const uint32_t alphaOp[2] = {13, 13};
    const uint32_t texFlags[2] = {256, 0};
    const int32_t texSet[2] = {0, -1};
    HGrMaterial material =
        GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, stageWord, textures, colorOp, alphaOp,
                               texFlags, texSet, texSet, GM_MAP_FRONTIER_MATERIAL_FLAGS, 0);
    // If the device refuses the two-stage material, it is closed and a single-layer one is built
    // from the same texture. That is why the texture handle is closed only after this block.
    if (!GrDeviceValidateMaterial(nullptr, material)) {
        HandleClose(material);
        const uint32_t op = GM_MAP_FRONTIER_FALLBACK_OP, param = GM_MAP_FRONTIER_FALLBACK_PARAM;
        material = GrMaterialCreate(1, &texture, &op, &param, nullptr, nullptr,
                                    GM_MAP_FRONTIER_FALLBACK_FLAGS, 0);
    }
    HandleClose(texture);
    Draw* draw = IDraw(faction);
    HandleCloseIfValid(draw->material);
    draw->material = material;
    m_frontier->GetStyle(faction)->uScale = GM_MAP_FRONTIER_U_SCALE;
    // A model that already exists was created with the previous material, so it is switched to the
    // new one.
    if (draw->model)
        GrModelSetMaterial(draw->model, material);
}

// Clearing each slot and the pointer makes a repeated call harmless, as when the destructor runs
// after an explicit release or Init runs on a fresh owner.
void GmMapFrontierOwner::Release() {
    for (Draw& draw : m_draw) {
        HandleCloseIfValid(draw.model);
        HandleCloseIfValid(draw.material);
        draw = {};
    }
    delete m_frontier;
    m_frontier = nullptr;
}

void GmMapFrontierOwner::UpdateControlPoints() {
    m_frontier->UpdateControlPoints(m_world);
}

void GmMapFrontierOwner::CollectModels(TArray<HGrModel>* frontierModels) {
    ASSERT_MSG(frontierModels, "frontierModels");
    ASSERT_MSG(!frontierModels->Count(), "!frontierModels->Count()");
    // The world number survives Release, so the pointer has to be tested as well.
    if (m_world != GM_MAP_FACTION_WORLD || !m_frontier)
        return;
    for (int32_t faction = 0; faction < int32_t(GM_MAP_FRONTIER_FACTIONS); ++faction) {
        if (HGrModel model = BuildFactionModel(faction))
            frontierModels->Add(&model, 1);
    }
}

HGrModel GmMapFrontierOwner::BuildFactionModel(int32_t faction) {
    Draw* draw = IDraw(faction);
    GmMapRibbonGeoset ribbon;
    // A false result means there is no new ribbon, and the cached model stays in use. On true the
    // old model goes first, even if the new ribbon is empty, so a faction that lost its ground
    // stops being drawn.
    if (m_frontier->BuildFactionGeoset(faction, &ribbon)) {
        HandleCloseIfValid(draw->model);
        draw->model = nullptr;
        if (ribbon.indices.Count() && draw->material) {
            // No adopt flags are passed, so the vertex and index arrays still belong to the local
            // ribbon and are freed with it.
            HGrGeoset geoset = GrGeosetCreate(ribbon.vertices.Count(), GM_MAP_FRONTIER_RIBBON_FVF,
                                              ribbon.vertices.Ptr(), ribbon.indices.Count(),
                                              ribbon.indices.Ptr(), 0);
            const HHandle geometry[1] = {geoset};
            const HHandle materials[1] = {draw->material};
            draw->model = GrModelCreate(1, geometry, materials, nullptr, nullptr);
            // Ribbons are in the view's space already.
            IGrModelResetWorldTransform(IGrModelFromHandle(draw->model), 0);
            HandleClose(geoset);
        }
    }
    // The caller gets its own handle and closes it without affecting the cached one, which stays
    // for the next call.
    return draw->model ? HandleDuplicate(draw->model) : nullptr;
}

// Returns the stored handle itself, not a duplicate, so the caller must not close it; it lasts
// until the material is replaced or released. The cast only lets a const method share the range
// check in IDraw.
HGrMaterial GmMapFrontierOwner::Material(int32_t faction) const {
    return const_cast<GmMapFrontierOwner*>(this)->IDraw(faction)->material;
}

HGrModel GmMapFrontierOwner::Model(int32_t faction) const {
    return const_cast<GmMapFrontierOwner*>(this)->IDraw(faction)->model;
}

GmMapFrontierOwner::Draw* GmMapFrontierOwner::IDraw(int32_t faction) {
    ASSERT_MSG(faction >= 0 && uint32_t(faction) < GM_MAP_FRONTIER_FACTIONS,
               "faction < GM_MAP_FRONTIER_FACTIONS");
    return &m_draw[faction];
}
