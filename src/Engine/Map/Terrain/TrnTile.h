// The terrain's ground textures ("tiles"): the tile files, their bloat (a low-resolution
// mosaic of blend pieces and an average colour appended to the 256 x 256 DXT3 image),
// the tile records of one terrain and the atlas into which all of them are copied.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// Most tiles a terrain may name.
constexpr uint32_t MAP_TILE_MAX_COUNT = 63;
constexpr uint32_t HTILE_TEXEL_CX = 256;  // the high-resolution tile, 9 levels
constexpr uint32_t LTILE_TEXEL_CX = 128;  // the low tile: a 4 x 4 mosaic of 32 x 32 pieces
constexpr uint32_t TILE_LEVELS = 4;       // levels of the low tile (piece sides 32, 16, 8, 4)
constexpr uint32_t TRN_TILE_BLOCK_BYTES = 16; // one DXT3 block
constexpr uint32_t TRN_TILE_TRAILER = 0x41545458; // "XTTA", the last word of a bloated file
constexpr uint32_t TRN_TILE_TRAILER_BYTES = 12;
constexpr uint32_t TRN_TILE_RIFF_TYPE = 7;
constexpr uint32_t TRN_ATLAS_LEVELS = 6;
constexpr uint16_t TRN_ATLAS_FILLER_COLOUR = 0x8410;

// A piece of the high-resolution tile: quadrant in bits 0 (x half) and 1 (y half), bit 15
// a 180-degree turn; TRN_TILE_NO_PIECE for a missing second piece.
constexpr uint32_t TRN_TILE_ROTATED = 0x8000;
constexpr uint32_t TRN_TILE_NO_PIECE = 0xFFFFFFFF;
// Per corner mask (bit k for corner k), the one or two pieces that cover those corners.
extern const uint32_t s_tileMasks[16][2];

struct TrnTile : CHashKeyStrI {
    char16_t* name = nullptr;
    uint8_t** lowTile = nullptr;  // 128 x 128 DXT3, TILE_LEVELS levels, in piece order
    uint8_t** highBits = nullptr; // 256 x 256 DXT3, 9 levels, until copied into the atlas
    Coord2f origin = {};          // of its atlas slot, in texture coordinates
    uint16_t colour = 0;
    THashLink<TrnTile> link;

    // The record of a tile file (file as GrFileProcs opens it, may be null). An unbloated
    // file is bloated and written back; any failure gives the solid white tile, logged.
    static TrnTile* Load(const char16_t* name, void* file);
    static TrnTile* InitSolid();
    void Destroy();

    // The DXT3 blocks of one piece (corner mask 0..15) at one level (0..3) of the low
    // tile: (8 >> level) x (8 >> level) blocks of 16 bytes, row by row.
    const uint8_t* LowPiece(uint32_t level, uint32_t piece) const;
};

// Fills a record from the bytes of a bloated tile file: false (record untouched) when
// the trailer is missing, the chunk file does not open, or its images are not a 128 x
// 128 DXT3 low tile with 4 levels, a 2-byte colour and a 256 x 256 DXT3 image.
bool TrnTileDecode(uint32_t bytes, const void* data, TrnTile* tile);
// Whether the file ends with the trailer of a bloated file.
bool TrnTileIsBloated(uint32_t bytes, const void* data);
// The bloated file of one image file; false when the image does not decode or is not
// DXT3 of 256 x 256.
bool TrnTileBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output);
// TrnTile::Load for a file that may be open for reading only (then not written back).
TrnTile* TrnTileLoad(const char16_t* name, void* file, bool writable);

// The tiles of one terrain, in tile-index order, and their atlas: slot 0 the filler,
// tile i in slot i + 1, slots row by row.
struct TrnTileSet {
    HGrTexture atlas = nullptr;   // DXT3, TRN_ATLAS_LEVELS levels
    Coord2u tileDims = {};        // slots across and down
    Coord2u advTilePos = {};      // the next free slot
    Coord2f advTileUv = {};       // and its texture coordinates
    Coord2f slotSize = {};        // one slot in texture coordinates
    Coord2f texel = {};           // one atlas texel in texture coordinates
    Coord2f filler = {};          // the filler slot's centre
    Coord2f quadSize = {};        // a quadrant inset by 8.5 texels on each side
    Coord2f quadOffset[4] = {};   // quadrant origins within a slot
    TArray<TrnTile*> tiles;
    THash<TrnTile, CHashKeyStrI> hash{LinkOffset<TrnTile>(&TrnTile::link), 8};
    TArray<uint16_t>* colours = nullptr; // the per-tile colours of the owning TrnTex

    void Init(TArray<uint16_t>* tileColours);
    void Destroy();
    // Names are tile file paths (FileOpen's); count 0 makes tile 0 the solid white tile.
    void SetNames(uint32_t count, const char16_t* const* list);
    TrnTile* Find(const char16_t* name) const;
    uint32_t Count() const { return tiles.Count(); }
    const char16_t* Name(uint32_t index) const { return tiles[index]->name; }
};

// Atlas origin of tile index i's quadrant q (0..3) and the quadrant's extent.
inline Coord2f TrnAtlasQuadrant(const TrnTileSet& set, uint32_t tile, uint32_t quadrant) {
    const Coord2f& o = set.tiles[tile]->origin;
    return {o.x + set.quadOffset[quadrant].x, o.y + set.quadOffset[quadrant].y};
}

void TrnAtlasCreate(TrnTileSet* set, uint32_t count);
void TrnAtlasAdd(TrnTileSet* set, TrnTile* tile);
