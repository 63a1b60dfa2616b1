// The compass mini-map: the disc, its scrolling DXT1 window and the block fills.
#include "Kv/Ui/Game/Compass/CompassMap.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstWorld.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/Compass/Compass.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The mission record's placement rectangles {x0, y0, x1, y1} in world-map texels.
constexpr uint32_t COMPASS_MAP_WORD_OUTPOST_RECT = 18;
// Four words in a row starting here: x0 is word 22, y0 word 23, x1 word 24 and y1 word 25.
// ICompassMapSource reads them as rect[0] to rect[3].
constexpr uint32_t COMPASS_MAP_WORD_GAME_RECT = 22;
// Centres further out than this are not a place on any map (and would overflow the texel maths).
constexpr float COMPASS_MAP_FAR = 1.0e8f;

// Where the texels inside the map come from for one fill.
struct CompassMapSource {
    const uint8_t* image; // the mission's own map image, DXT1
    Coord2u imageDims;
    bool pattern; // no source: the background pattern
    // 64-bit, so adding a window texel, which may be negative, to a corner of the record cannot
    // overflow before the range check in ICompassMapSourceBlock.
    int64_t offsetX, offsetY; // map texel -> world-map texel
};

// Rectangles are half-open, so one whose edges meet is empty too: {0, 0, 32, 0} holds no texel.
bool ICompassMapEmpty(const CompassTexRect& r) {
    return r.x1 <= r.x0 || r.y1 <= r.y0;
}

// An empty outer holds nothing. This is what makes the zeroed window of the first update count as
// a miss, so that the whole needed window gets filled.
bool ICompassMapInside(const CompassTexRect& inner, const CompassTexRect& outer) {
    return !ICompassMapEmpty(outer) && inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 &&
           inner.y1 <= outer.y1;
}

// Rounds towards minus infinity, which matters west and north of the map where texels are
// negative: -5.2 floors to -6, -6 / 32 floors to -1, and the result is -32. A plain integer cast
// would give 0 and leave the needed texels uncovered.
int32_t ICompassMapDownTo32(float value) {
    return int32_t(std::floor(std::floor(value) / COMPASS_MAP_STEP)) * COMPASS_MAP_STEP;
}

// The mirror of ICompassMapDownTo32: 40.3 becomes 41, 41 / 32 rounds up to 2, and the result is
// 64. An exact multiple of 32 stays as it is.
int32_t ICompassMapUpTo32(float value) {
    return int32_t(std::ceil(std::ceil(value) / COMPASS_MAP_STEP)) * COMPASS_MAP_STEP;
}

// Zero has to be refused separately, because 0 - 1 wraps and the bit test alone would accept it.
// The callers need a power of two since they wrap coordinates with a mask of size - 1.
bool ICompassMapIsPowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

// The file as DXT1, one level; null when it cannot be loaded.
uint8_t** ICompassMapLoadDxt1(const char16_t* path, Coord2u* dims) {
    uint8_t** bits = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    if (!GrImageLoadFromFile(path, &bits, nullptr, &format, dims, &levels) || !bits)
        return nullptr;
    // The loaded image is handed over as it is. Either way the caller owns the result and releases
    // it with GrImageFree.
    if (format == GR_FORMAT_DXT1)
        return bits;
    LogMsg(1, "Converting world minimap texture to DXT1.\n");
    uint8_t** dxt = GrImageAllocate(GR_FORMAT_DXT1, *dims, 1, nullptr);
    GrImageBlt(dxt, nullptr, GR_FORMAT_DXT1, nullptr, bits, nullptr, format, nullptr, *dims, 1, 0, nullptr);
    // The pixels now live in the DXT1 copy, so the loaded image is released here and the caller
    // has just one image to free.
    GrImageFree(bits);
    return dxt;
}

// The one-block fallback is set up first, so each early return below leaves a background that
// ICompassMapPatternBlock can serve.
void ICompassMapLoadPattern(CompassMap* map) {
    std::memset(map->patternBlock, 0xFF, sizeof(map->patternBlock));
    map->patternDims = {1, 1};
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(COMPASS_MAP_PATTERN_FILE, path);
    Coord2u dims = {};
    uint8_t** bits = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    if (!GrImageLoadFromFile(path, &bits, nullptr, &format, &dims, &levels) || !bits)
        return;
    // ICompassMapPatternBlock wraps with dims - 1 as a mask, which tiles correctly just for powers
    // of two. Another size is dropped in favour of the single block.
    if (!ICompassMapIsPowerOfTwo(dims.x) || !ICompassMapIsPowerOfTwo(dims.y)) {
        GrImageFree(bits);
        return;
    }
    map->pattern = GrImageAllocate(GR_FORMAT_DXT1, dims, 1, nullptr);
    GrImageBlt(map->pattern, nullptr, GR_FORMAT_DXT1, nullptr, bits, nullptr, format, nullptr, dims, 1, 0, nullptr);
    GrImageFree(bits);
    map->patternDims = dims;
}

void ICompassMapCopyBlock(uint8_t* dest, const uint8_t* source) {
    std::memcpy(dest, source, COMPASS_MAP_BLOCK_BYTES);
}

const uint8_t* ICompassMapPatternBlock(const CompassMap* map, int32_t x, int32_t y) {
    if (!map->pattern)
        return map->patternBlock;
    // The mask also wraps negative texels. With a pattern 64 texels wide, x = -4 becomes 60 and so
    // block 15, and y = 4 is block row 1 of 16 blocks each, giving byte offset (1 * 16 + 15) * 8 =
    // 248.
    const uint32_t bx = (uint32_t(x) & (map->patternDims.x - 1)) / 4;
    const uint32_t by = (uint32_t(y) & (map->patternDims.y - 1)) / 4;
    const uint32_t row = (map->patternDims.x + 3) / 4;
    return map->pattern[0] + (size_t(by) * row + bx) * COMPASS_MAP_BLOCK_BYTES;
}

// The chunk's slot: the one that holds it, else the one with the smallest stamp, reloaded.
const CompassMapSlot& ICompassMapChunk(CompassMap* map, int32_t cx, int32_t cy) {
    CompassMapSlot* oldest = &map->cache[0];
    for (CompassMapSlot& slot : map->cache) {
        // A hit leaves the stamp alone, so the stamp tells which update loaded the chunk, not when
        // it was last used.
        if (slot.cx == cx && slot.cy == cy)
            return slot;
        // Unused slots carry stamp 0, while CompassMapUpdateWindow raises updates to at least 1
        // before filling, so empty slots are taken before a loaded one is evicted. On equal stamps
        // the earlier slot goes.
        if (slot.stamp < oldest->stamp)
            oldest = &slot;
    }
    // The slot owns its image, so it is freed before being overwritten. The new cx and cy are
    // stored before the load: a chunk without a usable image stays cached as null and is not
    // looked up again for each of its blocks.
    if (oldest->image)
        GrImageFree(oldest->image);
    *oldest = {cx, cy, nullptr, map->updates};
    const char16_t* file = nullptr;
    if (map->world < WORLDS) {
        // World and chunk are checked against the constant tables before the file lookup. A chunk
        // outside the world keeps a null image, which the caller turns into the pattern.
        const ConstWorldData* world = ConstWorldGetData(map->world);
        if (uint32_t(cx) < world->chunkCX && uint32_t(cy) < world->chunkCY)
            file = ConstWorldMapGetChunkFile(map->world, {uint32_t(cx), uint32_t(cy)});
    }
    if (!file)
        return *oldest;
    Coord2u dims = {};
    oldest->image = ICompassMapLoadDxt1(file, &dims);
    if (!oldest->image)
        return *oldest;
    map->imageDims = dims;
    if (dims.x != COMPASS_MAP_CHUNK || dims.y != COMPASS_MAP_CHUNK) {
        // Archive data: a chunk of another size shows the background, it never reads past the image.
        LogMsg(2, "CompassMap: world %u chunk (%d, %d) is %ux%u, not %u square", map->world, cx, cy, dims.x, dims.y,
               COMPASS_MAP_CHUNK);
        // The slot keeps its cx and cy with a null image, so the rejected chunk is neither loaded
        // nor logged again while it stays cached.
        GrImageFree(oldest->image);
        oldest->image = nullptr;
    }
    return *oldest;
}

// Chooses one source for a whole fill: the pattern without a valid mission, else the mission's own
// image when its record names one, else the world map through the placement rectangle. An image
// that fails to load leads to the pattern, not to the world map.
CompassMapSource ICompassMapSource(CompassMap* map) {
    CompassMapSource source = {};
    const uint32_t mission = MissionCliGetMission();
    if (mission >= CONST_MISSIONS) {
        source.pattern = true;
        return source;
    }
    const uint32_t* word = ConstMissionGetClientData(mission)->word;
    if (const uint32_t imageFile = word[MISSION_WORD_COMPASS_IMAGE]) {
        if (!map->missionTried) {
            // Set before the load, so a missing or broken file is tried once per CompassMap and
            // not at each window move.
            map->missionTried = true;
            char16_t path[FILE_ID_MAX_PATH];
            MakeArchiveFileIdPath(imageFile, path);
            map->missionImage = ICompassMapLoadDxt1(path, &map->missionDims);
            // ICompassMapSourceBlock takes texels modulo these dimensions, so a zero here would
            // become a division by zero.
            if (map->missionImage && (!map->missionDims.x || !map->missionDims.y)) {
                LogMsg(2, "CompassMap: mission %u's map image %u is empty", mission, imageFile);
                GrImageFree(map->missionImage);
                map->missionImage = nullptr;
            }
        }
        source.image = map->missionImage ? map->missionImage[0] : nullptr;
        source.imageDims = map->missionDims;
        source.pattern = !source.image;
        return source;
    }
    const uint32_t* rect =
        word + (MissionCliGetMap() == MISSION_MAP_OUTPOST ? COMPASS_MAP_WORD_OUTPOST_RECT : COMPASS_MAP_WORD_GAME_RECT);
    // A rectangle without width gives the mission no place on the world map, so the pattern is
    // used.
    if (rect[0] == rect[2]) {
        source.pattern = true;
        return source;
    }
    // The cast restores the sign of a corner stored in an unsigned word: 0xFFFFFFE0 becomes -32.
    // Image stays null and pattern false, which sends ICompassMapSourceBlock to the chunk images.
    source.offsetX = int32_t(rect[0]);
    source.offsetY = int32_t(rect[1]);
    return source;
}

const uint8_t* ICompassMapSourceBlock(CompassMap* map, const CompassMapSource& source, int32_t x, int32_t y) {
    if (source.pattern)
        return ICompassMapPatternBlock(map, x, y);
    if (source.image) {
        // The mission image repeats when the map is larger than it: with a width of 256, x = 300
        // becomes 44 and block 11. The caller asks just for texels inside the bounds, which start
        // at 0, so the unsigned cast loses no sign.
        const uint32_t bx = (uint32_t(x) % source.imageDims.x) / 4;
        const uint32_t by = (uint32_t(y) % source.imageDims.y) / 4;
        return source.image + (size_t(by) * ((source.imageDims.x + 3) / 4) + bx) * COMPASS_MAP_BLOCK_BYTES;
    }
    const int64_t wx = x + source.offsetX, wy = y + source.offsetY;
    // Checked before dividing, since -1 / 512 is 0 and would wrongly pick chunk 0. The upper limit
    // keeps the casts to int32_t in range.
    if (wx < 0 || wy < 0 || wx >= INT32_MAX || wy >= INT32_MAX)
        return ICompassMapPatternBlock(map, x, y);
    const CompassMapSlot& slot = ICompassMapChunk(map, int32_t(wx / COMPASS_MAP_CHUNK), int32_t(wy / COMPASS_MAP_CHUNK));
    if (!slot.image)
        return ICompassMapPatternBlock(map, x, y);
    // With offset 1000 and x = 40, wx is 1040: chunk 2, texel 16 within it, block 4. The slot's
    // image is known to be COMPASS_MAP_CHUNK square, so the row length is fixed.
    const uint32_t bx = uint32_t(wx % COMPASS_MAP_CHUNK) / 4, by = uint32_t(wy % COMPASS_MAP_CHUNK) / 4;
    return slot.image[0] + (size_t(by) * (COMPASS_MAP_CHUNK / 4) + bx) * COMPASS_MAP_BLOCK_BYTES;
}

// Works in whole 4 x 4 blocks, the smallest unit of DXT1, which is why the edges must be multiples
// of 4. The strips satisfy this because window edges are multiples of 32.
void ICompassMapFill(CompassMap* map, const CompassMapSource& source, const CompassTexRect& rect) {
    ASSERT_MSG((rect.x0 & 3) == 0, "(rect.x0 & 3) == 0");
    ASSERT_MSG((rect.y0 & 3) == 0, "(rect.y0 & 3) == 0");
    ASSERT_MSG((rect.x1 & 3) == 0, "(rect.x1 & 3) == 0");
    ASSERT_MSG((rect.y1 & 3) == 0, "(rect.y1 & 3) == 0");
    const CompassTexRect& b = map->bounds;
    for (int32_t y = rect.y0; y < rect.y1; y += 4) {
        // A block's first texel decides for the whole block, so a map edge that is not a multiple
        // of 4 is drawn out to the end of its block.
        const bool rowInside = y >= b.y0 && y < b.y1;
        for (int32_t x = rect.x0; x < rect.x1; x += 4) {
            const bool inside = rowInside && x >= b.x0 && x < b.x1;
            // Coordinates stay in map texels up to this point; the offset wraps them into the
            // buffer, so a new strip overwrites the blocks that scrolled out on the opposite side.
            ICompassMapCopyBlock(map->texels + CompassMapBlockOffset(x, y, map->edge),
                                 inside ? ICompassMapSourceBlock(map, source, x, y)
                                        : ICompassMapPatternBlock(map, x, y));
        }
    }
}

void ICompassMapPlace(CompassMap* map) {
    const Rect2f& r = map->rect;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0});
    // The smaller side is used so that the disc stays round: a rectangle of 256 by 200 gives a
    // scale of 200 about its centre.
    GrTransformScale(GR_TRANSFORM_WORLD, std::fmin(r.x1 - r.x0, r.y1 - r.y0));
    // The disc is a sphere pressed flat: frames divide by their depth, so a vertex off the
    // frame's plane lands far from its place (the poles near the screen's middle).
    static const GrMatrixRows s_compassMapFlat = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}};
    GrTransformMultiply(GR_TRANSFORM_WORLD, s_compassMapFlat);
    GrModelSetWorldTransform(map->disc, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void ICompassMapSetTexture(CompassMap* map) {
    uint8_t* levels[1] = {map->texels};
    // The pixels come from the whole buffer, not from the strips alone, because a fresh texture
    // replaces the old one each time the window moves.
    HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_DXT1, {map->edge, map->edge}, 1, 0x10);
    static const uint32_t s_compassMapOp[1] = {0};
    static const uint32_t s_compassMapLayerFlags[1] = {0xE00};
    HGrMaterial material =
        GrMaterialCreate(1, &texture, s_compassMapOp, s_compassMapLayerFlags, nullptr, nullptr, 0x3E0, 0);
    if (material)
        GrModelSetSubmodelMaterial(map->disc, 0, material);
    HandleCloseIfValid(material);
    HandleCloseIfValid(texture);
    ++map->textures;
}

} // namespace

uint32_t CompassMapEdge() {
    // 2 * 4500 / 96 is 93.75, raised to 94, plus 32 makes 126, then 128. A window snapped outwards
    // to multiples of 32 is at most 128 texels wide, so it never wraps onto itself.
    uint32_t edge = uint32_t(std::ceil(2 * COMPASS_RANGE / COMPASS_MAP_TEXEL)) + COMPASS_MAP_STEP;
    if (!ICompassMapIsPowerOfTwo(edge)) {
        uint32_t power = 1;
        while (power < edge)
            power <<= 1;
        edge = power;
    }
    return edge;
}

CompassTexRect CompassMapNeededWindow(const Coord2f& centre, const Rect2f& mapRect) {
    // Both are distances from the map's corner at min x and max y, so y is flipped. For x = 10000
    // the texels run from 57.3 to 151.04, which snap to 32 and 160.
    const float x = centre.x - mapRect.x0, y = mapRect.y1 - centre.y;
    return {ICompassMapDownTo32((x - COMPASS_RANGE) / COMPASS_MAP_TEXEL),
            ICompassMapDownTo32((y - COMPASS_RANGE) / COMPASS_MAP_TEXEL),
            ICompassMapUpTo32((x + COMPASS_RANGE) / COMPASS_MAP_TEXEL),
            ICompassMapUpTo32((y + COMPASS_RANGE) / COMPASS_MAP_TEXEL)};
}

uint32_t CompassMapStrips(const CompassTexRect& needed, const CompassTexRect& current, CompassTexRect strips[4]) {
    // What stays is the overlap; without one the whole needed window is new.
    const CompassTexRect keep = {std::max(needed.x0, current.x0), std::max(needed.y0, current.y0),
                                 std::min(needed.x1, current.x1), std::min(needed.y1, current.y1)};
    if (ICompassMapEmpty(keep)) {
        strips[0] = needed;
        return 1;
    }
    // Example: current {32, 32, 160, 160} and needed {64, 64, 192, 192} share {64, 64, 160, 160}.
    // The new parts are the row strip {64, 160, 192, 192} and the column strip {160, 64, 192,
    // 160}. Columns stop at the shared rows, so no corner is filled twice.
    uint32_t count = 0;
    if (needed.y0 < keep.y0)
        strips[count++] = {needed.x0, needed.y0, needed.x1, keep.y0};
    if (keep.y1 < needed.y1)
        strips[count++] = {needed.x0, keep.y1, needed.x1, needed.y1};
    if (needed.x0 < keep.x0)
        strips[count++] = {needed.x0, keep.y0, keep.x0, keep.y1};
    if (keep.x1 < needed.x1)
        strips[count++] = {keep.x1, keep.y0, needed.x1, keep.y1};
    return count;
}

uint32_t CompassMapBlockOffset(int32_t x, int32_t y, uint32_t edge) {
    // Needs a power-of-two edge. With edge 128, x = -4 wraps to 124 (block 31) and y = 132 to 4
    // (block row 1), so the offset is (1 * 32 + 31) * 8 = 504.
    const uint32_t mask = edge - 1;
    return (((uint32_t(y) & mask) / 4) * (edge / 4) + (uint32_t(x) & mask) / 4) * COMPASS_MAP_BLOCK_BYTES;
}

const uint8_t* CompassMapBlock(const CompassMap* map, int32_t x, int32_t y) {
    return map->texels ? map->texels + CompassMapBlockOffset(x, y, map->edge) : nullptr;
}

bool CompassMapUpdateWindow(CompassMap* map, const Coord2f& centre) {
    // An edge of 0 marks the first call. The map's rectangle is read here and kept, so later calls
    // work against the same origin.
    if (!map->edge) {
        map->edge = CompassMapEdge();
        // Eight bytes for each 16 texels: an edge of 128 takes 128 * 128 / 16 * 8 = 8192 bytes.
        map->texels = static_cast<uint8_t*>(
            MemAlloc(size_t(map->edge) * map->edge / 16 * COMPASS_MAP_BLOCK_BYTES, MEM_FLAG_ZERO, __FILE__));
        MapGetRect(&map->mapRect);
        map->bounds = {0, 0, int32_t(std::lround(std::fmax(0, map->mapRect.x1 - map->mapRect.x0) / COMPASS_MAP_TEXEL)),
                       int32_t(std::lround(std::fmax(0, map->mapRect.y1 - map->mapRect.y0) / COMPASS_MAP_TEXEL))};
        map->window = {};
    }
    // Also false for NaN.
    if (!(std::fabs(centre.x - map->mapRect.x0) < COMPASS_MAP_FAR) ||
        !(std::fabs(map->mapRect.y1 - centre.y) < COMPASS_MAP_FAR))
        return false;
    const CompassTexRect needed = CompassMapNeededWindow(centre, map->mapRect);
    // The usual case: needed moves in steps of 32 texels, so small moves stay inside the window
    // and cost no fill and no texture.
    if (ICompassMapInside(needed, map->window))
        return false;
    ++map->updates;
    CompassTexRect strips[4];
    const uint32_t count = CompassMapStrips(needed, map->window, strips);
    const CompassMapSource source = ICompassMapSource(map);
    for (uint32_t i = 0; i < count; ++i)
        ICompassMapFill(map, source, strips[i]);
    // Stored after the fill, because the strips are computed against the old window. The window is
    // replaced and not widened, since a union could exceed the edge and wrap over itself.
    map->window = needed;
    return true;
}

CompassMap* CompassMapCreate(const Rect2f& rect) {
    auto map = new (MemAlloc(sizeof(CompassMap), MEM_FLAG_ZERO, __FILE__)) CompassMap{};
    map->rect = rect;
    for (CompassMapSlot& slot : map->cache)
        slot = {-1, -1, nullptr, 0};
    map->imageDims = {COMPASS_MAP_CHUNK, COMPASS_MAP_CHUNK};
    map->world = MissionCliGetWorld();
    ICompassMapLoadPattern(map);
    HGrMaterial black = GrMaterialCreateColorEx(0xFF000000, 0x3E0, 0);
    // Without the material the disc stays null, and the methods that draw or place it test for
    // that.
    if (black) {
        map->disc = GrBuildSphere({0, 0, 0}, COMPASS_RIM, 16, false, black);
        HandleClose(black);
        GrModelSetRenderGroup(map->disc, 6);
        ICompassMapPlace(map);
    }
    return map;
}

void CompassMapDestroy(CompassMap* map) {
    if (!map)
        return;
    HandleCloseIfValid(map->disc);
    for (CompassMapSlot& slot : map->cache)
        if (slot.image)
            GrImageFree(slot.image);
    if (map->missionImage)
        GrImageFree(map->missionImage);
    if (map->pattern)
        GrImageFree(map->pattern);
    if (map->texels)
        MemFree(map->texels);
    MemFree(map);
}

void CompassMapSetRect(CompassMap* map, const Rect2f& rect) {
    // Kept even without a disc; ICompassMapPlace reads the rectangle from the map, so it must be
    // stored first.
    map->rect = rect;
    if (map->disc)
        ICompassMapPlace(map);
}

void CompassMapAddContent(CompassMap* map, FrameId frame) {
    if (map->disc)
        FrameContentAddModels(frame, 1, &map->disc, COMPASS_MAP_LAYER);
}

void CompassMapUpdate(CompassMap* map, const Coord2f& centre, const Coord2f& dir) {
    if (!map->disc)
        return;
    // Has to run before the lines below: its first call sets edge and mapRect, without which span
    // would be 0.
    if (CompassMapUpdateWindow(map, centre))
        ICompassMapSetTexture(map);
    // The world distance one texture repeat covers: 128 * 96 = 12288 units. The centre's u and v
    // may pass 1, since the buffer wraps: 15360 units from the west edge is 1.25, the same place
    // as 0.25.
    const float span = float(map->edge) * COMPASS_MAP_TEXEL;
    const float ou = (centre.x - map->mapRect.x0) / span;
    const float ov = (map->mapRect.y1 - centre.y) / span;
    // Turns the texture with dir and moves it to the centre. For dir (0, 1) the rows are {1, 0, 0,
    // ou} and {0, -1, 0, ov}: v falls as y rises, matching texels that run down from the map's max
    // y.
    const GrMatrixRows rows = {{dir.y, dir.x, 0, ou}, {dir.x, -dir.y, 0, ov}, {0, 0, 1, 0}};
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, rows);
    // One unit of the incoming coordinate spans COMPASS_RANGE in the world, 4500 / 12288 or about
    // 0.366 of the texture.
    GrTransformScale(GR_TRANSFORM_TEXTURE, COMPASS_RANGE / span);
    GrModelSetTextureTransform(map->disc, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}
