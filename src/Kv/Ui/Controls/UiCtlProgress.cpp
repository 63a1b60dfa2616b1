/*
 * Implements four progress bars on top of the engine's CtlProgressProc: action, colour, thin and
 * stat. Each frame procedure builds shared resources at class init, frees them at class shutdown
 * and keeps one object per frame from create to destroy. In the action, colour and stat bars a new
 * value clears content layers, and a later draw message names the layers to rebuild; the thin bar
 * rescales its two models in place. Kept model handles let fades, flashes and colour blends run
 * from update messages without rebuilding geometry.
 */
#include "Kv/Ui/Controls/UiCtlProgress.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameModel.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr uint32_t PROGRESS_LAYER_FILL = 4;
constexpr uint32_t PROGRESS_RENDER_GROUP = 6;
constexpr uint32_t PROGRESS_TEXT_COLOR = 0xFFF0F0F0;
constexpr float PROGRESS_TEXT_MIN_LINES = 0.85f;
constexpr float PROGRESS_COLOR_BLEND = 0.5f;
// Layers of the draw request and of the change mask.
constexpr uint32_t PROGRESS_LAYERS_FILLS = 0x30;
constexpr uint32_t PROGRESS_CHANGE_BAR = CTL_PROGRESS_INVALIDATE_BAR;
constexpr uint32_t PROGRESS_CHANGE_TEXT = CTL_PROGRESS_INVALIDATE_TEXT;

// Two triangles for each quad between neighbouring vertex pairs, where a pair is top then bottom.
// The first 6, 12 or 18 entries serve strips of 4, 6 or 8 vertices, so one table fits all three
// lengths.
const uint16_t s_progressStripIndices[UI_CTL_PROGRESS_STRIP_INDICES] = {
    0, 2, 1, 2, 3, 1, 2, 4, 3, 4, 5, 3, 4, 6, 5, 6, 7, 5};

// The path buffer lives inside the object. A temporary therefore keeps it valid until the end of
// the full expression, which is enough for a call argument, but the pointer must not be stored.
struct UiCtlProgressArtPath {
    explicit UiCtlProgressArtPath(uint32_t art) { MakeArchiveFileIdPath(art, text); }
    char16_t text[FILE_ID_MAX_PATH];
};

// An empty range counts as an empty bar and avoids dividing by zero. The result is not capped: a
// value above the range gives more than 1.
float IUiCtlProgressFraction(uint32_t value, uint32_t range) {
    return range ? float(value) / float(range) : 0.0f;
}

// Answers the class query by naming the engine's progress procedure as the base, which is where
// the value, the range and the draw requests come from.
void IUiCtlProgressBase(const void* param) {
    *static_cast<const FrameClassQuery*>(param)->baseProc = CtlProgressProc;
}

// Fetches the per-frame object for messages that cannot work without one. Create must have run and
// destroy must not have.
template <typename T>
T* IUiCtlProgressObject(const FrameMsgHdr* hdr) {
    T* ptr = hdr->param ? static_cast<T*>(*hdr->param) : nullptr;
    ASSERT_MSG(ptr, "ptr");
    return ptr;
}

template <typename T>
void IUiCtlProgressCreate(const FrameMsgHdr* hdr) {
    ASSERT_MSG(!*hdr->param, "!*hdr.param");
    T* ptr = new (MemAlloc(sizeof(T), MEM_FLAG_ZERO, __FILE__)) T;
    // Set after construction, because the constructors put 0 into frameId.
    ptr->frameId = hdr->frameId;
    *hdr->param = ptr;
}

// Undoes IUiCtlProgressCreate and accepts a frame that has no object. Close releases the model
// handles first, then the destructor runs by hand because the memory came from MemAlloc, and the
// slot is cleared so later messages find no stale pointer.
template <typename T>
void IUiCtlProgressDestroy(const FrameMsgHdr* hdr) {
    if (T* ptr = hdr->param ? static_cast<T*>(*hdr->param) : nullptr) {
        ptr->Close();
        ptr->~T();
        MemFree(ptr);
        *hdr->param = nullptr;
    }
}

// The handle is nulled after closing, so a second close does nothing and tests such as "if
// (flashModel)" can be relied on.
void IUiCtlProgressClose(HGrModel* model) {
    HandleCloseIfValid(*model);
    *model = nullptr;
}

// Turns 0..1 into a byte, clamping first so that a value out of range cannot wrap. 0.5 gives
// 127.5, which rounds to 128.
uint32_t IUiCtlProgressAlpha(float alpha) {
    return uint32_t(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
}

// A fill source over a texture: a layer of the art material's kind.
void IUiCtlProgressSourceFromTexture(UiCtlProgressFillSource* source, HGrTexture texture,
                                     uint32_t texOp, uint32_t layerFlags, Coord2u dims,
                                     uint32_t edgeStart, uint32_t edgeEnd, bool halfTexel) {
    // The source must be empty here, since the next line overwrites the handle and a material
    // still in it would never be closed.
    ASSERT_MSG(!source->material, "!fillSource->material");
    source->material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, 0x3E0,
                                        0);
    // Images of an image list are inset by half a texel; whole textures span 0..1.
    float du = halfTexel ? 0.5f / float(dims.x) : 0.0f;
    // For a 16 x 16 image with halfTexel set, both insets are 0.5 / 16 = 0.03125, so u and v run
    // from 0.03125 to 0.96875 and sampling stays off the border of the image.
    float dv = halfTexel ? 0.5f / float(dims.y) : 0.0f;
    source->uL = du;
    source->vT = dv;
    source->uR = 1.0f - du;
    source->vB = 1.0f - dv;
    source->width = dims.x;
    source->height = dims.y;
    source->edgeStart = edgeStart;
    source->edgeEnd = edgeEnd;
}

void IUiCtlProgressSourceFromArt(UiCtlProgressFillSource* source, uint32_t art, uint32_t texOp,
                                 uint32_t layerFlags, Coord2u dims, uint32_t edgeStart,
                                 uint32_t edgeEnd, bool halfTexel) {
    HGrTexture texture = FrameArtGetTexture(UiCtlProgressArtPath(art).text);
    IUiCtlProgressSourceFromTexture(source, texture, texOp, layerFlags | 0x12, dims, edgeStart,
                                    edgeEnd, halfTexel);
}

// Resetting the whole struct also clears the material handle. The next class init needs that,
// because it asserts that the source is empty, and IUiCtlProgressAddFill then uses the fallback.
void IUiCtlProgressSourceClose(UiCtlProgressFillSource* source) {
    HandleCloseIfValid(source->material);
    *source = {};
}

// The fill over value / range in the layer (the fallback without a source), turned back
// for a vertical bar; the layer's model to the caller.
HGrModel IUiCtlProgressAddFill(FrameId id, const Rect2f& rect, bool vertical,
                               const UiCtlProgressFillSource* source, uint32_t value,
                               uint32_t range, uint32_t layer) {
    // The rectangle is expected to be turned already for a vertical bar, so both builders can
    // treat the fill as running along x.
    HGrModel model = source && source->material ? UiCtlProgressBuildFill(rect, *source, value, range)
                                                : UiCtlProgressBuildFallbackFill(rect, value, range);
    if (!model)
        return nullptr;
    if (vertical) {
        CtlProgressRotateModels(1, &model);
    } else {
        // The world transform is shared state that UiCtlProgressThin::SetQuad also writes, so it
        // is reset before this model takes it over.
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model, 0);
    }
    FrameContentAddModels(id, 1, &model, layer);
    // The caller must close this handle. Callers that change alpha or colour later keep it; the
    // others close it at once.
    return model;
}

// The engine's text when it fits: horizontal and at least 0.85 lines high.
bool IUiCtlProgressTextFits(FrameId id, const CtlProgressDrawMsg& draw, bool vertical) {
    // With a font height of 20 the bar must be at least 17 high. Lower bars and vertical ones show
    // no text.
    return draw.text && !vertical &&
           draw.client.y1 - draw.client.y0 >= PROGRESS_TEXT_MIN_LINES * FrameGetFontHeight(id);
}

// Nine-part art with borders of the given size.
void IUiCtlProgressAddBorder(FrameId id, const Rect2f& rect, uint32_t art, Coord2u dims,
                             float border, uint32_t texOp, uint32_t layer, HGrModel* modelOut) {
    const float borders[4] = {border, border, border, border};
    FrameContentAddArtBorder(id, rect, borders, UiCtlProgressArtPath(art).text, dims, texOp, 0x1A,
                             layer, modelOut);
}

// The four amounts all push outwards: {10, 10, 50, 20} grown by 3, 3, 4, 2 becomes {7, 7, 54, 22}.
Rect2f IUiCtlProgressGrow(const Rect2f& r, float x0, float y0, float x1, float y1) {
    return {r.x0 - x0, r.y0 - y0, r.x1 + x1, r.y1 + y1};
}

// ---- Rate arrows, shared by the colour and stat bars ----

HFrameImageList sm_rateArrowImageList;
// Counts the classes using the arrow images, not the frames: the colour and the stat bar each take
// one reference at class init and give it back at class shutdown.
uint32_t sm_referenceCount;

void IUiCtlProgressArrowsAddRef() {
    // The old count is tested, so the image list is built for the first user alone.
    if (sm_referenceCount++)
        return;
    ASSERT_MSG(!sm_rateArrowImageList, "!sm_rateArrowImageList");
    sm_rateArrowImageList =
        UiCtlImageListFromArt(17, 7, 18, {10, 16}, {32, 16}, UI_CTL_PROGRESS_ARROW_ART, 2);
}

void IUiCtlProgressArrowsRelease() {
    ASSERT_MSG(sm_referenceCount, "sm_referenceCount");
    // The new count is tested, so the images go with the last user. An extra release would wrap
    // the unsigned count, hence the assertion above.
    if (--sm_referenceCount)
        return;
    HandleCloseIfValid(sm_rateArrowImageList);
    sm_rateArrowImageList = nullptr;
}

// ---- Action bar ----

constexpr uint32_t ACTION_ART_FRAME = 205424;
constexpr uint32_t ACTION_ART_FLASH[2] = {205423, 205425};
constexpr uint32_t ACTION_ART_FILL[UI_CTL_PROGRESS_ACTION_SKINS] = {205419, 205420, 205421,
                                                                    205422};
constexpr float ACTION_FADE = 0.3f;
constexpr float ACTION_FLASH_RISE = 0.2f;
constexpr float ACTION_FLASH_END = 1.2f;
// One past the last index of ACTION_ART_FLASH. The other states, 0 and 1, double as the index of
// the flash art, so art must not be looked up while idle.
constexpr uint32_t ACTION_FLASH_IDLE = 2;
UiCtlProgressFillSource s_actionFill[UI_CTL_PROGRESS_ACTION_SKINS];

// State of one action bar. Two timers share one update subscription: fadeTime counts down from
// ACTION_FADE to 0, flashTime counts up to ACTION_FLASH_END. A skin equal to
// UI_CTL_PROGRESS_ACTION_SKINS means no skin.
struct UiCtlProgressAction {
    FrameId frameId;
    HGrModel fill[2]; // layer 4 current, layer 5 fading out
    float opacity;
    float fadeTime;
    uint32_t previousSkin;
    uint32_t skin;
    float flashTime;
    HGrModel flashModel;
    float flashValue;
    uint32_t flashState;

    UiCtlProgressAction()
        : frameId(0), fill{}, opacity(1), fadeTime(0), previousSkin(UI_CTL_PROGRESS_ACTION_SKINS),
          skin(UI_CTL_PROGRESS_ACTION_SKINS), flashTime(0), flashModel(nullptr), flashValue(0),
          flashState(ACTION_FLASH_IDLE) {}
    void Close() {
        IUiCtlProgressClose(&fill[0]);
        IUiCtlProgressClose(&fill[1]);
        IUiCtlProgressClose(&flashModel);
    }
    // Puts the frame's opacity and the running effects on whichever models exist. The old fill
    // lies on the layer above the new one and fades out, while the new one stays at the full frame
    // opacity. With 0.15 of 0.3 seconds left the step is 0.5, so at opacity 1 the old fill gets
    // alpha 128.
    void ApplyAlphas() {
        if (fill[1])
            GrModelSetAlpha(fill[1], IUiCtlProgressAlpha(
                                         opacity * (1 - UiCtlProgressSmoothStep(fadeTime, ACTION_FADE))));
        if (flashModel)
            GrModelSetAlpha(flashModel, IUiCtlProgressAlpha(opacity * flashValue));
        if (fill[0])
            GrModelSetAlpha(fill[0], IUiCtlProgressAlpha(opacity));
    }
};

// Advances both effects, then writes the alphas once at the end. The timers are brought back into
// range before ApplyAlphas, because UiCtlProgressSmoothStep expects a time between 0 and its
// total.
void IUiCtlProgressActionUpdate(UiCtlProgressAction* p, float dt) {
    FrameId id = p->frameId;
    if (p->fadeTime > 0) {
        p->fadeTime -= dt;
        if (p->fadeTime <= 0) {
            p->fadeTime = 0;
            p->previousSkin = UI_CTL_PROGRESS_ACTION_SKINS;
            // Clearing both fill layers brings a new draw request, and with fadeTime at 0 that
            // draw closes the old fill without building another.
            FrameContentClearLayers(id, PROGRESS_LAYERS_FILLS);
        }
    }
    if (p->flashState != ACTION_FLASH_IDLE) {
        p->flashTime += dt;
        if (p->flashTime < ACTION_FLASH_RISE) {
            // The flash rises for 0.2 seconds and falls for 1. At 0.1 the argument is 0.1 of 0.2
            // and the value is 0.5, at 0.2 it reaches 1, at 0.7 it is back at 0.5 and at 1.2 it
            // ends.
            p->flashValue = UiCtlProgressSmoothStep(ACTION_FLASH_RISE - p->flashTime, ACTION_FLASH_RISE);
        } else if (p->flashTime >= ACTION_FLASH_END) {
            p->flashState = ACTION_FLASH_IDLE;
            p->flashValue = 0;
            FrameContentClearLayers(id, 0x200);
        } else {
            p->flashValue = UiCtlProgressSmoothStep(p->flashTime - ACTION_FLASH_RISE, 1);
        }
    }
    p->ApplyAlphas();
    // Fade and flash share the subscription, so it is dropped only when both have finished;
    // otherwise the end of one would freeze the other.
    if (p->fadeTime <= 0 && p->flashState == ACTION_FLASH_IDLE)
        FrameUnsubscribe(id, FRAME_MSG_UPDATE);
}

// Rebuilds the layers named in draw.layers. For a vertical bar the rectangle is turned to lie
// along x, the geometry is built as for a horizontal one, and the finished models are turned back.
// Kept models are closed before being replaced, or their handles would leak.
void IUiCtlProgressActionDraw(UiCtlProgressAction* p, const CtlProgressDrawMsg& draw) {
    FrameId id = p->frameId;
    bool vertical = CtlProgressRectIsVertical(draw.client);
    Rect2f rect = draw.client;
    if (vertical)
        CtlProgressRectRotate(&rect);
    // Bit n of the mask stands for content layer n: 0x10 is layer 4, 0x20 layer 5, 0x40 layer 6,
    // 0x100 layer 8 and 0x200 layer 9.
    if (draw.layers & 0x10) {
        IUiCtlProgressClose(&p->fill[0]);
        // Without a skin the source is null and the fill becomes the two-colour fallback.
        const UiCtlProgressFillSource* source =
            p->skin < UI_CTL_PROGRESS_ACTION_SKINS ? &s_actionFill[p->skin] : nullptr;
        p->fill[0] = IUiCtlProgressAddFill(id, rect, vertical, source, draw.curr, draw.max, 4);
    }
    if (draw.layers & 0x20) {
        IUiCtlProgressClose(&p->fill[1]);
        if (p->fadeTime > 0 && p->previousSkin < UI_CTL_PROGRESS_ACTION_SKINS)
            p->fill[1] = IUiCtlProgressAddFill(id, rect, vertical, &s_actionFill[p->previousSkin],
                                               draw.curr, draw.max, 5);
    }
    if ((draw.layers & 0x40) && IUiCtlProgressTextFits(id, draw, vertical)) {
        // Both y edges drop by one, which moves the text down a unit and keeps its height.
        Rect2f lowered = {draw.client.x0, draw.client.y0 - 1, draw.client.x1, draw.client.y1 - 1};
        UiCtlContentAddText(id, draw.text, FRAME_TEXT_ALL, lowered, 0x15, -1, 0x40,
                            PROGRESS_TEXT_COLOR, nullptr, nullptr, 6);
    }
    Rect2f grown = IUiCtlProgressGrow(rect, 3, 3, 4, 2);
    if (draw.layers & 0x100) {
        HGrModel model = nullptr;
        IUiCtlProgressAddBorder(id, grown, ACTION_ART_FRAME, {32, 32}, 16, 7, 8, &model);
        if (model && vertical)
            CtlProgressRotateModels(1, &model);
        // The frame is not animated here, so its handle is not kept, unlike the flash border
        // below.
        HandleCloseIfValid(model);
    }
    if (draw.layers & 0x200) {
        IUiCtlProgressClose(&p->flashModel);
        if (p->flashState != ACTION_FLASH_IDLE) {
            IUiCtlProgressAddBorder(id, grown, ACTION_ART_FLASH[p->flashState], {32, 32}, 16, 4, 9,
                                    &p->flashModel);
            if (p->flashModel && vertical)
                CtlProgressRotateModels(1, &p->flashModel);
        }
    }
    // Rebuilt models know nothing of the opacity, fade or flash in progress, so the alphas are
    // applied again after each draw.
    p->ApplyAlphas();
}

// ---- Colour bar ----

constexpr uint32_t COLOR_ART_BORDER = 198583;
UiCtlProgressFillSource sm_fillBaseFillSource;
UiCtlProgressFillSource sm_fillMarkerFillSource;

// A colour blend that can be redirected while it runs. time is what remains, from
// PROGRESS_COLOR_BLEND down to exactly 0, and at 0 the colour is "to".
struct UiCtlProgressTransition {
    float time;
    uint32_t from, to;
    uint32_t Current() const { return UiCtlProgressLerpColor(time, from, to); }
    void Start(uint32_t color) {
        // Must come before the other two assignments: it samples the colour now on screen, so a
        // new target in the middle of a blend starts from there without a jump.
        from = Current();
        to = color;
        time = PROGRESS_COLOR_BLEND;
    }
};

struct UiCtlProgressColor {
    FrameId frameId;
    // Signed: the size is the number of rate arrows and the sign their direction; 0 draws none.
    int32_t arrows;
    HGrModel borderModel;
    UiCtlProgressTransition border;
    HGrModel fillModel;
    UiCtlProgressTransition fill;

    UiCtlProgressColor()
        : frameId(0), arrows(0), borderModel(nullptr), border{0, 0xFFFFFFFF, 0xFFFFFFFF},
          fillModel(nullptr), fill{0, 0xFFFFFFFF, 0xFFFFFFFF} {}
    void Close() {
        IUiCtlProgressClose(&borderModel);
        IUiCtlProgressClose(&fillModel);
    }
};

// Returns whether the blend still has time left. The last step sets the final colour on the model
// and then returns false, so the caller may unsubscribe without losing it.
bool IUiCtlProgressColorStep(UiCtlProgressTransition* t, HGrModel model, float dt) {
    if (t->time <= 0)
        return false;
    // Stops at exactly 0, which UiCtlProgressLerpColor compares for and takes as finished.
    t->time = std::max(0.0f, t->time - dt);
    if (model)
        GrModelSetColor(model, t->Current());
    return t->time > 0;
}

// The base fill and the border are tinted with the current blend colours, so a rebuild in the
// middle of a blend does not show. The second fill, on layer 5, uses the marker art with the same
// value and keeps its own colour. The bar draws no text, so the arrows are placed with a text
// width of 0.
void IUiCtlProgressColorDraw(UiCtlProgressColor* p, const CtlProgressDrawMsg& draw) {
    FrameId id = p->frameId;
    bool vertical = CtlProgressRectIsVertical(draw.client);
    Rect2f rect = draw.client;
    if (vertical)
        CtlProgressRectRotate(&rect);
    if (draw.layers & 0x10) {
        IUiCtlProgressClose(&p->fillModel);
        p->fillModel = IUiCtlProgressAddFill(id, rect, vertical, &sm_fillBaseFillSource, draw.curr,
                                             draw.max, 4);
        if (p->fillModel)
            GrModelSetColor(p->fillModel, p->fill.Current());
    }
    if (draw.layers & 0x20)
        HandleCloseIfValid(IUiCtlProgressAddFill(id, rect, vertical, &sm_fillMarkerFillSource,
                                                 draw.curr, draw.max, 5));
    if ((draw.layers & 0x40) && p->arrows) {
        UiCtlProgressDrawArrows(id, 6, draw.client, p->arrows, FrameGetFontHeight(id), 0, nullptr);
    }
    if (draw.layers & 0x100) {
        IUiCtlProgressClose(&p->borderModel);
        Rect2f grown = IUiCtlProgressGrow(rect, 3, 3, 3, 3);
        UiCtlContentAddBorder(id, grown, COLOR_ART_BORDER, {16, 16}, 7, 0x1A, 8, &p->borderModel,
                              p->border.Current());
        if (p->borderModel && vertical)
            CtlProgressRotateModels(1, &p->borderModel);
    }
}

// ---- Thin bar ----

constexpr float THIN_SMOOTH_TIME = 0.5f;
HGrModel sm_whiteRectangleModel;

// A thin bar made of two clones of one white unit quad, black behind and coloured in front. Size
// lives in the models' world transforms and colour in their model colour, so value, flash and
// opacity change without new geometry.
struct UiCtlProgressThin {
    FrameId frameId;
    float smoothTime;
    float flashValue;
    float flashTarget;
    float flashVelocity;
    float opacity;
    HGrModel m_backgroundModel;
    HGrModel m_foregroundModel;
    uint32_t color;
    Coord2f size;

    UiCtlProgressThin()
        : frameId(0), smoothTime(THIN_SMOOTH_TIME), flashValue(0), flashTarget(0), flashVelocity(0),
          opacity(1), m_backgroundModel(nullptr), m_foregroundModel(nullptr), color(0xFFFFFFFF), size{0, 0} {}
    void Close() {
        // Both models are made while the create message is handled and exist until destroy, so
        // Recolor and Layout use them without a null test.
        ASSERT_MSG(m_backgroundModel, "m_backgroundModel");
        ASSERT_MSG(m_foregroundModel, "m_foregroundModel");
        IUiCtlProgressClose(&m_backgroundModel);
        IUiCtlProgressClose(&m_foregroundModel);
    }
    void Recolor() {
        // Opacity is squared, so the bar fades faster than linearly: 0.5 gives 0.25, alpha 64. The
        // alpha byte of the bar colour itself is masked out below; only the opacity sets the
        // alpha.
        uint32_t alpha = IUiCtlProgressAlpha(opacity * opacity) << 24;
        GrModelSetColor(m_backgroundModel, alpha);
        GrModelSetColor(m_foregroundModel,
                        alpha | (UiCtlProgressThinFlashColor(color, flashValue) & 0xFFFFFF));
    }
    // Pixel-snapped: the background over the frame, the foreground value / range of it.
    void Layout() {
        float width = size.x, height = size.y;
        // The values are asked from the base control each time and not copied here. They start at
        // 0, so an unanswered message gives an empty bar.
        uintptr_t curr = 0, max = 0;
        FrameSendMessage(frameId, CTL_PROGRESS_MSG_GET_CURR, nullptr, &curr);
        FrameSendMessage(frameId, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        float fraction = max ? std::min(float(curr) / float(max), 1.0f) : 0.0f;
        float px = FrameGetPixelSize();
        auto snap = [px](float v) { return std::round(v / px) * px; };
        // The width is rounded to whole pixels but kept at one thousandth of the bar or more, so
        // an empty bar does not scale its quad to zero width. At width 200 and pixel size 1, a
        // third gives 66.7 and snaps to 67; a value of 0 leaves 0.2.
        float fore = std::max(snap(width * fraction), 0.001f * width);
        SetQuad(m_backgroundModel, snap(width), snap(height));
        SetQuad(m_foregroundModel, fore, snap(height));
    }
    // Scales the unit quad to width by height. The matrix goes through the shared world transform,
    // which keeps this scale after the call, so other code must set its own before using it.
    static void SetQuad(HGrModel model, float width, float height) {
        const float rowX[3] = {width, 0, 0};
        const float rowY[3] = {0, height, 0};
        GrMatrix matrix;
        GrMatrixFrom2d(&matrix, rowX, rowY);
        GrTransformSetMatrix(GR_TRANSFORM_WORLD, matrix);
        GrModelSetWorldTransform(model, 0);
    }
};

// One critically damped step towards the target.
void IUiCtlProgressThinSpring(UiCtlProgressThin* p, float dt) {
    // With the smooth time of 0.5, w is 4. For a step of 0.1 seconds x is 0.4 and e is about
    // 0.671, close to exp(-0.4). A flash starting at 1 with no velocity has d = 1 and k = 0.4, so
    // it moves to 1.4 * 0.671 = 0.94 with a velocity of about -1.07. The start is slow and the
    // fall speeds up afterwards.
    float w = 2.0f / p->smoothTime;
    float x = w * dt;
    // The polynomial in the divisor follows exp(x), so e stays between 0 and 1 for any positive
    // step and a long frame cannot make the spring blow up.
    float e = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    float d = p->flashValue - p->flashTarget;
    float k = (w * d + p->flashVelocity) * dt;
    p->flashValue = p->flashTarget + (d + k) * e;
    p->flashVelocity = (p->flashVelocity - w * k) * e;
}

// ---- Stat bar ----

constexpr uint32_t STAT_ART_FRAME = 205438;
constexpr uint32_t STAT_ART_FRAME_LARGE = 205437;
constexpr uint32_t STAT_ART_TEAM = 205435;
constexpr uint32_t STAT_ART_FILL[10] = {205426, 205427, 205428, 205429, 205430,
                                        205431, 205432, 205433, 205434, 205436};
constexpr float STAT_FADE = 0.2f;
UiCtlProgressFillSource s_statFill[UI_CTL_PROGRESS_FILL_SOURCE_INDICES];

// State of one stat bar. The fill index follows from skin and colorId together, and
// UI_CTL_PROGRESS_FILL_SOURCE_INDICES in fill or previousFill means there is none.
struct UiCtlProgressStat {
    FrameId frameId;
    float fadeTime;
    uint32_t previousFill;
    HGrModel fadingModel;
    uint32_t fill;
    // The default ~0u is not below any range, so it means no marker.
    uint32_t marker;
    int32_t arrows;
    uint32_t skin;
    uint32_t colorId;
    // The widest text drawn so far. It grows and does not shrink, so the arrows beside the text do
    // not jitter as digits change.
    float textWidth;
    uint32_t flags;

    UiCtlProgressStat()
        : frameId(0), fadeTime(0), previousFill(UI_CTL_PROGRESS_FILL_SOURCE_INDICES),
          fadingModel(nullptr), fill(UI_CTL_PROGRESS_FILL_SOURCE_INDICES), marker(~0u), arrows(0),
          skin(UI_CTL_PROGRESS_STAT_SKINS), colorId(UI_CTL_PROGRESS_COLOR_IDS), textWidth(0),
          flags(0) {}
    void Close() { IUiCtlProgressClose(&fadingModel); }
};

// Maps the "no fill" index to null, which makes IUiCtlProgressAddFill draw the fallback; larger
// indices are a caller's error.
const UiCtlProgressFillSource* IUiCtlProgressStatSource(uint32_t fill) {
    if (fill == UI_CTL_PROGRESS_FILL_SOURCE_INDICES)
        return nullptr;
    ASSERT_MSG(fill < UI_CTL_PROGRESS_FILL_SOURCE_INDICES, "fillSourceIndex < FILL_SOURCE_INDICES");
    return &s_statFill[fill];
}

// Called after a change of skin or colour id. An unchanged fill returns early and leaves a running
// fade alone. A fade needs real art on both sides and a style that permits it; otherwise the new
// fill appears at once.
void IUiCtlProgressStatSelect(const FrameMsgHdr* hdr, UiCtlProgressStat* p) {
    uint32_t fill = UiCtlProgressSelectFill(p->skin, p->colorId);
    if (fill == p->fill)
        return;
    bool fade = fill < UI_CTL_PROGRESS_FILL_SOURCE_INDICES &&
                p->fill < UI_CTL_PROGRESS_FILL_SOURCE_INDICES &&
                !(hdr->style & UI_CTL_PROGRESS_STAT_STYLE_NO_FADE);
    // Reads the old fill, so it must run before p->fill is overwritten below.
    p->previousFill = fade ? p->fill : UI_CTL_PROGRESS_FILL_SOURCE_INDICES;
    p->fadeTime = fade ? STAT_FADE : 0;
    p->fill = fill;
    if (fade)
        FrameSubscribe(p->frameId, FRAME_MSG_UPDATE);
    FrameContentClearLayers(p->frameId, PROGRESS_LAYERS_FILLS);
}

void IUiCtlProgressStatDraw(const FrameMsgHdr* hdr, UiCtlProgressStat* p,
                            const CtlProgressDrawMsg& draw) {
    FrameId id = p->frameId;
    bool vertical = CtlProgressRectIsVertical(draw.client);
    Rect2f rect = draw.client;
    if (vertical)
        CtlProgressRectRotate(&rect);
    if (draw.layers & 0x10)
        HandleCloseIfValid(IUiCtlProgressAddFill(id, rect, vertical,
                                                 IUiCtlProgressStatSource(p->fill), draw.curr,
                                                 draw.max, 4));
    if (draw.layers & 0x20) {
        IUiCtlProgressClose(&p->fadingModel);
        // The marker and the outgoing fill share layer 5, and the marker wins: while one is set, a
        // change of fill shows no fade.
        if (p->marker < draw.max) {
            HandleCloseIfValid(IUiCtlProgressAddFill(id, rect, vertical,
                                                     &s_statFill[UI_CTL_PROGRESS_FILL_MARKER],
                                                     p->marker, draw.max, 5));
        } else if (p->fadeTime > 0) {
            p->fadingModel = IUiCtlProgressAddFill(id, rect, vertical,
                                                   IUiCtlProgressStatSource(p->previousFill),
                                                   draw.curr, draw.max, 5);
            if (p->fadingModel)
                GrModelSetAlpha(p->fadingModel,
                                IUiCtlProgressAlpha(1 - UiCtlProgressSmoothStep(p->fadeTime, STAT_FADE)));
        }
    }
    bool large = hdr->style & UI_CTL_PROGRESS_STAT_STYLE_LARGE;
    // The large frame art needs 7 units at each end instead of 2; the height grows by the same
    // amount in both cases.
    Rect2f grown = large ? IUiCtlProgressGrow(rect, 7, 2, 7, 2) : IUiCtlProgressGrow(rect, 2, 2, 2, 2);
    if (draw.layers & 0x40) {
        HGrModel model = nullptr;
        if (large)
            UiCtlContentAddBorder(id, grown, STAT_ART_FRAME_LARGE, {32, 32}, 7, 0x1A, 6, &model);
        else
            UiCtlContentAddBorder(id, grown, STAT_ART_FRAME, {16, 16}, 7, 0x1A, 6, &model);
        if (model && vertical)
            CtlProgressRotateModels(1, &model);
        HandleCloseIfValid(model);
    }
    if (draw.layers & 0x100) {
        float textWidth = 0;
        bool always = hdr->style & UI_CTL_PROGRESS_STAT_STYLE_TEXT_ALWAYS;
        if (draw.text && (always || IUiCtlProgressTextFits(id, draw, vertical))) {
            // With text always on, the box is widened by 5000 on both sides, so a text longer than
            // the bar has room while its centre stays the same.
            Rect2f textRect = always ? Rect2f{draw.client.x0 - 5000, draw.client.y0,
                                              draw.client.x1 + 5000, draw.client.y1}
                                     : draw.client;
            // The text call fills in these bounds, which give the drawn width used to place the
            // arrows.
            Rect2f bounds = {};
            FrameTextParams params = {};
            params.flags = FRAME_TEXT_PARAM_BOUNDS;
            params.bounds = &bounds;
            UiCtlContentAddText(id, draw.text, FRAME_TEXT_ALL, textRect, 0x15, -1, 0x10,
                                PROGRESS_TEXT_COLOR, &params, nullptr, 8);
            p->textWidth = std::max(p->textWidth, bounds.x1 - bounds.x0);
            textWidth = p->textWidth;
        }
        // textWidth is still 0 here if no text was drawn, and the arrows then close up around the
        // centre.
        if (p->arrows)
            UiCtlProgressDrawArrows(id, 8, draw.client, p->arrows, FrameGetFontHeight(id),
                                    textWidth, nullptr);
    }
    if ((draw.layers & 0x200) && (p->flags & 3)) {
        // The two flag bits together pick the overlay; index 0 is not reached because of the test
        // above.
        static const uint32_t overlay[4] = {0, 205439, 205440, 205441};
        Rect2f over = IUiCtlProgressGrow(rect, 2, 2, 2, 2);
        HGrModel model = nullptr;
        UiCtlContentAddArt(id, over, overlay[p->flags & 3], {16, 16}, 7, 0x1A, 9, &model);
        if (model && vertical)
            CtlProgressRotateModels(1, &model);
        HandleCloseIfValid(model);
    }
}

} // namespace

// ---- Common operations ----

float UiCtlProgressSmoothStep(float t, float total) {
    // Also avoids a division by zero.
    if (total <= 0)
        return 1;
    float s = 1 - t / total;
    return std::clamp(3 * s * s - 2 * s * s * s, 0.0f, 1.0f);
}

// Blends the four bytes one by one, with time as what remains. From 0xFFFFFFFF to 0xFF000000 with
// 0.25 of 0.5 seconds left, k is 0.5 and the result is 0xFF808080. The two ends return the exact
// colours without rounding.
uint32_t UiCtlProgressLerpColor(float time, uint32_t from, uint32_t to) {
    if (time == 0)
        return to;
    if (time == PROGRESS_COLOR_BLEND)
        return from;
    float k = UiCtlProgressSmoothStep(time, PROGRESS_COLOR_BLEND);
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        float a = float((from >> shift) & 0xFF), b = float((to >> shift) & 0xFF);
        out |= uint32_t(std::lround(a + (b - a) * k)) << shift;
    }
    return out;
}

// Lays the source texture along the bar at one texel per unit, so that its edge columns, edgeStart
// to edgeEnd, sit where the value ends. The texture is cut at the ends of the bar; where it falls
// short, an extra quad stretches its outermost column. The bar's ends therefore keep their look at
// any length.
void UiCtlProgressBuildStrip(const Rect2f& rect, const UiCtlProgressFillSource& source,
                             uint32_t value, uint32_t range, UiCtlProgressStrip* strip) {
    ASSERT_MSG(strip, "strip");
    ASSERT_MSG(source.width, "fillSource->width");
    const float f = IUiCtlProgressFraction(value, range);
    // Negative when edgeStart lies past edgeEnd, as with 6 and 5; a and b below are put in order
    // for that reason.
    const float d = float(source.edgeEnd) - float(source.edgeStart);
    // The edge travels the bar's length less its own width: at f = 0 it starts at x0, at f = 1 it
    // ends at x1. For x 0..200, edges 180 and 186 and half a range, p = round(194 * 0.5) = 97 and
    // the edge covers 97 to 103.
    const float p = std::round(rect.x0 + ((rect.x1 - rect.x0) - d) * f);
    const float a = std::min(p, p + d), b = std::max(p, p + d);
    const float w = float(source.width);
    // Where the texture would begin and end if it were not cut. In the example of the 256-wide
    // texture, xL = 97 - 180 = -83 and xR = 103 + 70 = 173.
    const float xL = a - float(source.edgeStart);
    const float xR = b + (w - float(source.edgeEnd));
    const float xa = std::max(rect.x0, xL), xb = std::min(rect.x1, xR);
    const float du = source.uR - source.uL;
    // Cutting moves the texture coordinate by the same number of texels. With 83 units lost on the
    // left, ua lies 83 / 256 of the way from uL to uR.
    const float ua = source.uL + (xa - xL) / w * du;
    const float ub = source.uR - du * (xR - xb) / w;
    const UiCtlProgressVertex all[UI_CTL_PROGRESS_STRIP_VERTICES] = {
        {rect.x0, rect.y1, 0, source.uL, source.vT}, {rect.x0, rect.y0, 0, source.uL, source.vB},
        {xa, rect.y1, 0, ua, source.vT},             {xa, rect.y0, 0, ua, source.vB},
        {xb, rect.y1, 0, ub, source.vT},             {xb, rect.y0, 0, ub, source.vB},
        {rect.x1, rect.y1, 0, source.uR, source.vT}, {rect.x1, rect.y0, 0, source.uR, source.vB},
    };
    // A side quad exists just where the texture does not reach the end of the bar. In the example
    // the left is covered and the right is short, 173 < 200, so the strip has 6 vertices and 12
    // indices.
    const bool left = rect.x0 < xL, right = xR < rect.x1;
    // Without a left quad the first pair is skipped. The remaining pairs are still neighbours, so
    // the index table fits from its start.
    const uint32_t first = left ? 0 : 2;
    strip->vertexCount = 4 + 2 * (uint32_t(left) + uint32_t(right));
    strip->indexCount = 6 + 6 * (uint32_t(left) + uint32_t(right));
    std::copy(all + first, all + first + strip->vertexCount, strip->vertices);
    std::copy(s_progressStripIndices, s_progressStripIndices + strip->indexCount, strip->indices);
}

HGrModel UiCtlProgressBuildFill(const Rect2f& rect, const UiCtlProgressFillSource& source,
                                uint32_t value, uint32_t range) {
    ASSERT_MSG(source.material, "fillSource->material");
    UiCtlProgressStrip strip;
    UiCtlProgressBuildStrip(rect, source, value, range, &strip);
    HGrGeoset geoset = GrGeosetCreate(strip.vertexCount, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1),
                                      strip.vertices, strip.indexCount, strip.indices, 0);
    HGrMaterial material = source.material;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The geoset was made for this model alone and is released here; the material belongs to the
    // source and stays open for the next fill.
    HandleClose(geoset);
    if (model)
        GrModelSetRenderGroup(model, PROGRESS_RENDER_GROUP);
    return model;
}

// The x where filled turns into empty: a quarter of a bar from 0 to 200 splits at 50.
float UiCtlProgressFallbackSplit(const Rect2f& rect, uint32_t value, uint32_t range) {
    return rect.x0 + (rect.x1 - rect.x0) * IUiCtlProgressFraction(value, range);
}

// Used when there is no art: two plain quads side by side, one for the filled part and one for the
// rest. The geosets and materials are made for this model, so all four handles are closed whether
// or not the model was created.
HGrModel UiCtlProgressBuildFallbackFill(const Rect2f& rect, uint32_t value, uint32_t range) {
    float h = UiCtlProgressFallbackSplit(rect, value, range);
    HGrGeoset geosets[2] = {GrBuildQuadGeoset({rect.x0, rect.y0, h, rect.y1}, 0, 0),
                            GrBuildQuadGeoset({h, rect.y0, rect.x1, rect.y1}, 0, 0)};
    HGrMaterial materials[2] = {GrMaterialCreateColor(UI_CTL_PROGRESS_FALLBACK_FILLED),
                                GrMaterialCreateColor(UI_CTL_PROGRESS_FALLBACK_EMPTY)};
    HGrModel model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
    }
    return model;
}

// Draws a row of arrows away from the centre, to the right for positive counts and to the left for
// negative ones, leaving a gap for the text. When modelsOut is given it receives the model
// handles, which the caller must then close; otherwise none are requested.
void UiCtlProgressDrawArrows(FrameId frameId, uint32_t contentLayer, const Rect2f& boundingRect,
                             int32_t arrows, float arrowHeight, float textWidth,
                             TArray<HGrModel>* modelsOut) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(contentLayer < FRAME_CONTENT_LAYERS, "contentLayer < FRAME_CONTENT_LAYERS");
    ASSERT_MSG(MathRectIsValid(boundingRect), "MathRectIsValid(boundingRect)");
    ASSERT_MSG(0 != arrows, "0 != arrows");
    ASSERT_MSG(arrowHeight > 0.0f, "arrowHeight > 0.0f");
    ASSERT_MSG(textWidth >= 0.0f, "textWidth >= 0.0f");
    ASSERT_MSG(sm_rateArrowImageList, "sm_rateArrowImageList");
    // Widened to 64 bits first, because the absolute value of the smallest int32_t does not fit in
    // 32.
    const uint32_t n = uint32_t(std::abs(int64_t(arrows)));
    const Coord2f dims = FrameImageListGetImageDims(sm_rateArrowImageList);
    const float w = dims.x / dims.y * arrowHeight;
    // Room for the arrows plus one arrow's width, kept free at the end of the bar.
    const float run = float(n + 1) * w;
    const float gap = textWidth > 0 ? 2 * w + textWidth : 3 * w;
    const float centre = (boundingRect.x0 + boundingRect.x1) / 2;
    const float yc = (boundingRect.y0 + boundingRect.y1) / 2;
    const Rect2f& r = boundingRect;
    for (uint32_t i = 0; i < n; ++i) {
        Rect2f arrow;
        uint32_t image;
        if (arrows > 0) {
            // Starts beside the text, or further in if the row would run past the end. With a bar
            // of 0..200, arrow width 10, two arrows and text 40 wide, run is 30 and gap 60, so x =
            // min(170, 130) = 130 and the arrows cover 130 to 150. The negative case mirrors this
            // and covers 50 to 70.
            float x = std::min(r.x1 - run, centre + gap / 2) + float(i) * w;
            arrow = {x, yc - arrowHeight / 2, x + w, yc + arrowHeight / 2};
            image = 1;
        } else {
            float x = std::max(r.x0 + run, centre - gap / 2) - float(i) * w;
            arrow = {x - w, yc - arrowHeight / 2, x, yc + arrowHeight / 2};
            image = 0;
        }
        // A row that fits passes for all its arrows, since run was reserved above. If run is
        // longer than the bar, the first arrow already starts outside and none is drawn.
        if (arrow.x0 < r.x0 || arrow.x1 > r.x1)
            break;
        HGrModel model = nullptr;
        UiCtlContentAddImage(frameId, arrow, sm_rateArrowImageList, UI_CTL_PROGRESS_ARROW_ART,
                             image, contentLayer, modelsOut ? &model : nullptr);
        if (modelsOut && model)
            modelsOut->Add(model);
    }
}

// ---- Action bar ----

int UiCtlProgressActionProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Some messages carry a plain number in param instead of a pointer; word is that number.
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlProgressBase(param);
        break;
    case FRAME_MSG_CLASS_INIT:
        for (uint32_t i = 0; i < UI_CTL_PROGRESS_ACTION_SKINS; ++i)
            IUiCtlProgressSourceFromArt(&s_actionFill[i], ACTION_ART_FILL[i], 7, 0, {256, 16}, 180,
                                        186, true);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        for (UiCtlProgressFillSource& source : s_actionFill)
            IUiCtlProgressSourceClose(&source);
        break;
    case FRAME_MSG_CREATE:
        IUiCtlProgressCreate<UiCtlProgressAction>(hdr);
        // Asks for opacity messages, because the alphas of the fill and flash models are set here
        // and must include the frame's opacity.
        FrameSetOpacityNotify(hdr->frameId, 1);
        break;
    case FRAME_MSG_DESTROY:
        IUiCtlProgressDestroy<UiCtlProgressAction>(hdr);
        break;
    case FRAME_MSG_GET_INSETS:
        ASSERT_MSG(result, "clientBorder");
        *static_cast<FrameInsets*>(result) = {4, 2, 4, 2};
        return 0;
    case FRAME_MSG_MEASURE: {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        *msg->desired = {msg->availWidth, FrameGetFontHeight(hdr->frameId) + 2};
        return 0;
    }
    case FRAME_MSG_OPACITY: {
        auto p = IUiCtlProgressObject<UiCtlProgressAction>(hdr);
        p->opacity = static_cast<const FrameOpacityMsg*>(param)->opacity;
        p->ApplyAlphas();
        return 0;
    }
    case FRAME_MSG_UPDATE:
        IUiCtlProgressActionUpdate(IUiCtlProgressObject<UiCtlProgressAction>(hdr),
                                   static_cast<const FrameUpdateMsg*>(param)->elapsed);
        break;
    case UI_CTL_PROGRESS_ACTION_MSG_FLASH:
    case UI_CTL_PROGRESS_ACTION_MSG_FLASH2: {
        auto p = IUiCtlProgressObject<UiCtlProgressAction>(hdr);
        // The state is also the index of the flash art, so the two messages differ only in the
        // border they show.
        p->flashState = hdr->msgId == UI_CTL_PROGRESS_ACTION_MSG_FLASH ? 0 : 1;
        p->flashTime = 0;
        p->flashValue = 0;
        FrameSubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        // The border has to be rebuilt, since a flash already running may be using the other art.
        // Time and value were reset above, so it starts again from invisible.
        FrameContentClearLayers(hdr->frameId, 0x200);
        return 0;
    }
    case UI_CTL_PROGRESS_ACTION_MSG_SKIN: {
        auto p = IUiCtlProgressObject<UiCtlProgressAction>(hdr);
        uint32_t skin = uint32_t(word);
        // The count itself is a valid argument and removes the skin.
        ASSERT_MSG(skin <= UI_CTL_PROGRESS_ACTION_SKINS, "skin <= UI_CTL_PROGRESS_ACTION_SKINS");
        if (skin == p->skin)
            return 0;
        bool fade = skin < UI_CTL_PROGRESS_ACTION_SKINS && p->skin < UI_CTL_PROGRESS_ACTION_SKINS;
        // Must be read before p->skin changes. If a fade is still running, the skin it was heading
        // for becomes the outgoing one and the older skin is dropped.
        p->previousSkin = fade ? p->skin : UI_CTL_PROGRESS_ACTION_SKINS;
        p->fadeTime = fade ? ACTION_FADE : 0;
        p->skin = skin;
        if (fade)
            FrameSubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        FrameContentClearLayers(hdr->frameId, PROGRESS_LAYERS_FILLS);
        return 0;
    }
    case CTL_PROGRESS_MSG_INVALIDATE: {
        // A new value touches both fills, because the outgoing one follows the value too while it
        // fades. The frame on layer 8 depends on neither change and is kept.
        uint32_t layers = (word & PROGRESS_CHANGE_BAR ? PROGRESS_LAYERS_FILLS : 0) |
                          (word & PROGRESS_CHANGE_TEXT ? 0x40 : 0);
        if (layers)
            FrameContentClearLayers(hdr->frameId, layers);
        return 0;
    }
    case CTL_PROGRESS_MSG_DRAW_BAR:
        IUiCtlProgressActionDraw(IUiCtlProgressObject<UiCtlProgressAction>(hdr),
                                 *static_cast<const CtlProgressDrawMsg*>(param));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// ---- Colour bar ----

int UiCtlProgressColorProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlProgressBase(param);
        break;
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_MSG(!sm_fillBaseFillSource.material, "!sm_fillBaseFillSource.material");
        ASSERT_MSG(!sm_fillMarkerFillSource.material, "!sm_fillMarkerFillSource.material");
        IUiCtlProgressSourceFromArt(&sm_fillBaseFillSource, 198581, 7, 0x19A, {16, 16}, 6, 5,
                                    false);
        IUiCtlProgressSourceFromArt(&sm_fillMarkerFillSource, 198582, 7, 0x19A, {16, 16}, 6, 5,
                                    false);
        IUiCtlProgressArrowsAddRef();
        break;
    }
    case FRAME_MSG_CLASS_SHUTDOWN:
        IUiCtlProgressSourceClose(&sm_fillBaseFillSource);
        IUiCtlProgressSourceClose(&sm_fillMarkerFillSource);
        IUiCtlProgressArrowsRelease();
        break;
    case FRAME_MSG_CREATE:
        IUiCtlProgressCreate<UiCtlProgressColor>(hdr);
        break;
    case FRAME_MSG_DESTROY:
        IUiCtlProgressDestroy<UiCtlProgressColor>(hdr);
        break;
    case FRAME_MSG_GET_INSETS:
        ASSERT_MSG(result, "clientBorder");
        *static_cast<FrameInsets*>(result) = {2, 2, 2, 2};
        return 0;
    case FRAME_MSG_MEASURE: {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        *msg->desired = {msg->availWidth, FrameGetFontHeight(hdr->frameId) + 2};
        return 0;
    }
    case FRAME_MSG_UPDATE: {
        auto p = IUiCtlProgressObject<UiCtlProgressColor>(hdr);
        float dt = static_cast<const FrameUpdateMsg*>(param)->elapsed;
        // Both steps are run before their results are combined; joining the calls with || would
        // skip the fill for as long as the border is blending.
        bool border = IUiCtlProgressColorStep(&p->border, p->borderModel, dt);
        bool fill = IUiCtlProgressColorStep(&p->fill, p->fillModel, dt);
        if (!border && !fill)
            FrameUnsubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        break;
    }
    case UI_CTL_PROGRESS_COLOR_MSG_BORDER:
    case UI_CTL_PROGRESS_COLOR_MSG_FILL: {
        auto p = IUiCtlProgressObject<UiCtlProgressColor>(hdr);
        bool border = hdr->msgId == UI_CTL_PROGRESS_COLOR_MSG_BORDER;
        // Here param points to the colour, unlike the arrows message below, which carries its
        // count in param itself.
        ASSERT_MSG(param, border ? "borderColor" : "fillColor");
        (border ? p->border : p->fill).Start(*static_cast<const uint32_t*>(param));
        FrameSubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        return 0;
    }
    case UI_CTL_PROGRESS_COLOR_MSG_ARROWS: {
        auto p = IUiCtlProgressObject<UiCtlProgressColor>(hdr);
        // Going through 32 bits keeps the sign: a word with its low 32 bits set becomes -1.
        p->arrows = int32_t(uint32_t(word));
        FrameContentClearLayers(hdr->frameId, 0x40);
        return 0;
    }
    case CTL_PROGRESS_MSG_INVALIDATE:
        // No text is drawn by this bar, so a text change alone clears nothing.
        if (word & PROGRESS_CHANGE_BAR)
            FrameContentClearLayers(hdr->frameId, PROGRESS_LAYERS_FILLS);
        return 0;
    case CTL_PROGRESS_MSG_DRAW_BAR:
        IUiCtlProgressColorDraw(IUiCtlProgressObject<UiCtlProgressColor>(hdr),
                                *static_cast<const CtlProgressDrawMsg*>(param));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// ---- Thin bar ----

uint32_t UiCtlProgressThinFlashColor(uint32_t color, float flash) {
    uint32_t out = color & 0xFF000000;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        float c = float((color >> shift) & 0xFF);
        out |= uint32_t(std::lround(std::clamp((255 - c) * flash + c, 0.0f, 255.0f))) << shift;
    }
    return out;
}

int UiCtlProgressThinProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlProgressBase(param);
        break;
    case FRAME_MSG_CLASS_INIT: {
        HGrTexture white = GrTextureCreateColor(0xFFFFFFFF);
        uint32_t texOp = 7, layerFlags = 0x1A;
        HGrMaterial material =
            GrMaterialCreate(1, &white, &texOp, &layerFlags, nullptr, nullptr, 0x3E0, 0);
        sm_whiteRectangleModel = GrBuildQuad({0, 0, 1, 1}, 0, 0, material);
        // The quad model has been built from them, so the local handles to the material and the
        // texture are released.
        HandleClose(material);
        HandleClose(white);
        break;
    }
    case FRAME_MSG_CLASS_SHUTDOWN:
        IUiCtlProgressClose(&sm_whiteRectangleModel);
        break;
    case FRAME_MSG_CREATE: {
        IUiCtlProgressCreate<UiCtlProgressThin>(hdr);
        auto p = IUiCtlProgressObject<UiCtlProgressThin>(hdr);
        // Cloned for each bar because transform and colour are set on the model; with the shared
        // one, bars would overwrite each other.
        p->m_backgroundModel = GrModelClone(sm_whiteRectangleModel);
        p->m_foregroundModel = GrModelClone(sm_whiteRectangleModel);
        FrameSetOpacityNotify(hdr->frameId, 1);
        // Needs both clones to exist, so it comes after them.
        p->Recolor();
        break;
    }
    case FRAME_MSG_DESTROY:
        IUiCtlProgressDestroy<UiCtlProgressThin>(hdr);
        break;
    case FRAME_MSG_GET_INSETS:
        ASSERT_MSG(result, "clientBorder");
        *static_cast<FrameInsets*>(result) = {0, 0, 0, 0};
        return 0;
    case FRAME_MSG_MEASURE: {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        *msg->desired = {msg->availWidth, 3};
        return 0;
    }
    case FRAME_MSG_OPACITY: {
        auto p = IUiCtlProgressObject<UiCtlProgressThin>(hdr);
        p->opacity = static_cast<const FrameOpacityMsg*>(param)->opacity;
        p->Recolor();
        return 0;
    }
    case FRAME_MSG_UPDATE: {
        auto p = IUiCtlProgressObject<UiCtlProgressThin>(hdr);
        IUiCtlProgressThinSpring(p, static_cast<const FrameUpdateMsg*>(param)->elapsed);
        p->Recolor();
        break;
    }
    case FRAME_MSG_RESIZED: {
        auto p = IUiCtlProgressObject<UiCtlProgressThin>(hdr);
        auto msg = static_cast<const FrameResizedMsg*>(param);
        // Stored before Layout, which reads the size from the object.
        p->size = {msg->clientWidth, msg->clientHeight};
        p->Layout();
        break;
    }
    case UI_CTL_PROGRESS_THIN_MSG_FLASH: {
        auto p = IUiCtlProgressObject<UiCtlProgressThin>(hdr);
        // The value jumps to full and the spring pulls it back to flashTarget, which stays 0. The
        // subscription below drives that.
        p->flashValue = 1;
        p->Recolor();
        FrameSubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        return 0;
    }
    case UI_CTL_PROGRESS_THIN_MSG_COLOR: {
        auto p = IUiCtlProgressObject<UiCtlProgressThin>(hdr);
        ASSERT_MSG(param, "color");
        uint32_t color = *static_cast<const uint32_t*>(param);
        if (color != p->color) {
            p->color = color;
            p->Recolor();
        }
        return 0;
    }
    case CTL_PROGRESS_MSG_INVALIDATE:
        // A new value only rescales the two models already in the content, so no layer is cleared.
        if (reinterpret_cast<uintptr_t>(param) & PROGRESS_CHANGE_BAR)
            IUiCtlProgressObject<UiCtlProgressThin>(hdr)->Layout();
        return 0;
    case CTL_PROGRESS_MSG_DRAW_BAR: {
        auto p = IUiCtlProgressObject<UiCtlProgressThin>(hdr);
        auto draw = static_cast<const CtlProgressDrawMsg*>(param);
        // The models are handed over again whenever their layer is rebuilt: the background on
        // layer 0, the foreground above it on layer 1.
        if (draw->layers & 0x01)
            FrameContentAddModels(hdr->frameId, 1, &p->m_backgroundModel, 0);
        if (draw->layers & 0x02)
            FrameContentAddModels(hdr->frameId, 1, &p->m_foregroundModel, 1);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// ---- Stat bar ----

uint32_t UiCtlProgressSelectFill(uint32_t skin, uint32_t colorId) {
    ASSERT_MSG(skin <= UI_CTL_PROGRESS_STAT_SKINS, "skin <= UI_CTL_PROGRESS_STAT_SKINS");
    ASSERT_MSG(colorId <= UI_CTL_PROGRESS_COLOR_IDS, "colorId <= COLOR_IDS");
    if (colorId != UI_CTL_PROGRESS_COLOR_IDS) {
        if (skin != UI_CTL_PROGRESS_STAT_SKIN_HEALTH)
            return UI_CTL_PROGRESS_FILL_SOURCE_INDICES;
        ASSERT_MSG(colorId < UI_CTL_PROGRESS_FILL_TEAM_HEALTH_TERM - UI_CTL_PROGRESS_FILL_TEAM_HEALTH_FIRST,
                   "m_teamColorId < (FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - "
                   "FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST)");
        // The team fills follow the ten art fills: colour id 3 gives fill 13, which class init
        // tints for team 3, and colour id 0 gives fill 10, tinted for team 7.
        return UI_CTL_PROGRESS_FILL_TEAM_HEALTH_FIRST + colorId;
    }
    if (skin <= 6)
        return skin;
    if (skin == 7)
        return 8;
    if (skin == 8)
        return 9;
    return UI_CTL_PROGRESS_FILL_SOURCE_INDICES;
}

int UiCtlProgressStatProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlProgressBase(param);
        break;
    case FRAME_MSG_CLASS_INIT: {
        for (uint32_t i = 0; i < 10; ++i)
            IUiCtlProgressSourceFromArt(&s_statFill[i], STAT_ART_FILL[i], 7, 0, {16, 16}, 5, 4,
                                        true);
        // A copy of its own per team, so the texture must allow modification.
        HGrTexture base = GrTextureCreateFromFile(UiCtlProgressArtPath(STAT_ART_TEAM).text,
                                                  GR_TEXTURE_ENABLE_MODIFICATION);
        for (uint32_t i = UI_CTL_PROGRESS_FILL_TEAM_HEALTH_FIRST;
             i < UI_CTL_PROGRESS_FILL_TEAM_HEALTH_TERM; ++i) {
            // Fill 10 takes team 7: team ids run 1..7.
            uint32_t team = i == UI_CTL_PROGRESS_FILL_TEAM_HEALTH_FIRST
                                ? 7
                                : i - UI_CTL_PROGRESS_FILL_TEAM_HEALTH_FIRST;
            const ConstColorShift* shift = ConstColorGetTeamShift(team);
            // Adjusting changes the texture itself, so each team works on a duplicate and the base
            // stays as loaded for the next one.
            HGrTexture copy = GrTextureDuplicate(base);
            GrTextureAdjust(copy, shift->brightness, shift->contrast, shift->hue, shift->saturation,
                            shift->lightness);
            IUiCtlProgressSourceFromTexture(&s_statFill[i], copy, 7, 0x12, {16, 16}, 5, 4, true);
            // The source now holds a material made from the copy; the local handle is no longer
            // needed.
            HandleClose(copy);
        }
        HandleClose(base);
        IUiCtlProgressArrowsAddRef();
        break;
    }
    case FRAME_MSG_CLASS_SHUTDOWN:
        for (UiCtlProgressFillSource& source : s_statFill)
            IUiCtlProgressSourceClose(&source);
        IUiCtlProgressArrowsRelease();
        break;
    case FRAME_MSG_CREATE:
        IUiCtlProgressCreate<UiCtlProgressStat>(hdr);
        break;
    case FRAME_MSG_DESTROY:
        IUiCtlProgressDestroy<UiCtlProgressStat>(hdr);
        break;
    case FRAME_MSG_GET_INSETS:
        ASSERT_MSG(result, "clientBorder");
        // The large style does not set insets here and leaves the answer to the base procedure.
        if (hdr->style & UI_CTL_PROGRESS_STAT_STYLE_LARGE)
            break;
        *static_cast<FrameInsets*>(result) = {2, 2, 2, 2};
        return 0;
    case FRAME_MSG_MEASURE: {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        *msg->desired = {msg->availWidth, FrameGetFontHeight(hdr->frameId) + 2};
        return 0;
    }
    case FRAME_MSG_UPDATE: {
        auto p = IUiCtlProgressObject<UiCtlProgressStat>(hdr);
        p->fadeTime -= static_cast<const FrameUpdateMsg*>(param)->elapsed;
        // When the time runs out, both fill layers are cleared, and the next draw closes the
        // outgoing model since fadeTime is 0.
        if (p->fadeTime <= 0) {
            p->fadeTime = 0;
            p->previousFill = UI_CTL_PROGRESS_FILL_SOURCE_INDICES;
            FrameUnsubscribe(hdr->frameId, FRAME_MSG_UPDATE);
            FrameContentClearLayers(hdr->frameId, PROGRESS_LAYERS_FILLS);
        } else if (p->fadingModel) {
            GrModelSetAlpha(p->fadingModel,
                            IUiCtlProgressAlpha(1 - UiCtlProgressSmoothStep(p->fadeTime, STAT_FADE)));
        }
        break;
    }
    case UI_CTL_PROGRESS_STAT_MSG_SKIN:
    case UI_CTL_PROGRESS_STAT_MSG_COLOR_ID: {
        auto p = IUiCtlProgressObject<UiCtlProgressStat>(hdr);
        uint32_t value = uint32_t(word);
        if (hdr->msgId == UI_CTL_PROGRESS_STAT_MSG_SKIN) {
            ASSERT_MSG(value <= UI_CTL_PROGRESS_STAT_SKINS, "skin <= UI_CTL_PROGRESS_STAT_SKINS");
            p->skin = value;
        } else {
            ASSERT_MSG(value <= UI_CTL_PROGRESS_COLOR_IDS, "colorId <= COLOR_IDS");
            p->colorId = value;
        }
        // Skin and colour id decide the fill together, so either change goes through the same
        // selection. Setting both in turn can pass through an intermediate fill.
        IUiCtlProgressStatSelect(hdr, p);
        return 0;
    }
    case UI_CTL_PROGRESS_STAT_MSG_MARKER:
        IUiCtlProgressObject<UiCtlProgressStat>(hdr)->marker = uint32_t(word);
        // Just layer 5 is rebuilt, as the marker does not affect the current fill.
        FrameContentClearLayers(hdr->frameId, 0x20);
        return 0;
    case UI_CTL_PROGRESS_STAT_MSG_ARROWS:
        IUiCtlProgressObject<UiCtlProgressStat>(hdr)->arrows = int32_t(uint32_t(word));
        FrameContentClearLayers(hdr->frameId, 0x100);
        return 0;
    case UI_CTL_PROGRESS_STAT_MSG_SET_FLAG:
    case UI_CTL_PROGRESS_STAT_MSG_CLEAR_FLAG: {
        auto p = IUiCtlProgressObject<UiCtlProgressStat>(hdr);
        // Other bits are dropped, because the two flags index a table of four overlays.
        uint32_t bits = uint32_t(word) & 3;
        uint32_t flags = hdr->msgId == UI_CTL_PROGRESS_STAT_MSG_SET_FLAG ? p->flags | bits
                                                                         : p->flags & ~bits;
        if (flags != p->flags) {
            p->flags = flags;
            FrameContentClearLayers(hdr->frameId, 0x200);
        }
        return 0;
    }
    case CTL_PROGRESS_MSG_INVALIDATE: {
        // Bit 0x01 redraws the current fill alone and bit 0x02 both fill layers; the marker's
        // place depends on the range but not on the current value. Text sits on layer 8 in this
        // bar, hence 0x100 and not the 0x40 of the action bar.
        uint32_t layers = (word & 0x01 ? 0x10 : 0) | (word & 0x02 ? PROGRESS_LAYERS_FILLS : 0) |
                          (word & 0x04 ? 0x100 : 0);
        if (layers)
            FrameContentClearLayers(hdr->frameId, layers);
        return 0;
    }
    case CTL_PROGRESS_MSG_DRAW_BAR:
        IUiCtlProgressStatDraw(hdr, IUiCtlProgressObject<UiCtlProgressStat>(hdr),
                               *static_cast<const CtlProgressDrawMsg*>(param));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
