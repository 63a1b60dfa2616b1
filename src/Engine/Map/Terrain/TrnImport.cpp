/*
 * Turns the Terrain chunk of a map from its compact Stripped form into the Bloated form, and the
 * Bloated form into a TrnTerrain. Each direction runs a fixed table of steps over one state struct
 * whose cursor moves along the input; the first step that returns false ends the run. The steps
 * stand in the order of the sub-chunks in the data, and later ones use what earlier ones left: the
 * sides, the sun angle, the heights for the light, the tile map for the check of the tile kinds.
 * The bloat also adds light values, and default shadows where the input has none.
 */
#include "Engine/Map/Terrain/TrnImport.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Terrain/TrnCodecHeight.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnPackedList.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <cstring>

namespace {

// Cell bits and shine share the value 3, so only their place tells them apart: cell bits follow
// the tile values, shine may follow the shadows. Moving a step in either table would break this.
enum : uint32_t {
    TRN_TAG_HEADER = 0,
    TRN_TAG_HEIGHTS = 1,
    TRN_TAG_TILES = 2,
    TRN_TAG_CELL_BITS = 3,
    TRN_TAG_SHINE = 3,
    TRN_TAG_TILE_KINDS = 4,
    TRN_TAG_TILE_VALUES = 5,
    TRN_TAG_SHADOWS = 7,
    TRN_TAG_LIGHT = 9,
    TRN_TAG_END = 255,
};

// Bloated: width, height, view range and angle of 4 bytes each, 2 bytes of shadow colour, then
// ambient and diffuse: 16 + 2 + 8 = 26.
constexpr uint32_t TRN_HEADER_BYTES = 26;
// Stripped: a packed word of 4 bytes, one angle byte, 2 bytes of shadow colour, one byte each for
// ambient and diffuse.
constexpr uint32_t TRN_PACKED_HEADER_BYTES = 9;
// One byte, then four floats at offsets 1, 5, 9 and 13. Both forms use this layout, so the bloat
// copies it unchanged.
constexpr uint32_t TRN_SHINE_BYTES = 17;
// A quarter turn in radians; the import accepts this value itself but nothing above it.
constexpr float TRN_MAX_SUN_ANGLE = 1.5707964f;

// Goes through the bits because floats in a payload need not be aligned, such as ambient at offset
// 18 of the header.
float TrnReadFloat(const uint8_t* at) {
    uint32_t bits = MemRead32(at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

uint16_t TrnRead16(const uint8_t* at) {
    return uint16_t(at[0] | at[1] << 8);
}

void TrnPut32(TArray<uint8_t>* out, uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    out->Add(b, 4);
}

void TrnPutFloat(TArray<uint8_t>* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    TrnPut32(out, bits);
}

// Sides the terrain may have: multiples of 32, 32..4,096, at most 0x1000000 cells.
bool TrnDimsOk(uint32_t w, uint32_t h) {
    // The largest terrain, 4,096 x 4,096, has exactly 0x1000000 cells. Later 32-bit sizes rely on
    // this limit: 4 * w * h is then at most 0x4000000.
    return w && h && w % MAP_GRID_TILE_SIDE == 0 && h % MAP_GRID_TILE_SIDE == 0 &&
           w <= TRN_MAX_SIDE && h <= TRN_MAX_SIDE && uint64_t(w) * h <= MAP_GRID_MAX_CELLS;
}

bool TrnHasBytes(const uint8_t* cursor, const uint8_t* end, uint64_t bytes) {
    // The first test matters: with the cursor past the end, the negative difference would turn
    // into a huge unsigned count and pass.
    return cursor <= end && uint64_t(end - cursor) >= bytes;
}

// One Bloated sub-chunk of the wanted tag: its payload and the cursor after it.
bool TrnBloatedTag(const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                   const uint8_t** payload, uint32_t* length) {
    // The cursor moves over the whole payload, however much of it the caller reads, so a payload
    // longer than needed does not upset the next sub-chunk.
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, length))
        return false;
    *payload = *cursor;
    *cursor += *length;
    return true;
}

// A Stripped tag byte that must be `tag`.
bool TrnStrippedTag(const uint8_t** cursor, const uint8_t* end, uint32_t tag) {
    // No length is asked for: in the Stripped form each step knows or finds the size of its own
    // part.
    return MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, tag, nullptr);
}

// Looks at the tag without consuming it, for the sub-chunks that may be absent.
bool TrnNextTagIs(const uint8_t* cursor, const uint8_t* end, uint32_t tag) {
    return cursor < end && *cursor == tag;
}

// Bloat steps: each reads its Stripped part and appends its Bloated sub-chunk.
struct TrnBloat {
    // The sides and heightsAt are 0 until the terrain header and the heights have been handled.
    // heightsAt is an offset and not a pointer because out may move as it grows.
    TrnMapContext* context;
    const uint8_t* cursor;
    const uint8_t* end;
    TArray<uint8_t>* out;
    uint32_t w, h;
    uint32_t heightsAt; // offset of the decoded heights in out
};

bool TrnBloatHeader(TrnBloat* b) {
    // Magic and version are the same in both forms, so they pass through as they are and the
    // import tests them again.
    if (!TrnHasBytes(b->cursor, b->end, 8) || MemRead32(b->cursor) != TRN_CHUNK_MAGIC ||
        MemRead32(b->cursor + 4) != TRN_CHUNK_VERSION)
        return false;
    b->out->Add(b->cursor, 8);
    b->cursor += 8;
    return true;
}

// Unpacks the 9-byte header into the 26-byte one and leaves the sides and the sun angle in the
// state and the context for the later steps.
bool TrnBloatTerrainHeader(TrnBloat* b) {
    if (!TrnStrippedTag(&b->cursor, b->end, TRN_TAG_HEADER) ||
        !TrnHasBytes(b->cursor, b->end, TRN_PACKED_HEADER_BYTES))
        return false;
    const uint8_t* p = b->cursor;
    // From the low end: 6 bits of view range in chunks, 2 bits that must be 2, 8 bits that must be
    // 96, then height and width in tiles less one, 8 bits each.
    uint32_t packed = MemRead32(p);
    if (((packed >> 8) & 0xFF) != 96 || ((packed >> 6) & 3) != 2)
        return false;
    // A width byte of 3 gives (3 + 1) * 32 = 128 cells. The byte 255 would give 8,192, which
    // TrnDimsOk refuses.
    uint32_t w = ((packed >> 24) + 1) * MAP_GRID_TILE_SIDE;
    uint32_t h = (((packed >> 16) & 0xFF) + 1) * MAP_GRID_TILE_SIDE;
    // Checked before anything is sized by them.
    if (!TrnDimsOk(w, h))
        return false;
    const Rect2f& r = b->context->mapRect;
    // An exact comparison: the sides must span the map rectangle to the last bit, with no
    // tolerance.
    if (float(w) * XY_DIST != r.x1 - r.x0 || float(h) * XY_DIST != r.y1 - r.y0)
        return false;
    float viewRange = float(packed & 0x3F) * CHUNK_DIMS;
    // The byte 254 gives 254 * 282.743 / 45720 = 1.5707964, which is just TRN_MAX_SUN_ANGLE.
    float angle = float(double(p[4]) * 282.74334716796875 / 45720.0);
    uint16_t shadow = TrnRead16(p + 5);
    // Maps 0..255 to 0..2, so full brightness of 1 lies between the bytes 127 and 128.
    float ambient = float(double(p[7]) * 2 / 255.0);
    float diffuse = float(double(p[8]) * 2 / 255.0);
    b->cursor += TRN_PACKED_HEADER_BYTES;
    MsChunkWriteBegin(MAP_STAGE_BLOAT, TRN_TAG_HEADER, TRN_HEADER_BYTES, nullptr, b->out);
    TrnPut32(b->out, w);
    TrnPut32(b->out, h);
    TrnPutFloat(b->out, viewRange);
    TrnPutFloat(b->out, angle);
    uint8_t colour[2] = {uint8_t(shadow), uint8_t(shadow >> 8)};
    b->out->Add(colour, 2);
    TrnPutFloat(b->out, ambient);
    TrnPutFloat(b->out, diffuse);
    b->w = w;
    b->h = h;
    // TrnBloatLight takes the sun angle from the context, so this must be set before that step
    // runs.
    b->context->width = w;
    b->context->height = h;
    b->context->sunAngle = angle;
    return true;
}

bool TrnBloatHeights(TrnBloat* b) {
    if (!TrnStrippedTag(&b->cursor, b->end, TRN_TAG_HEIGHTS))
        return false;
    // The length is known from the sides and is written before decoding. If the decoder then
    // fails, out keeps an incomplete sub-chunk.
    MsChunkWriteBegin(MAP_STAGE_BLOAT, TRN_TAG_HEIGHTS, 4 * b->w * b->h, nullptr, b->out);
    // Taken after the sub-chunk's own header, so that it points at the first height.
    b->heightsAt = b->out->Count();
    return TrnHeightDecode(b->w, b->h, &b->cursor, b->end, b->out);
}

// For parts that are the same in both forms apart from the sub-chunk header. The input is checked
// for all the bytes before anything is written.
bool TrnBloatCopy(TrnBloat* b, uint32_t tag, uint32_t bytes) {
    if (!TrnStrippedTag(&b->cursor, b->end, tag) || !TrnHasBytes(b->cursor, b->end, bytes))
        return false;
    MsChunkWriteBegin(MAP_STAGE_BLOAT, tag, bytes, nullptr, b->out);
    b->out->Add(b->cursor, bytes);
    b->cursor += bytes;
    return true;
}

bool TrnBloatList(TrnBloat* b, uint32_t tag) {
    TArray<uint8_t> values;
    if (!TrnStrippedTag(&b->cursor, b->end, tag) || !TrnPackedListDecode(&b->cursor, b->end, &values))
        return false;
    // The payload is a count byte and the values, hence the + 1: three values make a length of 4.
    // TrnImportList reads it back.
    MsChunkWriteBegin(MAP_STAGE_BLOAT, tag, values.Count() + 1, nullptr, b->out);
    b->out->Add(uint8_t(values.Count()));
    b->out->Add(values.Ptr(), values.Count());
    return true;
}

// The Stripped form has no light, so it is computed here from the heights already decoded into
// out. The 5 bytes are the sub-chunk header in front of the values.
bool TrnBloatLight(TrnBloat* b) {
    uint32_t cells = b->w * b->h;
    // Room first: the heights are read from out while the values are appended to it.
    b->out->SetCount(b->out->Count() + 5 + cells, b->out->Count());
    MsChunkWriteBegin(MAP_STAGE_BLOAT, TRN_TAG_LIGHT, cells, nullptr, b->out);
    // The pointer is formed only after the header is written, since an append could move the
    // buffer.
    const auto* heights = reinterpret_cast<const float*>(b->out->Ptr() + b->heightsAt);
    TrnLightGridCompute(b->w, b->h, b->context->sunAngle, heights, b->out);
    return true;
}

bool TrnBloatShadows(TrnBloat* b) {
    TrnShadowRecords records;
    // The records are sized in tiles, not cells: a 128 x 64 terrain gives 4 x 2.
    records.Init(b->w / MAP_GRID_TILE_SIDE, b->h / MAP_GRID_TILE_SIDE);
    if (TrnNextTagIs(b->cursor, b->end, TRN_TAG_SHADOWS)) {
        // The tag has only been looked at so far, so its one byte is stepped over here.
        ++b->cursor;
        if (!TrnShadowRead(&records, &b->cursor, b->end))
            return false;
    } else {
        TrnShadowDefaults(&records);
    }
    uint32_t lengthPos;
    // The size of the records is not known yet: the length starts as 0 and is settled by
    // MsChunkWriteEnd through lengthPos.
    MsChunkWriteBegin(MAP_STAGE_BLOAT, TRN_TAG_SHADOWS, 0, &lengthPos, b->out);
    TrnShadowWrite(records, b->out);
    MsChunkWriteEnd(MAP_STAGE_BLOAT, lengthPos, b->out);
    return true;
}

bool TrnBloatShine(TrnBloat* b) {
    // Shine is optional; without it nothing is written, and the import accepts its absence too.
    if (!TrnNextTagIs(b->cursor, b->end, TRN_TAG_SHINE))
        return true;
    return TrnBloatCopy(b, TRN_TAG_SHINE, TRN_SHINE_BYTES);
}

bool TrnBloatEnd(TrnBloat* b) {
    if (!TrnStrippedTag(&b->cursor, b->end, TRN_TAG_END))
        return false;
    MsChunkWriteBegin(MAP_STAGE_BLOAT, TRN_TAG_END, 0, nullptr, b->out);
    return true;
}

} // namespace

bool TrnBloatData(TrnMapContext* context, const void* data, uint32_t bytes, MsProgress* progress,
                  TArray<uint8_t>* output) {
    ASSERT_MSG(output, "output");
    ASSERT_MSG(data || !bytes, "data || !bytes");
    // The sides stay 0 until the terrain header step, so no step that uses them may come before
    // it.
    TrnBloat b = {context, static_cast<const uint8_t*>(data),
                  static_cast<const uint8_t*>(data) + bytes, output, 0, 0, 0};
    if (!data)
        return false;
    struct Step {
        float share;
        bool (*run)(TrnBloat*);
    };
    static const Step s_trnBloatSteps[] = {
        {0.04f, TrnBloatHeader},
        {0.1f, TrnBloatTerrainHeader},
        {0.1f, TrnBloatHeights},
        {0.1f, [](TrnBloat* s) { return TrnBloatCopy(s, TRN_TAG_TILES, s->w * s->h); }},
        {0.1f, [](TrnBloat* s) { return TrnBloatList(s, TRN_TAG_TILE_KINDS); }},
        {0.1f, [](TrnBloat* s) { return TrnBloatList(s, TRN_TAG_TILE_VALUES); }},
        {0.1f, [](TrnBloat* s) { return TrnBloatCopy(s, TRN_TAG_CELL_BITS, s->w * s->h / 4); }},
        {0.1f, TrnBloatLight},
        {0.1f, TrnBloatShadows},
        {0.04f, TrnBloatShine},
        {0.04f, TrnBloatEnd},
    };
    for (const Step& step : s_trnBloatSteps) {
        progress->Push(step.share);
        bool ok = step.run(&b);
        // Popped before the result is tested, so that a failed step leaves the progress stack
        // balanced.
        progress->Pop();
        if (!ok)
            return false;
    }
    return true;
}

namespace {

// terrain stays null until TrnImportTerrainHeader allocates it. The steps after that use it
// without a test, and TrnImportData destroys it if one of them fails.
struct TrnImportState {
    TrnTerrain* terrain;
    const TrnMapContext* context;
    uint32_t mapFlags;
    const uint8_t* cursor;
    const uint8_t* end;
    uint32_t w, h;
};

// Copies W x H values stored chunk by chunk into the grid's tiles.
template <class T>
void TrnImportTiles(TMapGrid<T>* grid, const uint8_t* at) {
    // The source is read without a bound, so callers must first check that the payload holds all W
    // x H values. The grid's last tile row and column lie beyond the map's cells and are not
    // filled, hence the + 1 in both loops.
    const uint32_t tileBytes = MAP_GRID_TILE_CELLS * sizeof(T);
    for (uint32_t ty = 0; ty + 1 < grid->TilesY(); ++ty)
        for (uint32_t tx = 0; tx + 1 < grid->TilesX(); ++tx, at += tileBytes)
            MemCopy(grid->Tile(tx, ty), at, tileBytes);
}

bool TrnImportHeader(TrnImportState* s) {
    if (!TrnHasBytes(s->cursor, s->end, 8) || MemRead32(s->cursor) != TRN_CHUNK_MAGIC ||
        MemRead32(s->cursor + 4) != TRN_CHUNK_VERSION)
        return false;
    s->cursor += 8;
    return true;
}

bool TrnImportTerrainHeader(TrnImportState* s) {
    const uint8_t* p;
    uint32_t length;
    if (!TrnBloatedTag(&s->cursor, s->end, TRN_TAG_HEADER, &p, &length) || length < TRN_HEADER_BYTES)
        return false;
    // The sides come from the data again and get the same test as in the bloat, as this payload
    // need not have come from it.
    uint32_t w = MemRead32(p), h = MemRead32(p + 4);
    float viewRange = TrnReadFloat(p + 8);
    float angle = TrnReadFloat(p + 12);
    // Sides of more than 4,096 cells are refused here, before anything is sized by them.
    if (!TrnDimsOk(w, h) || !(viewRange >= 0) || !(angle >= 0 && angle <= TRN_MAX_SUN_ANGLE))
        return false;
    const Rect2f& m = s->context->mapRect;
    // The terrain hangs from the corner (x0, y1) of the map rectangle and extends from there by
    // its own sides.
    Rect2f rect = {m.x0, m.y1 - float(h) * XY_DIST, m.x0 + float(w) * XY_DIST, m.y1};
    TrnTerrain* t = TrnTerrainAlloc({w, h}, rect, s->mapFlags);
    // Stored at once, so that any later failure finds the terrain and destroys it.
    s->terrain = t;
    s->w = w;
    s->h = h;
    // A view range too large to convert is as good as the largest radius.
    float chunks = viewRange / CHUNK_DIMS;
    uint32_t radius = chunks < float(0x3FFFFF) ? MathFloatToUnsigned(chunks) : 0x3FFFFF;
    // At least 3 chunks whatever the file says: a view range of 10 chunks gives 10, one of 0 gives
    // 3.
    t->update.viewDistance = radius > 3 ? radius : 3;
    float ambient = TrnReadFloat(p + 18), diffuse = TrnReadFloat(p + 22);
    // The floor of 0.01 also catches negative values and NaN. The Stripped byte 1 becomes 2 / 255
    // = 0.0078 and is raised to 0.01.
    TrnSetAmbient(t, ambient > 0.01f ? ambient : 0.01f);
    TrnSetSunAngle(t, angle);
    TrnSetShadowColour(t, TrnRead16(p + 16));
    TrnSetDiffuse(t, diffuse > 0.01f ? diffuse : 0.01f);
    return true;
}

bool TrnImportHeights(TrnImportState* s) {
    const uint8_t* p;
    uint32_t length;
    if (!TrnBloatedTag(&s->cursor, s->end, TRN_TAG_HEIGHTS, &p, &length) ||
        length < uint64_t(s->w) * s->h * 4)
        return false;
    TrnImportTiles(&s->terrain->mapMgr.heights, p);
    // The chunk ranges are derived from the heights, so they follow the copy.
    TrnComputeAllChunkRanges(&s->terrain->mapMgr);
    return true;
}

bool TrnImportTileMap(TrnImportState* s) {
    const uint8_t* p;
    uint32_t length;
    if (!TrnBloatedTag(&s->cursor, s->end, TRN_TAG_TILES, &p, &length) || length < s->w * s->h)
        return false;
    TrnImportTiles(&s->terrain->mapMgr.tiles, p);
    return true;
}

bool TrnImportList(TrnImportState* s, uint32_t tag, TArray<uint8_t>* values) {
    const uint8_t* p;
    uint32_t length;
    // The length is tested for 0 first, or length - 1 would wrap around. A count byte of 3 needs a
    // length of at least 4.
    if (!TrnBloatedTag(&s->cursor, s->end, tag, &p, &length) || length < 1 || length - 1 < p[0])
        return false;
    values->Add(p + 1, p[0]);
    return true;
}

// Needs the tile map in place, since it checks the list against it.
bool TrnImportTileKinds(TrnImportState* s) {
    TArray<uint8_t> kinds;
    if (!TrnImportList(s, TRN_TAG_TILE_KINDS, &kinds) || kinds.Count() > MAP_TILE_MAX_COUNT)
        return false;
    // Every tile index of the map must name a tile of the list.
    // The map's cells are exactly the grid's full tiles.
    const TMapGrid<uint8_t>& tiles = s->terrain->mapMgr.tiles;
    uint8_t top = 0;
    for (uint32_t ty = 0; ty + 1 < tiles.TilesY(); ++ty) {
        for (uint32_t tx = 0; tx + 1 < tiles.TilesX(); ++tx) {
            const uint8_t* c = tiles.Tile(tx, ty);
            for (uint32_t i = 0; i < MAP_GRID_TILE_CELLS; ++i)
                top = c[i] > top ? c[i] : top;
        }
    }
    // The highest index must be below the count: index 5 needs six kinds. An empty list fails even
    // for a map of zeros, as 0 >= 0.
    if (top >= kinds.Count())
        return false;
    TrnSetTileKinds(s->terrain, kinds.Count(), kinds.Ptr());
    return true;
}

bool TrnImportTileValues(TrnImportState* s) {
    TArray<uint8_t> bytes;
    if (!TrnImportList(s, TRN_TAG_TILE_VALUES, &bytes) ||
        bytes.Count() < s->terrain->mapMgr.GetTileCount())
        return false;
    TArray<uint32_t> values;
    for (uint8_t v : bytes)
        values.Add(v & 0x7Fu);
    TrnSetTileValues(s->terrain, values.Count(), values.Ptr());
    return true;
}

bool TrnImportCellBits(TrnImportState* s) {
    const uint8_t* p;
    uint32_t length;
    if (!TrnBloatedTag(&s->cursor, s->end, TRN_TAG_CELL_BITS, &p, &length))
        return false;
    // The reader moves the local p within this payload; the state's cursor already stands at the
    // next sub-chunk.
    return TrnCellBitsRead(&s->terrain->mapMgr.cellBits, &p, p + length);
}

bool TrnImportLight(TrnImportState* s) {
    const uint8_t* p;
    uint32_t length;
    if (!TrnBloatedTag(&s->cursor, s->end, TRN_TAG_LIGHT, &p, &length) || length < s->w * s->h)
        return false;
    // The stored light is taken as it is, not recomputed from the heights.
    TrnImportTiles(&s->terrain->mapMgr.light, p);
    return true;
}

bool TrnImportShadows(TrnImportState* s) {
    const uint8_t* p;
    uint32_t length;
    if (!TrnBloatedTag(&s->cursor, s->end, TRN_TAG_SHADOWS, &p, &length))
        return false;
    return TrnShadowRead(&s->terrain->mapMgr.shadows, &p, p + length);
}

bool TrnImportShine(TrnImportState* s) {
    if (!TrnNextTagIs(s->cursor, s->end, TRN_TAG_SHINE))
        return true;
    const uint8_t* p;
    uint32_t length;
    if (!TrnBloatedTag(&s->cursor, s->end, TRN_TAG_SHINE, &p, &length) || length < TRN_SHINE_BYTES)
        return false;
    // The texture is null at this point because its name is not in the payload. TrnImportNames
    // sets it later along with the values the terrain then holds.
    TrnSetShine(s->terrain, nullptr, TrnReadFloat(p + 13), TrnReadFloat(p + 9), TrnReadFloat(p + 1),
                TrnReadFloat(p + 5));
    return true;
}

bool TrnImportEnd(TrnImportState* s) {
    const uint8_t* p;
    uint32_t length;
    return TrnBloatedTag(&s->cursor, s->end, TRN_TAG_END, &p, &length);
}

// Needs a terminated name. It must not be called on the empty name that closes the list, as the
// result would lie past the list.
const char16_t* TrnNextName(const char16_t* name) {
    while (*name)
        ++name;
    return name + 1;
}

// The shine texture (map flag 0x08) and the tile texture names.
bool TrnImportNames(TrnImportState* s, const char16_t* deps) {
    TArray<const char16_t*> names;
    if (deps) {
        const char16_t* name = deps;
        // With the flag set, the names a, b, c mean shine texture a and tiles b and c; without it,
        // three tile names. The test of *name keeps an empty list from being stepped over.
        if ((s->mapFlags & 0x08) && *name) {
            const TrnTex& tex = s->terrain->tex;
            TrnSetShine(s->terrain, name, tex.shineStrength, tex.shineScale, tex.normalScale,
                        tex.shineHeight);
            name = TrnNextName(name);
        }
        for (; *name; name = TrnNextName(name)) {
            // Refused before the list could exceed the limit, and before any name is set.
            if (names.Count() == MAP_TILE_MAX_COUNT)
                return false;
            names.Add(name);
        }
    }
    s->terrain->tex.tileSet.SetNames(names.Count(), names.Ptr());
    return true;
}

} // namespace

TrnTerrain* TrnImportData(const TrnMapContext& context, uint32_t mapFlags, const void* data,
                          uint32_t bytes, const char16_t* deps, MsProgress* progress) {
    // The shine texture and the tile atlas are images: terrains are also imported where
    // no graphics were started (bloats, tools).
    ImgStartup();
    const auto* at = static_cast<const uint8_t*>(data);
    TrnImportState s = {nullptr, &context, mapFlags, at, at + bytes, 0, 0};
    struct Step {
        float share;
        bool (*run)(TrnImportState*);
    };
    static const Step s_trnImportSteps[] = {
        {0.04f, TrnImportHeader},   {0.1f, TrnImportTerrainHeader}, {0.1f, TrnImportHeights},
        {0.1f, TrnImportTileMap},   {0.1f, TrnImportTileKinds},     {0.1f, TrnImportTileValues},
        {0.1f, TrnImportCellBits},  {0.12f, TrnImportLight},        {0.12f, TrnImportShadows},
        {0.04f, TrnImportShine},    {0.12f, TrnImportEnd},
    };
    // Null data runs no step and ends in the common failure path.
    bool ok = data != nullptr;
    for (const Step& step : s_trnImportSteps) {
        if (!ok)
            break;
        progress->Push(step.share);
        ok = step.run(&s);
        progress->Pop();
    }
    if (ok)
        ok = TrnImportNames(&s, deps);
    if (!ok) {
        // A failure in the first two steps can come before there is a terrain to destroy.
        if (s.terrain)
            TrnDestroy(s.terrain);
        return nullptr;
    }
    return s.terrain;
}

TrnTerrain* TrnImport(const TrnMapContext& context, uint32_t flags, uint32_t bytes,
                      const void* data, const char16_t* deps, MsProgress* progress) {
    ASSERT_MSG(progress, "progress");
    // An empty chunk comes from the file: a failed import, not a caller error.
    TrnTerrain* terrain =
        bytes && data ? TrnImportData(context, flags, data, bytes, deps, progress) : nullptr;
    if (!terrain)
        LogMsg(LOG_ERROR, "Terrain: Failed to import data.");
    return terrain;
}
