// The effect floater: one image that moves, scales and fades along three key-framed
// tracks (opacity, position, scale), then tells its parent it is done and stays on its
// last frame. The effects bar and the damage monitor play it over their icons. Game thread
// only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// A key's time is the seconds from the previous key (the first key's is ignored); its
// kind is the interpolation on the way from the previous key to this one.
enum : uint32_t {
    EFFECT_FLOATER_KIND_STEP = 0, // also any unknown kind
    EFFECT_FLOATER_KIND_LINEAR = 1,
    EFFECT_FLOATER_KIND_CUBIC = 2,     // fraction cubed
    EFFECT_FLOATER_KIND_CUBE_ROOT = 3, // fraction ^ one third (single precision)
};
struct EffectFloaterKey {
    float time;
    uint32_t kind;
    float value;
};
static_assert(sizeof(EffectFloaterKey) == 12);
struct EffectFloaterKey2d {
    float time;
    uint32_t kind;
    float x, y;
};
static_assert(sizeof(EffectFloaterKey2d) == 16);
// Read once at creation; the creator keeps the keys. The image is a model, whose
// rectangle is in model units; a material (as an image list hands out) is drawn as a quad
// over that rectangle of its texture. Every track has at least one key.
struct EffectFloaterCreate {
    HHandle image;
    float rect[4]; // x0, y0, x1, y1
    float baseWidth, baseHeight;
    const EffectFloaterKey* opacity;
    uint32_t opacityCount;
    const EffectFloaterKey2d* position;
    uint32_t positionCount;
    const EffectFloaterKey* scale;
    uint32_t scaleCount;
};
constexpr uint32_t GM_EFFECT_FLOATER_NOTIFY_DONE = 6;
// With this style the size and position are fractions of the frame's client size.
constexpr uint32_t GM_EFFECT_FLOATER_STYLE_RELATIVE = 0x1000;
constexpr uint32_t GM_EFFECT_FLOATER_LAYER = 5;

int GmEffectFloaterProc(const FrameMsgHdr* hdr, const void* param, void* result);

// A track's value at t seconds from the start; the keys' times are from the start.
float GmEffectFloaterSample(const EffectFloaterKey* keys, uint32_t count, float t);

// The values the floater shows now.
struct GmEffectFloaterValues {
    float elapsed, duration;
    float opacity, x, y, scale;
    bool finished;
};
// False when the frame is no floater.
bool GmEffectFloaterGetValues(FrameId floater, GmEffectFloaterValues* values);
// The seconds played and (optional) the animation's length.
float GmEffectFloaterGetElapsed(FrameId floater, float* duration);
