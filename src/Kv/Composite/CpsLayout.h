// The sheet layout of the composite model's blit textures, as the constant tables give it:
// sizes, formats, the component of each composite type and the part rectangles.
#pragma once

#include "Engine/Gr/Img/ImgBlt.h"

#include <cstdint>

uint32_t ICompositeSheetWidth(uint32_t blitId);
uint32_t ICompositeSheetHeight(uint32_t blitId);
uint32_t ICompositeSheetFormat(uint32_t blitId);
// The component a composite type shows in (8: none).
uint32_t ICompositeTypeComponent(uint32_t type);
// The rectangles (texels at full size) of a component's pieces; `count` takes how many.
const ImgRect* ICompositeGetParts(uint32_t profession, uint32_t sex, uint32_t blitId,
                                  uint32_t component, uint32_t* count);
