// The faction frontier of the world map: every location a faction holds is a control
// point of an influence field, the field's zero line is traced on a raster into chains
// of intercepts and each chain becomes a ribbon whose opacity follows the other
// faction's influence. Portable arithmetic; the view turns the ribbons into models.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t GM_MAP_FRONTIER_FACTIONS = 2; // faction keys 0 and 1
constexpr uint32_t GM_MAP_FRONTIER_TEXTURE[GM_MAP_FRONTIER_FACTIONS] = {265588, 265590};
constexpr float GM_MAP_FRONTIER_FALLOFF_SCALE = 20.0f;
constexpr float GM_MAP_FRONTIER_FALLOFF_START = 500.0f;
constexpr float GM_MAP_FRONTIER_FALLOFF_END = 1000.0f;
constexpr float GM_MAP_FRONTIER_FALLOFF_BIAS = 0.0f;
constexpr float GM_MAP_FRONTIER_CELL = 25.0f;
constexpr float GM_MAP_FRONTIER_ALPHA_LOW = 0.17f;
constexpr float GM_MAP_FRONTIER_ALPHA_HIGH = 0.18f;
constexpr float GM_MAP_FRONTIER_RIBBON_WIDTH = 32.0f;
constexpr float GM_MAP_FRONTIER_U_WRAP = 1000.0f;
constexpr float GM_MAP_FRONTIER_U_SCALE = 0.5f;
// A raster larger than this on either side is refused: it only arises from positions
// no map holds, and would cost seconds and gigabytes.
constexpr uint32_t GM_MAP_FRONTIER_MAX_CELLS = 4096;

struct GmMapIntercept {
    GmMapIntercept* prev;
    GmMapIntercept* next;
    float x, y;
    float gradX, gradY;
    float strength;

    bool IsLinked() const { return prev || next; }
    bool IsHead() const { return !prev; }
    bool IsTail() const { return !next; }
};

struct GmMapFrontierSample {
    float value;
    Coord2f gradient;
    float strength;
};

struct GmMapRasterBounds {
    float left, right, bottom, top;
    uint32_t columns, rows;
};

// position + diffuse colour + one texture-coordinate set
struct GmMapRibbonVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(GmMapRibbonVertex) == 24);

struct GmMapRibbonGeoset {
    TArray<GmMapRibbonVertex> vertices;
    TArray<uint16_t> indices;
};

class GmMapFrontier {
public:
    GmMapFrontier();
    ~GmMapFrontier();
    GmMapFrontier(const GmMapFrontier&) = delete;
    GmMapFrontier& operator=(const GmMapFrontier&) = delete;

    // The constants above: falloff, cell size and thresholds.
    void Init();

    // The control points from the world's locations: every mission of the world's list
    // with both icon coordinates non-zero; a location without faction drops its point.
    void UpdateControlPoints(uint32_t world);
    void SetControlPoint(uint32_t mission, int32_t faction, Coord2f position);
    void RemoveControlPoint(uint32_t mission);
    bool HasControlPoint(uint32_t mission) const;
    uint32_t ControlPointCount() const { return m_points.Count(); }
    void SetFalloff(float scale, float start, float end, float bias);
    void SetCellSize(float cellSize);
    void SetAlphaThresholds(float low, float high);

    GmMapFrontierSample EvaluateField(int32_t faction, Coord2f point) const;
    // False (logged) when the bounds are not finite or the raster is too large.
    bool CalculateRasterBounds(GmMapRasterBounds* bounds) const;
    // Appends one hook per chain traced (a chain may be named more than once).
    void TraceContours(int32_t faction, const GmMapRasterBounds& bounds,
                       TArray<GmMapIntercept*>* chainHooks);
    static void LinkIntercepts(GmMapIntercept* right, GmMapIntercept* top,
                               TArray<GmMapIntercept*>* chainHooks, GmMapIntercept* bottom,
                               GmMapIntercept* left, GmMapIntercept** rightHook,
                               GmMapIntercept** topHook);
    // Each hook becomes its chain's head (a ring's lowest-address node); sorted, unique.
    static void FinishChainHooks(TArray<GmMapIntercept*>* chainHooks);
    void BuildRibbonGeoset(float uScale, const TArray<GmMapIntercept*>& chainHooks,
                           GmMapRibbonGeoset* geoset) const;
    // The faction's ribbon when its style is dirty; false when nothing was rebuilt.
    bool BuildFactionGeoset(int32_t faction, GmMapRibbonGeoset* geoset);

    bool IsDirty(int32_t faction) const;
    void MarkAllDirty();
    void FreeIntercepts();

    struct ControlPoint {
        uint32_t mission;
        int32_t faction;
        Coord2f position;
    };
    struct Style {
        int32_t faction;
        float uScale;
        bool dirty;
    };
    Style* GetStyle(int32_t faction);

private:
    GmMapIntercept* NewIntercept(float x, float y, const GmMapFrontierSample& a,
                                 const GmMapFrontierSample& b, float t);

    TArray<ControlPoint> m_points;
    TArray<Style> m_styles;
    TArray<GmMapIntercept*> m_intercepts; // every node of the current trace
    float m_k = 0;
    float m_start = 0;
    float m_end = 0;
    float m_bias = 0;
    float m_endSq = 0;
    float m_weightStart = 0;
    float m_slope = 0;
    float m_intercept = 0;
    float m_cellSize = 100.0f;
    float m_alphaLow = 0;
    float m_alphaHigh = 0;
};
