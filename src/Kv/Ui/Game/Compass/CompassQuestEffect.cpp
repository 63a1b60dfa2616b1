// The quest flash frame: two counter-turning quads that swell, hold and fade.
#include "Kv/Ui/Game/Compass/CompassQuestEffect.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <new>

namespace {

constexpr float COMPASS_QUEST_EFFECT_PI = 3.14159265358979f;

// The field order has to match the position, group and texcoord format flags given to the geoset.
struct CompassQuestEffectVertex {
    float x, y, z;
    uint32_t group;
    float u, v;
};

// Returns null when the geoset or the material can't be made; the flash then still runs its time
// and ends, drawing nothing.
HGrModel ICompassQuestEffectModel() {
    // Two quads, each its own vertex group so each turns on its own transform.
    CompassQuestEffectVertex vertices[8];
    uint16_t indices[12];
    for (uint32_t quad = 0; quad < 2; ++quad) {
        for (uint32_t corner = 0; corner < 4; ++corner) {
            // Bit 0 of the corner selects the right side and bit 1 the lower one: corner 0 is (-1,
            // 1) with texcoord (0, 0), corner 3 is (1, -1) with (1, 1).
            const float sx = (corner & 1) ? 1.0f : -1.0f, sy = (corner & 2) ? -1.0f : 1.0f;
            vertices[quad * 4 + corner] = {sx, sy, 0, quad, (corner & 1) ? 1.0f : 0.0f, (corner & 2) ? 1.0f : 0.0f};
        }
        const uint16_t b = uint16_t(quad * 4);
        // Two triangles with the same winding share the diagonal; the second quad gets 4, 5, 6 and
        // 6, 5, 7.
        const uint16_t quadIndices[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                         uint16_t(b + 3)};
        for (uint32_t i = 0; i < 6; ++i)
            indices[quad * 6 + i] = quadIndices[i];
    }
    // These are the transform indices that CompassQuestEffectStep fills through
    // ICompassQuestEffectGroup, one for each quad.
    static const uint32_t s_questEffectTransforms[2] = {0, 1};
    HGrGeoset geoset = GrGeosetCreateGroups(8, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0, vertices, 12, indices, 2, nullptr,
                                            2, s_questEffectTransforms, 0);
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(COMPASS_QUEST_EFFECT_FILE, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    static const uint32_t s_questEffectOp[1] = {4};
    static const uint32_t s_questEffectLayerFlags[1] = {0x19A};
    HGrMaterial material =
        GrMaterialCreate(1, &texture, s_questEffectOp, s_questEffectLayerFlags, nullptr, nullptr, 0x3E0, 0);
    HandleCloseIfValid(texture);
    HGrModel model = nullptr;
    if (geoset && material) {
        const HHandle geometry[1] = {geoset};
        const HHandle materials[1] = {material};
        model = GrModelCreate(1, geometry, materials, nullptr, nullptr);
    }
    HandleCloseIfValid(geoset);
    HandleCloseIfValid(material);
    return model;
}

// Centres the group in the frame's client area. The quad spans -1 to 1, so the scale is half its
// edge: a scale of 20 draws 40 units across.
void ICompassQuestEffectGroup(HGrModel model, uint32_t index, float scale, float angle, const Coord2f& size) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {size.x / 2, size.y / 2, 0});
    GrTransformRotate(GR_TRANSFORM_WORLD, angle, {0, 0, -1});
    GrTransformScale(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(model, index);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

} // namespace

uint32_t CompassQuestEffectAlpha(float elapsed) {
    const float e = std::fmin(elapsed, 1.0f);
    float a = e <= 0.1f ? e / 0.1f : e <= 0.9f ? 1.0f : 1.0f - (e - 0.9f) / 0.1f;
    // Rounding can push the fade slightly below zero at the end, and converting a negative float
    // to unsigned would be undefined. Worked values: 0.05 s gives 0.5 and so 108, the hold gives
    // 216.
    a = std::fmin(std::fmax(a, 0.0f), 1.0f);
    return uint32_t(a * 0.85f * 255.0f);
}

// The time advances first, so target, colour and angles all belong to the new moment. smoothTime
// must not be zero, as the spring divides by it.
bool CompassQuestEffectStep(CompassQuestEffect* effect, float seconds, const Coord2f& size) {
    effect->elapsed += seconds;
    const float e = std::fmin(effect->elapsed, 1.0f);
    // The goal flips halfway, so the quads grow for half a second and then shrink while the alpha
    // still holds. The small goal keeps the scale off zero.
    effect->target = e < 0.5f ? 1.0f : 0.0001f;
    // The critically damped spring, written out as the flash has always stepped it.
    const float omega = 2.0f / effect->smoothTime;
    const float x = omega * seconds;
    // A cubic series stands in for exp(-x). With smoothTime 0.5 and a step of 0.1 s, omega is 4, x
    // is 0.4 and k is about 0.671, against 0.670 exactly.
    const float k = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float change = effect->value - effect->target;
    // Taken from the old velocity, so it must be computed before the next line replaces that; both
    // the new velocity and the new value use it.
    const float temp = (effect->velocity + omega * change) * seconds;
    effect->velocity = (effect->velocity - omega * temp) * k;
    effect->value = effect->target + (change + temp) * k;
    if (effect->model) {
        GrModelSetColor(effect->model, (CompassQuestEffectAlpha(e) << 24) | COMPASS_QUEST_EFFECT_COLOR);
        ICompassQuestEffectGroup(effect->model, 0, effect->baseSize * effect->value,
                                 -0.9f * COMPASS_QUEST_EFFECT_PI * e, size);
        // The second quad is 1.65 times as large and turns the other way, 270 degrees over the
        // second against 162 for the first.
        ICompassQuestEffectGroup(effect->model, 1, effect->baseSize * effect->value * 1.65f,
                                 1.5f * COMPASS_QUEST_EFFECT_PI * e, size);
    }
    return effect->elapsed <= 1.0f;
}

int CompassQuestEffectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!obj");
        // The create parameter points to a pointer to the float. If either pointer is null the
        // base size becomes 0 and the quads have no extent.
        const auto* size = param ? static_cast<const float*>(*static_cast<const void* const*>(param)) : nullptr;
        auto effect = new (MemAlloc(sizeof(CompassQuestEffect), MEM_FLAG_ZERO, __FILE__)) CompassQuestEffect{};
        *hdr->param = effect;
        effect->baseSize = size ? *size : 0.0f;
        effect->frame = hdr->frameId;
        effect->model = ICompassQuestEffectModel();
        effect->smoothTime = 0.5f;
        effect->value = 0.0001f;
        // The animation is driven solely by this message; without it the flash would neither move
        // nor destroy itself.
        FrameSubscribe(hdr->frameId, FRAME_MSG_RENDER);
        FrameSetMouseInputMask(hdr->frameId, 0, 0xFFFFFFFF);
        break;
    }
    case FRAME_MSG_DESTROY: {
        auto effect = static_cast<CompassQuestEffect*>(*hdr->param);
        if (!effect)
            break;
        HandleCloseIfValid(effect->model);
        MemFree(effect);
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_PAINT_DONE: {
        auto effect = static_cast<CompassQuestEffect*>(*hdr->param);
        if (effect && effect->model)
            FrameContentAddModels(hdr->frameId, 1, &effect->model, COMPASS_QUEST_EFFECT_LAYER);
        break;
    }
    case FRAME_MSG_RENDER: {
        auto effect = static_cast<CompassQuestEffect*>(*hdr->param);
        if (!effect)
            break;
        Coord2f size = {};
        FrameGetClientGeometry(hdr->frameId, nullptr, &size, nullptr, nullptr);
        // The effect is not touched after this call, because destroying the frame leads to the
        // destroy case, which frees it.
        if (!CompassQuestEffectStep(effect, static_cast<const FrameRenderMsg*>(param)->elapsed, size))
            FrameDestroy(hdr->frameId);
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
