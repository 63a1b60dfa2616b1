// Content layers: repaint of invalid layers, the coordinate frames the models are bound
// to, opacity and fades, the blinking focus layer and modal backdrops.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameModel.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"

#include <new>

namespace {

// Contents waiting for a repaint; IContentRepaintAll empties it.
TList<CFrameContent> s_contentInvalid(LinkOffset<CFrameContent>(&CFrameContent::m_invalidLink));
TList<CFrameContent> s_contentFades(LinkOffset<CFrameContent>(&CFrameContent::m_fadeLink));
// Contents whose fade ended with FRAME_FADE_DESTROY; their frames go in the next update.
TList<CFrameContent> s_contentDestroy(LinkOffset<CFrameContent>(&CFrameContent::m_destroyLink));
// Only backdrops still fading in. A finished one leaves the list but keeps its model.
TList<FrameBackdrop> s_contentBackdrops(LinkOffset<FrameBackdrop>(&FrameBackdrop::link));
// The layers being repainted now.
uint32_t s_layerInvalid;
// One timer and one phase are enough, since a single content blinks at a time.
float s_contentBlinkTimer;
bool s_contentBlinkVisible = true;
// The content with the key focus, or null.
CFrameContent* s_contentBlinking;
// Shared by every backdrop; lives from the first backdrop to the last.
HGrMaterial s_contentBackdropMaterial;
uint32_t s_contentBackdropCount;

// While the device may still draw the queued models, released ones wait here.
bool s_contentHoldReleases;
// Handles whose closing was put off; FrameContentHoldReleases(false) closes them.
TArray<HGrModel> s_contentHeld;

constexpr uint32_t CONTENT_ALL_LAYERS = ~0u;
constexpr float CONTENT_BLINK_SECONDS = 0.5f;
// The factor 4 in IContentBackdropAlpha is the inverse of this and has to change with it.
constexpr float CONTENT_BACKDROP_SECONDS = 0.25f;

// Rounds to the nearest step and clamps to 0..255: 0.5 gives 128. Opacities below about 0.002 give
// 0, which IContentApply treats as transparent.
uint32_t IContentAlpha(float opacity) {
    float alpha = opacity * 255.0f + 0.5f;
    return alpha <= 0 ? 0 : alpha >= 255 ? 255 : uint32_t(alpha);
}

void IContentClose(HGrModel model) {
    if (s_contentHoldReleases)
        s_contentHeld.Add(model);
    else
        HandleClose(model);
}

bool IContentIsVisible(Frame* frame) {
    for (; frame; frame = frame->relation.GetParent()) {
        if (frame->state.Test(FRAME_STATE_INVISIBLE))
            return false;
    }
    return true;
}

void IContentReleaseLayer(CFrameContent& content, uint32_t layer) {
    TArray<HGrModel>& models = content.m_layers[layer];
    if (!models.Count())
        return;
    // The render cache may still name them.
    FrameCacheInvalidateContent();
    // The invalidation above uncaches these models, so it must come before their handles are
    // closed.
    for (HGrModel model : models)
        IContentClose(model);
    models.Shrink(0);
}

void IContentReleaseLayers(CFrameContent& content, uint32_t mask) {
    for (uint32_t layer = 0; layer < content.m_layerCount; ++layer) {
        if (mask & (1u << layer))
            IContentReleaseLayer(content, layer);
    }
}

// A layer that was never painted has no models and is passed over.
void IContentSetLayerVisible(CFrameContent& content, uint32_t layer, bool visible) {
    if (layer >= content.m_layerCount)
        return;
    for (HGrModel model : content.m_layers[layer])
        GrModelSetVisible(model, visible ? 1 : 0);
}

// Binds the layers of mask to the frame's outer and client coordinate frames.
void IContentBind(Frame* frame, uint32_t mask) {
    CFrameContent& content = frame->content;
    TArray<HGrModel> models;
    // Outer layers first, client layers second. The transforms are set once per pass and then
    // given to all its models in one call. Moving a frame needs only this, no repaint.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        uint32_t passMask = mask & (pass ? FRAME_LAYERS_CLIENT : FRAME_LAYERS_OUTER);
        models.Shrink(0);
        for (uint32_t layer = 0; layer < content.m_layerCount; ++layer) {
            if (passMask & (1u << layer))
                models.Add(content.m_layers[layer].Ptr(), content.m_layers[layer].Count());
        }
        if (!models.Count())
            continue;
        if (pass)
            FrameRectSetClientTransforms(frame);
        else
            FrameRectSetFrameTransforms(frame);
        GrModelSetFrustumList(models.Count(), models.Ptr());
    }
}

// Eases out from 0 to an opacity of 0.2, returned as an alpha: 0 at the start, 38 at 0.125 s, 51
// from 0.25 s on.
float IContentBackdropAlpha(float elapsed) {
    float c = (CONTENT_BACKDROP_SECONDS - elapsed) * 4.0f;
    if (c < 0)
        c = 0;
    return float(IContentAlpha(0.2f - 0.2f * c * c));
}

// Covers the client area of the root, not just that of the modal frame. The caller must have
// dropped the render cache first, as the old model is closed here.
void IContentNewBackdropModel(FrameBackdrop* backdrop) {
    Frame* root = FrameGetRoot();
    HGrModel old = backdrop->model;
    backdrop->model = nullptr;
    if (old)
        IContentClose(old);
    const Rect2f& client = root->rect.m_client;
    Rect2f rect{0, 0, client.x1 - client.x0, client.y1 - client.y0};
    HGrModel model = FrameModelCreateQuad(rect, {0, 0}, {1, 1}, s_contentBackdropMaterial);
    ASSERT_MSG(model, "model");
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    FrameRectSetClientTransforms(root);
    GrModelSetFrustumList(1, &model);
    // Taken from the elapsed time, so a repaint during the fade does not start it over.
    GrModelSetAlpha(model, uint32_t(IContentBackdropAlpha(backdrop->elapsed)));
    backdrop->model = model;
}

// Does nothing without a backdrop. The last one to go also closes the shared material, which
// OnClassesPushed creates again when needed.
void IContentReleaseBackdrop(CFrameContent& content) {
    FrameBackdrop* backdrop = content.m_backdrop;
    if (!backdrop)
        return;
    content.m_backdrop = nullptr;
    if (backdrop->model) {
        FrameCacheInvalidateContent();
        IContentClose(backdrop->model);
    }
    // The object was placed into MemAlloc memory, so it is destroyed and freed in two steps.
    backdrop->~FrameBackdrop();
    MemFree(backdrop);
    ASSERT(s_contentBackdropCount);
    if (!--s_contentBackdropCount) {
        HGrMaterial material = s_contentBackdropMaterial;
        s_contentBackdropMaterial = nullptr;
        HandleClose(material);
    }
}

// Applies the effective opacity to the frame and its children (popups and overlays
// keep their own); false when the frame died in its opacity message.
bool IContentApply(Frame* frame, float opacity) {
    // Handlers called below may destroy the frame; after each of them only the id can tell whether
    // the pointer still holds.
    FrameId frameId = frame->msg.m_id;
    uint32_t alpha = IContentAlpha(opacity);
    // The state is touched only when it disagrees with the new alpha, not at every step of a fade.
    if (bool(frame->state.Test(FRAME_STATE_TRANSPARENT)) != (alpha == 0)) {
        // A key focus made transparent is dropped, and its handler may destroy the frame.
        frame->state.Set(frame, 0, 0, FRAME_STATE_TRANSPARENT);
        if (!CFrameMsg::Validate(frameId))
            return false;
    }
    // Such a frame handles its opacity itself: it gets the message and its models keep their
    // alpha. FrameContentAppend follows the same rule.
    if (frame->state.Test(FRAME_STATE_OPACITY_NOTIFY)) {
        FrameOpacityMsg msg{opacity};
        FrameMsgSendToClasses(frame, FRAME_MSG_OPACITY, &msg, nullptr);
        if (!CFrameMsg::Validate(frameId))
            return false;
    } else {
        CFrameContent& content = frame->content;
        for (uint32_t layer = 0; layer < content.m_layerCount; ++layer) {
            for (HGrModel model : content.m_layers[layer])
                GrModelSetAlpha(model, alpha);
        }
    }
    // Ids are collected first, since a handler may add or remove children during the loop.
    TArray<FrameId> children;
    for (Frame* child = FrameFirstChild(frame); child; child = FrameNextChild(child)) {
        if (!(child->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
            children.Add(child->msg.m_id);
    }
    for (FrameId childId : children) {
        if (!CFrameMsg::Validate(frameId))
            return false;
        if (!CFrameMsg::Validate(childId))
            continue;
        Frame* child = FrameFromId(childId);
        // The opacity passed down is already the product of the ancestors: 0.5 here and 0.5 in the
        // child give 0.25, alpha 64. A dead child does not stop its siblings.
        IContentApply(child, child->content.m_opacity * opacity);
    }
    return CFrameMsg::Validate(frameId);
}

void IContentApplyEffective(Frame* frame) {
    IContentApply(frame, FrameContentGetOpacity(frame));
}

// The time at which a fade of this length would pass the current opacity, so that it goes on
// without a jump. From 0 to 1 in 2 s with the opacity at 0.25 gives 0.5 s. An opacity lying before
// the source gives a negative time, which lengthens the fade. Equal ends or no duration give the
// full time, so the next step ends it.
float IContentFadeElapsed(const CFrameContent& content, float seconds) {
    if (seconds > 0 && content.m_fadeTarget != content.m_fadeSource)
        return seconds * (content.m_opacity - content.m_fadeSource) / (content.m_fadeTarget - content.m_fadeSource);
    return seconds;
}

// Replaces the models of the invalid layers: old ones are released, the frame's classes add new
// ones through their messages, then these are bound to the coordinate frames.
void IContentRepaint(CFrameContent& content) {
    Frame* frame = content.m_frame;
    const Rect2f& client = frame->rect.m_client;
    // A hidden frame or one without a client area gives up all its models. Its invalid bits stay
    // set and are merged into the next invalidation.
    if (!IContentIsVisible(frame) || !(client.x1 > client.x0) || !(client.y1 > client.y0)) {
        IContentReleaseLayers(content, CONTENT_ALL_LAYERS);
        if (content.m_backdrop && content.m_backdrop->model) {
            FrameCacheInvalidateContent();
            IContentClose(content.m_backdrop->model);
            content.m_backdrop->model = nullptr;
        }
        return;
    }
    IContentReleaseLayers(content, content.m_invalid);
    FrameId frameId = frame->msg.m_id;
    uint32_t layers = content.m_invalid;
    s_layerInvalid = layers;
    // Cleared before the messages go out, so that bits set by a handler are seen as new ones.
    content.m_invalid = 0;
    const Rect2f& fr = frame->rect.m_frame;
    // Client rectangle relative to the frame's corner: a frame at x 100 with its client from 110
    // to 190 gives 10 to 90.
    Rect2f clientRel{client.x0 - fr.x0, client.y0 - fr.y0, client.x1 - fr.x0, client.y1 - fr.y0};
    // Only an invalid layer 0 brings the backdrop and FRAME_MSG_PAINT. FRAME_MSG_PAINT_DONE
    // follows for any mask and carries it.
    if (layers & 1) {
        if (content.m_backdrop) {
            FrameCacheInvalidateContent();
            IContentNewBackdropModel(content.m_backdrop);
        }
        FramePaintMsg paint{0, 0, clientRel, 0, nullptr};
        FrameMsgSendToClasses(frame, FRAME_MSG_PAINT, &paint, nullptr);
        if (!CFrameMsg::Validate(frameId)) {
            s_layerInvalid = 0;
            return;
        }
    }
    float width = fr.x1 - fr.x0, height = fr.y1 - fr.y0;
    FramePaintDoneMsg done{layers, width, height, {0, 0, width, height}, clientRel};
    FrameMsgSendToClasses(frame, FRAME_MSG_PAINT_DONE, &done, nullptr);
    if (CFrameMsg::Validate(frameId)) {
        // Only now are the new models in their layers.
        IContentBind(frame, layers);
        // A handler invalidated the frame it was painting, so it is in the list again and will be
        // repainted.
        if (frame->content.m_invalid)
            LogMsg(LOG_PERF, "Frame: Cyclical model invalidation detected (layers:%u)", frame->content.m_invalid);
    }
    // From here on FrameContentAppend accepts no models until the next repaint.
    s_layerInvalid = 0;
}

// Repaints until the list is empty; a content caught repainting itself goes on at most
// FRAME_CONTENT_REPEATS times a turn and waits for the next turn after that.
void IContentRepaintAll() {
    // Uses the same link as s_contentInvalid. A content waiting here counts as linked, so
    // invalidating it again only adds bits and does not bring it back this turn.
    TList<CFrameContent> deferred(LinkOffset<CFrameContent>(&CFrameContent::m_invalidLink));
    // The pointers are only compared, never followed, as a content may be gone by then.
    TArray<CFrameContent*> seen;
    TArray<uint32_t> repeats;
    while (CFrameContent* content = s_contentInvalid.Head()) {
        s_contentInvalid.Unlink(content);
        uint32_t index = 0;
        while (index < seen.Count() && seen[index] != content)
            ++index;
        if (index == seen.Count()) {
            seen.Add(content);
            // The first repaint is not counted, so a content is repainted at most
            // FRAME_CONTENT_REPEATS + 1 times a turn.
            repeats.Add(0);
        } else if (++repeats[index] > FRAME_CONTENT_REPEATS) {
            deferred.LinkTail(content);
            continue;
        }
        IContentRepaint(*content);
    }
    while (CFrameContent* content = deferred.Head())
        s_contentInvalid.LinkTail(content);
}

void IContentDestroyEnded() {
    // Takes the head anew each time, since destroying a frame may take others out of the list.
    while (CFrameContent* content = s_contentDestroy.Head()) {
        s_contentDestroy.Unlink(content);
        FrameDestroyObject(content->m_frame);
    }
}

// Flips the focus layer once more than half a second has added up. The rest is dropped, so a long
// step causes one flip, not several.
void IContentBlink(float dt) {
    s_contentBlinkTimer += dt;
    if (s_contentBlinkTimer <= CONTENT_BLINK_SECONDS)
        return;
    s_contentBlinkVisible = !s_contentBlinkVisible;
    if (s_contentBlinking)
        IContentSetLayerVisible(*s_contentBlinking, FRAME_LAYER_FOCUS, s_contentBlinkVisible);
    s_contentBlinkTimer = 0;
}

void IContentAdvanceFades(float dt) {
    // Ids again: the opacity handlers may destroy any frame in the list or start other fades.
    TArray<FrameId> fading;
    for (CFrameContent* c = s_contentFades.Head(); c; c = s_contentFades.Next(c))
        fading.Add(c->m_frame->msg.m_id);
    for (FrameId frameId : fading) {
        if (!CFrameMsg::Validate(frameId))
            continue;
        Frame* frame = FrameFromId(frameId);
        CFrameContent& content = frame->content;
        if (!content.m_fadeLink.IsLinked())
            continue;
        content.m_fadeElapsed += dt;
        // Written so that a duration of zero ends at the first step, before anything is divided by
        // it.
        bool ended = !(content.m_fadeElapsed < content.m_fadeDuration);
        if (ended) {
            // The exact target, free of rounding in the interpolation.
            content.m_opacity = content.m_fadeTarget;
        } else {
            float t = content.m_fadeElapsed / content.m_fadeDuration;
            content.m_opacity = content.m_fadeSource + (t < 1 ? t : 1) * (content.m_fadeTarget - content.m_fadeSource);
        }
        IContentApplyEffective(frame);
        if (!ended || !CFrameMsg::Validate(frameId))
            continue;
        s_contentFades.Unlink(&content);
        // Not destroyed here: FrameContentOnUpdate destroys before it advances fades, so the frame
        // lasts until the next update.
        if (content.m_fadeFlags & FRAME_FADE_DESTROY)
            s_contentDestroy.LinkTail(&content);
    }
}

void IContentAdvanceBackdrops(float dt) {
    for (FrameBackdrop* backdrop = s_contentBackdrops.Head(); backdrop;) {
        // Fetched first, because unlinking below would lose the way to the next one.
        FrameBackdrop* next = s_contentBackdrops.Next(backdrop);
        backdrop->elapsed += dt;
        if (backdrop->model)
            GrModelSetAlpha(backdrop->model, uint32_t(IContentBackdropAlpha(backdrop->elapsed)));
        if (backdrop->elapsed >= CONTENT_BACKDROP_SECONDS)
            s_contentBackdrops.Unlink(backdrop);
        backdrop = next;
    }
}

} // namespace

// Linked at once, so the next update visits the new content without an explicit invalidation.
CFrameContent::CFrameContent(Frame* frame) : m_frame(frame) {
    s_contentInvalid.LinkTail(this);
}

CFrameContent::~CFrameContent() {
    IContentReleaseLayers(*this, CONTENT_ALL_LAYERS);
    IContentReleaseBackdrop(*this);
    // The blink timer would otherwise reach a destroyed content.
    if (s_contentBlinking == this)
        s_contentBlinking = nullptr;
}

// Only modal frames get a backdrop, and only one however often this is called. Its model is made
// later, when layer 0 is repainted.
void CFrameContent::OnClassesPushed(Frame* frame) {
    if (!(frame->style & FRAME_STYLE_MODAL) || m_backdrop)
        return;
    // The count before the increment is tested: the first backdrop creates the material that the
    // rest share.
    if (!s_contentBackdropCount++) {
        HGrTexture texture = GrTextureCreateColorEx(0xFF000000, 0);
        uint32_t texOp = 7, layerFlags = 18;
        s_contentBackdropMaterial = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, 0x3E0, 10);
        HandleClose(texture);
    }
    m_backdrop = new (MemAlloc(sizeof(FrameBackdrop))) FrameBackdrop;
    s_contentBackdrops.LinkTail(m_backdrop);
}

void CFrameContent::OnStateChange(Frame* frame, uint32_t newState, uint32_t changed) {
    if (changed & FRAME_STATE_KEY_FOCUS) {
        bool focused = newState & FRAME_STATE_KEY_FOCUS;
        IContentSetLayerVisible(*this, FRAME_LAYER_FOCUS, focused);
        // The focus layer starts a full visible period whenever the focus comes or goes.
        s_contentBlinkTimer = 0;
        s_contentBlinkVisible = true;
        // Losing the focus clears the pointer only if it is still ours; another content may
        // already have taken it.
        if (focused)
            s_contentBlinking = this;
        else if (s_contentBlinking == this)
            s_contentBlinking = nullptr;
    }
    // Descendants are shown and hidden along with the frame, so their layers are repainted, or
    // released, as well.
    if (CFrameState::VisibilityFlipped(newState, changed))
        FrameContentInvalidateTree(frame);
}

void CFrameContent::OnFrameMoved(Frame* frame) {
    FrameContentInvalidate(frame, FRAME_CONTENT_FRAME_POS, 0);
}
void CFrameContent::OnFrameResized(Frame* frame) {
    FrameContentInvalidate(frame, FRAME_CONTENT_FRAME_SIZE, 0);
}
void CFrameContent::OnClientMoved(Frame* frame) {
    FrameContentInvalidate(frame, FRAME_CONTENT_CLIENT_POS, 0);
}
void CFrameContent::OnClientResized(Frame* frame) {
    FrameContentInvalidate(frame, FRAME_CONTENT_CLIENT_SIZE, 0);
}

// Adds models to a layer, allowed only while that layer is being repainted. With adopt the content
// takes over the caller's handles; otherwise it keeps duplicates and the caller still has to close
// its own.
void FrameContentAppend(Frame* frame, uint32_t count, const HGrModel* models, uint32_t layer, bool adopt) {
    ASSERT_MSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    FrameCacheInvalidateContent();
    ASSERT_MSG(count, "modelCount");
    ASSERT_MSG(models, "models");
    ASSERT_MSG(s_layerInvalid & 1 << layer, "s_layerInvalid & 1 << layer");
    CFrameContent& content = frame->content;
    // One more than the highest layer used: adding to layer 4 first makes it 5, with layers 0 to 3
    // empty.
    if (content.m_layerCount <= layer)
        content.m_layerCount = layer + 1;
    TArray<HGrModel>& target = content.m_layers[layer];
    bool ownAlpha = frame->state.Test(FRAME_STATE_OPACITY_NOTIFY);
    // New models start at the opacity in force, also in the middle of a fade.
    uint32_t alpha = ownAlpha ? 255 : IContentAlpha(FrameContentGetOpacity(frame));
    for (uint32_t i = 0; i < count; ++i) {
        HGrModel model = adopt ? models[i] : HandleDuplicate(models[i]);
        target.Add(model);
        if (alpha != 255)
            GrModelSetAlpha(model, alpha);
    }
    // Focus models painted without the focus, or in the dark half of a blink, must start hidden.
    if (layer == FRAME_LAYER_FOCUS && !(s_contentBlinking == &content && s_contentBlinkVisible))
        IContentSetLayerVisible(content, FRAME_LAYER_FOCUS, false);
}

void FrameContentAddQuad(Frame* frame, const Rect2f& rect, HGrMaterial material, const Coord2f& texPos,
                         const Coord2f& texEnd, uint32_t layer, HGrModel* modelOut) {
    HGrModel model = FrameModelCreateQuad(FrameSnapRect(rect), texPos, texEnd, material);
    ASSERT_MSG(model, "model");
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    // Without modelOut the content adopts the only handle. With it the content takes a duplicate,
    // and the caller receives the original and must close it.
    FrameContentAppend(frame, 1, &model, layer, !modelOut);
    if (modelOut)
        *modelOut = model;
}

// Adds the models of one layer to buffer. The result is 0 only when the frame has nothing at this
// layer or above; an empty layer below the count still gives 1, so the cache goes on to the next.
uint32_t FrameContentGather(Frame* frame, uint32_t layer, TArray<HGrModel>* buffer) {
    ASSERT_MSG(buffer, "buffer");
    CFrameContent& content = frame->content;
    // The backdrop is drawn also when the frame itself has no models.
    bool backdrop = !layer && content.m_backdrop && content.m_backdrop->model;
    if (backdrop)
        buffer->Add(content.m_backdrop->model);
    if (layer >= content.m_layerCount)
        return backdrop ? 1 : 0;
    buffer->Add(content.m_layers[layer].Ptr(), content.m_layers[layer].Count());
    return 1;
}

void FrameContentInvalidate(Frame* frame, uint32_t element, uint32_t mask) {
    switch (element) {
    case FRAME_CONTENT_FRAME_SIZE:
    case FRAME_CONTENT_CLIENT_SIZE:
        FrameContentInvalidateLayers(frame, CONTENT_ALL_LAYERS);
        break;
    case FRAME_CONTENT_FRAME_POS:
    case FRAME_CONTENT_CLIENT_POS:
        // A move leaves the models as they are; only their coordinate frames are set again. The
        // mask argument is not used here.
        IContentBind(frame, CONTENT_ALL_LAYERS);
        break;
    case FRAME_CONTENT_LAYERS_MASK:
        FrameContentInvalidateLayers(frame, mask);
        break;
    default:
        ASSERT_NO_VALID_CASE(element);
    }
}

void FrameContentInvalidateLayers(Frame* frame, uint32_t mask) {
    ASSERT_MSG(mask, "layerFlags");
    CFrameContent& content = frame->content;
    // Requests add up until the repaint takes them all at once. The content was unlinked before
    // its repaint, so a request made during it links it again.
    content.m_invalid |= mask;
    if (!content.m_invalidLink.IsLinked())
        s_contentInvalid.LinkTail(&content);
}

void FrameContentInvalidateTree(Frame* frame) {
    FrameContentInvalidateLayers(frame, CONTENT_ALL_LAYERS);
    for (Frame* child = FrameFirstChild(frame); child; child = FrameNextChild(child))
        FrameContentInvalidateTree(child);
}

// Starts a fade or replaces the running one. Without FRAME_FADE_FROM_SOURCE it picks up at the
// current opacity and takes only the matching part of the time. Models and children change with
// the next update.
void FrameContentFade(Frame* frame, float source, float target, float seconds, uint32_t flags) {
    ASSERT_MSG(seconds >= 0.0f, "seconds >= 0.0f");
    ASSERT_MSG(source >= 0.0f, "sourceOpacity >= 0.0f");
    ASSERT_MSG(source <= 1.0f, "sourceOpacity <= 1.0f");
    ASSERT_MSG(target >= 0.0f, "targetOpacity >= 0.0f");
    ASSERT_MSG(target <= 1.0f, "targetOpacity <= 1.0f");
    CFrameContent& content = frame->content;
    if (flags & FRAME_FADE_FROM_SOURCE)
        content.m_opacity = source;
    content.m_fadeDuration = seconds;
    content.m_fadeFlags = flags;
    content.m_fadeSource = source;
    content.m_fadeTarget = target;
    // Needs the opacity, source and target set above.
    content.m_fadeElapsed = IContentFadeElapsed(content, seconds);
    s_contentFades.LinkTail(&content);
}

// A running fade is not stopped but moved to the point that matches the new opacity, and goes on
// from there.
void FrameContentSetOpacity(Frame* frame, float opacity) {
    ASSERT_MSG(opacity >= 0.0f, "opacity >= 0.0f");
    ASSERT_MSG(opacity <= 1.0f, "opacity <= 1.0f");
    CFrameContent& content = frame->content;
    if (content.m_opacity == opacity)
        return;
    content.m_opacity = opacity;
    if (content.m_fadeLink.IsLinked())
        content.m_fadeElapsed = IContentFadeElapsed(content, content.m_fadeDuration);
    IContentApplyEffective(frame);
}

// The product of the opacities from the frame up to the nearest popup or overlay, which is
// included: it does not fade with its parents.
float FrameContentGetOpacity(Frame* frame) {
    float opacity = 1;
    for (; frame; frame = frame->relation.GetParent()) {
        opacity *= frame->content.m_opacity;
        if (frame->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            break;
    }
    return opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
}

// Repaints come first, so that fades and backdrops work on the current models. Fades come after
// the destruction step, which gives a frame that faded out one more update.
void FrameContentOnUpdate(float dt) {
    IContentRepaintAll();
    IContentDestroyEnded();
    IContentBlink(dt);
    IContentAdvanceFades(dt);
    IContentAdvanceBackdrops(dt);
}

// Turning the hold off closes what was collected; turning it on only diverts later releases.
void FrameContentHoldReleases(bool hold) {
    s_contentHoldReleases = hold;
    if (hold)
        return;
    for (HGrModel model : s_contentHeld)
        HandleClose(model);
    s_contentHeld.Clear();
}

// The mask of layers in the current repaint, 0 outside of one.
uint32_t FrameContentGetRepainting() {
    return s_layerInvalid;
}

namespace {

// One colour per content layer, indexed by the layer of the paint message.
const uint32_t s_layerColor[FRAME_CONTENT_LAYERS] = {
    0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
    0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000,
};

} // namespace

// A message procedure that fills the painted rectangle with the colour of its layer and leaves
// other messages to FrameDefProc. It must run within a repaint of that layer, as
// FrameContentAppend asserts.
int FrameLayerColorProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId != FRAME_MSG_PAINT)
        return FrameDefProc(hdr, param, result);
    const FramePaintMsg& add = *static_cast<const FramePaintMsg*>(param);
    ASSERT_MSG(add.layer < sizeof(s_layerColor) / sizeof(s_layerColor[0]), "add.layer < arrsize(s_layerColor)");
    HGrMaterial material = GrMaterialCreateColorEx(s_layerColor[add.layer], 0x3E0, 0);
    FrameContentAddQuad(FrameFromId(hdr->frameId), add.rect, material, {0, 0}, {1, 1}, add.layer, add.modelOut);
    // Gives up only the handle created above, once the quad has been made from it.
    HandleClose(material);
    return 0;
}
