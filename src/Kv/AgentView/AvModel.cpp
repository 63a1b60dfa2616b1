/*
 * Routes model calls through one current table of function pointers, which starts as the model
 * library's and can be swapped as a whole.
 */
#include "Kv/AgentView/AvModel.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Model/MdlPreload.h"

namespace {

HModel IAvDuplicate(HModel model) {
    return HandleDuplicate(model);
}

void IAvClose(HModel model) {
    HandleClose(model);
}

// Filled by position, so the order must match the fields of AvModelCalls. Swapping neighbours of
// equal signature, such as ModelSetSequence and ModelSetSequenceIndex, would still compile.
const AvModelCalls s_libraryCalls = {
    IAvDuplicate,
    IAvClose,
    ModelGetBoundingCylinder,
    ModelGetFileFlags,
    [](HModel model, const Coord3f& position, const Coord3f& forward, const Coord3f& up) {
        ModelSetPosition(model, position, forward, up);
    },
    ModelSetOpacity,
    ModelSetScale,
    ModelEffectAdd,
    ModelEffectRemove,
    ModelQueryLinkPoints,
    ModelFindSequences,
    ModelQuerySequence,
    ModelGetSequenceEvents,
    ModelSetSequenceFallbacks,
    ModelStopEmitters,
    ModelIsPosed,
    ModelGetFileName,
    ModelGetSequenceIds,
    ModelGetLinkPointKeys,
    ModelSetSequence,
    ModelSetSequenceIndex,
    ModelUpdate,
    ModelSetMaterialParam,
    ModelPreload,
    [](const char16_t* fileName, const Coord3f* position, uint32_t flags) {
        return ModelCreate(fileName, position, flags);
    },
    ModelSetGroup,
    ModelGetLinkPoint,
    ModelGetTexture,
    ModelGetScale,
    ModelLink,
    ModelUnlink,
    ModelGetFileScale,
    ModelIsValid,
    ModelGetClassFlags,
    ModelResetTexture,
    ModelPlayDeformers,
    ModelSetDeformerTime,
    ModelStopDeformers,
    ModelBlendSequence,
};

const AvModelCalls* s_calls = &s_libraryCalls;

} // namespace

// A reference kept across AvModelSetCalls still names the old table.
const AvModelCalls& AvModel() {
    return *s_calls;
}

// Only the pointer is kept, so the table must outlive its use here.
void AvModelSetCalls(const AvModelCalls* calls) {
    s_calls = calls ? calls : &s_libraryCalls;
}
