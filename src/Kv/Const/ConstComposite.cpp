/*
 * Tells where a component's pieces lie on each blit texture, and gives a blit's size and format
 * and the component of a composite type. A lookup picks a layout from the blit id, using
 * profession for blit 0 and both profession and sex for blit 1, then cuts the component's run out
 * of that layout's rectangle list. The tables are constant except for the emblem rectangle, which
 * is filled from the size table at start-up or by the first lookup that needs it. A type's
 * component has to be compared with 8, the no-component value, before it goes into a rectangle
 * lookup.
 */
#include "Kv/Const/ConstComposite.h"

#include "Kv/Const/ConstChar.h"

#include "Base/Rtl/Err.h"

namespace {

const ConstCompositeDims s_dims[MODEL_NUM_TEX_BLITIDS] = {
    {512, 256}, {512, 512}, {256, 128}, {0, 0}, {0, 0}, {0, 0},
};
const uint32_t s_format[MODEL_NUM_TEX_BLITIDS] = {15, 19, 19, 23, 23, 23};
// Indexed by composite type. Types 0 to 2 map to 8, which the assertion in ConstCompositeGetParts
// rejects. Several types can share a component, as 7, 8 and 9 all map to 7.
const uint32_t s_components[COMPOSITE_TYPES] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7,
                                                0, 0, 2, 2, 6, 3, 4, 2, 5, 1};

// A sheet's rectangles by component: component c owns rects[start[c] .. start[c + 1] - 1].
struct ConstCompositeLayout {
    const ConstCompositeRect* rects;
    // The extra entry gives the last component an end, and equal neighbours mean no pieces. In
    // s_armorLayoutA start[2] is 2 and start[3] is 4, so component 2 owns rects[2] and rects[3].
    uint8_t start[COMPOSITE_COMPONENTS + 1];
};

using Rect = ConstCompositeRect;

// Skin sheet (blit 0).
const Rect s_skinA[] = {{0, 0, 256, 128},     {0, 0, 256, 128},   {0, 0, 256, 128},
                        {256, 128, 512, 256}, {384, 0, 512, 128}, {256, 0, 384, 128},
                        {128, 128, 256, 256}, {0, 128, 128, 256}};
const Rect s_skinB[] = {{0, 0, 256, 128}, {0, 0, 256, 128}, {0, 0, 256, 128},
                        {256, 0, 512, 256}, {0, 128, 256, 256}};
const Rect s_skinC[] = {{0, 0, 256, 128},     {0, 0, 256, 128},   {0, 0, 256, 128},
                        {256, 128, 512, 256}, {384, 0, 512, 128}, {256, 0, 384, 128},
                        {0, 128, 256, 256}};
// Components 0, 1 and 2 have one piece each, and in all three skin lists it is the same 256 by 128
// area, so they share texels.
const ConstCompositeLayout s_skinLayoutA = {s_skinA, {0, 1, 2, 3, 5, 6, 7, 8, 8}};
// Components 4 and 6 have no pieces here, and component 3 takes the whole right half as one
// rectangle.
const ConstCompositeLayout s_skinLayoutB = {s_skinB, {0, 1, 2, 3, 4, 4, 5, 5, 5}};
// Component 6 is empty, and component 5 gets the full 256-wide strip that s_skinLayoutA splits
// between 5 and 6.
const ConstCompositeLayout s_skinLayoutC = {s_skinC, {0, 1, 2, 3, 5, 6, 7, 7, 7}};

// Armour sheet (blit 1): a layout per profession and sex; the second sex's forms drop
// component 0 and widen component 2.
const Rect s_armorA[] = {{384, 448, 512, 512}, {256, 448, 384, 512}, {256, 256, 512, 384},
                         {256, 384, 512, 448}, {0, 0, 256, 256},     {256, 0, 512, 128},
                         {256, 128, 512, 256}, {0, 256, 256, 384},   {0, 384, 256, 512}};
const Rect s_armorB[] = {{256, 448, 384, 512}, {256, 256, 512, 384}, {256, 384, 512, 448},
                         {384, 448, 512, 512}, {0, 0, 256, 256},     {256, 0, 512, 128},
                         {256, 128, 512, 256}, {0, 256, 256, 384},   {0, 384, 256, 512}};
const Rect s_armorC[] = {{384, 448, 512, 512}, {256, 448, 384, 512}, {256, 256, 512, 384},
                         {256, 384, 512, 448}, {0, 0, 256, 256},     {384, 0, 512, 128},
                         {256, 128, 512, 256}, {0, 256, 256, 512},   {256, 0, 384, 128}};
const Rect s_armorD[] = {{256, 448, 384, 512}, {256, 256, 512, 384}, {256, 384, 512, 448},
                         {384, 448, 512, 512}, {0, 0, 256, 256},     {384, 0, 512, 128},
                         {256, 128, 512, 256}, {0, 256, 256, 512},   {256, 0, 384, 128}};
const Rect s_armorE[] = {{384, 448, 512, 512}, {256, 384, 384, 512}, {256, 256, 512, 384},
                         {384, 384, 512, 448}, {0, 0, 256, 256},     {256, 0, 384, 128},
                         {256, 128, 512, 256}, {384, 0, 512, 128},   {0, 256, 256, 384},
                         {0, 384, 256, 512}};
const Rect s_armorF[] = {{256, 384, 384, 512}, {256, 256, 512, 384}, {384, 384, 512, 512},
                         {0, 0, 256, 256},     {256, 0, 384, 128},   {256, 128, 512, 256},
                         {384, 0, 512, 128},   {0, 256, 256, 384},   {0, 384, 256, 512}};
const Rect s_armorG[] = {{384, 448, 512, 512}, {256, 384, 384, 512}, {256, 256, 512, 384},
                         {384, 384, 512, 448}, {0, 0, 256, 256},     {256, 0, 384, 128},
                         {0, 256, 256, 384},   {384, 0, 512, 128},   {256, 128, 512, 256},
                         {0, 384, 256, 512}};
const Rect s_armorH[] = {{256, 384, 384, 512}, {256, 256, 512, 384}, {384, 384, 512, 512},
                         {0, 0, 256, 256},     {256, 0, 384, 128},   {0, 256, 256, 384},
                         {384, 0, 512, 128},   {256, 128, 512, 256}, {0, 384, 256, 512}};
const Rect s_armorI[] = {{384, 448, 512, 512}, {256, 448, 384, 512}, {256, 256, 512, 384},
                         {256, 384, 512, 448}, {0, 0, 256, 256},     {256, 0, 512, 128},
                         {0, 256, 256, 512},   {256, 128, 512, 256}};
const Rect s_armorJ[] = {{256, 448, 384, 512}, {256, 256, 512, 384}, {256, 384, 512, 448},
                         {384, 448, 512, 512}, {0, 0, 256, 256},     {256, 0, 512, 128},
                         {0, 256, 256, 512},   {256, 128, 512, 256}};
const Rect s_armorK[] = {{384, 448, 512, 512}, {256, 256, 512, 384}, {256, 384, 512, 448},
                         {256, 448, 384, 512}, {0, 0, 256, 128},     {256, 0, 384, 128},
                         {256, 128, 512, 256}, {0, 128, 256, 256},   {0, 256, 256, 512},
                         {384, 0, 512, 128}};
const Rect s_armorL[] = {{256, 256, 512, 512}, {0, 0, 256, 128},   {256, 0, 384, 128},
                         {256, 128, 512, 256}, {0, 128, 256, 256}, {0, 256, 256, 512},
                         {384, 0, 512, 128}};
const ConstCompositeLayout s_armorLayoutA = {s_armorA, {0, 1, 2, 4, 6, 7, 8, 9, 9}};
// Uses the same nine rectangles as s_armorLayoutA, but component 0's corner moves to the end of
// component 2's run, which grows from two pieces to three.
const ConstCompositeLayout s_armorLayoutB = {s_armorB, {0, 0, 1, 4, 6, 7, 8, 9, 9}};
const ConstCompositeLayout s_armorLayoutC = {s_armorC, {0, 1, 2, 4, 6, 7, 8, 9, 9}};
const ConstCompositeLayout s_armorLayoutD = {s_armorD, {0, 0, 1, 4, 6, 7, 8, 9, 9}};
const ConstCompositeLayout s_armorLayoutE = {s_armorE, {0, 1, 2, 4, 7, 8, 9, 10, 10}};
const ConstCompositeLayout s_armorLayoutF = {s_armorF, {0, 0, 1, 3, 6, 7, 8, 9, 9}};
// These are the ten rectangles of s_armorLayoutE in another order: component 3 goes from three
// pieces to two and component 5 from one to two. A list's order and its starts must therefore be
// changed together.
const ConstCompositeLayout s_armorLayoutG = {s_armorG, {0, 1, 2, 4, 6, 7, 9, 10, 10}};
const ConstCompositeLayout s_armorLayoutH = {s_armorH, {0, 0, 1, 3, 5, 6, 8, 9, 9}};
const ConstCompositeLayout s_armorLayoutI = {s_armorI, {0, 1, 2, 4, 5, 6, 7, 8, 8}};
const ConstCompositeLayout s_armorLayoutJ = {s_armorJ, {0, 0, 1, 4, 5, 6, 7, 8, 8}};
// Component 1 is empty because start[1] equals start[2]; the corner it has in s_armorLayoutA
// belongs to component 2 here.
const ConstCompositeLayout s_armorLayoutK = {s_armorK, {0, 1, 1, 4, 6, 7, 9, 10, 10}};
// Components 0 and 1 are both empty, and component 2 covers its whole quadrant with one rectangle.
const ConstCompositeLayout s_armorLayoutL = {s_armorL, {0, 0, 0, 1, 3, 4, 6, 7, 7}};

// The emblem sheet (blit 2) is one rectangle for component 7, sized at start-up; the
// unused blits have one empty rectangle for it.
Rect s_emblemRect = {0, 0, 0, 0};
const Rect s_emptyRect = {0, 0, 0, 0};
// Keeps the address of s_emblemRect rather than a copy, so the size written later is seen through
// this constant layout.
const ConstCompositeLayout s_emblemLayout = {&s_emblemRect, {0, 0, 0, 0, 0, 0, 0, 0, 1}};
// Component 7 reports one piece of zero area here, not a count of 0, so callers must cope with an
// empty rectangle.
const ConstCompositeLayout s_emptyLayout = {&s_emptyRect, {0, 0, 0, 0, 0, 0, 0, 0, 1}};

// [profession][sex]
const ConstCompositeLayout* const s_skinLayouts[CHAR_PROFESSIONS] = {
    &s_skinLayoutA, &s_skinLayoutA, &s_skinLayoutA, &s_skinLayoutA, &s_skinLayoutA, &s_skinLayoutB,
    &s_skinLayoutB, &s_skinLayoutC, &s_skinLayoutA, &s_skinLayoutA, &s_skinLayoutA,
};
const ConstCompositeLayout* const s_armorLayouts[CHAR_PROFESSIONS][CHAR_APPEARANCE_SEXES] = {
    {&s_armorLayoutA, &s_armorLayoutB}, {&s_armorLayoutA, &s_armorLayoutB},
    {&s_armorLayoutA, &s_armorLayoutB}, {&s_armorLayoutC, &s_armorLayoutD},
    {&s_armorLayoutB, &s_armorLayoutB}, {&s_armorLayoutE, &s_armorLayoutF},
    {&s_armorLayoutA, &s_armorLayoutB}, {&s_armorLayoutG, &s_armorLayoutH},
    {&s_armorLayoutI, &s_armorLayoutJ}, {&s_armorLayoutA, &s_armorLayoutB},
    {&s_armorLayoutK, &s_armorLayoutL},
};

constexpr uint32_t CONST_COMPOSITE_EMBLEM_BLIT = 2;

} // namespace

void ConstCompositeInitEmblemPart() {
    // Blit 2 is 256 by 128, so the rectangle becomes {0, 0, 256, 128}; a repeated call writes the
    // same values.
    const ConstCompositeDims& dims = s_dims[CONST_COMPOSITE_EMBLEM_BLIT];
    s_emblemRect = {0, 0, dims.width, dims.height};
}

const ConstCompositeRect* ConstCompositeGetParts(uint32_t profession, uint32_t sex, uint32_t blitId,
                                                 uint32_t component, uint32_t* count) {
    ASSERT_MSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERT_MSG(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES");
    ASSERT_MSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitId < MODEL_NUM_TEX_BLITIDS");
    ASSERT_MSG(component < COMPOSITE_COMPONENTS, "component < COMPOSITE_COMPONENTS");
    ASSERT_MSG(count, "count");
    // A right edge of 0 means the rectangle is still unfilled, so a lookup made before the
    // start-up call gets the full sheet as well.
    if (blitId == CONST_COMPOSITE_EMBLEM_BLIT && !s_emblemRect.x1)
        ConstCompositeInitEmblemPart();
    const ConstCompositeLayout* layout = blitId == 0   ? s_skinLayouts[profession]
                                         : blitId == 1 ? s_armorLayouts[profession][sex]
                                         : blitId == CONST_COMPOSITE_EMBLEM_BLIT ? &s_emblemLayout
                                                                                 : &s_emptyLayout;
    *count = layout->start[component + 1] - layout->start[component];
    // With a count of 0 this can point one past the list, as it does for component 7 in the armour
    // layouts, so callers must check the count before reading.
    return layout->rects + layout->start[component];
}

uint32_t ConstCompositeGetComponent(uint32_t type) {
    ASSERT_MSG(type < COMPOSITE_TYPES, "type < arrsize(s_components)");
    return s_components[type];
}

const ConstCompositeDims* ConstCompositeGetDims(uint32_t blitId) {
    ASSERT_MSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitId < arrsize(s_dims)");
    return &s_dims[blitId];
}

uint32_t ConstCompositeGetFormat(uint32_t blitId) {
    ASSERT_MSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitId < arrsize(s_format)");
    return s_format[blitId];
}
