/*
 * Turns the lists of visible props into graphics models for a frame, creating a prop's model when
 * it is first drawn. PropsRender runs either the main pass over mainList or the reflection pass
 * over reflList; the frame number kept in the prop stops its animation from advancing twice when
 * both passes meet it. The main pass also notes which slice of grModels belongs to a prop, and the
 * opacity step reads that slice to fade props that stand between the camera and its target.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapModules.h"
#include "Engine/Map/Props/PrInt.h"

#include <algorithm>
#include <limits>

namespace {

// Neighbouring props get different speeds, so identical animated props do not move in step.
constexpr float kPropsSpeed[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};
constexpr uint32_t PROPS_FLAG_NO_EFFECT = 0x80;
// Only models taller than this can hide the player.
constexpr float PROPS_FADE_HEIGHT = 36.0f;
constexpr float PROPS_FADE_MIN = 0.2f;
constexpr float PROPS_FADE_DELAY = 1.5f;
constexpr float PROPS_FADE_BACK_DELAY = 0.5f;

// Mode 5 gives 0 here because it works through the display mode, which IPropsApplyVisMode sets.
uint32_t IPropsEffectKind(const IProps::Prop* prop, uint32_t mode) {
    bool noClass = !(prop->flags & PROP_FLAG_CLASS);
    // True while the 0x80 flag is clear, so a prop carrying that flag gets 0 in modes 1 and 2.
    bool noEffect = !(prop->flags & PROPS_FLAG_NO_EFFECT);
    switch (mode) {
    case 0: return noClass ? 2 : 0;
    case 1: return noEffect ? 1 : 0;
    case 2: return noClass && noEffect ? 3 : 0;
    case 3: return 9;
    case 4: return 10;
    default: return 0;
    }
}

// Goes from cheap tests to costly ones: flags and height, then a flat circle test, then a ray
// against the models. It reads grIndex and grCount, so the prop must already have been updated in
// this frame's main pass.
bool IPropsHidesPlayer(const Props* props, const IProps::Prop* prop) {
    const PropsModelData* data = prop->modelData;
    if (props->fadeDisabled || (data->flags & 2) || !(data->value2 > PROPS_FADE_HEIGHT))
        return false;
    // The camera on its target has no direction: nothing stands between them.
    if (props->camDist == 0.0f)
        return false;
    float lengthSq = MathVec3LengthSq(props->camDir);
    // The ray needs a direction of about unit length. Written as a negated range so that a NaN
    // lands in the error branch too.
    if (!(lengthSq >= 0.8f && lengthSq <= 1.2f)) {
        const Coord3f &d = props->camDir, &p = props->camPos;
        LogMsg(LOG_ERROR, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", d.x, d.y, d.z, p.x, p.y,
               p.z, props->camDist);
        ASSERT_MSG(false, "Props::UpdateOpacity");
        return false;
    }
    float t0, t1;
    // camVec is the whole way from camera to target, so a circle behind the target does not count.
    if (!MathSegmentHitsCircle2({prop->pos.x, prop->pos.y, data->radius},
                                {props->camPos.x, props->camPos.y},
                                {props->camVec.x, props->camVec.y}, &t0, &t1))
        return false;
    const float origin[3] = {props->camPos.x, props->camPos.y, props->camPos.z};
    const float dir[3] = {props->camDir.x, props->camDir.y, props->camDir.z};
    for (uint32_t i = 0; i < prop->grCount; ++i) {
        // Set anew for each model, since the call gets its address and could change it.
        float dist = props->camDist;
        if (GrModelIntersectRay(props->grModels[prop->grIndex + i], origin, dir, 0, &dist, 0))
            return true;
    }
    return false;
}

} // namespace

void Props::UpdateOpacity(Props* props, float elapsed, IProps::Prop* prop) {
    // The model is touched only when the opacity moved. The lowest value, 0.2, becomes 51 of 255.
    if (IPropsStepOpacity(prop, IPropsHidesPlayer(props, prop), elapsed))
        ModelSetOpacity(prop->model, MathFloatToUnsigned(prop->opacity * 255.0f));
}

// One delay serves both directions. While hiding, it runs from 1.5 down to 0, then opacity drops
// by 2 per unit of time: 1 to 0.2 takes 0.4. Once clear, the delay climbs to 0.5, then opacity
// rises by 4 per unit, taking 0.2. Returns whether the opacity changed.
bool IPropsStepOpacity(IProps::Prop* prop, bool hiding, float elapsed) {
    const float before = prop->opacity;
    if (hiding) {
        if (prop->fadeDelay != 0.0f)
            prop->fadeDelay = std::max(0.0f, prop->fadeDelay - elapsed);
        else
            prop->opacity = std::max(PROPS_FADE_MIN, prop->opacity - 2.0f * elapsed);
    } else if (prop->fadeDelay < PROPS_FADE_BACK_DELAY) {
        prop->fadeDelay = std::min(PROPS_FADE_BACK_DELAY, prop->fadeDelay + elapsed);
    } else {
        prop->opacity += 4.0f * elapsed;
        if (prop->opacity >= 1.0f) {
            prop->opacity = 1.0f;
            // Full opacity rearms the long delay, so a prop that hides the player only briefly
            // never starts to fade.
            prop->fadeDelay = PROPS_FADE_DELAY;
        }
    }
    return prop->opacity != before;
}

void IPropsApplyVisMode(IProps::Prop* prop, uint32_t mode, uint32_t oldMode) {
    ASSERT_MSG(prop, "prop");
    ASSERT_MSG(prop->model, "prop->model");
    // The old mode is undone before the new one is set; the other way round, a change from 5 to 5
    // would end in display mode 0.
    if (oldMode == 5)
        ModelSetDisplayMode(prop->model, 0);
    if (mode == 5)
        ModelSetDisplayMode(prop->model, 2);
    ModelSetEffectModel(prop->model, IPropsEffectKind(prop, mode));
}

// At creation a callback takes precedence over a colour adjustment, and with neither there is
// nothing to do. Later calls name which of the two changed. Index 0 means none, so a removed
// callback ends after the reset, with the model's own texture back.
void IPropsApplyTexture(Props* props, IProps::Prop* prop, IPropsTextureApply what) {
    ASSERT_MSG(prop->model, "prop->model");
    if (what == PROPS_APPLY_CREATE && !prop->callbackIndex && !prop->adjustIndex)
        return;
    HGrTexture texture = nullptr;
    uint32_t blitId = 2;
    // Slot 2 is preferred and slot 1 is the fallback; the callback learns which it was from its
    // last argument, 1 or 0.
    ModelGetTexture(prop->model, 2, &texture, nullptr);
    if (!texture) {
        blitId = 1;
        ModelGetTexture(prop->model, 1, &texture, nullptr);
    }
    if (!texture)
        return;
    ModelResetTexture(prop->model, blitId);
    const bool callback = what == PROPS_APPLY_CREATE ? prop->callbackIndex != 0
                                                     : what == PROPS_APPLY_CALLBACK;
    if (callback && prop->callbackIndex) {
        const PropsCallback& cb = props->callbackArray[prop->callbackIndex];
        if (cb.callback)
            cb.callback(texture, cb.user, blitId == 2 ? 1 : 0);
    } else if (!callback && prop->adjustIndex) {
        const PropsAdjust& a = props->adjustArray[prop->adjustIndex];
        GrTextureAdjust(texture, a.brightness, a.contrast, a.hue, a.saturation, a.value);
    }
    HandleClose(texture);
}

void IPropsCreateModel(Props* props, IProps::Prop* prop) {
    ASSERT_MSG(prop->modelData, "prop->modelData");
    PropsModelData* data = prop->modelData;
    // Only slot 3 is opened here, so it alone is closed again, after ModelCreate has had it.
    HGrTexture slots[MODEL_NUM_TEX_BLITIDS] = {};
    if (prop->blitName)
        slots[3] = GrTextureCreateFromFile(prop->blitName, 0);
    // The current map's cube map nearest to the prop: the map keeps it, nothing to close.
    if (prop->flags & PROP_FLAG_CUBE_MAP) {
        const MapData* map = MapGetData();
        if (map && map->cubeMap)
            slots[4] = CubeMapGetNearest(map->cubeMap, prop->pos);
    }
    if (prop->flags & PROP_FLAG_ENV_TEXTURE)
        slots[5] = props->envTexture;
    prop->model = ModelCreate(data->fileName, &prop->pos,
                              (prop->flags & PROP_FLAG_MODEL_40) ? uint32_t(MODEL_CREATE_IMPOSTOR_OPTION) : 0u,
                              slots);
    ModelSetSequence(prop->model, prop->sequence, prop->sequenceFlags);
    IPropsApplyTexture(props, prop, PROPS_APPLY_CREATE);
    if (prop->flags & (PROP_FLAG_ALWAYS | PROP_FLAG_KEYED))
        ModelSetImpostorDistance(prop->model, std::numeric_limits<float>::infinity());
    // PROPS_VIS_MODES is one past the last mode, so as the old mode it means there was none.
    IPropsApplyVisMode(prop, props->visMode, PROPS_VIS_MODES);
    HandleCloseIfValid(slots[3]);
    // Measured by the first prop that uses the file; bit 1 marks it done for all others sharing
    // the record. This comes before ModelSetScale, so the radius is that of the unscaled model.
    // Bit 2 exempts the model from fading.
    if (!(data->flags & 1)) {
        data->flags |= 1;
        ModelGetBoundingCylinder(prop->model, 0, &data->radius, &data->value2, &data->value3);
        if (ModelGetClassFlags(prop->model) & 0x40)
            data->flags |= 2;
    }
    ModelSetPosition(prop->model, prop->pos, prop->forward, prop->up);
    if (prop->scale != 1.0f)
        ModelSetScale(prop->model, prop->scale);
    // The shared radius is scaled per prop: 50 at scale 2 covers 100.
    props->partition.InsertCircle(prop, {prop->pos.x, prop->pos.y}, data->radius * prop->scale);
    ModelSetGroup(prop->model, 3);
}

namespace {

void IPropsMainPass(Props* props, float elapsed, uint32_t frame, TArray<HGrModel>* models,
                    TArray<HGrModel>* second) {
    // A prop whose grStamp equals this number has its slice in the current grModels; older slices
    // point into a list that was since refilled.
    ++props->grStamp;
    props->grModels.Shrink(0); // refilled every frame: the storage stays
    // The speed shifts by one place per prop and per frame. In frame 9 the first prop gets 1.01
    // and the second 1.05; a prop that keeps its place runs through all seven speeds in seven
    // frames, 1.03 on average.
    uint32_t factor = frame % 7;
    for (IProps::Prop* prop : props->mainList) {
        if (!prop->model)
            IPropsCreateModel(props, prop);
        prop->grIndex = props->grModels.Count();
        // A prop already updated in this frame gets a step of 0: its models are collected without
        // moving the animation on.
        float step = prop->animFrame != frame ? elapsed * kPropsSpeed[factor] : 0.0f;
        ModelUpdate(prop->model, step, &props->grModels, 0);
        prop->grCount = props->grModels.Count() - prop->grIndex;
        prop->animFrame = frame;
        prop->grStamp = props->grStamp;
        // Must follow the update, since the hiding test walks the slice just recorded.
        Props::UpdateOpacity(props, elapsed, prop);
        for (uint32_t i = 0; i < prop->grCount; ++i) {
            HGrModel gr = props->grModels[prop->grIndex + i];
            models->Add(gr);
            if (second && (prop->flags & PROP_FLAG_ENV_TEXTURE))
                second->Add(gr);
        }
        factor = factor == 6 ? 0 : factor + 1;
    }
}

// Neither records slices nor steps the opacity; both belong to the main pass, which would
// otherwise fade props twice as fast. Models go straight to the caller's list.
void IPropsReflectionPass(Props* props, float elapsed, uint32_t frame, TArray<HGrModel>* models) {
    for (IProps::Prop* prop : props->reflList) {
        if (!prop->model)
            IPropsCreateModel(props, prop);
        float step = prop->animFrame != frame ? elapsed : 0.0f;
        ModelUpdate(prop->model, step, models, MODEL_UPDATE_NO_DETAIL);
        prop->animFrame = frame;
    }
}

} // namespace

// Appends to the caller's lists without emptying them. The second list may be null and is filled
// by the main pass alone, with the models of props that use the environment texture.
void PropsRender(Props* props, uint32_t reflection, float elapsed, uint32_t frame,
                 TArray<HGrModel>* models, TArray<HGrModel>* second) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(models, "models");
    if (reflection)
        IPropsReflectionPass(props, elapsed, frame, models);
    else
        IPropsMainPass(props, elapsed, frame, models, second);
}
