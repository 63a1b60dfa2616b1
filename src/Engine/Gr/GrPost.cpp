/*
 * Holds the state of the full-screen effects and decides which passes draw a frame. The setters
 * store base values and spring targets in s_post, PostProcUpdate steps the springs and writes the
 * blended results and the visible mask, and PostProcRender turns these into passes, so an update
 * belongs before each render. A setter marks its spring as in use through animFlags, and the marks
 * are dropped once the fade has run out. While the device is not accepted by PostProcInitialize,
 * the scene is drawn plainly and a grey quad takes the place of bloom.
 */
#include "Engine/Gr/GrPost.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPostPass.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

// These bits mark springs in use and are a separate set from POST_EFFECT_*: 2 is distortion here
// but the overlay there.
constexpr uint32_t POST_ANIM_BLOOM = 1;
constexpr uint32_t POST_ANIM_DISTORTION = 2;
constexpr uint32_t POST_ANIM_MOTION_BLUR = 4;
constexpr uint32_t POST_ANIM_TINT = 8;
// The mask has one bit more than the needed value, 0x200. A device therefore passes with 0x80000
// and 0x4000 set and 0x200 clear.
constexpr uint32_t POST_CAPS_MASK = 0x84200;
constexpr uint32_t POST_CAPS_NEEDED = 0x84000;
constexpr uint32_t POST_VIDEO_MEMORY = 0x2000000;
constexpr float POST_SATURATION_VISIBLE = 0.98f;
constexpr float POST_COLOR_SCALE = 0.003921569f;

// Each effect has up to three layers: a base that shows at fade 0, a spring that glides to what
// was asked for, and a "now" value that PostProcUpdate blends from the two and PostProcRender
// reads. Pairs that start as {0, 1} mean no amount and full saturation, or no motion blur.
struct PostEffects {
    PostSpring fade;
    float bloomBase = 0;
    bool bloomAddSmooth = false;
    PostSpring bloom;
    PostSpring distortion{1.0f, 3};
    float phase = 0;
    float motionBase[2] = {0, 1};
    PostSpring motion{1.0f, 2};
    float tintBase[2] = {0, 1};
    float tintColourBase[3] = {1, 1, 1};
    PostSpring tint{1.0f, 2};
    PostSpring tintColour{1.0f, 3};
    uint32_t animFlags = 0;

    float bloomNow = 0;
    float motionNow[2] = {0, 1};
    float tintNow[2] = {0, 1};
    float colourNow[3] = {1, 1, 1};
    uint32_t visible = 0;

    uint32_t available = 0;
    bool initialized = false;
    HGrModel quad = nullptr;
};
PostEffects s_post;

// The springs and the "now" values are left alone. With animFlags clear, the next setter call
// restarts its spring and the next PostProcUpdate copies the bases over the "now" values.
void PostResetBases() {
    s_post.fade.value[0] = s_post.fade.target[0] = 0;
    s_post.bloomBase = 0;
    s_post.bloomAddSmooth = false;
    s_post.motionBase[0] = 0;
    s_post.motionBase[1] = 1;
    s_post.tintBase[0] = 0;
    s_post.tintBase[1] = 1;
    for (float& c : s_post.tintColourBase)
        c = 1;
    s_post.animFlags = 0;
}

// Red comes from bits 16 to 23, so 0x00FF8000 gives about 1, 0.502 and 0.
void PostColour(uint32_t colour, float rgb[3]) {
    rgb[0] = float((colour >> 16) & 0xFF) * POST_COLOR_SCALE;
    rgb[1] = float((colour >> 8) & 0xFF) * POST_COLOR_SCALE;
    rgb[2] = float(colour & 0xFF) * POST_COLOR_SCALE;
}

// A fade of 0 gives the base and 1 gives the spring: base 0.2, spring 1.0 and fade 0.5 make 0.6.
float PostScaled(float base, float spring, float fade) {
    return base + (spring - base) * fade;
}

// The grey quad that stands in for bloom where the passes cannot run.
HGrModel PostQuad() {
    // The model is built once and kept until PostProcShutdown, while its colour is set again on
    // every call.
    if (!s_post.quad) {
        HGrTexture white = GrTextureCreateColor(0xFFFFFFFF);
        const uint32_t op = 14;
        const uint32_t layer = 26;
        HGrMaterial material = GrMaterialCreate(1, &white, &op, &layer, nullptr, nullptr, 0x3E0, 15);
        HandleClose(white);
        s_post.quad = GrBuildQuad({0, 0, 1, 1}, 0, 1, material);
        HandleClose(material);
        // The caller's view stays as it was.
        IPostPassPushTransforms();
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, 1, 1}, 0);
        GrModelSetFrustumList(1, &s_post.quad);
        GrModelSetWorldTransform(s_post.quad, 0);
        IPostPassPopTransforms();
    }
    const float k = s_post.bloomAddSmooth ? 0.125f : 0.25f;
    // No bloom gives the middle grey 128. Bloom 1 with k 0.25 gives floor(63.75 + 128) = 191, and
    // from bloom 2 upwards the result is held at 255. The smooth variant halves the slope.
    float grey = std::floor(s_post.bloomNow * k * 255.0f + 128.0f);
    const uint32_t g = grey >= 255.0f ? 255u : grey <= 0.0f ? 0u : uint32_t(grey);
    GrModelSetColor(s_post.quad, g << 24 | g << 16 | g << 8 | g);
    return s_post.quad;
}

} // namespace

// Advances the spring with an approximation of its exact solution. The polynomial under decay
// stands for exp(k), so decay stays between 0 and 1 for any positive dt and a long frame cannot
// make the spring explode. With smoothTime 1, dt 0.1, value 0, target 1 and no velocity, k is 0.2,
// decay about 0.819 and t -0.2, so the value becomes about 0.017 and the velocity about 0.33.
void PostSpring::Step(float dt) {
    // smoothTime must be above zero, since it is the divisor here.
    const float omega = 2.0f / smoothTime;
    const float k = omega * dt;
    const float decay = 1.0f / (1.0f + k + k * k * 0.5f + k * k * k / 6.0f);
    for (uint32_t i = 0; i < dims; ++i) {
        const float delta = value[i] - target[i];
        const float t = dt * (velocity[i] + omega * delta);
        value[i] = target[i] + decay * (delta + t);
        velocity[i] = decay * (velocity[i] - omega * t);
    }
}

// Reads dims floats from at, which is why a one-dimensional spring can be started from the address
// of a single float.
void PostSpring::Start(const float at[]) {
    for (uint32_t i = 0; i < dims; ++i) {
        value[i] = target[i] = at[i];
        velocity[i] = 0;
    }
}

void PostProcInitialize() {
    s_post.available = 0;
    const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    const uint32_t memory = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
    if ((caps & POST_CAPS_MASK) == POST_CAPS_NEEDED && memory >= POST_VIDEO_MEMORY) {
        // All bits or none: PostProcRender ANDs the visible mask with this word, so 0 switches off
        // every pass at once.
        s_post.available = ~0u;
        IPostPassCreateResources(POST_TARGETS_OF_EFFECTS);
    }
    // Set even when the device was turned down, so PostProcIsInitialized tells that setup ran, not
    // that effects can be drawn.
    s_post.initialized = true;
}

void PostProcShutdown() {
    IPostPassFreeResources();
    PostResetBases();
    s_post.available = 0;
    s_post.initialized = false;
    HandleCloseIfValid(s_post.quad);
    s_post.quad = nullptr;
}

bool PostProcIsInitialized() {
    return s_post.initialized;
}

void PostProcReset() {
    PostResetBases();
}

// The time must be above zero because PostSpring::Step divides by it.
void PostProcFadeIn(float time) {
    s_post.fade.smoothTime = time;
    s_post.fade.target[0] = 1;
}

// A time of 0 puts the value at 0 and keeps the former smoothTime, which avoids storing a zero
// divisor.
void PostProcFadeOut(float time) {
    s_post.fade.target[0] = 0;
    if (time != 0)
        s_post.fade.smoothTime = time;
    else
        s_post.fade.value[0] = 0;
}

void PostProcSetBloomBase(float amount, bool addSmooth) {
    s_post.bloomBase = amount;
    s_post.bloomAddSmooth = addSmooth;
}

void PostProcSetBloom(float amount) {
    // The first call starts the spring at the base so that bloom glides away from it. Later calls
    // just move the target and keep the current value and velocity.
    if (!(s_post.animFlags & POST_ANIM_BLOOM)) {
        s_post.bloom.Start(&s_post.bloomBase);
        s_post.animFlags |= POST_ANIM_BLOOM;
    }
    s_post.bloom.target[0] = amount;
}

void PostProcSetDistortion(float amplitude, float frequency, float speed) {
    if (!(s_post.animFlags & POST_ANIM_DISTORTION)) {
        // Amplitude starts at 0 while frequency and speed start at the requested values, so the
        // waves grow from nothing without sweeping through other frequencies.
        const float start[3] = {0, frequency, speed};
        s_post.distortion.Start(start);
        s_post.phase = 0;
        s_post.animFlags |= POST_ANIM_DISTORTION;
    }
    s_post.distortion.target[0] = amplitude;
    s_post.distortion.target[1] = frequency;
    s_post.distortion.target[2] = speed;
}

void PostProcSetMotionBlur(float a, float b) {
    const float at[2] = {a, b};
    // The spring starts right at the requested values, so a first appearance is shaped by the fade
    // alone. The spring matters when a later call changes the values. PostProcSetTint works the
    // same way.
    if (!(s_post.animFlags & POST_ANIM_MOTION_BLUR)) {
        s_post.motion.Start(at);
        s_post.animFlags |= POST_ANIM_MOTION_BLUR;
    }
    s_post.motion.target[0] = a;
    s_post.motion.target[1] = b;
}

void PostProcSetTint(float amount, uint32_t colour, float saturation) {
    const float tint[2] = {amount, saturation};
    float rgb[3];
    PostColour(colour, rgb);
    if (!(s_post.animFlags & POST_ANIM_TINT)) {
        s_post.tint.Start(tint);
        s_post.tintColour.Start(rgb);
        s_post.animFlags |= POST_ANIM_TINT;
    }
    for (uint32_t i = 0; i < 2; ++i)
        s_post.tint.target[i] = tint[i];
    for (uint32_t i = 0; i < 3; ++i)
        s_post.tintColour.target[i] = rgb[i];
}

// The base tint has no spring, so where no animated tint is in use it shows in full at the next
// PostProcUpdate.
void PostProcSetBaseTint(float amount, uint32_t colour, float saturation) {
    s_post.tintBase[0] = amount;
    s_post.tintBase[1] = saturation;
    PostColour(colour, s_post.tintColourBase);
}

void PostProcUpdate(float dt) {
    PostEffects& p = s_post;
    p.visible = 0;
    p.fade.Step(dt);
    // The target test keeps a fade-in alive during its first steps, when the value is still below
    // 1/512. A fade-out ends once its value has sunk to that limit.
    const bool active = p.fade.value[0] > POST_VISIBLE || p.fade.target[0] > 0;
    if (!active) {
        p.bloomNow = p.bloomBase;
        for (uint32_t i = 0; i < 2; ++i) {
            p.motionNow[i] = p.motionBase[i];
            p.tintNow[i] = p.tintBase[i];
        }
        for (uint32_t i = 0; i < 3; ++i)
            p.colourNow[i] = p.tintColourBase[i];
        // Setters called while the fade value and target are both 0 lose their marks here, so
        // PostProcFadeIn has to be called before the next update for them to take effect.
        p.animFlags = 0;
    } else {
        // The fade steps twice while active, so effects come and go quicker than the
        // fade's smooth time alone would give.
        p.fade.Step(dt);
        const float fade = p.fade.value[0];
        if (p.animFlags & POST_ANIM_DISTORTION) {
            p.distortion.Step(dt);
            // Summing speed over time keeps the wave continuous when the speed changes. At speed 3
            // and dt 0.02 the phase grows by 0.06.
            p.phase += dt * p.distortion.value[2];
        }
        if (p.animFlags & POST_ANIM_BLOOM) {
            p.bloom.Step(dt);
            p.bloomNow = PostScaled(p.bloomBase, p.bloom.value[0], fade);
        } else {
            p.bloomNow = p.bloomBase;
        }
        if (p.animFlags & POST_ANIM_MOTION_BLUR) {
            p.motion.Step(dt);
            for (uint32_t i = 0; i < 2; ++i)
                p.motionNow[i] = PostScaled(p.motionBase[i], p.motion.value[i], fade);
        } else {
            p.motionNow[0] = p.motionBase[0];
            p.motionNow[1] = p.motionBase[1];
        }
        if (p.animFlags & POST_ANIM_TINT) {
            p.tint.Step(dt);
            p.tintColour.Step(dt);
            for (uint32_t i = 0; i < 2; ++i)
                p.tintNow[i] = PostScaled(p.tintBase[i], p.tint.value[i], fade);
            // From last frame's colour, not the base.
            for (uint32_t i = 0; i < 3; ++i)
                p.colourNow[i] += (p.tintColour.value[i] - p.colourNow[i]) * fade;
        } else {
            for (uint32_t i = 0; i < 2; ++i)
                p.tintNow[i] = p.tintBase[i];
            for (uint32_t i = 0; i < 3; ++i)
                p.colourNow[i] = p.tintColourBase[i];
        }
    }
    if (p.bloomNow > POST_VISIBLE)
        p.visible |= POST_EFFECT_BLOOM;
    if (p.motionNow[0] > POST_VISIBLE)
        p.visible |= POST_EFFECT_MOTION_BLUR;
    // Either part is enough: an amount of 0 with saturation 0.5 still counts as a tint, while a
    // saturation of 0.99 passes for full.
    if (p.tintNow[0] > POST_VISIBLE || p.tintNow[1] < POST_SATURATION_VISIBLE)
        p.visible |= POST_EFFECT_TINT;
}

void PostProcRender(TArray<HGrModel>* sceneModels, const TArray<HGrModel>& overlayModels,
                    bool clearColour, uint32_t colour) {
    PostEffects& p = s_post;
    uint32_t mask = p.visible | (overlayModels.Count() ? POST_EFFECT_OVERLAY : 0u);
    mask &= p.available;
    const uint32_t debugMode = GrDeviceGetDebugMode(nullptr);
    const bool debugAllows = debugMode <= 1;
    bool run = debugAllows && GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY) != 0;
    // Asked for just when an effect will be drawn, because this call may create or resize the
    // target textures.
    if (run && mask)
        run = IPostPassMakeTargetsReady();
    const uint32_t flags = DDI_CLEAR_DEPTH | (clearColour ? DDI_CLEAR_TARGET : 0u);

    if (!run || !mask) {
        // The list borrows a handle that s_post.quad owns, so the caller must not close it.
        if (p.bloomNow > 0 && debugAllows)
            sceneModels->Add(PostQuad());
        GrDeviceClear(nullptr, flags, &colour);
        GrDeviceRenderModels(nullptr, sceneModels->Count(), sceneModels->Ptr(), 0);
        GrDeviceFlush(nullptr);
        return;
    }

    const bool motion = (mask & POST_EFFECT_MOTION_BLUR) != 0;
    // Without antialiasing or motion blur the scene is drawn straight into its texture. Otherwise
    // it goes to the back buffer first and is copied from there.
    if (!GrDeviceGetMetric(nullptr, GR_METRIC_ANTIALIAS) && !motion) {
        IPostPassClear(POST_TARGET_SCENE, flags, colour);
        IPostPassDrawScene(POST_TARGET_SCENE, *sceneModels);
    } else {
        IPostPassClear(POST_TARGET_BACK_BUFFER, flags, colour);
        IPostPassDrawScene(POST_TARGET_BACK_BUFFER, *sceneModels);
        // POST_TARGET_SCENE still holds what an earlier frame left, and the pass draws that over
        // the new picture. It must run before the copy below, which stores the mixed result for
        // the next frame.
        if (motion)
            IPostPassMotionBlur(p.motionNow[0], p.motionNow[1]);
        IPostPassCopyBackBuffer(POST_TARGET_SCENE);
    }

    if (mask & (POST_EFFECT_BLOOM | POST_EFFECT_TINT)) {
        IPostPassDownsample();
        // Each round goes from the bloom target to the blur target and back, so the result ends
        // where the composite passes read it.
        for (uint32_t i = 0; i < 2; ++i) {
            IPostPassBlur(false, 1.0f);
            IPostPassBlur(true, 1.0f);
        }
        const float fade = p.fade.value[0];
        // Distortion has no visible bit of its own. It takes the place of the composite when bloom
        // or tint already calls for one, and its amplitude is scaled by the fade here because
        // PostProcUpdate does not do it.
        if (p.animFlags & POST_ANIM_DISTORTION) {
            IPostPassDistortion(p.bloomNow, p.tintNow[0], p.tintNow[1], p.colourNow,
                                p.distortion.value[0] * fade, p.distortion.value[1], p.phase);
        } else if (mask & POST_EFFECT_TINT) {
            // There is no smooth additive pass with a tint, so a base set with addSmooth must not
            // meet a visible tint.
            ASSERT_MSG(!p.bloomAddSmooth, "!s_bloomAddSmooth");
            if (p.tintNow[0] > 0)
                IPostPassBloomTint(p.bloomNow, p.tintNow[0], p.tintNow[1], p.colourNow);
            else
                IPostPassBloomSaturation(p.bloomNow, p.tintNow[1]);
        } else if (p.bloomAddSmooth) {
            IPostPassBloomAddSmooth(p.bloomNow);
        } else {
            IPostPassBloom(p.bloomNow);
        }
    } else {
        IPostPassCopy(POST_TARGET_SCENE, POST_TARGET_BACK_BUFFER);
    }

    // Brings the back buffer in again, which the overlays draw on and which
    // IPostPassMakeTargetsReady asserts in the next frame.
    IPostPassEndChain();
    if (overlayModels.Count()) {
        GrDeviceRenderModels(nullptr, overlayModels.Count(), overlayModels.Ptr(), 2);
        GrDeviceFlush(nullptr);
    }
}

HGrTexture PostProcGetRenderTarget(uint32_t index) {
    return IPostPassGetTarget(index);
}

void IPostProcGetState(PostProcState* state) {
    const PostEffects& p = s_post;
    state->visible = p.visible;
    state->animFlags = p.animFlags;
    state->available = p.available != 0;
    state->fade = p.fade.value[0];
    state->fadeTarget = p.fade.target[0];
    state->bloom = p.bloomNow;
    state->motionBlur[0] = p.motionNow[0];
    state->motionBlur[1] = p.motionNow[1];
    state->tintAmount = p.tintNow[0];
    state->saturation = p.tintNow[1];
    for (uint32_t i = 0; i < 3; ++i) {
        state->tintColour[i] = p.colourNow[i];
        // This is the bare spring value, before the fade that PostProcRender applies to the
        // amplitude.
        state->distortion[i] = p.distortion.value[i];
    }
    state->phase = p.phase;
}
