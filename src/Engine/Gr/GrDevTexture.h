// What the device and the materials need of the texture objects behind HGrTexture
// handles (the texture module, GrTexture.h). Texture objects travel as CIGrIdObject*.
#pragma once

#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// The texture object of a handle; null for a null handle.
CIGrIdObject* IGrTextureFromHandle(HGrTexture texture);
// The DDI id of the texture data behind the object.
uint32_t IGrTextureGetId(CIGrIdObject* texture);
// Waits for the texture's file data and applies its pending modifications.
void IGrTextureResolve(CIGrIdObject* texture);

// A texture of its own for tests of the texture's users: 4 x 4 ARGB 8888 pixels, or
// data that is not ready yet (as while its file loads); a cube texture likewise.
HGrTexture IGrTextureCreate(uint32_t textureType = DDI_TEXTURE_2D, bool ready = true);
// DDI_TEXTURE_2D or DDI_TEXTURE_CUBE.
uint32_t IGrTextureGetType(CIGrIdObject* texture);
// Whether the texture's data has its final description (and pixels, when it has any).
bool IGrTextureIsReady(CIGrIdObject* texture);
// Grows by one whenever a texture object is given data of its own (IGrTextureMakeUnique),
// which changes its data id.
uint32_t IGrTextureGetGeneration();
// Gives the object data of its own when others share its data.
void IGrTextureMakeUnique(CIGrIdObject* texture);
