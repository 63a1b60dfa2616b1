// A frame's content part: its layers of models, their invalidation and repaint, the
// frame's opacity and fades, the blinking focus layer and the dimmed backdrop of modal
// frames. For the frame system's own modules; classes add models through the frame API.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

struct FrameBackdrop {
    float elapsed = 0;
    HGrModel model = nullptr;
    TLink<FrameBackdrop> link; // in the fading list until fully in
};

// Elements of FrameContentInvalidate.
enum : uint32_t {
    FRAME_CONTENT_FRAME_SIZE = 0,
    FRAME_CONTENT_FRAME_POS = 1,
    FRAME_CONTENT_CLIENT_SIZE = 2,
    FRAME_CONTENT_CLIENT_POS = 3,
    FRAME_CONTENT_LAYERS_MASK = 4,
};

// Repaints caught in their own invalidation are capped per update turn.
constexpr uint32_t FRAME_CONTENT_REPEATS = 8;

class CFrameContent {
public:
    // Wholly invalid, queued for the next repaint.
    explicit CFrameContent(Frame* frame);
    // Releases the layers' models and the backdrop, leaves every list.
    ~CFrameContent();
    CFrameContent(const CFrameContent&) = delete;
    CFrameContent& operator=(const CFrameContent&) = delete;

    void OnClassesPushed(Frame* frame);
    void OnStateChange(Frame* frame, uint32_t newState, uint32_t changed);
    // The layout tells the content what moved or changed size.
    void OnFrameMoved(Frame* frame);
    void OnFrameResized(Frame* frame);
    void OnClientMoved(Frame* frame);
    void OnClientResized(Frame* frame);

    Frame* m_frame;
    float m_fadeDuration = 0;
    float m_fadeElapsed = 0;
    uint32_t m_fadeFlags = 0;
    float m_fadeSource = 0;
    float m_fadeTarget = 0;
    uint32_t m_invalid = ~0u;
    FrameBackdrop* m_backdrop = nullptr;
    uint32_t m_layerCount = 0; // records: up to the highest layer that ever had models
    TArray<HGrModel> m_layers[FRAME_CONTENT_LAYERS];
    float m_opacity = 1;
    TLink<CFrameContent> m_fadeLink;
    TLink<CFrameContent> m_invalidLink;
    TLink<CFrameContent> m_destroyLink;
};

// Appends models to a layer that is being repainted; adopt: the layer takes over the
// caller's handles, else it takes references of its own.
void FrameContentAppend(Frame* frame, uint32_t count, const HGrModel* models, uint32_t layer, bool adopt);
// A quad over the rectangle (snapped out to the pixel grid) in the material, added to the
// layer; with modelOut the caller gets a reference of its own.
void FrameContentAddQuad(Frame* frame, const Rect2f& rect, HGrMaterial material, const Coord2f& texPos,
                         const Coord2f& texEnd, uint32_t layer, HGrModel* modelOut);
// 0 when the frame has no record for the layer; else appends the layer's models (the
// backdrop first for layer 0) and returns 1.
uint32_t FrameContentGather(Frame* frame, uint32_t layer, TArray<HGrModel>* buffer);
void FrameContentInvalidate(Frame* frame, uint32_t element, uint32_t mask);
void FrameContentInvalidateLayers(Frame* frame, uint32_t mask);
void FrameContentInvalidateTree(Frame* frame);
void FrameContentFade(Frame* frame, float source, float target, float seconds, uint32_t flags);
void FrameContentSetOpacity(Frame* frame, float opacity);
// The frame's opacity times its ancestors' up to the first popup or overlay.
float FrameContentGetOpacity(Frame* frame);
// The update step of the render turn: repaints, fade deaths, blink, fades, backdrops.
void FrameContentOnUpdate(float dt);
// From the draw of the render cache to the device's end of frame the models may be
// queued: a frame destroyed meanwhile (by a custom draw, say) has its models closed after.
void FrameContentHoldReleases(bool hold);
// The layers being repainted now (0 outside a repaint).
uint32_t FrameContentGetRepainting();
