/*
 * Turns 256 x 256 DXT3 ground images into bloated tile files, decodes those into TrnTile records
 * and packs the records of one terrain into a shared atlas texture. SetNames drives it: it opens
 * the files, has TrnAtlasCreate size the atlas and reset the slot cursor, then passes each tile
 * through TrnTileLoad and TrnAtlasAdd. TrnTileLoad decodes a bloated file directly and runs other
 * bytes through TrnTileBloat first, so both kinds end in TrnTileDecode. A record holds its high
 * levels only until TrnAtlasAdd hands them to a texture, so a further copy into an atlas needs
 * them supplied again. TrnAtlasCreate must come before TrnAtlasAdd.
 */
#include "Engine/Map/Terrain/TrnTile.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <new>

namespace {

constexpr uint32_t R = TRN_TILE_ROTATED;
constexpr uint32_t NONE = TRN_TILE_NO_PIECE;
constexpr uint32_t HTILE_LEVELS = 9;
constexpr uint32_t PIECE_CX = 32; // a piece of the low tile at its level 0

uint32_t LevelBytes(const Coord2u& dims, uint32_t level);

// Assembles the word low byte first from single bytes, so p needs no alignment: the trailer
// follows data of arbitrary length.
uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(TArray<uint8_t>* out, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out->Add(b, 4);
}

// 180 degrees inside one DXT3 block: the texel order reversed, colours kept.
void RotateBlock(const uint8_t* in, uint8_t* out) {
    // DXT3 stores alpha as 4 bits a texel in the first 8 bytes. Reversing the bytes and swapping
    // the halves of each sends texel i to 15 - i. The buffers must differ, since writing in place
    // would overwrite bytes still to be read.
    for (uint32_t i = 0; i < 8; ++i) {
        uint8_t a = in[7 - i];
        out[i] = uint8_t(a << 4 | a >> 4);
    }
    MemCopy(out + 8, in + 8, 4);
    // The colour indices take one byte a row, 2 bits a texel. The rows are taken from last to
    // first and the four fields of each are reversed: 0x1B (fields 3, 2, 1, 0 from the low end)
    // becomes 0xE4.
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t c = in[15 - i];
        out[12 + i] = uint8_t((c & 3) << 6 | (c & 0xC) << 2 | (c & 0x30) >> 2 | c >> 6);
    }
}

// Repeats the top bits in the low ones so that the ends of the range are met: 0 gives 0, 16 gives
// 132 and 31 gives 255.
uint32_t Expand5(uint32_t v) {
    return v << 3 | v >> 2;
}
uint32_t Expand6(uint32_t v) {
    return v << 2 | v >> 4;
}

// The colour shown by texel 0 of the image's 1 x 1 level, through 8 bits a channel.
uint16_t TileColour(const uint8_t* block) {
    // The two 5:6:5 endpoints follow the 8 alpha bytes, low byte first.
    uint32_t c[2] = {uint32_t(block[8] | block[9] << 8), uint32_t(block[10] | block[11] << 8)};
    uint32_t ch[2][3];
    for (uint32_t i = 0; i < 2; ++i) {
        ch[i][0] = Expand5(c[i] >> 11);
        ch[i][1] = Expand6(c[i] >> 5 & 63);
        ch[i][2] = Expand5(c[i] & 31);
    }
    uint32_t rgb[3];
    // Texel 0 has the lowest 2 bits of the first index byte. DXT3 has the four-colour palette
    // whatever the order of the endpoints, so they need no comparison here.
    uint32_t index = block[12] & 3;
    for (uint32_t k = 0; k < 3; ++k) {
        uint32_t a = ch[0][k], b = ch[1][k];
        uint32_t palette[4] = {a, b, (2 * a + b + 1) / 3, (a + 2 * b + 1) / 3};
        rgb[k] = palette[index];
    }
    // Undoes Expand5 and Expand6 exactly for an endpoint colour and rounds the mixed ones. For
    // 132: 132 - 4 + 4 is 132, and divided by 8 gives 16 again.
    uint32_t r5 = (rgb[0] - rgb[0] / 32 + 4) / 8;
    uint32_t g6 = (rgb[1] - rgb[1] / 64 + 2) / 4;
    uint32_t b5 = (rgb[2] - rgb[2] / 32 + 4) / 8;
    return uint16_t(r5 << 11 | g6 << 5 | b5);
}

// Levels 0..3 of a 128 x 128 mosaic rewritten piece by piece, each piece row-major.
void ToPieceOrder(uint8_t* const* mosaic, uint8_t* const* out) {
    // In the mosaic a block row runs across four pieces; in the output the blocks of a piece lie
    // together, as LowPiece expects. At level 0 a piece is 8 blocks wide and a mosaic row 512
    // bytes, so piece 5 starts at 8 * 512 + 128 = 4224 in the mosaic and at 5 * 1024 = 5120 in the
    // output.
    for (uint32_t level = 0; level < TILE_LEVELS; ++level) {
        uint32_t side = (PIECE_CX >> level) / 4; // blocks across a piece
        uint32_t pitch = side * 4 * TRN_TILE_BLOCK_BYTES;
        uint8_t* dest = out[level];
        for (uint32_t m = 0; m < 16; ++m)
            for (uint32_t y = 0; y < side; ++y) {
                const uint8_t* row = mosaic[level] + ((m / 4) * side + y) * pitch +
                                     (m % 4) * side * TRN_TILE_BLOCK_BYTES;
                MemCopy(dest, row, side * TRN_TILE_BLOCK_BYTES);
                dest += side * TRN_TILE_BLOCK_BYTES;
            }
    }
}

// Writes the same block over the given levels; bits must have been allocated with these dimensions
// and at least that many levels.
void FillBlocks(uint8_t* const* bits, const Coord2u& dims, uint32_t levels, const uint8_t block[16]) {
    for (uint32_t l = 0; l < levels; ++l) {
        uint32_t count = LevelBytes(dims, l) / TRN_TILE_BLOCK_BYTES;
        for (uint32_t i = 0; i < count; ++i)
            MemCopy(bits[l] + i * TRN_TILE_BLOCK_BYTES, block, TRN_TILE_BLOCK_BYTES);
    }
}

constexpr uint8_t SOLID_BLOCK[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0, 0, 0, 0, 0, 0};

// Overwrites both image pointers without freeing them, so the record must hold no images yet. That
// is true after NewTile, and still true after a failed TrnTileDecode, which sets the pointers only
// on success.
void MakeSolid(TrnTile* tile) {
    tile->lowTile = GrImageAllocate(GR_FORMAT_DXT3, {LTILE_TEXEL_CX, LTILE_TEXEL_CX}, TILE_LEVELS, nullptr);
    FillBlocks(tile->lowTile, {LTILE_TEXEL_CX, LTILE_TEXEL_CX}, TILE_LEVELS, SOLID_BLOCK);
    tile->highBits = GrImageAllocate(GR_FORMAT_DXT3, {HTILE_TEXEL_CX, HTILE_TEXEL_CX}, HTILE_LEVELS, nullptr);
    FillBlocks(tile->highBits, {HTILE_TEXEL_CX, HTILE_TEXEL_CX}, HTILE_LEVELS, SOLID_BLOCK);
    tile->colour = 0xFFFF;
}

// The hash key is set from the record's own copy of the name, so it does not depend on how long
// the caller keeps its string. The memory comes from MemAlloc with placement new, which is why
// Destroy runs the destructor by hand and then calls MemFree.
TrnTile* NewTile(const char16_t* name) {
    auto* tile = new (MemAlloc(sizeof(TrnTile), MEM_FLAG_ZERO)) TrnTile();
    tile->name = StrDup(name);
    tile->SetString(tile->name);
    return tile;
}

// A DXT3 image of exactly these dimensions with at least `levels` levels, or null.
uint8_t** LoadDxt3(uint32_t bytes, const void* data, uint32_t side, uint32_t levels,
                   uint32_t* held = nullptr) {
    uint8_t** bits = nullptr;
    uint32_t format = GR_FORMATS, count = 0;
    Coord2u dims = {};
    if (!GrImageLoadFromMemory(bytes, data, &bits, nullptr, &format, &dims, &count))
        return nullptr;
    // A decoded image of the wrong kind is freed here, so the caller owns something only when the
    // result is not null. `held` is written only on success.
    if (format != GR_FORMAT_DXT3 || dims.x != side || dims.y != side || count < levels) {
        GrImageFree(bits);
        return nullptr;
    }
    if (held)
        *held = count;
    return bits;
}

// Steps the cursor along the row and then to the start of the next. In a 4 x 2 atlas slot (3, 0)
// is followed by (0, 1), at texture coordinates (0, 0.5). After the last slot y equals tileDims.y,
// which the asserts in TrnAtlasAdd catch if another tile is added.
void AtlasAdvance(TrnTileSet* set) {
    if (++set->advTilePos.x == set->tileDims.x) {
        set->advTilePos.x = 0;
        ++set->advTilePos.y;
    }
    set->advTileUv = {float(set->advTilePos.x) * set->slotSize.x, float(set->advTilePos.y) * set->slotSize.y};
}

// Sides are held at 1 texel or more and then rounded up to whole 4 x 4 blocks. A 256 x 256 image
// has 65536 bytes at level 0 and still one block of 16 bytes at levels 6, 7 and 8.
uint32_t LevelBytes(const Coord2u& dims, uint32_t level) {
    uint32_t x = dims.x >> level, y = dims.y >> level;
    return ((x ? x : 1) + 3) / 4 * (((y ? y : 1) + 3) / 4) * TRN_TILE_BLOCK_BYTES;
}

// The source must hold all HTILE_LEVELS levels; the caller owns the copy.
uint8_t** CopyHigh(uint8_t* const* bits) {
    const Coord2u dims = {HTILE_TEXEL_CX, HTILE_TEXEL_CX};
    uint8_t** copy = GrImageAllocate(GR_FORMAT_DXT3, dims, HTILE_LEVELS, nullptr);
    for (uint32_t l = 0; l < HTILE_LEVELS; ++l)
        MemCopy(copy[l], bits[l], LevelBytes(dims, l));
    return copy;
}

} // namespace

// clang-format off
const uint32_t s_tileMasks[16][2] = {
    {0 | R, 0},    {3 | R, NONE}, {1, NONE},     {0 | R, NONE},
    {1 | R, NONE}, {2, NONE},     {1 | R, 1},    {2, 1},
    {3, NONE},     {3 | R, 3},    {2 | R, NONE}, {0 | R, 3},
    {0, NONE},     {0, 3 | R},    {0, 1},        {2 | R, 2},
};
// clang-format on

bool TrnTileIsBloated(uint32_t bytes, const void* data) {
    // The length test comes first because the two reads reach back from the end of the data.
    if (bytes < TRN_TILE_TRAILER_BYTES)
        return false;
    const uint8_t* end = static_cast<const uint8_t*>(data) + bytes;
    return Read32(end - 4) == TRN_TILE_TRAILER && Read32(end - 8) == 0;
}

// Writes the image with its full mip chain, then a RIFF with the low tile (chunk 1) and the colour
// (chunk 2), then the trailer. The output is emptied before anything can fail, so it is empty when
// the result is false.
bool TrnTileBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    ASSERT_MSG(output, "output");
    output->Shrink(0);
    // The downloader and the tools bloat without having started the graphics.
    ImgStartup();
    uint32_t held = 0;
    uint8_t** image = LoadDxt3(bytes, data, HTILE_TEXEL_CX, 1, &held);
    if (!image)
        return false;
    const Coord2u highDims = {HTILE_TEXEL_CX, HTILE_TEXEL_CX};
    // An image with fewer levels gets the rest made from those it has. Level 2 feeds the mosaic
    // and the last level the colour, so both must exist from here on.
    if (held < HTILE_LEVELS)
        GrImageGenerateMips(image, nullptr, GR_FORMAT_DXT3, highDims, held, 0, 0.0f);
    TArray<uint8_t> part;
    GrImageSave(&part, "attx", image, nullptr, GR_FORMAT_DXT3, highDims, 0);
    // The length of the saved image is where the RIFF begins. It goes into the trailer, and
    // TrnTileDecode finds the chunks by it.
    uint32_t offset = part.Count();
    output->Add(part.Ptr(), offset);

    // Level 2 (64 x 64, 16 x 16 blocks) and its copy turned by 180 degrees in each quadrant.
    const Coord2u quarterDims = {64, 64};
    uint8_t** rotated = GrImageAllocate(GR_FORMAT_DXT3, quarterDims, 0, nullptr);
    const uint32_t pitch = 16 * TRN_TILE_BLOCK_BYTES;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // Mirrors the block position inside its own 8 x 8 quadrant: 2 goes to 5 and 10 goes to
            // 13. Together with RotateBlock this turns each quadrant about its own centre, so
            // quadrant q is still at place q in the turned image.
            uint32_t tx = x < 8 ? 7 - x : 23 - x, ty = y < 8 ? 7 - y : 23 - y;
            RotateBlock(image[2] + y * pitch + x * TRN_TILE_BLOCK_BYTES,
                        rotated[0] + ty * pitch + tx * TRN_TILE_BLOCK_BYTES);
        }
    // The smaller levels are made from the turned level 0, so only that level goes through
    // RotateBlock.
    GrImageGenerateMips(rotated, nullptr, GR_FORMAT_DXT3, quarterDims, 1, 0, 0.0f);

    const Coord2u lowDims = {LTILE_TEXEL_CX, LTILE_TEXEL_CX};
    uint8_t** mosaic = GrImageAllocate(GR_FORMAT_DXT3, lowDims, 0, nullptr);
    // Cell m of the 4 x 4 mosaic is the piece for corner mask m. The first entry of s_tileMasks is
    // copied and the second, if there is one, is blended over it: mask 6 takes quadrant 1 turned,
    // then quadrant 1 as it is.
    for (uint32_t m = 0; m < 16; ++m) {
        Coord2u at = {PIECE_CX * (m % 4), PIECE_CX * (m / 4)};
        for (uint32_t k = 0; k < 2; ++k) {
            uint32_t piece = s_tileMasks[m][k];
            // Tested before the bits are taken apart, since TRN_TILE_NO_PIECE has them all set and
            // would pass for quadrant 3 turned.
            if (piece == NONE)
                break;
            uint32_t q = piece & 3;
            // Bit 0 of q chooses the x half and bit 1 the y half: q = 2 gives x from 0 to 32 and y
            // from 32 to 64.
            ImgRect rect = {PIECE_CX * (q % 2), PIECE_CX * (q / 2), PIECE_CX * (q % 2 + 1),
                            PIECE_CX * (q / 2 + 1)};
            // Starting at level 2 makes the 256 x 256 image look like a 64 x 64 one, the size of
            // the turned copy, so one rectangle fits both.
            const uint8_t* const* source = piece & R ? rotated : image + 2;
            GrImageBltRect(mosaic, nullptr, GR_FORMAT_DXT3, at, lowDims, source, nullptr, GR_FORMAT_DXT3,
                           rect, quarterDims, TILE_LEVELS, k ? GR_BLT_BLEND : 0);
        }
    }
    // Piece order changes only where blocks lie, not how many a level has, so the result can still
    // be saved and loaded as a plain 128 x 128 image. Its contents make sense only through
    // LowPiece.
    uint8_t** lowTile = GrImageAllocate(GR_FORMAT_DXT3, lowDims, TILE_LEVELS, nullptr);
    ToPieceOrder(mosaic, lowTile);

    HRiff riff = RiffCreate(TRN_TILE_RIFF_TYPE);
    GrImageSave(RiffChunkWrite(riff, 1), "dds", lowTile, nullptr, GR_FORMAT_DXT3, lowDims, TILE_LEVELS);
    RiffChunkWriteEnd(riff, 1);
    uint16_t colour = TileColour(image[HTILE_LEVELS - 1]);
    uint8_t colourBytes[2] = {uint8_t(colour), uint8_t(colour >> 8)};
    RiffChunkWrite(riff, 2)->Add(colourBytes, 2);
    RiffChunkWriteEnd(riff, 2);
    RiffSave(riff, output);
    HandleClose(riff);
    // The trailer is three words: RIFF offset, zero, mark. TrnTileIsBloated checks the last two
    // and TrnTileDecode reads the first, so the order and TRN_TILE_TRAILER_BYTES have to agree in
    // all three functions.
    Put32(output, offset);
    Put32(output, 0);
    Put32(output, TRN_TILE_TRAILER);

    GrImageFree(lowTile);
    GrImageFree(mosaic);
    GrImageFree(rotated);
    GrImageFree(image);
    return true;
}

bool TrnTileDecode(uint32_t bytes, const void* data, TrnTile* tile) {
    if (!TrnTileIsBloated(bytes, data))
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t offset = Read32(p + bytes - TRN_TILE_TRAILER_BYTES);
    // TrnTileIsBloated has shown that there are at least 12 bytes, so this subtraction cannot
    // wrap; the test keeps the one for riffBytes from wrapping too.
    if (offset > bytes - TRN_TILE_TRAILER_BYTES)
        return false;
    uint32_t riffBytes = bytes - TRN_TILE_TRAILER_BYTES - offset;
    if (RiffGetType(riffBytes, p + offset) != TRN_TILE_RIFF_TYPE)
        return false;
    HRiff riff = RiffOpen(0, riffBytes, p + offset);
    uint32_t lowBytes = 0, colourBytes = 0;
    const void* low = RiffChunkRead(riff, 1, &lowBytes);
    // The low tile is decoded into its own image before the chunk is released and the RIFF closed.
    uint8_t** lowTile = low ? LoadDxt3(lowBytes, low, LTILE_TEXEL_CX, TILE_LEVELS) : nullptr;
    if (low)
        RiffChunkReadEnd(riff, 1);
    const uint8_t* colour = static_cast<const uint8_t*>(RiffChunkRead(riff, 2, &colourBytes));
    // 0 is also a valid colour, so the success of this step is judged by colourBytes below and not
    // by the value.
    uint16_t value = colour && colourBytes == 2 ? uint16_t(colour[0] | colour[1] << 8) : 0;
    if (colour)
        RiffChunkReadEnd(riff, 2);
    HandleClose(riff);
    uint32_t held = 0;
    // The image starts at byte 0 and is loaded from the whole file, with the RIFF and the trailer
    // behind it. It is tried only once both chunks have proved good.
    uint8_t** high = lowTile && colourBytes == 2 ? LoadDxt3(bytes, data, HTILE_TEXEL_CX, 1, &held) : nullptr;
    if (!high) {
        GrImageFree(lowTile);
        return false;
    }
    if (held < HTILE_LEVELS)
        GrImageGenerateMips(high, nullptr, GR_FORMAT_DXT3, {HTILE_TEXEL_CX, HTILE_TEXEL_CX}, held, 0, 0.0f);
    // The record changes only from here on, when nothing can fail any more. Images it already held
    // are released first.
    GrImageFree(tile->lowTile);
    GrImageFree(tile->highBits);
    tile->lowTile = lowTile;
    tile->highBits = high;
    tile->colour = value;
    return true;
}

TrnTile* TrnTile::InitSolid() {
    TrnTile* tile = NewTile(u"SolidWhite");
    MakeSolid(tile);
    return tile;
}

// Passes the file as writable, so it must be open for writing as well. SetNames uses TrnTileLoad
// because it may have got read access only.
TrnTile* TrnTile::Load(const char16_t* name, void* file) {
    return TrnTileLoad(name, file, true);
}

// Gives a record with both images on each path, the solid ones if need be. The file stays open;
// closing it is left to the caller.
TrnTile* TrnTileLoad(const char16_t* name, void* file, bool writable) {
    TrnTile* tile = NewTile(name);
    bool ok = false;
    if (file) {
        const GrFileProcs& procs = IGrFileGetProcs();
        uint32_t bytes = 0;
        const void* data = procs.lock(file, &bytes);
        if (data && TrnTileIsBloated(bytes, data)) {
            ok = TrnTileDecode(bytes, data, tile);
            procs.unlock(file, data);
        } else {
            char16_t* display = FileMakeDisplayName(name);
            LogMsg(LOG_PERF, u"Bloating terrain texture: '%s'", display);
            MemFree(display);
            TArray<uint8_t> bloated;
            bool made = data && TrnTileBloat(bytes, data, &bloated);
            // The lock is released before the file is written, because the write replaces the
            // locked bytes. TrnTileBloat has put its result in its own array by then.
            if (data)
                procs.unlock(file, data);
            if (made) {
                // A file open for reading only keeps its old bytes; the tile comes from memory.
                if (writable)
                    procs.write(file, bloated.Ptr(), bloated.Count());
                ok = TrnTileDecode(bloated.Count(), bloated.Ptr(), tile);
            }
        }
    }
    // Reached with no file, a failed lock, an image that cannot be bloated or chunks that do not
    // decode. The record keeps its name in each case, so Find still gives it for that path.
    if (!ok) {
        char16_t* display = FileMakeDisplayName(name);
        LogMsg(LOG_ERROR, u"Terrain texture '%s' failed to load.Solid texture substituted.", display);
        MemFree(display);
        MakeSolid(tile);
    }
    return tile;
}

// Only for records made by NewTile. One that is in a hash has to be taken out first, as both
// callers in the tile set do.
void TrnTile::Destroy() {
    GrImageFree(lowTile);
    GrImageFree(highBits);
    MemFree(name);
    this->~TrnTile();
    MemFree(this);
}

// A piece has side * side blocks, stored together: at level 1 the side is 4, so piece 3 starts at
// 3 * 16 * 16 = 768 bytes. The pointer is into the record and ends with it.
const uint8_t* TrnTile::LowPiece(uint32_t level, uint32_t piece) const {
    ASSERT_MSG(level < TILE_LEVELS, "level < TILE_LEVELS");
    ASSERT(piece < 16);
    uint32_t side = 8 >> level;
    return lowTile[level] + piece * side * side * TRN_TILE_BLOCK_BYTES;
}

// ---- The tile set and its atlas -----------------------------------------------------

void TrnTileSet::Init(TArray<uint16_t>* tileColours) {
    // The array is borrowed and must outlive the set's use of it. SetNames resizes it with the
    // tile list and skips the colours when it is null.
    colours = tileColours;
}

void TrnTileSet::Destroy() {
    if (atlas) {
        HandleClose(atlas);
        atlas = nullptr;
    }
    // The hash links lie inside the records, so they are undone before the records are freed.
    hash.UnlinkAll();
    // A record used by several indices is destroyed once: walk the distinct ones.
    for (uint32_t i = 0; i < tiles.Count(); ++i) {
        TrnTile* tile = tiles[i];
        if (!tile)
            continue;
        for (uint32_t j = i + 1; j < tiles.Count(); ++j)
            if (tiles[j] == tile)
                tiles[j] = nullptr;
        tile->Destroy();
    }
    tiles.Clear();
}

// Ignores case, like the StrCmpI tests in SetNames, so both agree on which names are the same.
// Gives null for an unknown name.
TrnTile* TrnTileSet::Find(const char16_t* name) const {
    return hash.Find(CHashKeyStrI(name));
}

// Replaces the list and rebuilds the atlas from its first slot. Records of the old list stay in
// the hash until the end, so names found in both lists keep their record, low tile and colour.
void TrnTileSet::SetNames(uint32_t count, const char16_t* const* list) {
    const GrFileProcs& procs = IGrFileGetProcs();
    TArray<void*> files;
    TArray<uint8_t> writable;
    TArray<TrnTile*> old;
    old.Add(tiles.Ptr(), tiles.Count());
    files.SetCount(count);
    writable.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        files[i] = nullptr;
        writable[i] = 0;
        bool earlier = false;
        for (uint32_t j = 0; j < i && !earlier; ++j)
            earlier = !StrCmpI(list[j], list[i]);
        // The loading loop finds these names in the hash and does not look at files[i]. With the
        // list a, b, A the third entry stays null and uses the record of a.
        if (earlier || Find(list[i]))
            continue;
        files[i] = procs.open(list[i], FILE_OPEN_READ | FILE_OPEN_WRITE);
        writable[i] = files[i] != nullptr;
        if (!files[i])
            files[i] = procs.open(list[i], FILE_OPEN_READ);
    }
    tiles.SetCount(count ? count : 1);
    // The terrain's tile 0 must exist even for a blank terrain: one slot at least.
    TrnAtlasCreate(this, count ? count : 1);
    if (colours)
        colours->SetCount(tiles.Count());
    if (!count) {
        TrnTile* solid = Find(u"SolidWhite");
        if (!solid) {
            solid = TrnTile::InitSolid();
            // Through the hash a later call with count 0 finds this record again. Its high levels
            // have gone to the earlier atlas by then, so the branch below fills new ones.
            hash.Add(solid);
        } else if (!solid->highBits) {
            solid->highBits = GrImageAllocate(GR_FORMAT_DXT3, {HTILE_TEXEL_CX, HTILE_TEXEL_CX}, HTILE_LEVELS, nullptr);
            FillBlocks(solid->highBits, {HTILE_TEXEL_CX, HTILE_TEXEL_CX}, HTILE_LEVELS, SOLID_BLOCK);
        }
        tiles[0] = solid;
        TrnAtlasAdd(this, solid);
        if (colours)
            (*colours)[0] = solid->colour;
    }
    for (uint32_t i = 0; i < count; ++i) {
        TrnTile* tile = Find(list[i]);
        if (!tile) {
            tile = TrnTileLoad(list[i], files[i], writable[i] != 0);
            hash.Add(tile);
        } else if (!tile->highBits) {
            // Copied into an earlier atlas already: its high levels come back from the file.
            void* file = procs.open(list[i], FILE_OPEN_READ);
            // A temporary record, not in the hash, gives up only its high levels, so pointers to
            // the existing record stay valid. If the file fails to load these are the solid
            // levels, so TrnAtlasAdd still gets an image.
            TrnTile* fresh = TrnTileLoad(list[i], file, false);
            if (file)
                procs.close(file);
            tile->highBits = fresh->highBits;
            // Cleared so that Destroy does not free the levels that now belong to the other
            // record.
            fresh->highBits = nullptr;
            fresh->Destroy();
        }
        tiles[i] = tile;
        // A name listed again later is copied into the atlas again: keep its levels.
        bool again = false;
        for (uint32_t j = i + 1; j < count && !again; ++j)
            again = !StrCmpI(list[j], list[i]);
        // TrnAtlasAdd gives the levels away, so the copy is made before it. With a, b, a the first
        // entry fills slot 1 and keeps a copy, which the third puts in slot 3; the shared record's
        // origin then names slot 3.
        uint8_t** kept = again ? CopyHigh(tile->highBits) : nullptr;
        TrnAtlasAdd(this, tile);
        if (kept)
            tile->highBits = kept;
        if (colours)
            (*colours)[i] = tile->colour;
    }
    for (void* file : files)
        if (file)
            procs.close(file);
    // Records no index uses any more go with the old list.
    for (uint32_t i = 0; i < old.Count(); ++i) {
        TrnTile* tile = old[i];
        bool used = false;
        for (uint32_t j = 0; j < tiles.Count() && !used; ++j)
            used = tiles[j] == tile;
        // Later entries with the same record are cleared, so it is destroyed at most once.
        for (uint32_t j = i + 1; j < old.Count(); ++j)
            if (old[j] == tile)
                old[j] = nullptr;
        if (tile && !used) {
            hash.Remove(tile);
            tile->Destroy();
        }
    }
}

// Starts an empty atlas with the filler in slot 0. Origins of tiles added before belong to the old
// layout, so each tile has to be added again.
void TrnAtlasCreate(TrnTileSet* set, uint32_t count) {
    ASSERT_MSG(count <= MAP_TILE_MAX_COUNT, "count <= MAP_TILE_MAX_COUNT");
    if (set->atlas) {
        HandleClose(set->atlas);
        set->atlas = nullptr;
    }
    ImgStartup(); // terrains are also made where no graphics were started
    uint32_t slots = 1;
    uint32_t b = 0;
    // Finds the smallest power of two that holds the tiles and the filler, then shares the bits
    // between the sides, the odd one going to the width. Five tiles need 6 slots: 8 slots, b = 3,
    // so 4 x 2 slots and 1024 x 512 texels. The maximum of 63 tiles fills 8 x 8 exactly.
    while (slots < count + 1) {
        slots <<= 1;
        ++b;
    }
    set->tileDims = {1u << (b - b / 2), 1u << (b / 2)};
    const Coord2u dims = {HTILE_TEXEL_CX * set->tileDims.x, HTILE_TEXEL_CX * set->tileDims.y};
    const float w = float(dims.x), h = float(dims.y);
    set->slotSize = {1.0f / float(set->tileDims.x), 1.0f / float(set->tileDims.y)};
    set->texel = {1.0f / w, 1.0f / h};
    const Coord2f half = {set->slotSize.x * 0.5f, set->slotSize.y * 0.5f};
    // The inset keeps samples 8.5 texels inside their quadrant, which leaves a margin for
    // filtering. In texels a quadrant of 128 starts at 8.5 or 136.5 and spans 128 - 17 = 111.
    const Coord2f inset = {8.5f / w, 8.5f / h};
    set->quadOffset[0] = {inset.x, inset.y};
    set->quadOffset[1] = {half.x + inset.x, inset.y};
    set->quadOffset[2] = {inset.x, half.y + inset.y};
    set->quadOffset[3] = {half.x + inset.x, half.y + inset.y};
    set->quadSize = {half.x - 17.0f / w, half.y - 17.0f / h};
    set->atlas = GrTextureCreateBlank(GR_FORMAT_DXT3, dims, TRN_ATLAS_LEVELS,
                                      GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_FORCE_MIP_LEVELS);

    const Coord2u tileDims = {HTILE_TEXEL_CX, HTILE_TEXEL_CX};
    uint8_t** filler = GrImageAllocate(GR_FORMAT_DXT3, tileDims, HTILE_LEVELS, nullptr);
    uint8_t block[16] = {};
    // Both endpoints are the same colour, so the texels show it whatever their index.
    block[8] = block[10] = uint8_t(TRN_ATLAS_FILLER_COLOUR);
    block[9] = block[11] = uint8_t(TRN_ATLAS_FILLER_COLOUR >> 8);
    FillBlocks(filler, tileDims, HTILE_LEVELS, block);
    // The texture takes over the filler image, so it is not freed here.
    HGrTexture texture = GrTextureCreate(filler, GR_FORMAT_DXT3, tileDims, HTILE_LEVELS,
                                         GR_TEXTURE_TRANSFER_OWNERSHIP);
    GrTextureBlt(set->atlas, {0, 0}, texture, {0, 0, HTILE_TEXEL_CX, HTILE_TEXEL_CX}, 0, 0);
    HandleClose(texture);
    set->filler = {half.x, half.y};
    set->advTilePos = {0, 0};
    set->advTileUv = {0, 0};
    // Moves past the filler, so the first tile added lands in slot 1.
    AtlasAdvance(set);
}

// Puts the tile in the next free slot and uses up its high levels. The origin is taken before the
// cursor moves on; a record added twice keeps the origin of the later slot.
void TrnAtlasAdd(TrnTileSet* set, TrnTile* tile) {
    ASSERT_MSG(set->advTilePos.x < set->tileDims.x, "m_advTilePos.x < m_tileDims.x");
    ASSERT_MSG(set->advTilePos.y < set->tileDims.y, "m_advTilePos.y < m_tileDims.y");
    ASSERT_MSG(tile->highBits, "tile->highBits");
    tile->origin = set->advTileUv;
    HGrTexture texture = GrTextureCreate(tile->highBits, GR_FORMAT_DXT3, {HTILE_TEXEL_CX, HTILE_TEXEL_CX},
                                         HTILE_LEVELS, GR_TEXTURE_TRANSFER_OWNERSHIP);
    // The texture owns the levels now; a pointer left here would be freed again by Destroy. Null
    // also tells SetNames that they must be loaded anew.
    tile->highBits = nullptr;
    GrTextureCopy(set->atlas, {set->advTilePos.x * HTILE_TEXEL_CX, set->advTilePos.y * HTILE_TEXEL_CX},
                  texture, 0);
    HandleClose(texture);
    AtlasAdvance(set);
}
