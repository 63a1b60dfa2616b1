/*
 * Builds, moves and animates transparent surf strips around the camera. ShoreUpdate drives the
 * work: it moves the block window when the camera changes block, builds cells for blocks that
 * enter and releases those that leave, then gives both layers of each cell their texture offset
 * and alpha for the current clock. ShoreRender picks the cells whose visibility bit is set. Inside
 * a cell the index k ties a strip to its material, texture transform and period, so these must be
 * filled in the same order. ShoreSetLight stores a colour that the next ShoreUpdate applies.
 */
#include "Engine/Map/Shore/Shore.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapTrace.h"

#include <cmath>
#include <new>

namespace {

constexpr float SHORE_PI = 3.14159265358979f;
constexpr uint32_t SHORE_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr uint32_t SHORE_MATERIAL_FLAGS = 64;
constexpr uint32_t SHORE_SORT = 6;
// The visibility's level of one bit per block, its side and the camera's bit.
constexpr uint32_t SHORE_VIS_LEVEL = 4;
constexpr int32_t SHORE_VIS_SIDE = 25;
constexpr int32_t SHORE_VIS_CENTRE = 12;
// Strip width and texture run per world unit, from the texture's texels.
constexpr float SHORE_TEXELS_TO_WORLD = 96.0f / 112.0f;
// Indices are 16-bit.
constexpr uint32_t SHORE_MAX_VERTICES = 0x10000;

struct ShoreVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(ShoreVertex) == SHORE_FVF_BYTES);

// Rounds down below zero too: an offset of -1 is block -1, where a plain cast would give 0 and
// merge it with the first block.
int32_t IShoreBlock(float offset) {
    return int32_t(std::floor(offset / SHORE_BLOCK));
}

float IShoreClamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

uint32_t IShoreByte(float v) {
    return v >= 255.0f ? 255u : v > 0.0f ? uint32_t(v) : 0u;
}

// Half-open, so a point on the edge shared by two blocks belongs to just one of them and its
// segment is not built twice.
bool IShoreInside(const Rect2f& area, const Coord2f& p) {
    return area.x0 <= p.x && p.x < area.x1 && area.y0 <= p.y && p.y < area.y1;
}

// The sum of the perpendiculars of the segments around point p, normalised.
Coord2f IShoreOutward(const ShoreChain* chain, uint32_t p) {
    const int32_t n = int32_t(chain->GetPointCount());
    // Segment s joins points s and s + 1, so reach 2 takes up to four segments, p - 2 to p + 1. A
    // short loop takes just the two that meet at p.
    const int32_t reach = chain->loop && n < 8 ? 1 : 2;
    Coord2f sum = {0, 0};
    for (int32_t s = int32_t(p) - reach; s < int32_t(p) + reach; ++s) {
        int32_t k = s;
        // A loop wraps round. The remainder of a negative number is negative in C++, so n is
        // added: with n = 10, s = -2 gives 8. An open chain skips segments beyond its ends.
        if (chain->loop)
            k = (s % n + n) % n;
        else if (s < 0 || s > n - 2)
            continue;
        const Coord2f& a = chain->points[uint32_t(k)];
        const Coord2f& b = chain->points[uint32_t((k + 1) % n)];
        // (-dy, dx) is the segment turned a quarter at its full length, so long segments weigh
        // more in the sum.
        sum.x -= b.y - a.y;
        sum.y += b.x - a.x;
    }
    // This is the squared length, needed only to catch perpendiculars that cancel out; the outer
    // vertex then falls on the chain point.
    const float length = sum.x * sum.x + sum.y * sum.y;
    if (length > 0)
        MathNormalize(&sum);
    else
        sum = {0, 0};
    return sum;
}

HGrMaterial IShoreMaterial(Shore* shore, HGrTexture texture, uint32_t k) {
    // The first strip built settles the probe for the whole shore; later calls go straight to the
    // kind of material chosen then.
    if (shore->probe != SHORE_PROBE_ONE_STAGE) {
        const uint32_t bufferOp[1] = {7}, stageCount[1] = {2}, stageWord[2] = {0xC03, 0xC};
        const HGrTexture textures[2] = {texture, nullptr};
        const uint32_t colorOp[2] = {0xD, 0xD}, alphaOp[2] = {0xD, 0xD};
        const uint32_t texFlags[2] = {0x2900, 0};
        const int32_t texArray[2] = {-1, -1}, texTransform[2] = {int32_t(k), -1};
        HGrMaterial material = GrMaterialCreatePasses(
            1, bufferOp, stageCount, 2, stageWord, textures, colorOp, alphaOp, texFlags, texArray,
            texTransform, SHORE_MATERIAL_FLAGS, SHORE_SORT);
        if (shore->probe == SHORE_PROBE_TWO_STAGE)
            return material;
        if (GrDeviceValidateMaterial(nullptr, material)) {
            shore->probe = SHORE_PROBE_TWO_STAGE;
            return material;
        }
        HandleClose(material);
        shore->probe = SHORE_PROBE_ONE_STAGE;
    }
    const uint32_t op = 7, layerFlags = 0x2962;
    const int32_t texArray = -1, texTransform = int32_t(k);
    return GrMaterialCreate(1, &texture, &op, &layerFlags, &texArray, &texTransform,
                            SHORE_MATERIAL_FLAGS, SHORE_SORT);
}

void IShoreReleaseCell(ShoreCell* cell) {
    if (!cell)
        return;
    for (HGrModel& model : cell->models)
        HandleCloseIfValid(model);
    // The cell was constructed in place in MemAlloc memory, so it is destroyed by hand and then
    // freed.
    cell->~ShoreCell();
    MemFree(cell);
}

// Block (i, j)'s strips in a cell; null without any.
ShoreCell* IShoreBuildCell(Shore* shore, int32_t i, int32_t j) {
    const Rect2f area = {shore->rect.x0 + SHORE_BLOCK * float(i),
                         shore->rect.y0 + SHORE_BLOCK * float(j),
                         shore->rect.x0 + SHORE_BLOCK * float(i + 1),
                         shore->rect.y0 + SHORE_BLOCK * float(j + 1)};
    // Parallel arrays: a chain without a strip here adds to none of them, so position k means the
    // same strip in all three.
    TArray<HHandle> strips{8}, materials{8};
    TArray<float> periods{8};
    for (ShoreChain* chain : shore->chains) {
        // Closed on the chain's side: a chain lying along one line has bounds of no width.
        const Rect2f& b = chain->bounds;
        if (!(b.x0 < area.x1 && area.x0 <= b.x1 && b.y0 < area.y1 && area.y0 <= b.y1))
            continue;
        HGrGeoset strip = ShoreBuildStrip(chain, area);
        if (!strip)
            continue;
        HGrTexture texture = GrTextureCreateFromFile(chain->texture, 0);
        materials.Add(IShoreMaterial(shore, texture, strips.Count()));
        HandleCloseIfValid(texture);
        strips.Add(strip);
        periods.Add(chain->frequency != 0 ? 1.0f / chain->frequency : 0.0f);
    }
    if (!strips.Count())
        return nullptr;
    ShoreCell* cell = new (MemAlloc(sizeof(ShoreCell))) ShoreCell;
    cell->periods.Add(periods.Ptr(), periods.Count());
    cell->models[0] =
        GrModelCreate(strips.Count(), strips.Ptr(), materials.Ptr(), nullptr, nullptr);
    // The second layer needs a model of its own, since the layers hold different texture
    // transforms and colours for the same k.
    cell->models[1] = GrModelClone(cell->models[0]);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(cell->models[0], 0);
    GrModelSetWorldTransform(cell->models[1], 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    for (uint32_t k = 0; k < strips.Count(); ++k) {
        HandleClose(strips[k]);
        HandleClose(materials[k]);
    }
    return cell;
}

bool IShoreInWindow(const ShoreWindow& w, int32_t i, int32_t j) {
    return i >= w.x0 && i < w.x1 && j >= w.y0 && j < w.y1;
}

// The row stride is 11 whatever the window's size; a 10 x 10 window reaches slot 9 + 9 * 11 = 108.
// The block must lie inside w.
uint32_t IShoreSlot(const ShoreWindow& w, int32_t i, int32_t j) {
    return uint32_t(i - w.x0) + uint32_t(j - w.y0) * SHORE_STORAGE_SIDE;
}

// Keeps the cells both windows share, at their place in the new one.
void IShoreMoveWindow(Shore* shore, const ShoreWindow& want) {
    // Slots count from the window's origin, so a kept cell changes slot when the origin moves; a
    // second array keeps cells from overwriting each other.
    ShoreCell* next[SHORE_STORAGE] = {};
    const ShoreWindow& a = shore->active;
    for (int32_t j = a.y0; j < a.y1; ++j) {
        for (int32_t i = a.x0; i < a.x1; ++i) {
            ShoreCell* cell = shore->cells[IShoreSlot(a, i, j)];
            if (IShoreInWindow(want, i, j))
                next[IShoreSlot(want, i, j)] = cell;
            else
                IShoreReleaseCell(cell);
        }
    }
    // Only blocks new to the window are built. Here a still refers to the old window, which is why
    // active is set last.
    for (int32_t j = want.y0; j < want.y1; ++j)
        for (int32_t i = want.x0; i < want.x1; ++i)
            if (!IShoreInWindow(a, i, j))
                next[IShoreSlot(want, i, j)] = IShoreBuildCell(shore, i, j);
    MemCopy(shore->cells, next, sizeof(next));
    shore->active = want;
}

void IShoreFollowCamera(Shore* shore, const Coord3f& camera) {
    const Rect2f& r = shore->rect;
    const float x = IShoreClamp(camera.x, r.x0, r.x1), y = IShoreClamp(camera.y, r.y0, r.y1);
    if (x == shore->camera.x && y == shore->camera.y)
        return;
    const int32_t oldX = IShoreBlock(shore->camera.x - r.x0);
    const int32_t oldY = IShoreBlock(shore->camera.y - r.y0);
    shore->camera = {x, y, camera.z};
    const int32_t bx = IShoreBlock(x - r.x0), by = IShoreBlock(y - r.y0);
    if (bx == oldX && by == oldY)
        return;
    // The window is cut to the map: with blocksX = 20, block 12 gives 7 to 17 and block 2 gives 0
    // to 7.
    const ShoreWindow want = {
        bx - SHORE_WINDOW_BEFORE > 0 ? bx - SHORE_WINDOW_BEFORE : 0,
        by - SHORE_WINDOW_BEFORE > 0 ? by - SHORE_WINDOW_BEFORE : 0,
        bx + SHORE_WINDOW_AFTER < shore->blocksX ? bx + SHORE_WINDOW_AFTER : shore->blocksX,
        by + SHORE_WINDOW_AFTER < shore->blocksY ? by + SHORE_WINDOW_AFTER : shore->blocksY,
    };
    const ShoreWindow& a = shore->active;
    // On a small map different blocks can give the same window: with blocksX = 4, blocks 1 and 2
    // both give 0 to 4.
    if (want.x0 == a.x0 && want.y0 == a.y0 && want.x1 == a.x1 && want.y1 == a.y1)
        return;
    IShoreMoveWindow(shore, want);
}

void IShoreAnimate(Shore* shore, float waterLevel) {
    const float z = waterLevel < 0 ? waterLevel : 0.0f;
    const uint32_t bgr = uint32_t(shore->color[2]) << 16 | uint32_t(shore->color[1]) << 8 |
                         uint32_t(shore->color[0]);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    for (ShoreCell* cell : shore->cells) {
        if (!cell)
            continue;
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, z});
        for (HGrModel model : cell->models)
            GrModelSetWorldTransform(model, 0);
        for (uint32_t k = 0; k < cell->periods.Count(); ++k) {
            const double period = cell->periods[k];
            for (uint32_t layer = 0; layer < 2; ++layer) {
                float t = 0.5f;
                // The second layer runs half a period ahead: with period 8 and clock 6 the phases
                // are 0.75 and (6 + 4) / 8 = 1.25, cut to 0.25. A period of 0 keeps 0.5 and is
                // never divided by.
                if (period != 0) {
                    const double start = layer ? period / 2 : 0.0;
                    t = float(std::fmod((shore->clock + start) / period, 1.0));
                }
                float alpha = 0, offset = 0;
                ShoreWave(t, &alpha, &offset);
                GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
                GrTransformTranslate(GR_TRANSFORM_TEXTURE, {layer ? -0.65f : 0.0f, offset, 0});
                GrModelSetTextureTransform(cell->models[layer], k);
                GrModelSetSubmodelColor(cell->models[layer], k,
                                        IShoreByte(255.0f * alpha) << 24 | bgr);
            }
        }
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

} // namespace

void ShoreWave(float t, float* alpha, float* offset) {
    float s;
    // In the first half alpha is 0.5 plus 0.4 times the eighth power of 2t, so it stays near 0.5
    // and climbs late to 0.9, while the offset goes from -1 to 0.0625. The second half starts from
    // those same values, so nothing jumps at 0.5; alpha then falls to 0 and the offset to about
    // -0.25.
    if (t < 0.5f) {
        const float x2 = 4 * t * t, x4 = x2 * x2;
        *alpha = 0.5f + 0.4f * x4 * x4;
        s = std::sin(SHORE_PI * t);
    } else {
        *alpha = 0.9f * std::cos(SHORE_PI * (t - 0.5f));
        s = std::cos(SHORE_PI * (t - 0.5f) / 2);
    }
    *offset = 1.0625f * s - 1;
}

const Coord2u& ShoreChainTextureSize(ShoreChain* chain) {
    // A width of 0 means not looked up yet. The fallback is stored too, so an unreadable file is
    // tried and logged once per chain.
    if (!chain->textureSize.x) {
        uint32_t format = 0, levels = 0;
        Coord2u dims = {};
        if (GrImageLoadFromFile(chain->texture, nullptr, nullptr, &format, &dims, &levels) &&
            dims.x && dims.y) {
            chain->textureSize = dims;
        } else {
            chain->textureSize = {SHORE_TEXTURE_DEFAULT, SHORE_TEXTURE_DEFAULT};
            LogMsg(LOG_ERROR, "Could not get texture dimensions for shore texture.\n");
        }
    }
    return chain->textureSize;
}

HGrGeoset ShoreBuildStrip(ShoreChain* chain, const Rect2f& area) {
    ASSERT_MSG(chain->points.Ptr(), "points");
    ASSERT_MSG(chain->GetPointCount() >= 2, "pointCount >= 2");
    const Coord2u size = ShoreChainTextureSize(chain);
    // A texture 128 texels high gives a strip about 109.7 units wide.
    const float width = float(size.y) * SHORE_TEXELS_TO_WORLD;
    const float zIn = chain->height - 1, zOut = zIn / 2;
    const uint32_t inner = IShoreByte(255.0f * chain->opacity) << 24 | 0xFFFFFF;
    const uint32_t n = chain->GetPointCount();
    const uint32_t segments = chain->loop ? n : n - 1;
    float u = 0;
    TArray<ShoreVertex> vertices{256};
    TArray<uint16_t> indices{384};
    TArray<uint32_t> starts{64};
    // The outer vertex comes first and the inner second; the indices below count on this order.
    // The outer edge has alpha 0, and fade does the same to the inner vertex at the ends of an
    // open chain.
    auto pair = [&](uint32_t p, bool fade) {
        const Coord2f& at = chain->points[p];
        const Coord2f d = IShoreOutward(chain, p);
        vertices.Add({at.x + width * d.x, at.y + width * d.y, zOut, 0x00FFFFFF, u, 1});
        vertices.Add({at.x, at.y, zIn, fade ? 0x00FFFFFFu : inner, u, 0});
    };
    for (uint32_t s = 0; s < segments; ++s) {
        const uint32_t q = (s + 1) % n;
        const Coord2f& p0 = chain->points[s];
        const Coord2f& p1 = chain->points[q];
        // A segment belongs to the block that holds its start and is built whole there, even where
        // it reaches into the next.
        if (!IShoreInside(area, p0))
            continue;
        // Beyond what 16-bit indices reach the strip is given up.
        if (vertices.Count() + 4 > SHORE_MAX_VERTICES)
            return nullptr;
        const uint32_t base = vertices.Count();
        starts.Add(base);
        pair(s, !chain->loop && s == 0);
        float length = (p1.x - p0.x) * (p1.x - p0.x) + (p1.y - p0.y) * (p1.y - p0.y);
        if (length > 0)
            MathFastSqrt(length);
        else
            length = 0;
        u += length / SHORE_TEXELS_TO_WORLD / float(size.x);
        // Otherwise the next segment adds the pair for q, which serves here as base + 2 and base +
        // 3. A closing loop adds point 0 again, because u has moved on since the first pair.
        if (s + 1 == segments || !IShoreInside(area, p1))
            pair(q, !chain->loop && q == n - 1);
        const uint16_t oP = uint16_t(base), iP = uint16_t(base + 1), oQ = uint16_t(base + 2),
                       iQ = uint16_t(base + 3);
        const uint16_t tris[6] = {oP, iQ, iP, oP, oQ, iQ};
        indices.Add(tris, 6);
    }
    if (!vertices.Count())
        return nullptr;
    // This waits until all pairs exist, since a quad borrows vertices of the next segment. At a
    // sharp bend the outer vertices can cross over, which gives the quad a normal with positive z;
    // swapping them turns it back. A plain segment from (0, 0) to (100, 0) with width 110 has
    // normal.z -11000 before scaling and stays as it is.
    for (uint32_t base : starts) {
        ShoreVertex& oP = vertices[base];
        ShoreVertex& oQ = vertices[base + 2];
        const ShoreVertex& iQ = vertices[base + 3];
        const Coord3f a = {iQ.x - oQ.x, iQ.y - oQ.y, iQ.z - oQ.z};
        const Coord3f b = {oP.x - oQ.x, oP.y - oQ.y, oP.z - oQ.z};
        Coord3f normal = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        float length = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
        if (length > 0) {
            MathFastInverseSqrt(length);
            normal.z *= length;
        }
        if (normal.z > 0) {
            const ShoreVertex swap = oP;
            oP = oQ;
            oQ = swap;
        }
    }
    // The geoset adopts both blocks, so they are allocated apart from the local arrays and not
    // freed here.
    void* vertexBlock = MemAlloc(vertices.Bytes());
    MemCopy(vertexBlock, vertices.Ptr(), vertices.Bytes());
    void* indexBlock = MemAlloc(indices.Bytes());
    MemCopy(indexBlock, indices.Ptr(), indices.Bytes());
    return GrGeosetCreate(vertices.Count(), SHORE_FVF, vertexBlock, indices.Count(),
                          static_cast<uint16_t*>(indexBlock),
                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

Shore* ShoreCreate(const Rect2f& mapRect) {
    Shore* shore = new (MemAlloc(sizeof(Shore))) Shore;
    shore->rect = mapRect;
    // Rounding lets a side slightly off a multiple of SHORE_BLOCK count right: 9215.9 gives 3
    // blocks.
    const float w = std::round((mapRect.x1 - mapRect.x0) / SHORE_BLOCK);
    const float h = std::round((mapRect.y1 - mapRect.y0) / SHORE_BLOCK);
    shore->blocksX = w > 0 ? int32_t(w) : 0;
    shore->blocksY = h > 0 ? int32_t(h) : 0;
    shore->active = {0, 0, 0, 0};
    for (ShoreCell*& cell : shore->cells)
        cell = nullptr;
    // One map size outside the map, where no clamped camera can be, so on a map with some extent
    // the first ShoreUpdate finds a new block and fills the window.
    shore->camera = {mapRect.x0 - (mapRect.x1 - mapRect.x0),
                     mapRect.y1 + (mapRect.y1 - mapRect.y0), 0};
    shore->clock = 0;
    for (uint8_t& c : shore->color)
        c = 255;
    shore->probe = SHORE_PROBE_UNTESTED;
    return shore;
}

void ShoreDestroy(Shore* shore) {
    if (!shore)
        return;
    for (ShoreCell* cell : shore->cells)
        IShoreReleaseCell(cell);
    shore->visible.Clear();
    for (ShoreChain* chain : shore->chains) {
        MemFree(chain->texture);
        chain->~ShoreChain();
        MemFree(chain);
    }
    shore->~Shore();
    MemFree(shore);
}

void ShoreUpdate(Shore* shore, float elapsed, float waterLevel, const Coord3f& camera) {
    MapTraceAdd("ShoreUpdate", {elapsed, waterLevel, camera.x, camera.y, camera.z});
    ASSERT_MSG(shore, "shore");
    // The window moves first, so that a cell built now gets its transforms and colours in this
    // same call.
    IShoreFollowCamera(shore, camera);
    shore->clock += elapsed;
    IShoreAnimate(shore, waterLevel);
}

void ShoreSetLight(Shore* shore, const Coord3f& sunDirection, uint32_t color2, float intensity2,
                   uint32_t color1, float intensity1) {
    MapTraceAdd("ShoreSetLight", {sunDirection.z, float(color2), intensity2, float(color1),
                                  intensity1});
    ASSERT_MSG(shore, "shore");
    const float s = sunDirection.z;
    for (uint32_t c = 0; c < 3; ++c) {
        const float c2 = float((color2 >> (8 * c)) & 0xFF), c1 = float((color1 >> (8 * c)) & 0xFF);
        // With s = 0.5, c2 = 200, intensity2 = 1, c1 = 100 and intensity1 = 0.5 this gives about
        // 150. Sums out of range are held to 0..255, and the alpha byte is left alone.
        const float v = 255.0f * (s * c2 * intensity2 / 255.0f + c1 * intensity1 / 255.0f);
        shore->color[c] = uint8_t(IShoreByte(std::floor(v)));
    }
}

void ShoreRender(Shore* shore, TArray<HGrModel>* models) {
    MapTraceAdd("ShoreRender", {float(models->Count())});
    ASSERT_MSG(shore, "shore");
    shore->visible.Shrink(0);
    const Rect2f& r = shore->rect;
    const int32_t column = int32_t(std::floor((shore->camera.x - r.x0) / 96)) / 32;
    const int32_t row = int32_t(std::floor((r.y1 - shore->camera.y) / 96)) / 32;
    const uint32_t* end = nullptr;
    const uint32_t* rows = MapVisGetLevel(0, SHORE_VIS_LEVEL, &end);
    const int32_t rowCount = rows && end > rows ? int32_t(end - rows) : 0;
    const ShoreWindow& a = shore->active;
    for (int32_t j = a.y1 - 1; j >= a.y0; --j) {
        for (int32_t i = a.x0; i < a.x1; ++i) {
            const ShoreCell* cell = shore->cells[IShoreSlot(a, i, j)];
            const int32_t bit = i - column + SHORE_VIS_CENTRE;
            // The visibility's lines count from the y1 edge, so j is turned around: with blocksY =
            // 10 and the camera in row 1, j = 8 gives (10 - 1 - 8) - 1 + 12 = 12, the camera's own
            // line.
            const int32_t line = (shore->blocksY - 1 - j) - row + SHORE_VIS_CENTRE;
            // Without visibility rows rowCount is 0 and nothing is shown. These range tests must
            // come before the array read and shift below.
            if (!cell || bit < 0 || bit >= SHORE_VIS_SIDE || line < 0 || line >= rowCount)
                continue;
            if (!(rows[line] >> bit & 1))
                continue;
            shore->visible.Add(cell->models[0]);
            shore->visible.Add(cell->models[1]);
        }
    }
    models->Add(shore->visible.Ptr(), shore->visible.Count());
}
