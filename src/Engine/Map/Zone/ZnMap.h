// The zone map: the props grown around the camera in five levels. Level L keeps a
// square window of cells of 96 << L world units; when the camera moves, each window
// slides over a ring of slots, freeing the cells that leave and filling those that
// enter. Each frame it gathers the visible props and ground-cover clusters of the main
// and the reflection pass and fades the props.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

struct Zones;
struct ZnLayer;
typedef HHandle HModel;
typedef HHandle HGrModel;

constexpr uint32_t ZONE_LEVEL_COUNT = 5;
// The props of one cell: one per slot.
constexpr uint32_t SLOTS_PER_CHUNK = 5;
constexpr float ZONE_TILE = 96.0f;

// Slot word: bits 29..31 the prop count, 24..28 the used slots, 0..23 the first record.
constexpr uint32_t ZONE_SLOT_COUNT_SHIFT = 29;
constexpr uint32_t ZONE_SLOT_MASK_SHIFT = 24;
constexpr uint32_t ZONE_SLOT_INDEX_MASK = 0xFFFFFF;

// One placed prop. The populator writes every field; the zone map keeps the records
// of a cell together, in the order they were placed.
struct ZnProp {
    HModel model = nullptr;  // levels 1..4: the instance; none while recording
    uint32_t texIndex = 0;   // level 0: the ground-cover texture record
    uint8_t level = 0;       // the layer's level
    uint8_t modelIndex = 0;  // model k of the layer
    uint8_t fullShade = 0;   // the model was made with the full-shade flag
    Coord3f position = {};
    Coord3f forward = {};
    Coord3f up = {};
    float occlusionFade = 1.5f; // delay of the occlusion fade
    float opacity = 1.0f;
    const ZnLayer* layer = nullptr;
    int32_t lastFrame = -1; // frame stamp of the last submission
};

// Integer rectangle of level cells, x1 and y1 excluded.
struct ZnRect {
    int32_t x0, y0, x1, y1;
};

struct ZnLevel {
    ZnRect active = {};  // the populated window
    ZnRect mapCell = {}; // the map rectangle in cells, rounded to the nearest
    TArray<uint32_t> slots{64};
    uint32_t width = 0, height = 0;
    int32_t ox = 0, oy = 0; // the cell that maps to the ring offset
    uint32_t rx = 0, ry = 0;
};

// One 4 x 4 block of level-0 cells drawn as one graphics model.
struct ZnCluster {
    float x, y, z;
    Coord2f lightOffset;
    HGrModel model;
    uint8_t opacity;
    uint8_t flags;
};

// One ground-cover texture: its geoset and its window into the atlas.
struct ZnGroundTexture {
    HHandle geoset;
    float uScale, uShear, uOffset;
    float vShear, vScale, vOffset;
    uint32_t clusterFlags;
};

// The models of props freed during one window change, by layer, model and shade flag,
// handed to the props grown in the same change instead of closing one model and making
// another of the same file.
struct ZnSpareList {
    const ZnLayer* layer;
    uint32_t key;  // model index | full shade << 8
    uint32_t head; // 1 + the last spare's index in the map's spare models, 0 when none
};
struct ZnSpareModel {
    HModel model;
    uint32_t next; // as head
};

// Level-0 cells filled ahead of one step of the level-0 window (ZnMapAheadFill).
struct ZnAheadStrip {
    ZnRect cells = {};          // filled row by row from (x0, y0)
    uint32_t done = 0;          // cells filled
    TArray<uint32_t> words{64}; // a slot word per cell, its index into props
    TArray<ZnProp> props{64};
};
struct ZnAhead {
    ZnAheadStrip strips[4]; // the steps to +x, -x, +y and -y
    float edges[4] = {};    // where each step comes: an x, an x, a y, a y
    Coord2f motion = {};    // the camera's last move
    bool planned = false;   // strips laid out for the window where it is
    uint32_t placed = 0;    // cells that steps took from the strips
};

struct ZnMap {
    Rect2f mapRect = {};
    uint32_t mapFlags = 0;
    ZnLevel levels[ZONE_LEVEL_COUNT];
    Coord3f camera = {};
    Coord3f target = {};
    Coord3f viewDir = {};
    float viewDistance = 0;
    TArray<ZnProp> pools[SLOTS_PER_CHUNK]; // pool c - 1 holds blocks of c records
    int32_t freeHeads[SLOTS_PER_CHUNK] = {-1, -1, -1, -1, -1};
    uint32_t m_propsInvalid = 1;
    uint32_t fadeDisabled = 0;
    uint32_t detail = 1;
    float animPhase = 0;
    uint32_t shaderFlags = 1;
    TArray<ZnCluster> clusters{64};
    int32_t afsConstant = -1;
    TArray<ZnGroundTexture> groundTextures{8}; // record 0 stays empty
    HHandle groundAtlas = nullptr;
    TArray<ZnProp*> visibleProps[2]{TArray<ZnProp*>(64), TArray<ZnProp*>(64)};
    TArray<ZnCluster*> visibleClusters[2]{TArray<ZnCluster*>(64), TArray<ZnCluster*>(64)};
    TArray<ZnSpareList> spareLists{8};
    TArray<ZnSpareModel> spareModels{256};
    uint32_t spareHint = 0; // the list last used
    ZnAhead ahead;
};

// Range tables and the window of each level with the detail factor.
uint32_t ZnMapLevelRange(uint32_t level, uint32_t detail);
// Half-width of level L's window in cells.
int32_t ZnMapLevelExtent(uint32_t level, uint32_t detail);
// Distance within which level L's props are drawn.
float ZnMapVisibleDistance(uint32_t level, uint32_t detail);

void ZnMapInit(ZnMap* map, const Rect2f& mapRect, uint32_t mapFlags, uint32_t detail, bool runtime);
void ZnMapDestroy(ZnMap* map);
void ZnLevelInit(ZnMap* map, uint32_t level);
void ZnMapRebuild(Zones* zones);
void ZnMapUpdate(Zones* zones, const Coord3f& camera, const Coord3f& target);
void ZnMapRender(Zones* zones, uint32_t pass, float elapsed, float rate, uint32_t stamp,
                 TArray<HGrModel>* models);
void ZnMapRecenterLevel(Zones* zones, uint32_t level, int32_t cx, int32_t cy);
void ZnMapFillRect(Zones* zones, uint32_t level, const ZnRect& rect);
// Frees the cells' props; their models wait as spares until ZnMapCloseSpares.
void ZnMapFreeRect(ZnMap* map, uint32_t level, const ZnRect& rect);
// A spare model of the layer's model k with the shade flag, or null.
HModel ZnMapTakeSpare(ZnMap* map, const ZnLayer* layer, uint32_t k, bool fullShade);
// Closes the spares no prop took: every window change ends with it.
void ZnMapCloseSpares(ZnMap* map);
// The ring slot of a window cell.
uint32_t ZnMapSlotIndex(const ZnLevel& level, int32_t x, int32_t y);
// Stores c props (1..5) in the cell; used: bit i for slot i.
void ZnMapSetSlot(ZnMap* map, uint32_t level, int32_t cx, int32_t cy, uint32_t count,
                  uint32_t used, const ZnProp* props);
// The cell's prop count; first prop and used mask (either may be null) when it has any.
uint32_t ZnMapGetSlot(ZnMap* map, uint32_t level, int32_t cx, int32_t cy, ZnProp** props,
                      uint32_t* used);
uint32_t ZnMapAllocProps(ZnMap* map, uint32_t count);
// On frames that move no window: fills up to budget level-0 cells of the strips the
// window's next step takes in, the steps the camera heads for first. A strip is kept
// only while every coarser cell its cells' spacing test reads stays in its window, or
// out of it, so that a step finds the props a fill at the step would give.
void ZnMapAheadFill(Zones* zones, uint32_t budget);
// After a coarser window moved: drops the strips whose reads it no longer holds.
void ZnMapAheadCheck(ZnMap* map);
// Drops every strip: after a level-0 step, and wherever windows or zone data change
// other than by a coarser window's move.
void ZnMapAheadReset(ZnMap* map);
// Stores a level-0 cell filled ahead; false when no strip holds it.
bool ZnMapAheadPlace(ZnMap* map, int32_t cx, int32_t cy);
// The distance opacity of a prop just placed.
void ZnMapComputeOpacity(const ZnMap* map, ZnProp* prop);
// The camera-occlusion fade of a drawn prop: with hit, down to 0.2 at 2 per second once
// occlusionFade (1.5 s) has run out; without, back up at 4 per second after 0.5 s.
void ZnMapFadeOcclusion(ZnProp* prop, bool hit, float elapsed);
// Whether the segment a..b meets the circle.
bool MathSegmentCircleIntersect(const Coord2f& a, const Coord2f& b, const Coord2f& centre,
                                float radius);

// The populator fills one cell of a level (in the zone population).
void ZnPopFillCell(Zones* zones, uint32_t level, int32_t cx, int32_t cy);
// The props a fill of the cell would store (up to SLOTS_PER_CHUNK), without storing
// them: their count, and the used slots in *used.
uint32_t ZnPopFillCellProps(Zones* zones, uint32_t level, int32_t cx, int32_t cy, ZnProp* props,
                            uint32_t* used);
