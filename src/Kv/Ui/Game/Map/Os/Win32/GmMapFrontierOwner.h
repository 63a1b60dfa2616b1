// The world-map view's frontier: the faction textures and ribbon materials, and one model
// per faction built from the frontier's ribbons when its style is dirty. Only world 2's
// map shows a frontier.
#pragma once

#include "Kv/Ui/Game/Map/GmMapFrontier.h"

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

constexpr uint32_t GM_MAP_FRONTIER_TEXTURE_FLAGS = 0;
constexpr uint32_t GM_MAP_FRONTIER_MATERIAL_FLAGS = 0x10003E0;
// The one-layer material a device that refuses the two stages gets.
constexpr uint32_t GM_MAP_FRONTIER_FALLBACK_OP = 7;
constexpr uint32_t GM_MAP_FRONTIER_FALLBACK_PARAM = 322;
constexpr uint32_t GM_MAP_FRONTIER_FALLBACK_FLAGS = 992;
constexpr uint32_t GM_MAP_FRONTIER_RIBBON_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;

class GmMapFrontierOwner {
public:
    GmMapFrontierOwner() = default;
    ~GmMapFrontierOwner() { Release(); }
    GmMapFrontierOwner(const GmMapFrontierOwner&) = delete;
    GmMapFrontierOwner& operator=(const GmMapFrontierOwner&) = delete;

    // The frontier of `world` (below CONST_MISSION_WORLDS): materials on world 2, the
    // falloff, cell and thresholds, and the control points of its locations.
    void Init(uint32_t world);
    // Every material, model and control point freed; Init may run again.
    void Release();
    void UpdateControlPoints();
    // Appends a new model handle for each faction with a ribbon, faction 0 first; the
    // caller closes them. `frontierModels` must be empty; nothing on any world but 2.
    void CollectModels(TArray<HGrModel>* frontierModels);
    // A new handle of the faction's model, rebuilt first when its style is dirty; null
    // when the faction has no ribbon.
    HGrModel BuildFactionModel(int32_t faction);

    GmMapFrontier* Frontier() const { return m_frontier; }
    HGrMaterial Material(int32_t faction) const;
    HGrModel Model(int32_t faction) const;

private:
    struct Draw {
        HGrMaterial material = nullptr;
        HGrModel model = nullptr;
    };
    Draw* IDraw(int32_t faction);
    void IInitMaterial(int32_t faction);

    GmMapFrontier* m_frontier = nullptr;
    uint32_t m_world = 0;
    Draw m_draw[GM_MAP_FRONTIER_FACTIONS];
};
