// The model calls the agent views make, through one table so that view logic can run
// over models that are not loaded from files. The table starts as the model library's.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/Model.h"

#include <cstdint>

struct AvModelCalls {
    HModel (*duplicate)(HModel model);
    void (*close)(HModel model);
    void (*getBoundingCylinder)(HModel model, uint32_t index, float* radius, float* height,
                                float* offset);
    uint32_t (*getFileFlags)(HModel model);
    void (*setPosition)(HModel model, const Coord3f& position, const Coord3f& forward,
                        const Coord3f& up);
    void (*setOpacity)(HModel model, uint32_t opacity);
    void (*setScale)(HModel model, float scale);
    void (*effectAdd)(HModel model, uint32_t id);
    void (*effectRemove)(HModel model, uint32_t id);
    void (*queryLinkPoints)(HModel model, uint32_t key, TArray<Coord3f>* positions,
                            TArray<Coord3f>* directions);
    void (*findSequences)(HModel model, uint32_t id, uint32_t* count, uint32_t* startIndex);
    void (*querySequence)(HModel model, uint32_t index, ModelSequenceInfo* data);
    // Events {code, seconds} of the sequence; count out.
    const MdlSeqEvent* (*getSequenceEvents)(HModel model, uint32_t index, uint32_t* count);
    void (*setSequenceFallbacks)(uint32_t count, const ModelSequenceFallback* pairs);
    float (*stopEmitters)(HModel model, bool hide);
    bool (*isPosed)(HModel model);
    // The character animation data: the file name (chars with the terminator), the ids of
    // every sequence in sequence order, the file's attachment keys.
    void (*getFileName)(HModel model, uint32_t chars, char16_t* name);
    void (*getSequenceIds)(HModel model, TArray<uint32_t>* ids);
    void (*getLinkPointKeys)(HModel model, TArray<uint32_t>* keys);
    void (*setSequence)(HModel model, uint32_t id, uint32_t flags);
    void (*setSequenceIndex)(HModel model, uint32_t index, uint32_t flags);
    void (*update)(HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags);
    void (*setMaterialParam)(HModel model, uint32_t index, const float value[4]);
    // Whether the file is resident (asks for it when not).
    bool (*preload)(const char16_t* fileName);
    HModel (*create)(const char16_t* fileName, const Coord3f* position, uint32_t flags);
    void (*setGroup)(HModel model, uint32_t group);
    // The key the model's file declares for linking.
    uint32_t (*getLinkPoint)(HModel model);
    void (*getTexture)(HModel model, uint32_t blitTexId, HGrTexture* blitTex,
                       HGrTexture* secondTex);
    // The shadows: the model's scale. Attached models: linking, the file's own scale.
    float (*getScale)(HModel model);
    void (*link)(HModel parent, uint32_t key, HModel child, uint32_t options);
    void (*unlink)(HModel parent, uint32_t key, HModel child);
    float (*getFileScale)(HModel model);
    // Character appearance: a model built from a file that was not the placeholder; the
    // class flags of the model's file.
    bool (*isValid)(HModel model);
    uint32_t (*getClassFlags)(HModel model);
    // The geometry's texture copied into the blit texture again.
    void (*resetTexture)(HModel model, uint32_t blitTexId);
    // Deformer (partial) sequences by id: start with a weight, move to a fraction of the
    // sequence, stop.
    void (*playDeformers)(HModel model, uint32_t id, float weight, uint32_t flags);
    void (*setDeformerTime)(HModel model, uint32_t id, float fraction);
    void (*stopDeformers)(HModel model, uint32_t id);
    // Plays the sequence over the current one from startTime, weighted by the ratio.
    void (*blendSequence)(HModel model, uint32_t index, float startTime, float blendTime,
                          float rampInTime, float rampOutTime, float blendRatio);
};

const AvModelCalls& AvModel();
// Null puts the model library's table back.
void AvModelSetCalls(const AvModelCalls* calls);
