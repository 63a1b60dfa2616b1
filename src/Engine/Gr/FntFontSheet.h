// The process-wide set of 256 x 256 sheets into which text pages are copied. Every font
// holds one reference; the last release frees every sheet.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstdint>

constexpr uint32_t FONT_SHEET_SIZE = 256;
constexpr uint32_t FONT_SHEET_FORMAT = GR_FORMAT_ARGB_4444;
constexpr uint32_t FONT_SHEET_FLAGS = 32;

void IGrFontSheetSetAddRef();
void IGrFontSheetSetRelease();
uint32_t IGrFontSheetSetCount();
// A rectangle of dataDims in the first sheet with room (a new sheet when none has),
// holding the image's pixels; its texture, its place in rect.
HGrTexture IGrFontSheetSetAlloc(const Coord2u& dataDims, uint8_t* const* bits, const Coord2u& imageDims,
                                uint32_t levels, ImgRect* rect);
