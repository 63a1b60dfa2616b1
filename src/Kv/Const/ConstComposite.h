// The layout of the composite model's blit textures: sizes, formats, the component of each
// composite type, and where each component's pieces go per profession and sex.
#pragma once

#include <cstdint>

constexpr uint32_t MODEL_NUM_TEX_BLITIDS = 6;
constexpr uint32_t COMPOSITE_TYPES = 20;
constexpr uint32_t COMPOSITE_COMPONENTS = 8; // also "no component"

struct ConstCompositeRect {
    uint32_t x0, y0, x1, y1; // texels at full size
};

struct ConstCompositeDims {
    uint32_t width, height;
};

// Writes the emblem sheet's rectangle from its blit size; start-up calls it once.
void ConstCompositeInitEmblemPart();
// The first rectangle of the component's pieces; `count` takes how many.
const ConstCompositeRect* ConstCompositeGetParts(uint32_t profession, uint32_t sex, uint32_t blitId,
                                                 uint32_t component, uint32_t* count);
uint32_t ConstCompositeGetComponent(uint32_t type);
const ConstCompositeDims* ConstCompositeGetDims(uint32_t blitId);
uint32_t ConstCompositeGetFormat(uint32_t blitId);
