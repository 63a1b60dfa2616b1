/*
 * Runs a row of clickable markers that mirror the creation state held in a CrContext. A click
 * writes the state into the context; CrStateUpdate then reads it back, sends it to the markers,
 * asks for a new layout and sends a camera framing to the model frame. The same update answers the
 * state and profession messages the bar subscribes to. Each marker keeps its own copy of the
 * current state and derives its width, label and images from it. The markers share one image list,
 * made at class start and closed at class shutdown.
 */
#include "Kv/Ui/Char/CrState.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiArt.h"
#include "Kv/Ui/UiPregame.h"

#include <new>

namespace {

// Indexed by creation state, so an entry's position has to match the state's value.
constexpr uint32_t s_crStateLabels[CREATE_STATES] = {348, 349, 351, 346, 347, 350};
// The markers' order: one per state.
constexpr uint32_t s_crStateOrder[CR_STATE_MARKERS] = {0, 1, 2, 3, 4, 5};
// Shared by every marker: 64 x 64 art cut into 32 x 32 images.
constexpr uint32_t CR_STATE_LIST_FORMAT = 17;
constexpr uint32_t CR_STATE_LIST_WORD = 7;
constexpr uint32_t CR_STATE_LIST_FLAGS = 0;
// 64 / 32 gives two images a side, hence 2 x 2 = 4; the image numbers used for painting must stay
// below this.
constexpr uint32_t CR_STATE_LIST_IMAGES = 4;
// The highlight strip's art, stretched whole.
constexpr Coord2u CR_STATE_STRIP_DIMS = {128, 32};
constexpr uint32_t CR_STATE_ART_TEX_OP = 0;
constexpr uint32_t CR_STATE_ART_LAYER_FLAGS = 0x180;
// The marker before its first state message: none is current.
constexpr uint32_t CR_STATE_NONE = CREATE_STATES;
constexpr uint32_t CR_STATE_HEADER_LAYER = 0;
// Sits just above the state message so the two ids cannot meet; a further marker message needs the
// next free value.
constexpr uint32_t CR_STATE_MARKER_MSG_TEST_GET = CR_STATE_MARKER_MSG_STATE + 1;

HFrameImageList s_crStateImages;
void (*s_crStateSoundProc)(uint32_t art);

// With a replacement procedure set, the art id goes there and nothing is played; otherwise the id
// becomes an archive path first, because UiSoundPlay takes a path.
void CrStateSound(uint32_t art) {
    if (s_crStateSoundProc) {
        s_crStateSoundProc(art);
        return;
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    UiSoundPlay(path, false);
}

// ---- Markers ----

struct CrStateMarker {
    // The state last sent by the bar, CR_STATE_NONE until the first message.
    uint32_t current;
    uint32_t hover;
    FrameId frameId;
    uint32_t layoutType;
    uint32_t state;
};

// hdr->param is the frame's slot for its instance pointer. The result is null before
// FRAME_MSG_CREATE fills the slot and after FRAME_MSG_DESTROY clears it, so callers test it.
CrStateMarker* CrStateMarkerGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CrStateMarker*>(*hdr->param) : nullptr;
}

// The label starts hidden because a new marker has no current state yet; CrStateMarkerSetCurrent
// shows it once the bar names this marker's state.
void CrStateMarkerCreateLabel(CrStateMarker* marker) {
    const CodedString text = TextEncodeId(CrStateLabelText(marker->state));
    const FrameId label = FrameCreate(marker->frameId, CR_STATE_LABEL_STYLE,
                                      CR_STATE_MARKER_CHILD_LABEL, CtlTextProc, &text, nullptr);
    FrameSetTextStyle(label, CR_STATE_LABEL_TEXT_STYLE);
    FrameShow(label, 0);
}

// The marker's measured width depends on the state stored here, so the sender has to invalidate
// the layout afterwards, as CrStateUpdate does. Clearing the content gets the strip and images
// painted for the new state.
void CrStateMarkerSetCurrent(CrStateMarker* marker, uint32_t state) {
    if (FrameId label = FrameGetChild(marker->frameId, CR_STATE_MARKER_CHILD_LABEL))
        FrameShow(label, state == marker->state ? 1 : 0);
    marker->current = state;
    FrameContentClear(marker->frameId);
}

float CrStateMarkerLabelWidth(const CrStateMarker* marker, Coord2f available) {
    const FrameId label = FrameGetChild(marker->frameId, CR_STATE_MARKER_CHILD_LABEL);
    return label ? FrameMeasure(label, available).x : 0.0f;
}

// The current marker is wider by its label: a 60 wide label gives 32 + 60 = 92, while a marker
// that is not current stays 32 x 32.
Coord2f CrStateMarkerMeasure(const CrStateMarker* marker, Coord2f available) {
    Coord2f size = {CR_STATE_MARKER_SIZE, CR_STATE_MARKER_SIZE};
    if (marker->current == marker->state)
        size.x += CrStateMarkerLabelWidth(marker, available);
    return size;
}

// Centres the label across the marker and sets it 9 below the top of the centred image square: at
// 92 x 32 with a 60 wide label, x is (92 - 60) / 2 = 16 and y is 0 + 9 = 9.
void CrStateMarkerResized(CrStateMarker* marker, float width, float height) {
    if (FrameId label = FrameGetChild(marker->frameId, CR_STATE_MARKER_CHILD_LABEL)) {
        const Coord2f size = FrameMeasure(label, {width, height});
        FrameSetRect(label,
                     {(width - size.x) / 2, (height - CR_STATE_MARKER_SIZE) / 2 + CR_STATE_LABEL_DROP},
                     size);
    }
    FrameContentClear(marker->frameId);
}

// Adds the strip, then the marker image, then the tick. The tick needs current to be a real state:
// with current 3 it falls on states 0 to 2, but CR_STATE_NONE lies above every state, and without
// the bound check each marker would be ticked before its first message.
void CrStateMarkerPaint(const CrStateMarker* marker, const FramePaintDoneMsg& done) {
    if (!(done.layers & 1u))
        return;
    const FrameId id = marker->frameId;
    const float w = done.width, h = done.height;
    if (marker->current == marker->state) {
        // The strip overhangs the label by half the extra on each side: a 60 wide label in a 92
        // wide marker gives 76, from x 8 to 84.
        const float strip = CrStateMarkerLabelWidth(marker, {w, h}) + CR_STATE_STRIP_EXTRA;
        const float x = (w - strip) / 2;
        UiCtlContentAddArt(id, {x, 0, x + strip, h}, CR_STATE_STRIP_ART, CR_STATE_STRIP_DIMS, CR_STATE_ART_TEX_OP,
                           CR_STATE_ART_LAYER_FLAGS, 0, nullptr);
    }
    const float x = (w - CR_STATE_MARKER_SIZE) / 2, y = (h - CR_STATE_MARKER_SIZE) / 2;
    const Rect2f image = {x, y, x + CR_STATE_MARKER_SIZE, y + CR_STATE_MARKER_SIZE};
    if (!s_crStateImages)
        return;
    UiCtlContentAddImage(id, image, s_crStateImages, CR_STATE_IMAGES_ART, CR_STATE_IMAGE_MARKER, 0,
                         nullptr, {64, 64});
    // A state behind the current one is ticked off.
    if (marker->current < CREATE_STATES && marker->state < marker->current)
        UiCtlContentAddImage(id, image, s_crStateImages, CR_STATE_IMAGES_ART, CR_STATE_IMAGE_DONE,
                             0, nullptr, {64, 64});
}

// ---- The bar ----

struct CrStateBar {
    // Borrowed, not owned: destroying the bar leaves it alone. It may be null, in which case
    // updates and clicks do nothing.
    CrContext* context;
    FrameId frameId;
    // Must not exceed CR_STATE_MARKERS, the size of the arrays in CrStateLayout.
    uint32_t markers;
    // Handed to CrStateFraming, which sets it and never clears it; a new bar starts from 0.
    uint32_t latch;
};

CrStateBar* CrStateBarGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CrStateBar*>(*hdr->param) : nullptr;
}

bool CrStateInOrder(uint32_t state) {
    for (uint32_t s : s_crStateOrder)
        if (s == state)
            return true;
    return false;
}

// Brings markers and camera into line with the context. The markers are told before the layout is
// invalidated, because the layout measures them and their widths depend on the state.
void CrStateUpdate(CrStateBar* bar) {
    if (!bar->context)
        return;
    const uint32_t state = CrContextGetState(bar->context);
    // A state with no marker leaves the markers, the layout and the camera as they were.
    if (!CrStateInOrder(state))
        return;
    for (uint32_t i = 0; i < bar->markers; ++i)
        if (FrameId marker = FrameGetChild(bar->frameId, int32_t(i)))
            FrameSendMessage(marker, CR_STATE_MARKER_MSG_STATE,
                             reinterpret_cast<const void*>(uintptr_t(state)), nullptr);
    FrameInvalidateLayout(bar->frameId, 1);
    // Worked out before the model frame is looked up, so the latch records the state even while
    // there is no model to tell.
    const uint32_t framing = CrStateFraming(state, &bar->latch);
    if (FrameId model = CrContextGetModelFrame(bar->context))
        FrameSendMessage(model, UI_PREGAME_MSG_SET_CAMERA_MODE,
                         reinterpret_cast<const void*>(uintptr_t(framing)), nullptr);
}

// The caller stores the returned pointer only afterwards, so bar messages arriving while the
// markers are being made find a null bar and are skipped. The direct CrStateUpdate call gives the
// new markers their first state.
CrStateBar* CrStateCreate(FrameId id, CrContext* context) {
    auto* bar = new (MemAlloc(sizeof(CrStateBar), MEM_FLAG_ZERO, __FILE__)) CrStateBar{};
    bar->context = context;
    bar->frameId = id;
    bar->markers = CR_STATE_MARKERS;
    // The index doubles as the child code: the layout finds markers by it and CrStateClick uses it
    // to look up the state.
    for (uint32_t i = 0; i < bar->markers; ++i) {
        const CrStateMarkerCreate create = {i, s_crStateOrder[i], CR_STATE_LAYOUT_BAR};
        const FrameId marker = FrameCreate(id, CR_STATE_MARKER_STYLE, int32_t(i),
                                           CrStateMarkerFrameProc, &create, nullptr);
        FrameSetTextStyle(marker, CR_STATE_MARKER_TEXT_STYLE);
        CtlTextBtnSetOption(marker, CR_STATE_MARKER_OPTION);
    }
    CrStateUpdate(bar);
    FrameSubscribe(id, UI_MSG_CHAR_CREATE_STATE);
    FrameSubscribe(id, UI_MSG_CHAR_CREATE_PROFESSION);
    FrameSubscribe(id, FRAME_MSG_RENDER);
    FrameSetLayer(id, CR_STATE_LAYER);
    return bar;
}

// Acts on button 0 pressed over a marker. The order of the conditions matters: the sign of
// childCode is tested before the unsigned cast, and data before its button is read.
void CrStateClick(CrStateBar* bar, const FrameNotifyMsg* notify) {
    if (notify->notifyId != FRAME_NOTIFY_MOUSE_DOWN || notify->childCode < 0 ||
        uint32_t(notify->childCode) >= bar->markers || !notify->data ||
        static_cast<const FrameMouseMsg*>(notify->data)->button != 0 || !bar->context)
        return;
    CrContextSetState(bar->context, s_crStateOrder[notify->childCode]);
    CrStateUpdate(bar);
    CrStateSound(CR_STATE_SOUND_CLICK);
}

// Two passes, since the left edge depends on the sum of all widths. Five markers of 32 and a
// current one of 92 make 252, so in a width of 400 the row starts at (400 - 252) / 2 = 74. A row
// wider than the bar starts at a negative x and overhangs both sides equally.
void CrStateLayout(CrStateBar* bar, float width, float height) {
    FrameId markers[CR_STATE_MARKERS] = {};
    Coord2f sizes[CR_STATE_MARKERS] = {};
    float total = 0;
    for (uint32_t i = 0; i < bar->markers; ++i) {
        markers[i] = FrameGetChild(bar->frameId, int32_t(i));
        ASSERT_MSG(markers[i], "stateFrames[state]");
        sizes[i] = FrameMeasure(markers[i], {width, height});
        total += sizes[i].x;
    }
    float x = (width - total) / 2;
    for (uint32_t i = 0; i < bar->markers; ++i) {
        FrameSetRect(markers[i], {x, 0}, sizes[i]);
        x += sizes[i].x;
    }
}

} // namespace

uint32_t CrStateLabelText(uint32_t state) {
    return state < CREATE_STATES ? s_crStateLabels[state] : 0;
}

// With a fresh latch, going through states 1, 3 and back to 1 gives 0, 2 and 3: the visit to state
// 3 sets the latch, which changes the answer for state 1.
uint32_t CrStateFraming(uint32_t state, uint32_t* latch) {
    switch (state) {
    case CHAR_CREATE_STATE_APPEARANCE:
        *latch = 1;
        return 2;
    case CHAR_CREATE_STATE_BODY:
        *latch = 1;
        return 1;
    case CHAR_CREATE_STATE_NAME:
        *latch = 1;
        return 3;
    default:
        return *latch ? 3 : 0;
    }
}

int CrStateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    CrStateBar* bar = CrStateBarGet(hdr);
    switch (hdr->msgId) {
    // param points at the create parameter, itself a pointer, hence the double indirection.
    case FRAME_MSG_CREATE:
        *hdr->param =
            CrStateCreate(hdr->frameId, param ? *static_cast<CrContext* const*>(param) : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        // Placement new on MemAlloc memory calls for an explicit destructor call and MemFree
        // instead of delete.
        if (bar) {
            bar->~CrStateBar();
            MemFree(bar);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_PAINT_DONE:
        if (param)
            UiContentAddHeaderArt(hdr->frameId, *static_cast<const FramePaintDoneMsg*>(param),
                                  CR_STATE_HEADER_LAYER);
        break;
    case FRAME_MSG_NOTIFY:
        if (bar && param)
            CrStateClick(bar, static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_RESIZED:
        if (bar && param) {
            const auto* resized = static_cast<const FrameResizedMsg*>(param);
            CrStateLayout(bar, resized->clientWidth, resized->clientHeight);
        }
        break;
    case UI_MSG_CHAR_CREATE_STATE:
    case UI_MSG_CHAR_CREATE_PROFESSION:
        if (bar)
            CrStateUpdate(bar);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int CrStateMarkerFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    CrStateMarker* marker = CrStateMarkerGet(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // The test keeps a repeated class start from overwriting a live handle.
        if (!s_crStateImages)
            s_crStateImages = UiCtlImageListFromArt(
                CR_STATE_LIST_FORMAT, CR_STATE_LIST_WORD, CR_STATE_LIST_FLAGS,
                {uint32_t(CR_STATE_MARKER_SIZE), uint32_t(CR_STATE_MARKER_SIZE)}, {64, 64},
                CR_STATE_IMAGES_ART, CR_STATE_LIST_IMAGES);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(s_crStateImages);
        s_crStateImages = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        const auto* create = param ? *static_cast<const CrStateMarkerCreate* const*>(param) : nullptr;
        ASSERT_MSG(create, "createParam");
        ASSERT_MSG(create->layoutType < LAYOUT_TYPES, "layoutType < LAYOUT_TYPES");
        auto* self = new (MemAlloc(sizeof(CrStateMarker), MEM_FLAG_ZERO, __FILE__)) CrStateMarker{
            CR_STATE_NONE, 0, hdr->frameId, create->layoutType, create->state};
        *hdr->param = self;
        // The instance is already in the slot, so a message caused by making the label would find
        // it.
        CrStateMarkerCreateLabel(self);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (marker) {
            marker->~CrStateMarker();
            MemFree(marker);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_PAINT_DONE:
        if (marker && param)
            CrStateMarkerPaint(marker, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    case FRAME_MSG_HOVER:
        if (marker) {
            marker->hover = reinterpret_cast<uintptr_t>(param) != 0;
            FrameContentClear(hdr->frameId);
        }
        break;
    case FRAME_MSG_RESIZED:
        if (marker && param) {
            const auto* resized = static_cast<const FrameResizedMsg*>(param);
            CrStateMarkerResized(marker, resized->clientWidth, resized->clientHeight);
        }
        break;
    case FRAME_MSG_MEASURE:
        if (marker && param) {
            const auto* measure = static_cast<const FrameMeasureMsg*>(param);
            *measure->desired = CrStateMarkerMeasure(marker, {measure->availWidth, measure->availHeight});
            // Returning here keeps FrameDefProc from handling the measurement as well.
            return 0;
        }
        break;
    case CR_STATE_MARKER_MSG_STATE:
        if (marker)
            CrStateMarkerSetCurrent(marker, uint32_t(reinterpret_cast<uintptr_t>(param)));
        return 0;
    // param is const in the signature but carries the caller's view, which is written through it;
    // a result of 1 tells that a marker answered.
    case CR_STATE_MARKER_MSG_TEST_GET:
        if (marker && param && result) {
            *static_cast<CrStateMarkerView*>(const_cast<void*>(param)) = {
                marker->current, marker->state, marker->hover};
            *static_cast<uint32_t*>(result) = 1;
        }
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void CrStateTestSetSoundProc(void (*proc)(uint32_t art)) {
    s_crStateSoundProc = proc;
}

bool CrStateMarkerTestGet(FrameId marker, CrStateMarkerView* view) {
    uint32_t found = 0;
    *view = {};
    FrameSendMessage(marker, CR_STATE_MARKER_MSG_TEST_GET, view, &found);
    return found != 0;
}
