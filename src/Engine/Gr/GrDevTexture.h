// What the device needs of the texture objects behind HGrTexture handles. Until the
// texture module exists these are stand-ins in which a texture object is its own
// texture data: a graphics id object of the texture kind.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrId.h"

#include <cstdint>

// Handle type "HGrTexture", access key 'grtx'.
using HGrTexture = HHandle;
constexpr uint32_t GR_TEXTURE_KEY = HandleKey("grtx");

// The texture object of a handle; null for a null handle.
CIGrIdObject* IGrTextureFromHandle(HGrTexture texture);
// The DDI id of the texture data behind the object.
uint32_t IGrTextureGetId(CIGrIdObject* texture);
// Waits for the texture's file data and applies its pending modifications.
void IGrTextureResolve(CIGrIdObject* texture);

// The stand-in texture object, scriptable by tests: whether its data is loaded and
// whether it is a cube texture.
class CIGrTexture : public CIGrIdObject {
public:
    CIGrTexture() : CIGrIdObject(DDI_ID_TEXTURE) {}
    bool m_ready = true;
    uint32_t m_textureType = DDI_TEXTURE_2D;
};
// A new stand-in texture behind a handle of its own.
HGrTexture IGrTextureCreate(uint32_t textureType = DDI_TEXTURE_2D, bool ready = true);
// DDI_TEXTURE_2D or DDI_TEXTURE_CUBE.
uint32_t IGrTextureGetType(CIGrIdObject* texture);
bool IGrTextureIsReady(CIGrIdObject* texture);
// Grows by one whenever a texture object is given data of its own (IGrTextureMakeUnique),
// which changes its data id.
uint32_t IGrTextureGetGeneration();
void IGrTextureMakeUnique(CIGrIdObject* texture);
