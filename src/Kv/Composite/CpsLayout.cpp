// Kept apart: the constant tables' header repeats two of the model library's constants.
#include "Kv/Composite/CpsLayout.h"

#include "Kv/Const/ConstComposite.h"

// ICompositeGetParts casts the table's rectangles to ImgRect, so equal sizes are needed for
// indexing to step from one rectangle to the next.
static_assert(sizeof(ConstCompositeRect) == sizeof(ImgRect));

uint32_t ICompositeSheetWidth(uint32_t blitId) {
    return ConstCompositeGetDims(blitId)->width;
}

uint32_t ICompositeSheetHeight(uint32_t blitId) {
    return ConstCompositeGetDims(blitId)->height;
}

uint32_t ICompositeSheetFormat(uint32_t blitId) {
    return ConstCompositeGetFormat(blitId);
}

uint32_t ICompositeTypeComponent(uint32_t type) {
    return ConstCompositeGetComponent(type);
}

// The tables' pointer is passed on without a copy, and the same call fills count for the caller.
const ImgRect* ICompositeGetParts(uint32_t profession, uint32_t sex, uint32_t blitId,
                                  uint32_t component, uint32_t* count) {
    return reinterpret_cast<const ImgRect*>(
        ConstCompositeGetParts(profession, sex, blitId, component, count));
}
