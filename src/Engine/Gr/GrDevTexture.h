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
