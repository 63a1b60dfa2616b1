/*
 * Carries the explored bits from the character client to the graphics core. For the satellite,
 * each tile that the dirty texels touch gets a temporary DXT3 image holding only alpha, which is
 * uploaded and blitted over the tile. For a chunk, vertices and indices are built straight into
 * memory that the new geoset takes over.
 */
#include "Kv/Ui/Game/Map/MpExploredLayer.h"

#include "Kv/Char/Cli/ChCliApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

// The result points into the client's array and owns nothing, so it must not be kept across a
// change of that array. If the client has no bits or no dims, the zeros stay and every block reads
// as unexplored.
GmMapExploredBits GmMapExploredBitsGet() {
    GmMapExploredBits bits{nullptr, 0, {0, 0}};
    if (const TArray<uint32_t>* words = CharCliGetMapExploredBits()) {
        bits.words = words->Ptr();
        bits.count = words->Count();
    }
    if (const CharCliDims* dims = CharCliGetMapDims())
        bits.dims = {dims->x, dims->y};
    return bits;
}

void GmMapSatelliteUpdateAlpha(const GmMapSatellite& satellite, const GmMapExploredBits& bits,
                               const GmMapRangeU& texels) {
    const Coord2u total{satellite.cols * satellite.tile, satellite.rows * satellite.tile};
    GmMapExploredBits use = bits;
    // One block maps to one DXT block, so 1,024 texels across need rows of 256 blocks. Any other
    // row length would shift each row of bits against the one before.
    if (uint64_t(total.x) != uint64_t(bits.dims.x) * DXT_BLOCK_SIZE) {
        // The server sized the bits for another map: nothing of this one shows as explored.
        LogMsg(LOG_ERROR,
               "GmMapSatelliteUpdateAlpha: explored row of %u blocks for %u satellite texels",
               bits.dims.x, total.x);
        // Clearing the count in the copy, instead of returning, still rewrites the area, so alpha
        // left from before does not stay visible.
        use.count = 0;
    }
    TArray<uint8_t> image;
    for (uint32_t row = 0; row < satellite.rows; ++row) {
        for (uint32_t col = 0; col < satellite.cols; ++col) {
            const uint32_t tx = col * satellite.tile, ty = row * satellite.tile;
            GmMapSatellitePart part;
            if (!GmMapSatellitePartForTile(texels, tx, ty, satellite.tile, total, &part))
                continue;
            const uint32_t blockCols = part.width / DXT_BLOCK_SIZE;
            const uint32_t blockRows = part.height / DXT_BLOCK_SIZE;
            const uint32_t bytes = blockCols * blockRows * GM_MAP_DXT3_BLOCK_BYTES;
            // One buffer serves all tiles and is resized for each piece; a 128 x 64 piece is 32 x
            // 16 blocks, or 8,192 bytes.
            image.SetCount(bytes);
            // The colour halves are never copied (the blit keeps the tile's colour).
            std::memset(image.Ptr(), 0, bytes);
            GmMapExploredWriteDxt3Alpha(use, part.left / DXT_BLOCK_SIZE, part.top / DXT_BLOCK_SIZE,
                                        blockCols, blockRows, image.Ptr());
            uint8_t* levels[1] = {image.Ptr()};
            HGrTexture alpha = GrTextureCreate(levels, GR_FORMAT_DXT3, {part.width, part.height}, 1,
                                               GM_MAP_ALPHA_TEXTURE_FLAGS);
            // The piece is placed in satellite texels, while the blit wants a position within the
            // tile, hence the subtraction.
            GrTextureCopy(satellite.tiles[row * satellite.cols + col],
                          {part.left - tx, part.top - ty}, alpha, GR_BLT_PRESERVE_DEST_RGB);
            HandleClose(alpha);
        }
    }
}

HGrGeoset GmMapBuildChunkGeoset(const Rect2f& rect, const GmMapExploredBits& bits,
                                Coord2u blockOrigin) {
    // Flags 3: the geoset adopts both blocks.
    auto* vertices =
        static_cast<GmMapChunkVertex*>(MemAlloc(sizeof(GmMapChunkVertex) * GM_MAP_CHUNK_VERTICES));
    auto* indices = static_cast<uint16_t*>(MemAlloc(sizeof(uint16_t) * GM_MAP_CHUNK_INDICES));
    GmMapBuildChunkVertices(rect, bits, blockOrigin, vertices, indices);
    // Nothing here frees the two blocks, so losing either adopt flag would leak them; the build
    // stops instead.
    static_assert(GM_MAP_CHUNK_GEOSET_FLAGS ==
                  (GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES));
    return GrGeosetCreate(GM_MAP_CHUNK_VERTICES, GM_MAP_CHUNK_FVF, vertices, GM_MAP_CHUNK_INDICES,
                          indices, GM_MAP_CHUNK_GEOSET_FLAGS);
}
