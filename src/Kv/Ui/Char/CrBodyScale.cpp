/*
 * Runs the panel that sets a character's height with a slider placed from the creation model's
 * span. Each render message measures the model and moves the slider, marker and label when it has
 * shifted enough. Slider notifications write the height into the context, and the appearance
 * messages carry the context's value back to the slider. When the slider paints, it builds its
 * track model and passes the panel a reference by private message, and the panel then sways that
 * track's texture. The placement, visibility and track arithmetic stands in functions that need no
 * frame.
 */
#include "Kv/Ui/Char/CrBodyScale.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiPregame.h"

#include <cmath>
#include <new>

namespace {

constexpr int32_t CR_BODY_SCALE_LABEL_TEXT_STYLE = 8;
constexpr uint32_t CR_BODY_SCALE_LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t CR_BODY_SCALE_LABEL_FORMAT = 16;
// A share of the last bottom, not a distance: the model has to shift by more than a tenth of it.
constexpr float CR_BODY_SCALE_MOVE = 0.1f;
constexpr float CR_BODY_SCALE_FADED = 0.2f;
// Radians per second: one full sway takes 2 pi / 5.737337, about 1.1 seconds.
constexpr float CR_BODY_SCALE_SWAY_RATE = 5.737337f;
// In texture coordinates, so the track shifts by at most about 1.1 percent of the texture's width
// either way.
constexpr float CR_BODY_SCALE_SWAY_REACH = 0.011021f;
// 1/64, and the end below is 63/64, so the same narrow strip is left out at both edges.
constexpr float CR_BODY_SCALE_TRACK_V0 = 0.015625f;
constexpr float CR_BODY_SCALE_TRACK_V1 = 0.984375f;
// Equals 1 - 87/512, which leaves the last 87/512 of the texture for the 87 units right of the
// seam.
constexpr float CR_BODY_SCALE_TRACK_U_END = 0.8300781f;
constexpr uint32_t CR_BODY_SCALE_TEX_FLAGS = 48;
constexpr uint32_t CR_BODY_SCALE_TEX_OP = 7;
constexpr uint32_t CR_BODY_SCALE_MATERIAL_FLAGS = 0x3E0;
// Used both as the layer the track is added to and as the bit tested in the paint mask, 1 << 2 =
// 4.
constexpr uint32_t CR_BODY_SCALE_TRACK_LAYER = 2;
// The panel's art along the slider, stretched whole.
constexpr Coord2u CR_BODY_SCALE_PANEL_DIMS = {256, 64};
constexpr uint32_t CR_BODY_SCALE_ART_TEX_OP = 0;
constexpr uint32_t CR_BODY_SCALE_ART_LAYER_FLAGS = 0x180;
constexpr float CR_BODY_SCALE_MARKER_SIDE = 32.0f;
// Numbered right after the track message to keep the panel's two private messages apart.
constexpr uint32_t CR_BODY_SCALE_MSG_TEST_GET = CR_BODY_SCALE_MSG_TRACK + 1;

// While set, it replaces the playing of sounds; null plays them through the UI.
void (*s_crBodyScaleSoundProc)(uint32_t art);

void CrBodyScaleSound(uint32_t art) {
    if (s_crBodyScaleSoundProc) {
        s_crBodyScaleSoundProc(art);
        return;
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    UiSoundPlay(path, false);
}

struct CrBodyScale {
    // May be null; the code that uses it checks first.
    CrContext* context;
    FrameId frameId;
    // The span the slider was last placed for. Only the bottom decides whether to move; the top is
    // kept for the test view.
    float lastTop, lastBottom;
    // A reference the panel owns: closed when a newer track replaces it and when the panel is
    // destroyed. Null until the slider has painted its track.
    HGrModel track;
    // Sum of the render messages' elapsed seconds, the phase of the sway.
    float time;
};

// Null when the frame has no panel object, so callers test the result.
CrBodyScale* CrBodyScaleGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CrBodyScale*>(*hdr->param) : nullptr;
}

void CrBodyScaleSendValue(CrBodyScale* self) {
    if (!self->context)
        return;
    // The value is signed and goes into the pointer through intptr_t, so that -3 arrives as -3.
    const int32_t value = CrBodyScaleValue(CrContextGetProperty(self->context, CHAR_APPEARANCE_HEIGHT));
    if (FrameId slider = FrameGetChild(self->frameId, CR_BODY_SCALE_CHILD_SLIDER))
        FrameSendMessage(slider, CTL_SLIDER_MSG_SET_VALUE,
                         reinterpret_cast<const void*>(intptr_t(value)), nullptr);
}

// The creation model's top and bottom in normalized frame coordinates ({0, 0}: none).
void CrBodyScaleMeasureModel(const CrBodyScale* self, float* top, float* bottom) {
    // The model frame fills in top, then bottom; without a context or a model both stay 0, which
    // CrBodyScaleHidden takes as nothing to show.
    float span[2] = {0, 0};
    if (self->context)
        if (FrameId model = CrContextGetModelFrame(self->context))
            FrameSendMessage(model, UI_PREGAME_MSG_GET_CREATE_SPAN, nullptr, span);
    *top = span[0];
    *bottom = span[1];
}

void CrBodyScalePlaceSlider(CrBodyScale* self) {
    const FrameId slider = FrameGetChild(self->frameId, CR_BODY_SCALE_CHILD_SLIDER);
    if (!slider)
        return;
    float top = 0, bottom = 0;
    CrBodyScaleMeasureModel(self, &top, &bottom);
    if (CrBodyScaleHidden(top, bottom)) {
        // Returns without moving anything, so the slider fades out where it stands.
        FrameFadeOpacity(slider, 1, 0, CR_BODY_SCALE_FADE_SECONDS, 0);
        return;
    }
    // A slider already at full opacity does not start another fade.
    if (FrameGetOpacity(slider) < 1)
        FrameFadeOpacity(slider, 0, 1, CR_BODY_SCALE_FADE_SECONDS, 0);
    // The span is normalized to the panel's parent, so the conversion to points has to use that
    // frame and not the panel.
    const FrameId parent = FrameGetParent(self->frameId);
    const float yt = FrameNormalizedToPoint(parent, {0, top}).y;
    const float yb = FrameNormalizedToPoint(parent, {0, bottom}).y;
    Coord2f root = {};
    // Frame 0 is the root; only its width is used, for the half that the panel covers.
    FrameGetClientGeometry(0, nullptr, &root, nullptr, nullptr);
    const CrBodyScalePlacement place = CrBodyScalePlace(yt, yb, root.x);
    FrameSetRect(slider, place.sliderPos, place.sliderSize);
    if (FrameId marker = FrameGetChild(self->frameId, CR_BODY_SCALE_CHILD_MARKER))
        FrameSetRect(marker, place.markerPos, place.markerSize);
    if (FrameId label = FrameGetChild(self->frameId, CR_BODY_SCALE_CHILD_LABEL))
        FrameMoveTo(label, place.labelPos);
}

void CrBodyScaleFollow(CrBodyScale* self, float seconds) {
    float top = 0, bottom = 0;
    CrBodyScaleMeasureModel(self, &top, &bottom);
    const FrameId slider = FrameGetChild(self->frameId, CR_BODY_SCALE_CHILD_SLIDER);
    if (CrBodyScaleHidden(top, bottom)) {
        // The last span stays untouched here, so it still describes the last visible placement.
        CrBodyScalePlaceSlider(self);
    } else if (CrBodyScaleFollows(self->lastBottom, bottom, slider ? FrameGetOpacity(slider) : 0)) {
        // Stored only when the slider is placed. Small shifts therefore add up against the old
        // position until they pass the threshold, instead of being forgotten frame by frame.
        self->lastTop = top;
        self->lastBottom = bottom;
        CrBodyScalePlaceSlider(self);
    }
    self->time += seconds;
    // The sway is set on the transform stack, copied to the track and popped, so other drawing
    // keeps its texture transform. Starting from identity keeps the shift from adding to whatever
    // was on the stack.
    if (self->track) {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {CrBodyScaleSway(self->time), 0, 0});
        GrModelSetTextureTransform(self->track, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

int CrBodyScaleMarkerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE: {
        const auto* done = static_cast<const FramePaintDoneMsg*>(param);
        // The art belongs to layer 0 only; a repaint of other layers must not add it again.
        if (done && (done->layers & 1u)) {
            // A third of the 32-unit art on each side, about 10.7 units.
            const float borders[4] = {CR_BODY_SCALE_MARKER_SIDE / 3, CR_BODY_SCALE_MARKER_SIDE / 3,
                                      CR_BODY_SCALE_MARKER_SIDE / 3, CR_BODY_SCALE_MARKER_SIDE / 3};
            UiCtlContentAddArtBorder(hdr->frameId, done->frame, borders, CR_BODY_SCALE_MARKER_ART,
                                     {32, 32}, CR_BODY_SCALE_ART_TEX_OP,
                                     CR_BODY_SCALE_ART_LAYER_FLAGS, 0, nullptr);
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {1, 3, 1, 3};
        // Answered here in full; the default procedure would get to change the result otherwise.
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

CrBodyScale* CrBodyScaleCreate(FrameId id, CrContext* context) {
    // Constructed in place in zeroed memory from MemAlloc, so the destroy message must call the
    // destructor and MemFree, not delete.
    auto* self = new (MemAlloc(sizeof(CrBodyScale), MEM_FLAG_ZERO, __FILE__)) CrBodyScale{};
    self->context = context;
    self->frameId = id;
    // CrBodyScaleFollows divides by the last bottom, so it must not start at 0. From 1, a first
    // bottom of 0.5 gives -0.5 and places the slider.
    self->lastTop = self->lastBottom = 1;
    const CodedString text = TextEncodeId(CR_BODY_SCALE_LABEL_TEXT);
    const FrameId label = FrameCreate(id, CR_BODY_SCALE_LABEL_STYLE, CR_BODY_SCALE_CHILD_LABEL,
                                      CtlTextProc, &text, u"Label");
    FrameSetTextStyle(label, CR_BODY_SCALE_LABEL_TEXT_STYLE);
    FrameSendMessage(label, CTL_TEXT_MSG_SET_COLOR,
                     reinterpret_cast<const void*>(uintptr_t(CR_BODY_SCALE_LABEL_COLOR)), nullptr);
    FrameSendMessage(label, CTL_TEXT_MSG_SET_FLAGS,
                     reinterpret_cast<const void*>(uintptr_t(CR_BODY_SCALE_LABEL_FORMAT)), nullptr);
    FrameSetMouseInputMask(label, 0, ~0u);
    const CtlRangeMsg range = {CR_BODY_SCALE_MIN, CR_BODY_SCALE_MAX};
    const CtlRangeMsg* rangeParam = &range;
    FrameCreate(id, CR_BODY_SCALE_SLIDER_STYLE, CR_BODY_SCALE_CHILD_SLIDER, CrBodyScaleSliderProc,
                rangeParam, u"ScaleSlider");
    const FrameId marker = FrameCreate(id, 0, CR_BODY_SCALE_CHILD_MARKER, CrBodyScaleMarkerProc,
                                       nullptr, u"SliderMarker");
    // The marker lies over the slider's right edge, so it must not take the mouse from it.
    FrameSetMouseInputMask(marker, 0, ~0u);
    // Needs the slider to exist, since the value is sent to that child.
    CrBodyScaleSendValue(self);
    FrameApplyForm(id, u"CharCreate-AppearanceBodyScale");
    for (uint32_t msg : {uint32_t(FRAME_MSG_RENDER), uint32_t(UI_MSG_CHAR_CREATE_APPEARANCE),
                         uint32_t(UI_MSG_CHAR_CREATE_SEX), uint32_t(UI_MSG_CHAR_CREATE_PROFESSION),
                         uint32_t(UI_MSG_CHAR_CREATE_REDRESS)})
        FrameSubscribe(id, msg);
    return self;
}

void CrBodyScaleResized(CrBodyScale* self) {
    Coord2f root = {};
    FrameGetClientGeometry(0, nullptr, &root, nullptr, nullptr);
    // The panel covers the right half of the root at full height: a root of 1600 by 900 gives
    // position {800, 0} and size {800, 900}. CrBodyScalePlace relies on this width.
    FrameSetRect(self->frameId, {root.x / 2, 0}, {root.x / 2, root.y});
    // Forgets the old placement. A model bottom at 0.8 now counts as a move of -0.2, so the next
    // render places the slider again.
    self->lastTop = self->lastBottom = 1;
}

void CrBodyScalePaint(const CrBodyScale* self, const FramePaintDoneMsg& done) {
    if (!(done.layers & 1u))
        return;
    const FrameId slider = FrameGetChild(self->frameId, CR_BODY_SCALE_CHILD_SLIDER);
    if (!slider)
        return;
    // Only the slider's horizontal extent is used, so the art follows it sideways and keeps the
    // panel's height.
    Coord2f pos = {}, size = {};
    FrameGetClientGeometry(slider, &pos, &size, nullptr, nullptr);
    // Along the slider, as high as the panel.
    UiCtlContentAddArt(self->frameId, {pos.x, 0, pos.x + size.x, done.height},
                       CR_BODY_SCALE_PANEL_ART, CR_BODY_SCALE_PANEL_DIMS, CR_BODY_SCALE_ART_TEX_OP,
                       CR_BODY_SCALE_ART_LAYER_FLAGS, 0, nullptr);
}

// Returns a model reference that the caller must close. The texture, geoset and material handles
// made on the way are closed once the object built from them exists.
HGrModel CrBodyScaleBuildTrack(const Rect2f& content) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(CR_BODY_SCALE_TRACK_ART, path);
    HGrTexture texture = GrTextureCreateFromFile(path, CR_BODY_SCALE_TEX_FLAGS);
    const uint32_t texOp = CR_BODY_SCALE_TEX_OP, layerFlags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            CR_BODY_SCALE_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    float corners[CR_BODY_SCALE_TRACK_VERTICES][4];
    CrBodyScaleTrack(content, corners);
    // Five floats per vertex, x, y, z, u, v, as the format flags given to GrGeosetCreate require.
    float vertices[CR_BODY_SCALE_TRACK_VERTICES * 5];
    for (uint32_t i = 0; i < CR_BODY_SCALE_TRACK_VERTICES; ++i) {
        float* v = vertices + i * 5;
        v[0] = corners[i][0];
        v[1] = corners[i][1];
        v[2] = 0;
        v[3] = corners[i][2];
        v[4] = corners[i][3];
    }
    HGrGeoset geoset = GrGeosetCreate(CR_BODY_SCALE_TRACK_VERTICES,
                                      GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices,
                                      CR_BODY_SCALE_TRACK_INDICES, CR_BODY_SCALE_TRACK_TRIANGLES, 0);
    const HHandle geometry[1] = {geoset};
    const HHandle materials[1] = {material};
    HGrModel model = GrModelCreate(1, geometry, materials, nullptr, nullptr);
    HandleClose(geoset);
    HandleClose(material);
    return model;
}

} // namespace

// Reads the low four bits as a signed number and ignores the rest: 13 (binary 1101) gives 13 - 16
// = -3, 7 stays 7 and 8 becomes -8.
int32_t CrBodyScaleValue(uint32_t heightField) {
    const uint32_t bits = heightField & 15;
    return bits & 8 ? int32_t(bits) - 16 : int32_t(bits);
}

// Both exactly 0 stands for no model. Otherwise the slider hides once either end leaves its limit;
// a bottom of exactly 1 or a top of exactly -1 still shows.
bool CrBodyScaleHidden(float top, float bottom) {
    return (top == 0 && bottom == 0) || bottom > 1 || top < -1;
}

bool CrBodyScaleFollows(float lastBottom, float bottom, float sliderOpacity) {
    const float r = (bottom - lastBottom) / lastBottom;
    return r > CR_BODY_SCALE_MOVE || r < -CR_BODY_SCALE_MOVE || sliderOpacity < CR_BODY_SCALE_FADED;
}

// Takes the model's top and bottom in points, with yb greater than yt. For a root width of 1600,
// yt 200 and yb 700, h is 800: the slider sits at {0, 152} with size {800, 532}, the marker at
// {768, 168} with size {32, 500}, and the label at {656, 282}.
CrBodyScalePlacement CrBodyScalePlace(float yt, float yb, float rootWidth) {
    const float h = rootWidth / 2;
    CrBodyScalePlacement place;
    place.sliderPos = {0, yt - 48};
    place.sliderSize = {h, yb - yt + 32};
    place.markerPos = {h - 32, yt - 32};
    place.markerSize = {32, yb - yt};
    place.labelPos = {h - 144, yt + 82};
    return place;
}

// Two quads of two triangles each over vertices stored as top and bottom pairs from left to right;
// vertices 2 and 3 at the seam belong to both.
const uint16_t CR_BODY_SCALE_TRACK_TRIANGLES[CR_BODY_SCALE_TRACK_INDICES] = {0, 2, 3, 0, 3, 1,
                                                                            2, 4, 5, 2, 5, 3};

void CrBodyScaleTrack(const Rect2f& content, float out[CR_BODY_SCALE_TRACK_VERTICES][4]) {
    const float w = content.x1 - content.x0;
    // Half a unit as a share of the width, to pull the outer texture coordinates in from the edge;
    // an empty rectangle gives 0 instead of a division by zero.
    const float e = w > 0 ? 0.5f / w : 0;
    // The seam sits 87 units before the right end (of the content rectangle, wherever it
    // starts), so that the texture's right end is never stretched.
    const float seam = content.x1 - CR_BODY_SCALE_TRACK_END;
    const float v0 = CR_BODY_SCALE_TRACK_V0, v1 = CR_BODY_SCALE_TRACK_V1;
    // The order must match CR_BODY_SCALE_TRACK_TRIANGLES. For content from x 0 to 587 the seam is
    // at 500: the left 500 units stretch the texture up to 0.83, and the last 87 units show the
    // rest.
    const float rows[CR_BODY_SCALE_TRACK_VERTICES][4] = {
        {content.x0, content.y0, e, v0},
        {content.x0, content.y1, e, v1},
        {seam, content.y0, CR_BODY_SCALE_TRACK_U_END, v0},
        {seam, content.y1, CR_BODY_SCALE_TRACK_U_END, v1},
        {content.x1, content.y0, 1 - e, v0},
        {content.x1, content.y1, 1 - e, v1},
    };
    for (uint32_t i = 0; i < CR_BODY_SCALE_TRACK_VERTICES; ++i)
        for (uint32_t k = 0; k < 4; ++k)
            out[i][k] = rows[i][k];
}

// Starts at 0 for time 0 and swings evenly to both sides.
float CrBodyScaleSway(float seconds) {
    return std::sin(seconds * CR_BODY_SCALE_SWAY_RATE) * CR_BODY_SCALE_SWAY_REACH;
}

int CrBodyScaleFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    CrBodyScale* self = CrBodyScaleGet(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = CrBodyScaleCreate(hdr->frameId,
                                        param ? *static_cast<CrContext* const*>(param) : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        if (self) {
            // The track reference goes first, while the object that holds it still exists; there
            // is none if the slider never painted.
            HandleCloseIfValid(self->track);
            self->~CrBodyScale();
            MemFree(self);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_PAINT_DONE:
        if (self && param)
            CrBodyScalePaint(self, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        // Only the panel's own slider counts, both while it is dragged and when it is let go.
        if (self && self->context && notify && notify->childCode == CR_BODY_SCALE_CHILD_SLIDER &&
            (notify->notifyId == CTL_SLIDER_NOTIFY_CHANGED ||
             notify->notifyId == CTL_SLIDER_NOTIFY_RELEASED)) {
            const int32_t value = int32_t(intptr_t(notify->data));
            // A negative height is passed as its unsigned bit pattern: -3 becomes 0xFFFFFFFD,
            // whose low four bits are 13, which CrBodyScaleValue reads back as -3.
            CrContextSetProperty(self->context, CHAR_APPEARANCE_HEIGHT, uint32_t(value));
            CrBodyScaleSound(CR_BODY_SCALE_SOUND_MOVED);
        }
        break;
    }
    case FRAME_MSG_SHOW:
        // The parameter is the new visibility, so only showing fades the panel in.
        if (reinterpret_cast<uintptr_t>(param))
            FrameFadeOpacity(hdr->frameId, 0, 1, CR_BODY_SCALE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        break;
    case FRAME_MSG_RESIZED:
        if (self)
            CrBodyScaleResized(self);
        break;
    case FRAME_MSG_RENDER:
        if (self)
            CrBodyScaleFollow(self, param ? static_cast<const FrameRenderMsg*>(param)->elapsed : 0);
        break;
    // The parameter is a model reference that now belongs to the panel. The slider sends one each
    // time it rebuilds its track, so the previous one is closed first.
    case CR_BODY_SCALE_MSG_TRACK:
        if (self) {
            HandleCloseIfValid(self->track);
            self->track = static_cast<HGrModel>(const_cast<void*>(param));
        }
        return 0;
    // Here the parameter is the view to fill in, and the result tells the sender that a panel
    // answered.
    case CR_BODY_SCALE_MSG_TEST_GET:
        if (self && param && result) {
            *static_cast<CrBodyScaleView*>(const_cast<void*>(param)) = {
                self->lastTop, self->lastBottom, self->time, self->track ? 1u : 0u};
            *static_cast<uint32_t*>(result) = 1;
        }
        return 0;
    case UI_MSG_CHAR_CREATE_APPEARANCE:
    case UI_MSG_CHAR_CREATE_SEX:
    case UI_MSG_CHAR_CREATE_PROFESSION:
    case UI_MSG_CHAR_CREATE_REDRESS:
        if (self)
            CrBodyScaleSendValue(self);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int CrBodyScaleSliderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Naming the slider control as the base gives this class its behaviour; the code here only
    // adds the track.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlSliderProc;
    } else if (hdr->msgId == FRAME_MSG_PAINT_DONE && param) {
        const auto* done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & (1u << CR_BODY_SCALE_TRACK_LAYER)) {
            if (HGrModel track = CrBodyScaleBuildTrack(done->client)) {
                FrameContentAddModels(hdr->frameId, 1, &track, CR_BODY_SCALE_TRACK_LAYER);
                // The panel sways the track's texture with a reference of its own.
                FrameSendMessage(FrameGetParent(hdr->frameId), CR_BODY_SCALE_MSG_TRACK,
                                 HandleDuplicate(track), nullptr);
                // Ends the reference from CrBodyScaleBuildTrack; the panel's duplicate is separate
                // and stays open.
                HandleClose(track);
            }
        }
    }
    return FrameDefProc(hdr, param, result);
}

void CrBodyScaleTestSetSoundProc(void (*proc)(uint32_t art)) {
    s_crBodyScaleSoundProc = proc;
}

// The view is zeroed first, so when no panel answers the caller gets false and an empty view.
bool CrBodyScaleTestGet(FrameId panel, CrBodyScaleView* view) {
    uint32_t found = 0;
    *view = {};
    FrameSendMessage(panel, CR_BODY_SCALE_MSG_TEST_GET, view, &found);
    return found != 0;
}
