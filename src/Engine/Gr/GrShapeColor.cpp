// Solid-colour textures, cube textures and materials.
#include "Engine/Gr/GrShape.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// The texture op of a translucent colour layer.
constexpr uint32_t GR_SHAPE_COLOR_BLEND_OP = 7;

// Every level of a 4 x 4 block texture reads the one block.
void GrShapeColorLevels(uint8_t* block, uint8_t* levels[3]) {
    // DXT stores whole 4 x 4 blocks, so the 4 x 4, 2 x 2 and 1 x 1 levels take one block each.
    levels[0] = levels[1] = levels[2] = block;
}

} // namespace

uint32_t GrColorToDxtBlock(uint32_t color, uint8_t block[16]) {
    const uint32_t alpha = color >> 24;
    // The encoders write 32-bit words, so the result is built here and copied into the caller's
    // byte buffer.
    uint32_t words[4];
    if (!alpha) {
        // With both end colours equal, DXT1 uses its three-colour mode, in which index 3 is
        // transparent; all sixteen texels have index 3.
        MemSet(block, 0xFF, 8);
        return GR_FORMAT_DXT1;
    }
    if (alpha == 0xFF) {
        ImgDxtEncodeColorBlock(words, color, true);
        MemCopy(block, words, 8);
        return GR_FORMAT_DXT1;
    }
    ImgDxtSolidAlphaBlock(words, alpha);
    // A DXT5 block holds its alpha half first, so the colour half starts at word 2, which is byte
    // 8.
    ImgDxtEncodeColorBlock(words + 2, color, false);
    MemCopy(block, words, 16);
    return GR_FORMAT_DXT5;
}

HGrTexture GrTextureCreateColor(uint32_t color) {
    return GrTextureCreateColorEx(color, 0);
}

HGrTexture GrTextureCreateColorEx(uint32_t color, uint32_t textureFlags) {
    uint8_t block[16];
    uint8_t* levels[3];
    const uint32_t format = GrColorToDxtBlock(color, block);
    GrShapeColorLevels(block, levels);
    // The block lives on this stack: it is copied, never handed over.
    return GrTextureCreate(levels, format, {4, 4}, 3, textureFlags & ~GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrTextureCube GrTextureCubeCreateColor(uint32_t color, uint32_t textureFlags) {
    uint8_t block[16];
    uint8_t* levels[3];
    const uint32_t format = GrColorToDxtBlock(color, block);
    GrShapeColorLevels(block, levels);
    // All six faces share one level table, and so the same stack block; that is why the ownership
    // flag is masked off here too.
    uint8_t** faces[6] = {levels, levels, levels, levels, levels, levels};
    return GrTextureCubeCreate(faces, format, {4, 4}, 3, textureFlags & ~GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrMaterial GrMaterialCreateColor(uint32_t color) {
    return GrMaterialCreateColorEx(color, 0, 0);
}

HGrMaterial GrMaterialCreateColorEx(uint32_t color, uint32_t materialFlags, uint32_t textureFlags) {
    HGrTexture texture = GrTextureCreateColorEx(color, textureFlags);
    // Follows the same alpha test as the block: only 0xFF counts as opaque, so a fully transparent
    // colour blends as well.
    const uint32_t op = (color >> 24) == 0xFF ? GR_TEXOP_LOAD : GR_SHAPE_COLOR_BLEND_OP;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, 0);
    // Closed only after the material has been made from it, as this function hands back nothing
    // but the material.
    HandleClose(texture);
    return material;
}
